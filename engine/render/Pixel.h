// Arithmetic on premultiplied RGBA8 pixels packed in a uint32 (bytes R,G,B,A
// in memory, so on little-endian A is the top byte). Internal to the renderer.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::render::px {

inline std::uint32_t load(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void store(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline unsigned alpha(std::uint32_t p)
{
    return p >> 24;
}

// All four channels times s / 256, s in 0..256.
inline std::uint32_t scale(std::uint32_t p, unsigned s)
{
    std::uint32_t rb = ((p & 0x00FF00FFu) * s) >> 8 & 0x00FF00FFu;
    std::uint32_t ga = ((p >> 8 & 0x00FF00FFu) * s) & 0xFF00FF00u;
    return rb | ga;
}

// 0..255 to the 0..256 scale used by scale().
inline unsigned to_scale(unsigned a)
{
    return a + (a >> 7);
}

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

inline std::uint8_t channel(std::uint32_t p, int i)
{
    return std::uint8_t(p >> (8 * i));
}

inline std::uint32_t pack(unsigned r, unsigned g, unsigned b, unsigned a)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
}

// Linear mix of two pixels, t in 0..256 (per channel floor((p*(256-t) + q*t) / 256)).
inline std::uint32_t lerp(std::uint32_t p, std::uint32_t q, unsigned t)
{
    std::uint32_t rb = ((p & 0x00FF00FFu) * (256 - t) + (q & 0x00FF00FFu) * t) >> 8 & 0x00FF00FFu;
    std::uint32_t ga = (((p >> 8) & 0x00FF00FFu) * (256 - t) + ((q >> 8) & 0x00FF00FFu) * t) & 0xFF00FF00u;
    return rb | ga;
}

// Bilinear mix of a 2x2 neighbourhood (a b / c d), weights wx, wy in 0..255:
// across first, then down. The reference for bilinear() below.
inline std::uint32_t bilinear_scalar(
    std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, unsigned wx, unsigned wy)
{
    return lerp(lerp(a, b, wx), lerp(c, d, wx), wy);
}

#if defined(__SSE2__)
// The same arithmetic in 16-bit lanes, bit for bit.
inline std::uint32_t bilinear(
    std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, unsigned wx, unsigned wy)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i ac = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(c), int(a)), zero);
    __m128i bd = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, int(d), int(b)), zero);
    __m128i h = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(ac, _mm_set1_epi16(short(256 - wx))),
                                   _mm_mullo_epi16(bd, _mm_set1_epi16(short(wx)))),
        8);
    __m128i bottom = _mm_srli_si128(h, 8);
    __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(h, _mm_set1_epi16(short(256 - wy))),
                                   _mm_mullo_epi16(bottom, _mm_set1_epi16(short(wy)))),
        8);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, zero)));
}
#else
inline std::uint32_t bilinear(
    std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, unsigned wx, unsigned wy)
{
    return bilinear_scalar(a, b, c, d, wx, wy);
}
#endif

} // namespace engine::render::px
