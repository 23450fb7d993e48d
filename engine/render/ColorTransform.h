// Colours and colour transforms. Rgba is a straight (not premultiplied)
// colour as SWF stores it; ColorTransform is SWF's CXFORMWITHALPHA: per
// channel c' = clamp(c * mul / 256 + add, 0, 255) on straight colour.
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine::render {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// Premultiplied colour packed as bytes R,G,B,A in memory (little-endian
// uint32: A<<24 | B<<16 | G<<8 | R), the Surface's pixel layout.
inline std::uint32_t premultiply(Rgba c)
{
    auto mul = [](unsigned v, unsigned a) { return (v * a + 127) / 255; };
    return std::uint32_t(mul(c.r, c.a)) | std::uint32_t(mul(c.g, c.a)) << 8
        | std::uint32_t(mul(c.b, c.a)) << 16 | std::uint32_t(c.a) << 24;
}

struct ColorTransform {
    // Multiply terms in 8.8 fixed point (256 = 1.0), add terms in 0..255
    // units; order R, G, B, A. Values may be negative or exceed the range:
    // the clamp is applied after each use.
    int mul[4] = { 256, 256, 256, 256 };
    int add[4] = { 0, 0, 0, 0 };

    static ColorTransform identity() { return {}; }
    static ColorTransform alpha(double a)
    {
        ColorTransform t;
        t.mul[3] = a == a ? int(std::clamp(a, -128.0, 128.0) * 256.0) : 0; // NaN: invisible
        return t;
    }

    bool is_identity() const
    {
        return mul[0] == 256 && mul[1] == 256 && mul[2] == 256 && mul[3] == 256 && add[0] == 0 && add[1] == 0
            && add[2] == 0 && add[3] == 0;
    }
    // True when only alpha is scaled (the common fade), which the paints do cheaply.
    bool only_alpha_multiply() const
    {
        return mul[0] == 256 && mul[1] == 256 && mul[2] == 256 && add[0] == 0 && add[1] == 0 && add[2] == 0
            && add[3] == 0;
    }

    static int channel(int v, int m, int a)
    {
        long r = (long(v) * m >> 8) + a;
        return int(std::clamp(r, 0L, 255L));
    }
    Rgba apply(Rgba c) const
    {
        return { std::uint8_t(channel(c.r, mul[0], add[0])), std::uint8_t(channel(c.g, mul[1], add[1])),
            std::uint8_t(channel(c.b, mul[2], add[2])), std::uint8_t(channel(c.a, mul[3], add[3])) };
    }

    // The transform that applies inner first, then this (a child's transform
    // inside its parent's: parent * child). Terms are clamped to a range that
    // keeps later arithmetic in int.
    ColorTransform operator*(const ColorTransform& inner) const
    {
        ColorTransform r;
        for (int i = 0; i < 4; ++i) {
            long m = long(mul[i]) * inner.mul[i] >> 8;
            long ad = (long(inner.add[i]) * mul[i] >> 8) + add[i];
            r.mul[i] = int(std::clamp(m, -65536L, 65536L));
            r.add[i] = int(std::clamp(ad, -65536L, 65536L));
        }
        return r;
    }
    bool operator==(const ColorTransform&) const = default;
};

} // namespace engine::render
