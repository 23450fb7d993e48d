// The compound scanline rasterizer: exact-area coverage of many fill styles
// at once from an unordered soup of directed line segments, each with the
// style on its left (fill0) and on its right (fill1).
//
// Invariant of the accumulation: every segment piece inside one pixel adds a
// cell (x, y, fill0, fill1, cover, area) with cover = its signed height in
// 1/256 pixel and area = cover * (sum of its two x offsets in the pixel, in
// 1/256). Walking a row left to right, a style's winding after column x is
// the sum of (cover of cells with fill0 = style) - (cover of cells with
// fill1 = style) up to x; its coverage of pixel x itself is the winding before
// x plus (cover - area / 512) of x's cells. Because shared edges add to both
// neighbouring styles from the same cells, the coverages of two fills meeting
// at an edge sum to exactly one pixel: no seam. Cell ends are rounded once per
// vertex, so covers telescope and every closed outline nets zero per row.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/render/Surface.h"

namespace engine::render {

enum class FillRule : std::uint8_t { EvenOdd, NonZero };

struct StyleCoverage {
    std::uint32_t style;  // 1-based style index
    int coverage;         // 1..256
};

class Rasterizer {
public:
    // Starts a new pass clipped to `clip` (surface pixels; never larger than
    // the surface). num_styles bounds the style indexes (others are ignored).
    void reset(IntRect clip, std::uint32_t num_styles);

    // A directed segment in surface pixels (any finite or non-finite values;
    // non-finite segments are dropped).
    void add_line(double x0, double y0, double x1, double y1, std::uint32_t fill0, std::uint32_t fill1);
    // A quadratic Bezier, flattened to within `tolerance` pixels.
    void add_quad(double x0, double y0, double cx, double cy, double x1, double y1, std::uint32_t fill0,
                  std::uint32_t fill1, double tolerance);

    bool empty() const { return m_cells.empty(); }
    // Rows and columns that may receive coverage (within the clip).
    IntRect touched() const;

    // Calls sink(y, x, len, const StyleCoverage* styles, int count) for every
    // run of pixels whose styles and coverages are constant, left to right,
    // top to bottom; count >= 1. antialias false turns coverage into 0 or 256.
    template <typename Sink>
    void sweep(FillRule rule, bool antialias, Sink& sink);

private:
    struct Cell {
        int x;
        int y;
        std::uint32_t fill0, fill1;
        int cover;
        std::int64_t area;  // many stacked edges in one pixel outgrow 32 bits
    };
    void clip_and_add(double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1);
    void add_clipped(double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1);
    void render_line(int x0, int y0, int x1, int y1);
    void render_hline(int ey, int x0, int fy0, int x1, int fy1);
    void add_cell(int ex, int ey, int cover, std::int64_t area);
    void flush_cell();
    void sort_cells();

    IntRect m_clip;
    std::uint32_t m_num_styles = 0;
    std::vector<Cell> m_cells;
    std::vector<Cell> m_sorted;
    std::vector<std::uint32_t> m_row_start;  // m_clip.height() + 1 offsets into m_sorted
    // The cell being accumulated (merged while a segment stays in one pixel).
    Cell m_cur{};
    bool m_has_cur = false;
    std::uint32_t m_f0 = 0, m_f1 = 0;
    int m_min_x = 0, m_max_x = 0, m_min_y = 0, m_max_y = 0;

    // Sweep scratch.
    std::vector<std::int64_t> m_wind;
    std::vector<std::int64_t> m_cell_cover, m_cell_area;
    std::vector<std::uint8_t> m_in_group;
    std::vector<std::uint32_t> m_active, m_group;
    std::vector<StyleCoverage> m_out;
};

inline int map_coverage(std::int64_t w, FillRule rule, bool antialias)
{
    int v;
    if (rule == FillRule::EvenOdd) {
        v = int((w < 0 ? -w : w) & 511);
        if (v > 256) v = 512 - v;
    } else {
        std::int64_t a = w < 0 ? -w : w;
        v = a > 256 ? 256 : int(a);
    }
    if (!antialias) v = v >= 128 ? 256 : 0;
    return v;
}

template <typename Sink>
void Rasterizer::sweep(FillRule rule, bool antialias, Sink& sink)
{
    flush_cell();
    if (m_cells.empty()) return;
    sort_cells();
    const std::uint32_t n = m_num_styles + 1;
    m_wind.assign(n, 0);
    m_cell_cover.assign(n, 0);
    m_cell_area.assign(n, 0);
    m_in_group.assign(n, 0);
    const int xend = m_clip.x1;
    for (int row = 0; row < m_clip.height(); ++row) {
        std::uint32_t b = m_row_start[row], e = m_row_start[row + 1];
        if (b == e) continue;
        const int y = m_clip.y0 + row;
        m_active.clear();
        std::uint32_t i = b;
        while (i < e) {
            const int x = m_sorted[i].x;
            // Gather the cells of this column.
            m_group.clear();
            for (; i < e && m_sorted[i].x == x; ++i) {
                const Cell& c = m_sorted[i];
                for (int k = 0; k < 2; ++k) {
                    std::uint32_t s = k == 0 ? c.fill0 : c.fill1;
                    if (s == 0) continue;
                    int sign = k == 0 ? 1 : -1;
                    if (!m_in_group[s]) {
                        m_in_group[s] = 1;
                        m_group.push_back(s);
                    }
                    m_cell_cover[s] += sign * c.cover;
                    m_cell_area[s] += sign * c.area;
                }
            }
            // Coverage of pixel x: active styles not in the group keep their winding.
            m_out.clear();
            for (std::uint32_t s : m_active) {
                if (m_in_group[s]) continue;
                int v = map_coverage(m_wind[s], rule, antialias);
                if (v) m_out.push_back({s, v});
            }
            for (std::uint32_t s : m_group) {
                std::int64_t raw = (m_wind[s] + m_cell_cover[s]) * 512 - m_cell_area[s];
                int v = map_coverage((raw + (raw >= 0 ? 256 : -256)) / 512, rule, antialias);
                if (v) m_out.push_back({s, v});
                m_wind[s] += m_cell_cover[s];
                m_cell_cover[s] = 0;
                m_cell_area[s] = 0;
                m_in_group[s] = 0;
            }
            if (!m_out.empty() && x >= m_clip.x0 && x < xend) sink(y, x, 1, m_out.data(), int(m_out.size()));
            // Rebuild the active list (styles with a non-zero winding).
            std::size_t keep = 0;
            for (std::uint32_t s : m_active)
                if (m_wind[s] != 0) m_active[keep++] = s, m_in_group[s] = 2;
            m_active.resize(keep);
            for (std::uint32_t s : m_group)
                if (m_wind[s] != 0 && m_in_group[s] != 2) m_active.push_back(s), m_in_group[s] = 2;
            for (std::uint32_t s : m_active) m_in_group[s] = 0;
            // The run up to the next column with cells.
            int next = i < e ? m_sorted[i].x : xend;
            int x0 = std::max(x + 1, m_clip.x0), x1 = std::min(next, xend);
            if (x1 > x0 && !m_active.empty()) {
                m_out.clear();
                for (std::uint32_t s : m_active) {
                    int v = map_coverage(m_wind[s], rule, antialias);
                    if (v) m_out.push_back({s, v});
                }
                if (!m_out.empty()) sink(y, x0, x1 - x0, m_out.data(), int(m_out.size()));
            }
        }
        for (std::uint32_t s : m_active) m_wind[s] = 0;
    }
}

}  // namespace engine::render
