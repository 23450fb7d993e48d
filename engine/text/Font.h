// The engine's font model, independent of where a font comes from: glyph
// outlines in the font's EM square (1024 units for DefineFont/DefineFont2,
// 20480 for DefineFont3, the face's own units for a device font), metrics,
// kerning and the code point -> glyph map.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine::text {

inline constexpr double kEmSmall = 1024.0; // DefineFont, DefineFont2
inline constexpr double kEmLarge = 20480.0; // DefineFont3

// One path step. Coordinates are EM units with y growing downwards (as in SWF
// glyph shapes): the baseline is y = 0 and ascenders have negative y.
struct PathSegment {
    enum class Op : std::uint8_t { Move, Line, Quad };
    Op op = Op::Move;
    float cx = 0, cy = 0; // control point, Quad only
    float x = 0, y = 0; // end point
    bool operator==(const PathSegment&) const = default;
};

struct OutlineBounds {
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    bool empty = true;
};

// A glyph's outline: closed contours, each starting with a Move. The inside is
// given by the even-odd rule: a glyph's contours do not cross, so this is how
// both SWF glyph shapes and outline faces are meant to be filled, whatever
// direction each contour runs in.
struct GlyphOutline {
    std::vector<PathSegment> segments;

    bool empty() const { return segments.empty(); }
    void move_to(float x, float y) { segments.push_back({ PathSegment::Op::Move, 0, 0, x, y }); }
    void line_to(float x, float y) { segments.push_back({ PathSegment::Op::Line, 0, 0, x, y }); }
    void quad_to(float cx, float cy, float x, float y)
    {
        segments.push_back({ PathSegment::Op::Quad, cx, cy, x, y });
    }
    // Bounds of the end and control points (control points bound a quadratic).
    OutlineBounds bounds() const;
};

struct Glyph {
    char32_t code = 0; // the code point this glyph draws
    GlyphOutline outline; // EM units, y down
    double advance = 0; // EM units; 0 when the font carries no layout
    OutlineBounds bounds; // EM units; from the font when given, else from the outline
};

// Where a font's glyphs come from when they are not all known up front (a
// device font loads a glyph the first time a code point is asked for).
class GlyphSource {
public:
    virtual ~GlyphSource() = default;
    // The glyph for a code point, or nothing when the face has none.
    virtual std::optional<Glyph> load(char32_t code) = 0;
    // Pair adjustment in EM units (added to the left glyph's advance).
    virtual double kerning(char32_t left, char32_t right) = 0;
};

// A font. Build it (add_glyph, add_kerning, set metrics), then share it as
// std::shared_ptr<const Font>; lookups are safe from several threads because a
// device font may grow its glyph table on a lookup.
class Font {
public:
    explicit Font(std::string name, double em_size = kEmSmall);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const std::string& name() const { return m_name; }
    double em_size() const { return m_em; }
    bool bold() const { return m_bold; }
    bool italic() const { return m_italic; }
    bool is_device() const { return m_source != nullptr; }
    // Metrics in EM units (ascent above, descent below the baseline, both >= 0).
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double leading() const { return m_leading; }
    // Whether the font carried layout data (advances, metrics). Without it
    // advances are 0 and metrics are estimated from the outlines.
    bool has_layout() const { return m_has_layout; }

    void set_style(bool bold, bool italic) { m_bold = bold, m_italic = italic; }
    void set_metrics(double ascent, double descent, double leading);
    void set_source(std::unique_ptr<GlyphSource> source) { m_source = std::move(source); }
    // Appends a glyph and returns its index (the index SWF text records use).
    // A glyph's code is mapped to its first glyph; later duplicates keep
    // their index but are not found by code. Bounds are computed from the
    // outline when the glyph has none.
    std::uint32_t add_glyph(Glyph glyph);
    void add_kerning(char32_t left, char32_t right, double adjust);

    std::size_t glyph_count() const;
    // The glyph with this index, or null when out of range.
    const Glyph* glyph(std::uint32_t index) const;
    // The glyph index for a code point; nothing when the font cannot draw it.
    std::optional<std::uint32_t> index_of(char32_t code) const;
    const Glyph* find(char32_t code) const;
    double kerning(char32_t left, char32_t right) const;

    // Scale from EM units to twips for a font size in twips.
    double scale_for(double size_twips) const { return size_twips / m_em; }

private:
    void estimate_metrics_locked();

    std::string m_name;
    double m_em;
    bool m_bold = false;
    bool m_italic = false;
    bool m_has_layout = false;
    double m_ascent = 0, m_descent = 0, m_leading = 0;
    mutable std::mutex m_mutex;
    mutable std::deque<Glyph> m_glyphs; // deque: pointers stay valid as it grows
    mutable std::unordered_map<char32_t, std::uint32_t> m_by_code;
    mutable std::unordered_set<char32_t> m_missing; // device codes known absent
    std::map<std::pair<char32_t, char32_t>, double> m_kerning;
    std::unique_ptr<GlyphSource> m_source;
};

using FontPtr = std::shared_ptr<const Font>;

} // namespace engine::text
