// Small pictures and measurements shared by the filter tests.
#pragma once

#include <cstdint>

#include "engine/render/Pixel.h"
#include "engine/render/Surface.h"

namespace zorvane::test {

using engine::render::IntRect;
using engine::render::Surface;

// A w x h surface, transparent, with an opaque (premultiplied) colour over
// the rectangle r.
inline Surface square(int w, int h, IntRect r, std::uint32_t rgba = 0xFF2080C0u)
{
    Surface s(w, h);
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            engine::render::px::store(s.row(y) + x * 4, rgba);
    return s;
}

inline std::uint32_t pixel(const Surface& s, int x, int y)
{
    return engine::render::px::load(s.row(y) + x * 4);
}
inline unsigned alpha_at(const Surface& s, int x, int y)
{
    return pixel(s, x, y) >> 24;
}

// Bounding box of the pixels with any non-zero channel.
inline IntRect nonzero_bounds(const Surface& s)
{
    IntRect r;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (pixel(s, x, y) != 0) r = r.united(IntRect { x, y, x + 1, y + 1 });
    return r;
}

inline long long alpha_sum(const Surface& s)
{
    long long t = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            t += alpha_at(s, x, y);
    return t;
}

// Every pixel keeps colour channels at or below its alpha (valid premultiplied).
inline bool premultiplied_ok(const Surface& s)
{
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const std::uint32_t p = pixel(s, x, y);
            const unsigned a = p >> 24;
            if ((p & 0xFF) > a || ((p >> 8) & 0xFF) > a || ((p >> 16) & 0xFF) > a) return false;
        }
    return true;
}

} // namespace zorvane::test
