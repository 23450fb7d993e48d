#include "banner/generator/Icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace banner::generator {

namespace {

struct Color {
    double r = 0, g = 0, b = 0, a = 0; // straight (not premultiplied), 0..1
};

double distance_to_segment(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Distance to the arc of radius r around (cx, cy) between two angles
// (y down, so negative angles lie above the centre).
double distance_to_arc(double px, double py, double cx, double cy, double r, double from, double to)
{
    const double angle = std::atan2(py - cy, px - cx);
    if (angle >= from && angle <= to) return std::abs(std::hypot(px - cx, py - cy) - r);
    const double d0 = std::hypot(px - (cx + r * std::cos(from)), py - (cy + r * std::sin(from)));
    const double d1 = std::hypot(px - (cx + r * std::cos(to)), py - (cy + r * std::sin(to)));
    return std::min(d0, d1);
}

// The letter in its own upright frame (pixels, y down, origin at its middle):
// a stem, a hook bending right at the top and a cross bar.
bool in_letter_f(double x, double y)
{
    constexpr double kHalfStroke = 0.95;
    if (distance_to_segment(x, y, 0, 5.2, 0, -2.6) <= kHalfStroke) return true;
    if (distance_to_arc(x, y, 1.9, -2.6, 1.9, -std::numbers::pi, -std::numbers::pi / 5) <= kHalfStroke)
        return true;
    return distance_to_segment(x, y, -2.3, 0.1, 2.3, 0.1) <= kHalfStroke;
}

// The icon's colour at a point of the 16 x 16 square.
Color sample(double x, double y)
{
    constexpr double kCentre = 8.0, kRadius = 7.7, kRim = 1.3;
    const double dx = x - kCentre, dy = y - kCentre;
    const double r = std::hypot(dx, dy);
    Color c;
    if (r > kRadius) return c;
    // Silver: lit from the top left, darker towards the bottom right.
    const double light = std::clamp(0.5 - (dx + dy) / (4 * kRadius), 0.0, 1.0);
    const double grey = 0.62 + 0.30 * light;
    c = { grey, grey, grey * 1.02, 1 };
    if (r > kRadius - kRim) {
        const double rim = 0.40 + 0.12 * light;
        c = { rim, rim, rim * 1.03, 1 };
    }
    // The letter, leaning right so that it crosses the badge diagonally.
    constexpr double kLean = 35 * std::numbers::pi / 180;
    const double ux = std::cos(kLean) * dx + std::sin(kLean) * (dy - 0.3);
    const double uy = -std::sin(kLean) * dx + std::cos(kLean) * (dy - 0.3);
    if (in_letter_f(ux, uy)) c = { 0.80, 0.05, 0.04, 1 };
    return c;
}

} // namespace

engine::format::DefineBitsLossless badge_icon(std::uint16_t id)
{
    engine::format::DefineBitsLossless bitmap;
    bitmap.version = 2;
    bitmap.id = id;
    bitmap.format = engine::format::LosslessFormat::Rgb24;
    bitmap.width = kIconSize;
    bitmap.height = kIconSize;
    // Each pixel averages 8 x 8 samples: that gives the badge's soft edge.
    constexpr int kSamples = 8;
    for (int py = 0; py < kIconSize; ++py)
        for (int px = 0; px < kIconSize; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Color s = sample(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples);
                    r += s.r * s.a, g += s.g * s.a, b += s.b * s.a, a += s.a;
                }
            constexpr double n = kSamples * kSamples;
            auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            const uint8_t alpha = byte(a / n);
            // Premultiplied, and never above alpha after rounding.
            auto channel = [&](double v) { return std::min(byte(v / n), alpha); };
            bitmap.pixels.push_back(alpha);
            bitmap.pixels.push_back(channel(r));
            bitmap.pixels.push_back(channel(g));
            bitmap.pixels.push_back(channel(b));
        }
    return bitmap;
}

} // namespace banner::generator
