// Text layout: styled text set into a text field's box. It breaks lines
// (explicit breaks, word wrap), places every glyph in twips, measures lines,
// sizes the box when the field sizes itself, and records where links are so
// that a click can be mapped to one.
//
// Geometry follows the runtime's text fields: a 2-px gutter inside the box on
// every side; the first line's top at the gutter; each line's baseline at its
// top plus the largest ascent on it; the next line's top at the baseline plus
// the largest descent plus the paragraph's leading. Lines start at the left
// gutter plus left margin plus block indent (plus indent on a paragraph's
// first line) and end at the right gutter minus the right margin.
#pragma once

#include "engine/render/ColorTransform.h"
#include "engine/text/Font.h"
#include "engine/text/TextFormat.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine::text {

struct TwipsRect {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    double width() const { return xmax - xmin; }
    double height() const { return ymax - ymin; }
    bool contains(double x, double y) const { return x >= xmin && x < xmax && y >= ymin && y < ymax; }
    bool operator==(const TwipsRect&) const = default;
};

enum class AutoSize : std::uint8_t { None, Left, Center, Right };

inline constexpr double kGutterTwips = 40; // 2 px around the text of a field
// Tab stops every 32 px when a paragraph sets none. A paragraph that sets
// stops has those alone: a tab past the last of them takes no room.
inline constexpr double kDefaultTabTwips = 32 * 20;

// The font a run's format is drawn with; null when there is none (its
// characters then take no room and draw nothing). A field that uses embedded
// fonts resolves to the movie's font of that name and style, any other to a
// device font.
using FontResolver = std::function<FontPtr(const TextFormat&)>;

struct LayoutOptions {
    TwipsRect bounds; // the field's box in its own twips
    bool word_wrap = false;
    AutoSize auto_size = AutoSize::None;
    double gutter = kGutterTwips;
    std::uint8_t alpha = 255; // the field's text alpha (DefineEditText's colour alpha)
    bool password = false; // every character but a break is shown as '*'
    FontResolver resolve;
};

struct PositionedGlyph {
    std::uint32_t font = 0; // index into TextLayout::fonts
    std::uint32_t glyph = 0; // glyph index in that font
    double x = 0, y = 0; // origin on the baseline, field twips
    double scale = 0; // EM units to twips (font size / EM square)
    render::Rgba color;
    // The code point it draws; for a bullet, its paragraph's first one (the
    // text's size when the bullet starts an empty last paragraph).
    std::size_t char_index = 0;
};

struct UnderlineSegment {
    double x0 = 0, x1 = 0; // twips
    double y = 0; // top of the bar
    double thickness = 20;
    render::Rgba color;
};

struct LinkRegion {
    TwipsRect rect; // the link's text on one line, line top to line bottom
    std::string url, target;
    std::size_t begin = 0, end = 0; // code points of the link on that line
};

struct LineMetrics {
    std::size_t begin = 0, end = 0; // code points, without the break that ends the line
    double x = 0; // where the line's first character starts
    double width = 0; // without blanks at its end
    double top = 0, ascent = 0, descent = 0, leading = 0;
    double baseline() const { return top + ascent; }
    double bottom() const { return top + ascent + descent; }
};

struct CharPlace {
    double x = 0, advance = 0; // field twips; 0 for a character that takes no room
    std::uint32_t line = 0;
};

struct TextLayout {
    std::vector<FontPtr> fonts;
    std::vector<PositionedGlyph> glyphs;
    std::vector<UnderlineSegment> underlines;
    std::vector<LinkRegion> links;
    std::vector<LineMetrics> lines; // at least one, even for empty text
    std::vector<CharPlace> chars; // one per code point of the text
    TwipsRect bounds; // the box, after auto-size
    double text_width = 0; // widest line, twips
    double text_height = 0; // first line's top to last line's bottom

    // The link under a point in field twips, or null.
    const LinkRegion* link_at(double x, double y) const;
    // The line holding a y (clamped to the first and last line).
    std::size_t line_at(double y) const;
    // The character whose box (its advance, line top to bottom) holds a
    // point, or nothing.
    std::optional<std::size_t> char_at(double x, double y) const;
    // The insertion point nearest a point: on the line at y, before the
    // first character whose middle lies right of x (a caret after a line's
    // last character stands before its break).
    std::size_t caret_at(double x, double y) const;
    // Scrolling as text fields count it: the highest first visible line
    // (0-based) that still fills the box, and how far the text can move
    // left (twips) before its widest line's end reaches the right edge.
    std::size_t max_scroll() const;
    double max_hscroll() const;
    double gutter = kGutterTwips;
};

TextLayout layout_text(const StyledText& text, const LayoutOptions& options);

} // namespace engine::text
