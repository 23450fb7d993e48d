/*
 * Turns absolute pen moves, lines and curves into a list of shape records whose edges hold
 * relative deltas. Style and move calls gather in one style-change record until an edge follows
 * it. The pen position links each edge to the last, and a bounding box grows with the points
 * given. New fills and lines go into the arrays opened last, so an index is good only until new
 * arrays are opened.
 */
#include "engine/format/Writer.h"

#include <algorithm>
#include <cstdlib>

namespace engine::format {

namespace {
// The record is named by index because growing the vector can move the records; the returned
// reference must be used before another record is added.
StyleArrays& arrays_of(Shape& shape, int style_record)
{
    if (style_record < 0) return shape.styles;
    return *std::get<StyleChange>(shape.records[std::size_t(style_record)]).new_styles;
}
} // namespace

uint32_t ShapeBuilder::add_fill(FillStyle fill)
{
    auto& fills = arrays_of(m_shape, m_style_record).fills;
    fills.push_back(std::move(fill));
    // The size after the push is the 1-based index: the first fill gets 1, leaving 0 free for
    // none.
    return uint32_t(fills.size());
}

uint32_t ShapeBuilder::add_line(LineStyle line)
{
    auto& lines = arrays_of(m_shape, m_style_record).lines;
    lines.push_back(std::move(line));
    return uint32_t(lines.size());
}

void ShapeBuilder::new_styles()
{
    StyleChange& sc = pending();
    sc.new_styles = StyleArrays {};
    // pending() leaves its record at the back, so the last index is the one that now owns the new
    // arrays.
    m_style_record = int(m_shape.records.size()) - 1;
}

// Style changes made between two edges merge into one record.
StyleChange& ShapeBuilder::pending()
{
    if (m_shape.records.empty() || !std::holds_alternative<StyleChange>(m_shape.records.back()))
        m_shape.records.push_back(StyleChange {});
    return std::get<StyleChange>(m_shape.records.back());
}

ShapeBuilder& ShapeBuilder::fill0(uint32_t index)
{
    pending().fill0 = index;
    return *this;
}

ShapeBuilder& ShapeBuilder::fill1(uint32_t index)
{
    pending().fill1 = index;
    return *this;
}

ShapeBuilder& ShapeBuilder::line(uint32_t index)
{
    pending().line = index;
    return *this;
}

void ShapeBuilder::touch(int32_t x, int32_t y)
{
    // The first point sets all four sides, so the box never takes in a position that was not
    // drawn.
    if (!m_any) {
        m_bounds = Rect { x, x, y, y };
        m_any = true;
        return;
    }
    m_bounds.x_min = std::min(m_bounds.x_min, x);
    m_bounds.x_max = std::max(m_bounds.x_max, x);
    m_bounds.y_min = std::min(m_bounds.y_min, y);
    m_bounds.y_max = std::max(m_bounds.y_max, y);
}

ShapeBuilder& ShapeBuilder::move_to(int32_t x, int32_t y)
{
    StyleChange& sc = pending();
    sc.move_x = x;
    sc.move_y = y;
    m_x = x;
    m_y = y;
    touch(x, y);
    return *this;
}

namespace {

// An edge record stores each delta in at most 17 signed bits.
constexpr int64_t kMaxEdgeDelta = 65535;

bool fits(int64_t d)
{
    return d >= -kMaxEdgeDelta && d <= kMaxEdgeDelta;
}

} // namespace

ShapeBuilder& ShapeBuilder::line_to(int32_t x, int32_t y)
{
    int64_t dx = int64_t(x) - m_x, dy = int64_t(y) - m_y;
    // Longer lines go in equal pieces, each within what a record can hold.
    int64_t pieces = std::max<int64_t>({ 1, (std::abs(dx) + kMaxEdgeDelta - 1) / kMaxEdgeDelta,
        (std::abs(dy) + kMaxEdgeDelta - 1) / kMaxEdgeDelta });
    int32_t px = m_x, py = m_y;
    for (int64_t i = 1; i <= pieces; ++i) {
        // Each piece end is computed from the line's start, as m_x and m_y stay put during the
        // loop, so rounding does not add up. A dx of 100000 gives 2 pieces of 50000; a line of no
        // length adds no record.
        int32_t nx = int32_t(m_x + dx * i / pieces), ny = int32_t(m_y + dy * i / pieces);
        if (nx != px || ny != py) m_shape.records.emplace_back(StraightEdge { nx - px, ny - py });
        px = nx;
        py = ny;
    }
    m_x = x;
    m_y = y;
    touch(x, y);
    return *this;
}

ShapeBuilder& ShapeBuilder::curve_to(int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    touch(cx, cy);
    touch(x, y);
    if (!fits(int64_t(cx) - m_x) || !fits(int64_t(cy) - m_y) || !fits(int64_t(x) - cx)
        || !fits(int64_t(y) - cy)) {
        // Split at the middle (de Casteljau) until the pieces fit.
        int64_t ax = m_x, ay = m_y;
        int32_t c1x = int32_t((ax + cx) / 2), c1y = int32_t((ay + cy) / 2);
        int32_t c2x = int32_t((int64_t(cx) + x) / 2), c2y = int32_t((int64_t(cy) + y) / 2);
        int32_t mx = int32_t((int64_t(c1x) + c2x) / 2), my = int32_t((int64_t(c1y) + c2y) / 2);
        // The halves touch their own midpoints, so the box made from the original control and
        // anchor is put back afterwards.
        Rect keep = m_bounds;
        curve_to(c1x, c1y, mx, my);
        // Starts where the first half left the pen, so the order matters. From 0 with control
        // 100000 and anchor 200000, both halves get deltas of 50000.
        curve_to(c2x, c2y, x, y);
        m_bounds = keep;
        return *this;
    }
    m_shape.records.emplace_back(CurvedEdge { cx - m_x, cy - m_y, x - cx, y - cy });
    m_x = x;
    m_y = y;
    return *this;
}

ShapeBuilder& ShapeBuilder::rect(const Rect& r)
{
    move_to(r.x_min, r.y_min);
    line_to(r.x_max, r.y_min);
    line_to(r.x_max, r.y_max);
    line_to(r.x_min, r.y_max);
    line_to(r.x_min, r.y_min);
    return *this;
}

Rect ShapeBuilder::bounds() const
{
    return m_bounds;
}

Shape ShapeBuilder::build() const
{
    return m_shape;
}

} // namespace engine::format
