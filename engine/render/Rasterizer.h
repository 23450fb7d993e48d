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
// at an edge sum to one pixel (each rounded to 1/256): no seam. Vertices are
// rounded once to 1/256 and each row or column crossing is computed once and
// shared by the cells on both sides, so covers telescope and every closed
// outline nets zero per row.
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
    std::uint32_t style; // 1-based style index
    int coverage; // 1..256
};

class Rasterizer {
public:
    // Starts a new pass clipped to `clip` (surface pixels; never larger than
    // the surface). num_styles bounds the style indexes (others are ignored).
    // point_sampled: each pixel is in or out by its centre alone (the
    // runtime's low quality), instead of by its covered area.
    void reset(IntRect clip, std::uint32_t num_styles, bool point_sampled = false);

    // A directed segment in surface pixels (any finite or non-finite values;
    // non-finite segments are dropped).
    void add_line(double x0, double y0, double x1, double y1, std::uint32_t fill0, std::uint32_t fill1);
    // A quadratic Bezier, flattened to within `tolerance` pixels.
    void add_quad(double x0, double y0, double cx, double cy, double x1, double y1, std::uint32_t fill0,
        std::uint32_t fill1, double tolerance);

    bool empty() const { return m_cells.empty() && !m_has_cur; }
    // Before sweep(): rows and columns that may receive coverage. After it:
    // exactly the pixels handed to the sink.
    IntRect touched() const;

    // Hands every covered pixel to the sink, left to right, top to bottom;
    // antialias false turns coverage into 0 or 256. With one style the sink
    // gets sink.covers(y, x, len, const int* coverage) for pixels that hold
    // cells and sink.run(y, x, len, coverage) for the constant runs between
    // them. With several styles it gets sink(y, x, len, const StyleCoverage*
    // styles, int count) for each run whose styles and coverages are
    // constant (count >= 1).
    template <typename Sink> void sweep(FillRule rule, bool antialias, Sink& sink);

private:
    // 16 bytes, as sorting moves every cell twice: pixel positions fit 16
    // bits (the clip is kept below kMaxSide) and so do style indexes (SWF
    // counts styles in 16 bits; higher ones are ignored).
    struct Cell {
        std::int16_t x, y;
        std::uint16_t fill0, fill1;
        int cover;
        int area; // saturated; only hostile stacks of edges in one pixel reach the limit
    };
    static constexpr int kMaxSide = 32767;
    static constexpr std::uint32_t kMaxStyle = 65535;
    void clip_and_add(double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1);
    void add_clipped(double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1);
    void render_line(int x0, int y0, int x1, int y1);
    void render_line_centres(int x0, int y0, int x1, int y1);
    void render_hline(int ey, int x0, int fy0, int x1, int fy1);
    void add_cell(int ex, int ey, int cover, std::int64_t area);
    template <typename Sink> void sweep_single(FillRule rule, bool antialias, Sink& sink);
    template <typename Sink> void sweep_compound(FillRule rule, bool antialias, Sink& sink);
    void flush_cell();
    void sort_cells();

    IntRect m_clip;
    std::uint32_t m_num_styles = 0;
    std::vector<Cell> m_cells;
    std::vector<std::uint32_t> m_row_start; // m_clip.height() + 1 offsets into m_cells once sorted
    // The cell being accumulated (merged while a segment stays in one pixel).
    Cell m_cur {};
    std::int64_t m_cur_cover = 0, m_cur_area = 0;
    bool m_has_cur = false;
    std::uint32_t m_f0 = 0, m_f1 = 0;
    int m_min_x = 0, m_max_x = 0, m_min_y = 0, m_max_y = 0;
    bool m_swept = false;
    bool m_point_sampled = false;
    IntRect m_painted;

    // Sweep scratch.
    std::vector<std::int64_t> m_wind;
    std::vector<std::int64_t> m_cell_cover, m_cell_area;
    std::vector<std::uint8_t> m_in_group;
    std::vector<int> m_active_pos; // index in m_active, or -1
    std::vector<std::uint32_t> m_active, m_group;
    std::vector<StyleCoverage> m_out;
    std::vector<int> m_row_cov;
    std::vector<std::uint32_t> m_fill_pos, m_col_start;
    std::vector<Cell> m_tmp;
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

template <typename Sink> void Rasterizer::sweep(FillRule rule, bool antialias, Sink& sink)
{
    flush_cell();
    m_swept = true;
    m_painted = {};
    if (m_cells.empty()) return;
    sort_cells();
    if (m_num_styles == 1)
        sweep_single(rule, antialias, sink);
    else
        sweep_compound(rule, antialias, sink);
}

template <typename Sink> void Rasterizer::sweep_single(FillRule rule, bool antialias, Sink& sink)
{
    // Every cell has style 1 on exactly one side, which gives its sign.
    m_row_cov.resize(std::size_t(m_clip.width()) + 1);
    int* buf = m_row_cov.data();
    const int xend = m_clip.x1;
    int px0 = m_clip.x1, px1 = m_clip.x0, py0 = m_clip.y1, py1 = m_clip.y0;
    for (int row = m_min_y - m_clip.y0; row <= m_max_y - m_clip.y0; ++row) {
        std::uint32_t i = m_row_start[row], e = m_row_start[row + 1];
        if (i == e) continue;
        const int y = m_clip.y0 + row;
        std::int64_t wind = 0;
        int run_x = 0, run_len = 0; // pending pixels of cells, in buf
        bool any = false;
        auto flush = [&] {
            if (run_len) {
                sink.covers(y, run_x, run_len, buf);
                px0 = std::min(px0, run_x);
                px1 = std::max(px1, run_x + run_len);
                any = true;
            }
            run_len = 0;
        };
        while (i < e) {
            const int x = m_cells[i].x;
            std::int64_t cover = 0, area = 0;
            for (; i < e && m_cells[i].x == x; ++i) {
                const Cell& c = m_cells[i];
                if (c.fill0 == 1)
                    cover += c.cover, area += c.area;
                else
                    cover -= c.cover, area -= c.area;
            }
            std::int64_t raw = (wind + cover) * 512 - area;
            int v = map_coverage((raw + (raw >= 0 ? 256 : -256)) / 512, rule, antialias);
            wind += cover;
            if (run_len && (run_x + run_len != x || v == 0)) flush();
            if (v) {
                if (!run_len) run_x = x;
                buf[run_len++] = v;
            }
            int next = i < e ? m_cells[i].x : xend;
            if (next > x + 1) {
                int w = wind ? map_coverage(wind, rule, antialias) : 0;
                if (w) {
                    flush();
                    int x1 = std::min(next, xend);
                    sink.run(y, x + 1, x1 - x - 1, w);
                    px1 = std::max(px1, x1);
                    px0 = std::min(px0, x + 1);
                    any = true;
                }
            }
        }
        flush();
        if (any) py0 = std::min(py0, y), py1 = std::max(py1, y + 1);
    }
    if (px1 > px0 && py1 > py0) m_painted = IntRect { px0, py0, px1, py1 };
}

template <typename Sink> void Rasterizer::sweep_compound(FillRule rule, bool antialias, Sink& sink)
{
    int px0 = m_clip.x1, px1 = m_clip.x0, py0 = m_clip.y1, py1 = m_clip.y0;
    auto emit = [&](int y, int x, int len, int count) {
        sink(y, x, len, m_out.data(), count);
        px0 = std::min(px0, x);
        px1 = std::max(px1, x + len);
        py0 = std::min(py0, y);
        py1 = std::max(py1, y + 1);
    };
    const std::uint32_t n = m_num_styles + 1;
    m_wind.assign(n, 0);
    m_cell_cover.assign(n, 0);
    m_cell_area.assign(n, 0);
    m_in_group.assign(n, 0);
    m_active_pos.assign(n, -1);
    // Fixed scratch (a style appears at most once in each), written by index.
    m_group.resize(n);
    m_out.resize(2 * std::size_t(n));
    std::uint32_t* group = m_group.data();
    StyleCoverage* out = m_out.data();
    const int xend = m_clip.x1;
    for (int row = m_min_y - m_clip.y0; row <= m_max_y - m_clip.y0; ++row) {
        std::uint32_t b = m_row_start[row], e = m_row_start[row + 1];
        if (b == e) continue;
        const int y = m_clip.y0 + row;
        std::uint32_t i = b;
        while (i < e) {
            const int x = m_cells[i].x;
            // Gather the cells of this column.
            int ng = 0;
            for (; i < e && m_cells[i].x == x; ++i) {
                const Cell& c = m_cells[i];
                if (std::uint32_t s = c.fill0) {
                    if (!m_in_group[s]) m_in_group[s] = 1, group[ng++] = s;
                    m_cell_cover[s] += c.cover;
                    m_cell_area[s] += c.area;
                }
                if (std::uint32_t s = c.fill1) {
                    if (!m_in_group[s]) m_in_group[s] = 1, group[ng++] = s;
                    m_cell_cover[s] -= c.cover;
                    m_cell_area[s] -= c.area;
                }
            }
            // Coverage of pixel x: active styles not in the group keep their winding.
            int no = 0;
            for (std::uint32_t s : m_active) {
                if (m_in_group[s]) continue;
                int v = map_coverage(m_wind[s], rule, antialias);
                if (v) out[no++] = { s, v };
            }
            for (int g = 0; g < ng; ++g) {
                const std::uint32_t s = group[g];
                std::int64_t before = m_wind[s], after = before + m_cell_cover[s];
                std::int64_t raw = after * 512 - m_cell_area[s];
                int v = map_coverage((raw + (raw >= 0 ? 256 : -256)) / 512, rule, antialias);
                if (v) out[no++] = { s, v };
                m_wind[s] = after;
                m_cell_cover[s] = 0;
                m_cell_area[s] = 0;
                m_in_group[s] = 0;
                // Keep the active list (styles with a non-zero winding) current.
                if (before == 0 && after != 0) {
                    m_active_pos[s] = int(m_active.size());
                    m_active.push_back(s);
                } else if (before != 0 && after == 0) {
                    int at = m_active_pos[s];
                    std::uint32_t last = m_active.back();
                    m_active[std::size_t(at)] = last;
                    m_active_pos[last] = at;
                    m_active.pop_back();
                    m_active_pos[s] = -1;
                }
            }
            if (no && x >= m_clip.x0 && x < xend) emit(y, x, 1, no);
            // The run up to the next column with cells.
            int next = i < e ? m_cells[i].x : xend;
            int x0 = std::max(x + 1, m_clip.x0), x1 = std::min(next, xend);
            if (x1 > x0 && !m_active.empty()) {
                no = 0;
                for (std::uint32_t s : m_active) {
                    int v = map_coverage(m_wind[s], rule, antialias);
                    if (v) out[no++] = { s, v };
                }
                if (no) emit(y, x0, x1 - x0, no);
            }
        }
        for (std::uint32_t s : m_active)
            m_wind[s] = 0, m_active_pos[s] = -1;
        m_active.clear();
    }
    if (px1 > px0 && py1 > py0) m_painted = IntRect { px0, py0, px1, py1 };
}

} // namespace engine::render
