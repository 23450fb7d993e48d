#include "engine/render/Rasterizer.h"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

constexpr int kOne = 256; // subpixel units per pixel

// Floor division and remainder (remainder in 0..d-1) for d > 0.
struct DivMod {
    std::int64_t q, r;
};
inline DivMod floor_divmod(std::int64_t n, std::int64_t d)
{
    std::int64_t q = n / d, r = n % d;
    if (r < 0) --q, r += d;
    return { q, r };
}

} // namespace

void Rasterizer::reset(IntRect clip, std::uint32_t num_styles, bool point_sampled)
{
    m_point_sampled = point_sampled;
    m_clip = clip.intersected(IntRect { 0, 0, kMaxSide, kMaxSide });
    m_num_styles = std::min(num_styles, kMaxStyle);
    m_cells.clear();
    m_has_cur = false;
    m_swept = false;
    m_painted = {};
    m_min_x = m_min_y = 1 << 30;
    m_max_x = m_max_y = -(1 << 30);
}

IntRect Rasterizer::touched() const
{
    if (m_swept) return m_painted;
    if (m_cells.empty() && !m_has_cur) return {};
    // Runs continue to the right of the last cell, so the right side is the clip's.
    return IntRect { m_min_x, m_min_y, m_clip.x1, m_max_y + 1 }.intersected(m_clip);
}

void Rasterizer::add_line(double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1)
{
    if (f0 > m_num_styles) f0 = 0;
    if (f1 > m_num_styles) f1 = 0;
    if (f0 == f1 || m_clip.empty()) return;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    clip_and_add(x0, y0, x1, y1, f0, f1);
}

void Rasterizer::add_quad(double x0, double y0, double cx, double cy, double x1, double y1, std::uint32_t f0,
    std::uint32_t f1, double tolerance)
{
    if (f0 > m_num_styles) f0 = 0;
    if (f1 > m_num_styles) f1 = 0;
    if (f0 == f1 || m_clip.empty()) return;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)
        || !std::isfinite(cx) || !std::isfinite(cy))
        return;
    double min_x = std::min({ x0, cx, x1 }), max_x = std::max({ x0, cx, x1 });
    double min_y = std::min({ y0, cy, y1 }), max_y = std::max({ y0, cy, y1 });
    if (max_y <= m_clip.y0 || min_y >= m_clip.y1 || min_x >= m_clip.x1) return;
    // Wholly left of the clip, a curve only counts through the rows it spans
    // between its ends, which the chord has too.
    if (max_x <= m_clip.x0) {
        clip_and_add(x0, y0, x1, y1, f0, f1);
        return;
    }
    double ddx = x0 - 2 * cx + x1, ddy = y0 - 2 * cy + y1;
    double dd = std::sqrt(ddx * ddx + ddy * ddy);
    double tol = std::max(tolerance, 0.01);
    double nf = std::ceil(std::sqrt(dd / (4 * tol)));
    int n = nf < 1 ? 1 : nf > 1024 ? 1024 : int(nf);
    double px = x0, py = y0;
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, mt = 1 - t;
        double qx = i == n ? x1 : mt * mt * x0 + 2 * mt * t * cx + t * t * x1;
        double qy = i == n ? y1 : mt * mt * y0 + 2 * mt * t * cy + t * t * y1;
        clip_and_add(px, py, qx, qy, f0, f1);
        px = qx, py = qy;
    }
}

void Rasterizer::clip_and_add(double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1)
{
    const double top = m_clip.y0, bottom = m_clip.y1, left = m_clip.x0, right = m_clip.x1;
    if ((y0 <= top && y1 <= top) || (y0 >= bottom && y1 >= bottom) || y0 == y1) return;
    if (x0 >= right && x1 >= right) return;
    // Cut to the rows of the clip.
    if (y0 < top || y0 > bottom || y1 < top || y1 > bottom) {
        double dxdy = (x1 - x0) / (y1 - y0);
        auto cut = [&](double& x, double& y, double edge) {
            x = x0 + (edge - y0) * dxdy;
            y = edge;
        };
        double nx0 = x0, ny0 = y0, nx1 = x1, ny1 = y1;
        if (y0 < top)
            cut(nx0, ny0, top);
        else if (y0 > bottom)
            cut(nx0, ny0, bottom);
        if (y1 < top)
            cut(nx1, ny1, top);
        else if (y1 > bottom)
            cut(nx1, ny1, bottom);
        x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
        if (!std::isfinite(x0) || !std::isfinite(x1)) return;
    }
    if (x0 >= right && x1 >= right) return;
    // Left of the clip a segment is pressed onto the left edge (its winding
    // still counts); right of it, it no longer matters.
    if (x0 <= left && x1 <= left) {
        add_clipped(left, y0, left, y1, f0, f1);
        return;
    }
    auto y_at = [&](double x) { return y0 + (x - x0) * (y1 - y0) / (x1 - x0); };
    double ax = x0, ay = y0, bx = x1, by = y1;
    if (x0 < left || x1 < left) {
        double ym = y_at(left);
        if (x0 < left) {
            add_clipped(left, y0, left, ym, f0, f1);
            ax = left, ay = ym;
        } else {
            add_clipped(left, ym, left, y1, f0, f1);
            bx = left, by = ym;
        }
    }
    if (ax > right || bx > right) {
        double ym = y_at(right);
        if (ax > right)
            ax = right, ay = ym;
        else
            bx = right, by = ym;
    }
    add_clipped(ax, ay, bx, by, f0, f1);
}

void Rasterizer::add_clipped(double x0, double y0, double x1, double y1, std::uint32_t f0, std::uint32_t f1)
{
    // Clipped values are small and x >= the clip's left edge >= 0, so a
    // plain truncation of v + 0.5 rounds (y may be negative only by rounding).
    auto round = [](double v) { return v >= 0 ? int(v + 0.5) : -int(0.5 - v); };
    int X0 = round(x0 * kOne), Y0 = round(y0 * kOne);
    int X1 = round(x1 * kOne), Y1 = round(y1 * kOne);
    if (Y0 == Y1) return;
    // Bounds per segment rather than per cell: every cell lies inside these.
    m_min_x = std::min(m_min_x, std::min(X0, X1) >> 8);
    // (A point-sampled step can land one column right of the segment.)
    m_max_x = std::max(m_max_x, std::min((std::max(X0, X1) >> 8) + (m_point_sampled ? 1 : 0), m_clip.x1 - 1));
    m_min_y = std::min(m_min_y, std::min(Y0, Y1) >> 8);
    m_max_y = std::max(m_max_y, (std::max(Y0, Y1) - 1) >> 8);
    if (m_has_cur && (m_f0 != f0 || m_f1 != f1)) flush_cell();
    m_f0 = f0, m_f1 = f1;
    if (m_point_sampled)
        render_line_centres(X0, Y0, X1, Y1);
    else
        render_line(X0, Y0, X1, Y1);
}

// Point sampling: a segment counts in a row only where it crosses the row's
// centre line, and there as a whole step of winding at the first pixel whose
// centre lies on or right of the crossing. Rows are half-open (a vertex on a
// centre line counts for one of the two segments meeting there), so closed
// outlines still net zero per row.
void Rasterizer::render_line_centres(int x0, int y0, int x1, int y1)
{
    const bool down = y1 > y0;
    const int top = down ? y0 : y1, bottom = down ? y1 : y0;
    const int cover = down ? kOne : -kOne;
    // First row whose centre (r * 256 + 128) is at or below `top`.
    int r = int(floor_divmod(std::int64_t(top) - kOne / 2 + kOne - 1, kOne).q);
    const std::int64_t dx = std::int64_t(x1) - x0, dy = std::int64_t(y1) - y0;
    for (; std::int64_t(r) * kOne + kOne / 2 < bottom; ++r) {
        const std::int64_t yc = std::int64_t(r) * kOne + kOne / 2;
        // The crossing in 1/256 pixel, rounded down: exact enough at that grain.
        const std::int64_t xc = x0 + floor_divmod((yc - y0) * (dy > 0 ? dx : -dx), dy > 0 ? dy : -dy).q;
        // Pixel ex's centre ex * 256 + 128 >= xc.
        const int ex = int(floor_divmod(xc - kOne / 2 + kOne - 1, kOne).q);
        add_cell(std::max(ex, m_clip.x0), r, cover, 0);
        flush_cell();
    }
}

// Walks the rows a segment crosses with one division up front (a DDA), so
// that the x at each row boundary is shared by the rows on either side.
void Rasterizer::render_line(int x0, int y0, int x1, int y1)
{
    const bool down = y1 > y0;
    int r0 = down ? y0 >> 8 : (y0 - 1) >> 8;
    int r1 = down ? (y1 - 1) >> 8 : y1 >> 8;
    int fy0 = y0 - r0 * kOne, fy1 = y1 - r1 * kOne;
    if (r0 == r1) {
        render_hline(r0, x0, fy0, x1, fy1);
        return;
    }
    const int dx = x1 - x0;
    if (dx == 0) {
        // Vertical: the same column all the way.
        render_hline(r0, x0, fy0, x0, down ? kOne : 0);
        for (int r = down ? r0 + 1 : r0 - 1; r != r1; r += down ? 1 : -1)
            render_hline(r, x0, down ? 0 : kOne, x0, down ? kOne : 0);
        render_hline(r1, x0, down ? 0 : kOne, x1, fy1);
        return;
    }
    const std::int64_t dy = down ? y1 - y0 : y0 - y1;
    const int first = down ? kOne : 0, incr = down ? 1 : -1;
    // x where the segment leaves the first row.
    DivMod step = floor_divmod(std::int64_t(down ? kOne - fy0 : fy0) * dx, dy);
    int x = x0 + int(step.q);
    render_hline(r0, x0, fy0, x, first);
    std::int64_t mod = step.r - dy;
    DivMod lift = floor_divmod(std::int64_t(kOne) * dx, dy);
    for (int r = r0 + incr; r != r1; r += incr) {
        std::int64_t delta = lift.q;
        mod += lift.r;
        if (mod >= 0) mod -= dy, ++delta;
        int nx = x + int(delta);
        render_hline(r, x, kOne - first, nx, first);
        x = nx;
    }
    render_hline(r1, x, kOne - first, x1, fy1);
}

// One row's piece of a segment, split at the column boundaries it crosses
// (again a DDA, so neighbouring cells share their boundary y).
void Rasterizer::render_hline(int ey, int xa, int fya, int xb, int fyb)
{
    if (fya == fyb) return;
    int ex0 = xa >> 8, ex1 = xb >> 8;
    int fx0 = xa - ex0 * kOne, fx1 = xb - ex1 * kOne;
    if (ex0 == ex1) {
        add_cell(ex0, ey, fyb - fya, std::int64_t(fyb - fya) * (fx0 + fx1));
        return;
    }
    std::int64_t dx = xb - xa;
    const int dy = fyb - fya;
    int first, incr;
    std::int64_t p;
    if (dx > 0) {
        first = kOne, incr = 1, p = std::int64_t(kOne - fx0) * dy;
    } else {
        first = 0, incr = -1, p = std::int64_t(fx0) * dy, dx = -dx;
    }
    DivMod step = floor_divmod(p, dx);
    int y = fya + int(step.q);
    add_cell(ex0, ey, int(step.q), step.q * (fx0 + first));
    int ex = ex0 + incr;
    if (ex != ex1) {
        DivMod lift = floor_divmod(std::int64_t(kOne) * dy, dx);
        std::int64_t mod = step.r - dx;
        while (ex != ex1) {
            std::int64_t delta = lift.q;
            mod += lift.r;
            if (mod >= 0) mod -= dx, ++delta;
            add_cell(ex, ey, int(delta), delta * kOne);
            y += int(delta);
            ex += incr;
        }
    }
    add_cell(ex1, ey, fyb - y, std::int64_t(fyb - y) * ((kOne - first) + fx1));
}

void Rasterizer::add_cell(int ex, int ey, int cover, std::int64_t area)
{
    if (cover == 0 && area == 0) return;
    if (ex >= m_clip.x1) return;
    if (m_has_cur && m_cur.x == ex && m_cur.y == ey) {
        m_cur_cover += cover;
        m_cur_area += area;
        return;
    }
    flush_cell();
    m_cur = Cell { std::int16_t(ex), std::int16_t(ey), std::uint16_t(m_f0), std::uint16_t(m_f1), 0, 0 };
    m_cur_cover = cover;
    m_cur_area = area;
    m_has_cur = true;
}

void Rasterizer::flush_cell()
{
    if (!m_has_cur) return;
    m_has_cur = false;
    if (m_cur_cover == 0 && m_cur_area == 0) return;
    constexpr std::int64_t kLimit = 1 << 30;
    m_cur.cover = int(std::clamp(m_cur_cover, -kLimit, kLimit));
    m_cur.area = int(std::clamp(m_cur_area, -kLimit, kLimit));
    m_cells.push_back(m_cur);
}

void Rasterizer::sort_cells()
{
    // Two stable counting passes, by column into m_tmp and then by row back
    // into m_cells, so each row's cells end up in x order without
    // comparisons (and only two buffers of cells are touched).
    const int rows = m_clip.height();
    const int cols = m_max_x - m_min_x + 1;
    const std::size_t n = m_cells.size();
    m_tmp.resize(n);
    m_col_start.assign(std::size_t(cols) + 1, 0);
    for (const Cell& c : m_cells)
        ++m_col_start[std::size_t(c.x - m_min_x) + 1];
    for (int i = 0; i < cols; ++i)
        m_col_start[i + 1] += m_col_start[i];
    for (const Cell& c : m_cells)
        m_tmp[m_col_start[std::size_t(c.x - m_min_x)]++] = c;
    m_row_start.assign(std::size_t(rows) + 1, 0);
    for (const Cell& c : m_tmp)
        ++m_row_start[std::size_t(c.y - m_clip.y0) + 1];
    for (int r = 0; r < rows; ++r)
        m_row_start[r + 1] += m_row_start[r];
    m_fill_pos.assign(m_row_start.begin(), m_row_start.end() - 1);
    for (const Cell& c : m_tmp)
        m_cells[m_fill_pos[std::size_t(c.y - m_clip.y0)]++] = c;
}

} // namespace engine::render
