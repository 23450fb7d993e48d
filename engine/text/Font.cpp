/*
 * Keeps a font's glyphs in one growing table and looks them up by index or code point. Glyphs
 * enter either through add_glyph while the font is built, or from the glyph source on the first
 * lookup of a code the table lacks. Both paths fill in missing bounds and hold the same mutex.
 * Metrics and the kerning map are accessed without that mutex, so they must be set before the font
 * is shared.
 */
#include "engine/text/Font.h"

#include <algorithm>

namespace engine::text {

OutlineBounds GlyphOutline::bounds() const
{
    OutlineBounds b;
    auto add = [&b](float x, float y) {
        // The first point replaces the zero box, which would otherwise pull the origin into the
        // bounds.
        if (b.empty) {
            b = { x, y, x, y, false };
            return;
        }
        b.xmin = std::min(b.xmin, x), b.xmax = std::max(b.xmax, x);
        b.ymin = std::min(b.ymin, y), b.ymax = std::max(b.ymax, y);
    };
    for (const PathSegment& s : segments) {
        // The box may exceed the curve: a quad from (0,0) to (10,0) with control (5,-10) gives
        // ymin -10, though the curve only reaches -5.
        if (s.op == PathSegment::Op::Quad) add(s.cx, s.cy);
        add(s.x, s.y);
    }
    return b;
}

Font::Font(std::string name, double em_size)
    : m_name(std::move(name))
    , m_em(em_size > 0 ? em_size : kEmSmall)
{
    // Until a font says otherwise, assume the proportions of a typical face.
    m_ascent = m_em * 0.8;
    m_descent = m_em * 0.2;
}

void Font::set_metrics(double ascent, double descent, double leading)
{
    m_ascent = std::max(0.0, ascent);
    m_descent = std::max(0.0, descent);
    m_leading = leading;
    m_has_layout = true;
}

std::uint32_t Font::add_glyph(Glyph glyph)
{
    std::lock_guard lock(m_mutex);
    if (glyph.bounds.empty) glyph.bounds = glyph.outline.bounds();
    const auto index = std::uint32_t(m_glyphs.size());
    m_by_code.emplace(glyph.code, index);
    m_glyphs.push_back(std::move(glyph));
    // Rescans all glyphs on each add until set_metrics is called.
    if (!m_has_layout) estimate_metrics_locked();
    return index;
}

// A font without layout data has no ascent or descent of its own: take them
// from the outlines, which is what such a font's text is drawn against.
void Font::estimate_metrics_locked()
{
    double top = 0, bottom = 0;
    for (const Glyph& g : m_glyphs) {
        if (g.bounds.empty) continue;
        top = std::max(top, double(-g.bounds.ymin));
        bottom = std::max(bottom, double(g.bounds.ymax));
    }
    // If nothing extends above or below the baseline, as with only blank glyphs, the previous
    // values stay, initially 819.2 and 204.8 for an EM of 1024.
    if (top > 0 || bottom > 0) m_ascent = top, m_descent = bottom;
}

void Font::add_kerning(char32_t left, char32_t right, double adjust)
{
    m_kerning[{ left, right }] = adjust;
}

std::size_t Font::glyph_count() const
{
    std::lock_guard lock(m_mutex);
    return m_glyphs.size();
}

const Glyph* Font::glyph(std::uint32_t index) const
{
    std::lock_guard lock(m_mutex);
    return index < m_glyphs.size() ? &m_glyphs[index] : nullptr;
}

std::optional<std::uint32_t> Font::index_of(char32_t code) const
{
    std::lock_guard lock(m_mutex);
    if (auto it = m_by_code.find(code); it != m_by_code.end()) return it->second;
    // Remembering failures spares the source a repeated load for the same absent code.
    if (!m_source || m_missing.count(code)) return std::nullopt;
    std::optional<Glyph> loaded = m_source->load(code);
    if (!loaded) {
        m_missing.insert(code);
        return std::nullopt;
    }
    loaded->code = code;
    if (loaded->bounds.empty) loaded->bounds = loaded->outline.bounds();
    const auto index = std::uint32_t(m_glyphs.size());
    m_glyphs.push_back(std::move(*loaded));
    m_by_code.emplace(code, index);
    return index;
}

const Glyph* Font::find(char32_t code) const
{
    // index_of releases the mutex before glyph takes it; holding it across both calls would
    // deadlock, as std::mutex is not recursive.
    const auto index = index_of(code);
    return index ? glyph(*index) : nullptr;
}

double Font::kerning(char32_t left, char32_t right) const
{
    if (auto it = m_kerning.find({ left, right }); it != m_kerning.end()) return it->second;
    if (m_source) {
        // Shares the mutex with index_of, so the source never runs load and kerning at once for
        // this font.
        std::lock_guard lock(m_mutex);
        return m_source->kerning(left, right);
    }
    return 0;
}

} // namespace engine::text
