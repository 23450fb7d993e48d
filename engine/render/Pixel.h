// Arithmetic on premultiplied RGBA8 pixels packed in a uint32 (bytes R,G,B,A
// in memory, so on little-endian A is the top byte). Internal to the renderer.
#pragma once

#include <cstdint>
#include <cstring>

namespace engine::render::px {

inline std::uint32_t load(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline unsigned alpha(std::uint32_t p) { return p >> 24; }

// All four channels times s / 256, s in 0..256.
inline std::uint32_t scale(std::uint32_t p, unsigned s)
{
    std::uint32_t rb = ((p & 0x00FF00FFu) * s) >> 8 & 0x00FF00FFu;
    std::uint32_t ga = ((p >> 8 & 0x00FF00FFu) * s) & 0xFF00FF00u;
    return rb | ga;
}

// 0..255 to the 0..256 scale used by scale().
inline unsigned to_scale(unsigned a) { return a + (a >> 7); }

// All four channels times a / 255 (a in 0..255), rounded exactly.
inline std::uint32_t mul255(std::uint32_t p, unsigned a)
{
    std::uint32_t rb = (p & 0x00FF00FFu) * a + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t ga = ((p >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ga = (ga + ((ga >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ga;
}

// Source over destination, both premultiplied.
inline std::uint32_t over(std::uint32_t dst, std::uint32_t src)
{
    return src + mul255(dst, 255 - alpha(src));
}

inline std::uint8_t channel(std::uint32_t p, int i) { return std::uint8_t(p >> (8 * i)); }

inline std::uint32_t pack(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

}  // namespace engine::render::px
