/*
 * Draws a shape by brute force: each pixel is tested at a grid of sample points, with no
 * incremental state carried between pixels. The edges are first mapped to pixel space, then
 * crossings() adds every edge's signed hits for one sample to a winding counter per style. The
 * parity of those counters picks the style that owns the sample, and the share of samples owned
 * becomes its coverage. The weighted premultiplied colours are then blended over what the surface
 * already holds. The cost is pixels times samples times edges, so it suits small surfaces.
 */
#include "tests/render/Oracle.h"

#include <cmath>
#include <vector>

#include "engine/render/ColorTransform.h"

namespace zorvane::test {

using namespace engine::render;

namespace {

struct DevEdge {
    double x0, y0, cx, cy, x1, y1;
    bool curved;
    std::uint32_t f0, f1;
};

// Adds the signed crossings of the ray from (sx, sy) towards -x with the edge.
void crossings(const DevEdge& e, double sx, double sy, std::vector<int>& wind)
{
    // The two sides get opposite signs. Slot 0 collects the sides without a fill and is not read
    // when a sample's owner is chosen.
    auto add = [&](int dir) {
        wind[e.f0] += dir;
        wind[e.f1] -= dir;
    };
    if (!e.curved) {
        // Half-open ranges count a shared vertex once: with edges 0 to 5 and 5 to 10, a sample at
        // 5 hits only the second. Horizontal edges match neither test, so the division below
        // cannot be by zero.
        bool down = e.y0 <= sy && sy < e.y1, up = e.y1 <= sy && sy < e.y0;
        if (!down && !up) return;
        double x = e.x0 + (sy - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
        if (x < sx) add(down ? 1 : -1);
        return;
    }
    // y(t) = a t^2 + b t + c
    double a = e.y0 - 2 * e.cy + e.y1, b = 2 * (e.cy - e.y0), c = e.y0 - sy;
    double roots[2];
    int n = 0;
    // The cancellation-free form of the quadratic formula (nearly straight
    // curves have a tiny `a`).
    double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    // Giving the root b's sign makes the two terms add up instead of cancelling. With a = 0, q is
    // -b and c / q is the straight-line solution.
    double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
    if (a != 0) roots[n++] = q / a;
    if (q != 0) roots[n++] = c / q;
    if (n == 2 && roots[0] == roots[1]) n = 1;
    for (int i = 0; i < n; ++i) {
        double t = roots[i];
        // t = 1 is left to the next edge's t = 0, so a joint is not counted twice.
        if (!(t >= 0 && t < 1)) continue;
        double dy = 2 * a * t + b;
        // At a turning point the curve touches the ray without crossing it.
        if (dy == 0) continue;
        double mt = 1 - t;
        double x = mt * mt * e.x0 + 2 * mt * t * e.cx + t * t * e.x1;
        if (x < sx) add(dy > 0 ? 1 : -1);
    }
}

} // namespace

void oracle_draw(
    Surface& surface, const Shape& shape, const Matrix& m, int spa, std::vector<std::uint8_t>* ambiguous)
{
    std::vector<DevEdge> edges;
    const std::uint32_t ns = std::uint32_t(shape.fills.size());
    for (const Edge& e : shape.edges) {
        // Indexes past the fill list become 0, which keeps the counters in bounds.
        std::uint32_t f0 = e.fill0 <= ns ? e.fill0 : 0, f1 = e.fill1 <= ns ? e.fill1 : 0;
        if (f0 == f1) continue;
        Point a = m.apply({ e.x0, e.y0 }), b = m.apply({ e.x1, e.y1 }), c = m.apply({ e.cx, e.cy });
        edges.push_back({ a.x, a.y, c.x, c.y, b.x, b.y, e.curved, f0, f1 });
    }
    std::vector<std::uint32_t> colors(ns + 1, 0);
    for (std::uint32_t i = 0; i < ns; ++i)
        colors[i + 1] = premultiply(shape.fills[i].color);
    std::vector<int> wind(ns + 1), count(ns + 1), wmin(ns + 1), wmax(ns + 1);
    if (ambiguous) ambiguous->assign(std::size_t(surface.width()) * std::size_t(surface.height()), 0);
    const int total = spa * spa;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            std::fill(count.begin(), count.end(), 0);
            std::fill(wmin.begin(), wmin.end(), 1 << 30);
            std::fill(wmax.begin(), wmax.end(), -(1 << 30));
            for (int j = 0; j < spa; ++j) {
                for (int i = 0; i < spa; ++i) {
                    std::fill(wind.begin(), wind.end(), 0);
                    // Samples sit at cell centres: one per axis gives the pixel centre, x + 0.5.
                    double sx = x + (i + 0.5) / spa, sy = y + (j + 0.5) / spa;
                    for (const DevEdge& e : edges)
                        crossings(e, sx, sy, wind);
                    for (std::uint32_t s = 1; s <= ns; ++s) {
                        wmin[s] = std::min(wmin[s], wind[s]);
                        wmax[s] = std::max(wmax[s], wind[s]);
                    }
                    // Overlapping styles: the highest index owns the sample.
                    for (std::uint32_t s = ns; s >= 1; --s)
                        if (wind[s] & 1) {
                            ++count[s];
                            break;
                        }
                }
            }
            if (ambiguous)
                for (std::uint32_t s = 1; s <= ns; ++s)
                    if (wmax[s] - wmin[s] >= 2)
                        (*ambiguous)[std::size_t(y) * std::size_t(surface.width()) + std::size_t(x)] = 1;
            double acc[4] = { 0, 0, 0, 0 };
            for (std::uint32_t s = 1; s <= ns; ++s) {
                if (!count[s]) continue;
                double cov = double(count[s]) / total;
                for (int c = 0; c < 4; ++c)
                    acc[c] += ((colors[s] >> (8 * c)) & 255) * cov;
            }
            double a = std::min(255.0, acc[3]);
            std::uint8_t* p = surface.row(y) + 4 * x;
            double inv = 1 - a / 255;
            for (int c = 0; c < 4; ++c) {
                // Colour is capped at alpha to stay validly premultiplied. Opaque black over half
                // a white pixel gives 0 + 255 * 0.5, rounded to 128.
                double v = std::min(c == 3 ? 255.0 : a, acc[c]) + p[c] * inv;
                p[c] = std::uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
    }
}

} // namespace zorvane::test
