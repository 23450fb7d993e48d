#include "engine/render/Stroker.h"

#include <algorithm>
#include <cmath>

namespace engine::render {

namespace {

constexpr double kPi = 3.14159265358979323846;

Point unit(Point a, Point b)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double l = std::sqrt(dx * dx + dy * dy);
    return {dx / l, dy / l};
}

int arc_steps(double r, double sweep, double tol)
{
    if (r <= tol) return std::max(1, int(std::ceil(std::fabs(sweep) / (kPi / 2))));
    double step = 2 * std::acos(std::max(-1.0, 1 - tol / r));
    int n = int(std::ceil(std::fabs(sweep) / std::max(step, 1e-3)));
    return std::clamp(n, 1, 512);
}

}  // namespace

void Stroker::polygon(const Point* pts, int n)
{
    if (n < 3) return;
    double area = 0;
    for (int i = 0; i < n; ++i) {
        const Point &a = pts[i], &b = pts[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    if (area == 0 || !std::isfinite(area)) return;
    // Every piece winds the same way, so overlaps never cancel.
    std::uint32_t f0 = area > 0 ? 0 : m_style, f1 = area > 0 ? m_style : 0;
    for (int i = 0; i < n; ++i) {
        const Point &a = pts[i], &b = pts[(i + 1) % n];
        m_out.add_line(a.x, a.y, b.x, b.y, f0, f1);
    }
}

void Stroker::arc(Point c, double r, double a0, double a1, double tol, std::vector<Point>& out)
{
    int n = arc_steps(r, a1 - a0, tol);
    for (int i = 0; i <= n; ++i) {
        double a = a0 + (a1 - a0) * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

void Stroker::segment(Point a, Point b, double hw)
{
    Point d = unit(a, b);
    Point n{-d.y * hw, d.x * hw};
    Point q[4] = {{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}};
    polygon(q, 4);
}

void Stroker::cap(Point p, Point dir, CapStyle cap, double hw, double tol)
{
    // dir points out of the line at this end.
    if (cap == CapStyle::None) return;
    Point n{-dir.y * hw, dir.x * hw};
    if (cap == CapStyle::Square) {
        Point e{p.x + dir.x * hw, p.y + dir.y * hw};
        Point q[4] = {{p.x + n.x, p.y + n.y}, {e.x + n.x, e.y + n.y}, {e.x - n.x, e.y - n.y}, {p.x - n.x, p.y - n.y}};
        polygon(q, 4);
        return;
    }
    double a = std::atan2(n.y, n.x);
    m_scratch.clear();
    // Half circle from +n through dir to -n.
    double sweep = (dir.x * n.y - dir.y * n.x) > 0 ? -kPi : kPi;
    arc(p, hw, a, a + sweep, tol, m_scratch);
    polygon(m_scratch.data(), int(m_scratch.size()));
}

void Stroker::join(Point p, Point d0, Point d1, const StrokeParams& s)
{
    const double hw = s.half_width;
    double cross = d0.x * d1.y - d0.y * d1.x;
    double dot = d0.x * d1.x + d0.y * d1.y;
    if (std::fabs(cross) < 1e-9 && dot > 0) return;  // straight on
    // The outer side is away from the turn.
    double sg = cross > 0 ? -1 : 1;
    Point n0{-d0.y * hw * sg, d0.x * hw * sg}, n1{-d1.y * hw * sg, d1.x * hw * sg};
    Point o0{p.x + n0.x, p.y + n0.y}, o1{p.x + n1.x, p.y + n1.y};
    m_scratch.clear();
    m_scratch.push_back(p);
    if (s.join == JoinStyle::Round) {
        double a0 = std::atan2(n0.y, n0.x), a1 = std::atan2(n1.y, n1.x);
        double sweep = a1 - a0;
        while (sweep > kPi) sweep -= 2 * kPi;
        while (sweep < -kPi) sweep += 2 * kPi;
        arc(p, hw, a0, a0 + sweep, s.tolerance, m_scratch);
    } else {
        m_scratch.push_back(o0);
        if (s.join == JoinStyle::Miter) {
            // Bisector of the outer normals; cos_half = cos of half the turn.
            Point m{n0.x + n1.x, n0.y + n1.y};
            double ml = std::sqrt(m.x * m.x + m.y * m.y);
            if (ml > 1e-12) {
                m = {m.x / ml, m.y / ml};
                double cos_half = (m.x * n0.x + m.y * n0.y) / hw;
                double limit = std::max(1.0, s.miter_limit) * hw;
                if (cos_half > 1e-9 && hw / cos_half <= limit) {
                    m_scratch.push_back({p.x + m.x * hw / cos_half, p.y + m.y * hw / cos_half});
                } else {
                    // Cut the miter square to the bisector at the limit.
                    double sin_half = std::sqrt(std::max(0.0, 1 - cos_half * cos_half));
                    if (sin_half > 1e-9) {
                        double t = (limit - hw * cos_half) / sin_half;
                        m_scratch.push_back({o0.x + d0.x * t, o0.y + d0.y * t});
                        m_scratch.push_back({o1.x - d1.x * t, o1.y - d1.y * t});
                    }
                }
            }
        }
        m_scratch.push_back(o1);
    }
    polygon(m_scratch.data(), int(m_scratch.size()));
}

void Stroker::stroke(const std::vector<Point>& input, bool closed, const StrokeParams& s)
{
    // Drop repeated points (zero-length segments have no direction).
    m_pts.clear();
    for (const Point& p : input) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        if (m_pts.empty() || std::fabs(p.x - m_pts.back().x) > 1e-6 || std::fabs(p.y - m_pts.back().y) > 1e-6)
            m_pts.push_back(p);
    }
    if (m_pts.empty()) return;
    const double hw = s.half_width;
    if (m_pts.size() == 1) {
        // A dot: round caps draw a disc, square caps a square.
        Point p = m_pts[0];
        if (s.start_cap == CapStyle::Round) {
            m_scratch.clear();
            arc(p, hw, 0, 2 * kPi, s.tolerance, m_scratch);
            m_scratch.pop_back();
            polygon(m_scratch.data(), int(m_scratch.size()));
        } else if (s.start_cap == CapStyle::Square) {
            Point q[4] = {{p.x - hw, p.y - hw}, {p.x + hw, p.y - hw}, {p.x + hw, p.y + hw}, {p.x - hw, p.y + hw}};
            polygon(q, 4);
        }
        return;
    }
    if (closed && m_pts.size() > 2 && std::fabs(m_pts.front().x - m_pts.back().x) <= 1e-6 &&
        std::fabs(m_pts.front().y - m_pts.back().y) <= 1e-6)
        m_pts.pop_back();
    else
        closed = closed && m_pts.size() > 2;
    const std::size_t n = m_pts.size();
    std::size_t segs = closed ? n : n - 1;
    for (std::size_t i = 0; i < segs; ++i) segment(m_pts[i], m_pts[(i + 1) % n], hw);
    for (std::size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        const Point& prev = m_pts[(i + n - 1) % n];
        const Point& cur = m_pts[i];
        const Point& next = m_pts[(i + 1) % n];
        join(cur, unit(prev, cur), unit(cur, next), s);
    }
    if (!closed) {
        cap(m_pts[0], unit(m_pts[1], m_pts[0]), s.start_cap, hw, s.tolerance);
        cap(m_pts[n - 1], unit(m_pts[n - 2], m_pts[n - 1]), s.end_cap, hw, s.tolerance);
    }
}

}  // namespace engine::render
