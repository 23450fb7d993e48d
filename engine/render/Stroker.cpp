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
    return { dx / l, dy / l };
}

int arc_steps(double r, double sweep, double tol)
{
    if (r <= tol) return std::fabs(sweep) > kPi ? 4 : 2;
    double step = 2 * std::acos(std::max(-1.0, 1 - tol / r));
    double n = std::ceil(std::fabs(sweep) / std::max(step, 1e-3));
    return !(n > 1) ? 1 : n > 512 ? 512 : int(n);
}

bool same_point(Point a, Point b)
{
    return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6;
}

} // namespace

void Stroker::emit(const std::vector<Point>& loop)
{
    const std::size_t n = loop.size();
    if (n < 3) return;
    // A fixed orientation for every outline: the side offsets make each
    // segment's band wind the same way, whatever the path's direction.
    for (std::size_t i = 0; i < n; ++i) {
        Point a = loop[i], b = loop[i + 1 == n ? 0 : i + 1];
        if (m_mapped) a = m_map.apply(a), b = m_map.apply(b);
        m_out.add_line(a.x, a.y, b.x, b.y, m_style, 0);
    }
}

void Stroker::arc(Point c, double r, double a0, double sweep, double tol, std::vector<Point>& out)
{
    int n = arc_steps(r, sweep, tol);
    // Chords fall inside the circle; placing the points at 2r / (1 + cos)
    // of half a step splits the error evenly between the points (outside)
    // and the chord middles (inside).
    double ro = 2 * r / (1 + std::cos(std::fabs(sweep) / n / 2));
    for (int i = 1; i < n; ++i) {
        double a = a0 + sweep * i / n;
        out.push_back({ c.x + ro * std::cos(a), c.y + ro * std::sin(a) });
    }
}

void Stroker::join(
    Point p, Point d0, Point d1, double len0, double len1, const StrokeParams& s, std::vector<Point>& out)
{
    const double hw = s.half_width;
    Point n0 { -d0.y * hw, d0.x * hw }, n1 { -d1.y * hw, d1.x * hw };
    Point o0 { p.x + n0.x, p.y + n0.y }, o1 { p.x + n1.x, p.y + n1.y };
    double cross = d0.x * d1.y - d0.y * d1.x;
    double dot = d0.x * d1.x + d0.y * d1.y;
    if (std::fabs(cross) < 1e-9 && dot > 0) {
        out.push_back(o0);
        return;
    }
    // Where the two offset lines cross, p + (n0 + n1) / (1 + dot): on the
    // inside of a turn that is the stroke's exact inner corner, on the
    // outside of a gentle turn (flattened curves) it is the miter point,
    // within hw * (1 - cos) of a round join. The crossing lies
    // hw * tan(turn / 2) back along each segment, and is used only while
    // that leaves room for the joins at both ends of each.
    const double tan_half = std::fabs(cross) / (1 + dot);
    const bool fits = dot > -0.99 && hw * tan_half <= 0.5 * std::min(len0, len1);
    const Point x { p.x + (n0.x + n1.x) / (1 + dot), p.y + (n0.y + n1.y) / (1 + dot) };
    if (cross > 0) {
        if (fits) {
            out.push_back(x);
            return;
        }
        // Short segments around a sharp inner turn: pivot through the vertex
        // (the overlap it makes is painted once by the non-zero rule).
        out.push_back(o0);
        out.push_back(p);
        out.push_back(o1);
        return;
    }
    if (fits && dot > 0.95 && s.join != JoinStyle::Bevel) {
        out.push_back(x);
        return;
    }
    out.push_back(o0);
    switch (s.join) {
    case JoinStyle::Round: {
        // Outer turns run the negative way round here; the turn is below pi.
        double sweep = -std::atan2(std::fabs(cross), dot);
        if (arc_steps(hw, sweep, s.tolerance) > 1)
            arc(p, hw, std::atan2(n0.y, n0.x), sweep, s.tolerance, out);
        break;
    }
    case JoinStyle::Miter: {
        Point m { n0.x + n1.x, n0.y + n1.y };
        double ml = std::sqrt(m.x * m.x + m.y * m.y);
        double limit = std::max(1.0, s.miter_limit) * hw;
        if (ml > 1e-12) {
            m = { m.x / ml, m.y / ml };
            double cos_half = (m.x * n0.x + m.y * n0.y) / hw;
            if (cos_half > 1e-9 && hw / cos_half <= limit) {
                out.push_back({ p.x + m.x * hw / cos_half, p.y + m.y * hw / cos_half });
                break;
            }
            // Past the limit the miter is cut square to the bisector at the limit.
            double sin_half = std::sqrt(std::max(0.0, 1 - cos_half * cos_half));
            if (sin_half > 1e-9) {
                double t = (limit - hw * cos_half) / sin_half;
                out.push_back({ o0.x + d0.x * t, o0.y + d0.y * t });
                out.push_back({ o1.x - d1.x * t, o1.y - d1.y * t });
            }
        } else {
            // A full turn back: the cut sits straight ahead.
            double t = limit;
            out.push_back({ o0.x + d0.x * t, o0.y + d0.y * t });
            out.push_back({ o1.x - d1.x * t, o1.y - d1.y * t });
        }
        break;
    }
    case JoinStyle::Bevel:
        break;
    }
    out.push_back(o1);
}

void Stroker::cap(Point p, Point d, CapStyle cap, const StrokeParams& s, std::vector<Point>& out)
{
    // From p + n to p - n around the end, d pointing out of the line.
    const double hw = s.half_width;
    Point n { -d.y * hw, d.x * hw };
    if (cap == CapStyle::Square) {
        out.push_back({ p.x + n.x + d.x * hw, p.y + n.y + d.y * hw });
        out.push_back({ p.x - n.x + d.x * hw, p.y - n.y + d.y * hw });
    } else if (cap == CapStyle::Round) {
        arc(p, hw, std::atan2(n.y, n.x), -kPi, s.tolerance, out);
    }
}

void Stroker::offset_side(
    const std::vector<Point>& p, bool closed, const StrokeParams& s, std::vector<Point>& out)
{
    const std::size_t n = p.size();
    const double hw = s.half_width;
    // Direction and length of each segment (segment i runs from p[i]).
    const std::size_t segs = closed ? n : n - 1;
    m_dirs.resize(segs);
    m_lens.resize(segs);
    for (std::size_t i = 0; i < segs; ++i) {
        const Point &a = p[i], &b = p[i + 1 == n ? 0 : i + 1];
        double dx = b.x - a.x, dy = b.y - a.y, l = std::sqrt(dx * dx + dy * dy);
        m_dirs[i] = { dx / l, dy / l };
        m_lens[i] = l;
    }
    if (closed) {
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t prev = i == 0 ? n - 1 : i - 1;
            join(p[i], m_dirs[prev], m_dirs[i], m_lens[prev], m_lens[i], s, out);
        }
        return;
    }
    Point d = m_dirs[0];
    out.push_back({ p[0].x - d.y * hw, p[0].y + d.x * hw });
    for (std::size_t i = 1; i + 1 < n; ++i)
        join(p[i], m_dirs[i - 1], m_dirs[i], m_lens[i - 1], m_lens[i], s, out);
    d = m_dirs[n - 2];
    out.push_back({ p[n - 1].x - d.y * hw, p[n - 1].y + d.x * hw });
}

void Stroker::stroke(const std::vector<Point>& input, bool closed, const StrokeParams& s)
{
    // Drop repeated points (zero-length segments have no direction).
    m_pts.clear();
    for (const Point& p : input) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        if (m_pts.empty() || !same_point(p, m_pts.back())) m_pts.push_back(p);
    }
    if (m_pts.empty() || !(s.half_width > 0) || !std::isfinite(s.half_width)) return;
    const double hw = s.half_width;
    m_loop.clear();
    if (m_pts.size() == 1) {
        // A dot: round caps draw a disc, square caps a square.
        Point p = m_pts[0];
        if (s.start_cap == CapStyle::Round) {
            m_loop.push_back({ p.x + hw, p.y });
            arc(p, hw, 0, -2 * kPi, s.tolerance, m_loop);
        } else if (s.start_cap == CapStyle::Square) {
            m_loop = { { p.x - hw, p.y - hw }, { p.x - hw, p.y + hw }, { p.x + hw, p.y + hw },
                { p.x + hw, p.y - hw } };
        }
        emit(m_loop);
        return;
    }
    if (closed && m_pts.size() > 2 && same_point(m_pts.front(), m_pts.back())) m_pts.pop_back();
    closed = closed && m_pts.size() > 2;
    m_rev.assign(m_pts.rbegin(), m_pts.rend());
    if (closed) {
        // Two loops, one per side; the second runs backwards so the band
        // between them winds like every other stroke.
        offset_side(m_pts, true, s, m_loop);
        emit(m_loop);
        m_loop2.clear();
        offset_side(m_rev, true, s, m_loop2);
        emit(m_loop2);
        return;
    }
    const std::size_t n = m_pts.size();
    offset_side(m_pts, false, s, m_loop);
    cap(m_pts[n - 1], unit(m_pts[n - 2], m_pts[n - 1]), s.end_cap, s, m_loop);
    offset_side(m_rev, false, s, m_loop);
    cap(m_pts[0], unit(m_pts[1], m_pts[0]), s.start_cap, s, m_loop);
    emit(m_loop);
}

} // namespace engine::render
