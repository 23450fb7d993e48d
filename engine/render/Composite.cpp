/*
 * Merges one finished premultiplied pixel layer onto another, row by row, under a blend mode, a
 * colour transform and an optional mask. composite_layer clips the area and picks the mode once,
 * and composite_rows then runs a loop compiled for that mode. In that loop each source pixel is
 * transformed first, then blended, and the blend result is faded by mask coverage last.
 * blend_pixel applies the same per-mode arithmetic to a single pixel. Results must stay
 * premultiplied, with no colour channel above its alpha.
 */
#include "engine/render/Composite.h"

#include <algorithm>

#include "engine/render/Pixel.h"

namespace engine::render {

namespace {

inline int div255(int v)
{
    // Rounds to nearest for v >= 0: 127 gives 0 and 128 gives 1. Callers keep v non-negative, as
    // C++ division truncates towards zero.
    return (v + 127) / 255;
}

// The separable blend modes in premultiplied form: the result is
// s*(1-da) + d*(1-sa) + [sa*da*B(cs, cb)], where mix(s, d, sa, da) returns
// the bracketed term scaled by 255.
template <BlendMode M> inline int mix(int s, int d, int sa, int da)
{
    if constexpr (M == BlendMode::Multiply) return s * d;
    if constexpr (M == BlendMode::Screen) return s * da + d * sa - s * d;
    // s * da and d * sa are both straight colours scaled by sa * da, so they compare as straight
    // colours without a division.
    if constexpr (M == BlendMode::Lighten) return std::max(s * da, d * sa);
    if constexpr (M == BlendMode::Darken) return std::min(s * da, d * sa);
    if constexpr (M == BlendMode::Difference) return std::abs(s * da - d * sa);
    if constexpr (M == BlendMode::Add) return std::min(sa * da, s * da + d * sa);
    if constexpr (M == BlendMode::Subtract) return std::max(0, d * sa - s * da);
    // The source picks the half: up to half its alpha it multiplies, above that it screens.
    // Overlay is the same with the test on the destination.
    if constexpr (M == BlendMode::Hardlight) {
        if (2 * s <= sa) return 2 * s * d;
        return sa * da - 2 * (da - d) * (sa - s);
    }
    if constexpr (M == BlendMode::Overlay) {
        if (2 * d <= da) return 2 * s * d;
        return sa * da - 2 * (da - d) * (sa - s);
    }
    return s * da; // Normal
}

template <BlendMode M> inline std::uint32_t blend(std::uint32_t d, std::uint32_t s)
{
    const int sa = int(px::alpha(s)), da = int(px::alpha(d));
    if constexpr (M == BlendMode::Normal || M == BlendMode::Layer) {
        return px::over(d, s);
    } else if constexpr (M == BlendMode::Alpha) {
        // Only the source's alpha counts here: 255 keeps the destination, 0 clears it.
        return px::mul255(d, unsigned(sa));
    } else if constexpr (M == BlendMode::Erase) {
        return px::mul255(d, 255u - unsigned(sa));
    } else if constexpr (M == BlendMode::Invert) {
        // Source colour is ignored; its alpha sets how far the destination moves towards its
        // inverse within its own alpha. With dc 40, da 200 and sa 255, the result is 160, and
        // alpha stays 200.
        int c[3];
        for (int i = 0; i < 3; ++i) {
            int dc = px::channel(d, i);
            c[i] = div255(dc * (255 - sa) + sa * (da - dc));
        }
        return px::pack(unsigned(c[0]), unsigned(c[1]), unsigned(c[2]), unsigned(da));
    } else if constexpr (M == BlendMode::Add) {
        // The runtime adds the premultiplied colours as they are (no
        // source-over part, no limit but 255): cyan (0, 68, 68) at alpha 68
        // onto yellow (34, 34, 0) at alpha 34 gives green 102, where the
        // separable form would give 93. Alpha is source-over's, raised
        // where a sum passes it so the pixel stays premultiplied.
        int ra = sa + da - div255(sa * da);
        int c[3];
        for (int i = 0; i < 3; ++i) {
            c[i] = std::min(255, int(px::channel(s, i)) + int(px::channel(d, i)));
            ra = std::max(ra, c[i]);
        }
        return px::pack(unsigned(c[0]), unsigned(c[1]), unsigned(c[2]), unsigned(ra));
    } else {
        int ra = sa + da - div255(sa * da);
        int c[3];
        for (int i = 0; i < 3; ++i) {
            int sc = px::channel(s, i), dc = px::channel(d, i);
            int v = div255(sc * (255 - da) + dc * (255 - sa) + mix<M>(sc, dc, sa, da));
            // Colour and alpha are rounded separately, so the clamp to ra keeps a channel from
            // ending up above alpha.
            c[i] = std::clamp(v, 0, ra);
        }
        return px::pack(unsigned(c[0]), unsigned(c[1]), unsigned(c[2]), unsigned(ra));
    }
}

// d + (r - d) * m / 255 per channel.
inline std::uint32_t lerp(std::uint32_t d, std::uint32_t r, unsigned m)
{
    // The weights sum to 256. The packed pixels are added as whole words, so a channel sum above
    // 255 would carry into its neighbour.
    unsigned s = px::to_scale(m);
    return px::scale(r, s) + px::scale(d, 256 - s);
}

template <BlendMode M>
void composite_rows(
    Surface& dst, const Surface& src, IntRect area, const ColorTransform& cx, const std::uint8_t* mask)
{
    const bool identity = cx.is_identity();
    // Group alpha (only the alpha multiplier set) scales premultiplied pixels directly.
    const bool alpha_only = !identity && cx.only_alpha_multiply() && cx.mul[3] >= 0 && cx.mul[3] <= 256;
    // Multipliers outside 0..256, such as 512 from alpha(2.0), take the transform_premultiplied
    // path, which clamps each channel.
    const unsigned alpha_scale = alpha_only ? unsigned(cx.mul[3]) : 256;
    for (int y = area.y0; y < area.y1; ++y) {
        std::uint8_t* drow = dst.row(y);
        const std::uint8_t* srow = src.row(y);
        // The mask has one byte per pixel and no row padding, and is indexed by destination
        // coordinates.
        const std::uint8_t* mrow = mask ? mask + std::size_t(y) * std::size_t(dst.width()) : nullptr;
        for (int x = area.x0; x < area.x1; ++x) {
            std::uint32_t s = px::load(srow + 4 * x);
            // The transform comes before the test for a clear source because a positive alpha add
            // can make a clear pixel visible.
            if (alpha_only)
                s = px::scale(s, alpha_scale);
            else if (!identity)
                s = transform_premultiplied(s, cx);
            unsigned m = mrow ? mrow[x] : 255;
            // Zero coverage keeps the destination in Alpha mode too, where a clear source would
            // otherwise erase it.
            if (m == 0) continue;
            // A clear source leaves the destination alone in every mode but Alpha.
            if (s == 0 && M != BlendMode::Alpha) continue;
            std::uint32_t d = px::load(drow + 4 * x);
            std::uint32_t r = blend<M>(d, s);
            // Coverage fades the finished result rather than the source: in Alpha mode a weaker
            // source would remove more of the destination, not less.
            if (m != 255) r = lerp(d, r, m);
            px::store(drow + 4 * x, r);
        }
    }
}

} // namespace

std::uint32_t transform_premultiplied(std::uint32_t p, const ColorTransform& cx)
{
    unsigned a = px::alpha(p);
    std::uint8_t c[3];
    for (int i = 0; i < 3; ++i) {
        unsigned v = px::channel(p, i);
        // Recovers straight colour, rounded: v 50 at alpha 100 gives 128, which premultiplies back
        // to 50. Alpha 0 holds no colour and would divide by zero, so it counts as black and only
        // the add terms can colour it.
        c[i] = std::uint8_t(a ? std::min(255u, (v * 255u + a / 2) / a) : 0);
    }
    return premultiply(cx.apply(Rgba { c[0], c[1], c[2], std::uint8_t(a) }));
}

std::uint32_t blend_pixel(BlendMode mode, std::uint32_t d, std::uint32_t s)
{
    switch (mode) {
// Turns the runtime mode into a template argument. A new mode needs an entry here and in
// composite_layer's list.
#define ZV_BLEND(m)                                                                                          \
    case BlendMode::m:                                                                                       \
        return blend<BlendMode::m>(d, s);
        ZV_BLEND(Normal)
        ZV_BLEND(Layer)
        ZV_BLEND(Multiply)
        ZV_BLEND(Screen)
        ZV_BLEND(Lighten)
        ZV_BLEND(Darken)
        ZV_BLEND(Difference)
        ZV_BLEND(Add)
        ZV_BLEND(Subtract)
        ZV_BLEND(Invert)
        ZV_BLEND(Alpha)
        ZV_BLEND(Erase)
        ZV_BLEND(Overlay)
        ZV_BLEND(Hardlight)
#undef ZV_BLEND
    }
    // A value outside the listed modes blends as source-over.
    return px::over(d, s);
}

void composite_layer(Surface& dst, const Surface& src, IntRect area, BlendMode mode, const ColorTransform& cx,
    const std::uint8_t* mask)
{
    // composite_rows does no bounds checks, so the area must lie inside both surfaces before it
    // runs.
    area = area.intersected(dst.bounds()).intersected(src.bounds());
    if (area.empty()) return;
    switch (mode) {
#define ZV_COMPOSITE(m)                                                                                      \
    case BlendMode::m:                                                                                       \
        composite_rows<BlendMode::m>(dst, src, area, cx, mask);                                              \
        break;
        ZV_COMPOSITE(Normal)
        ZV_COMPOSITE(Layer)
        ZV_COMPOSITE(Multiply)
        ZV_COMPOSITE(Screen)
        ZV_COMPOSITE(Lighten)
        ZV_COMPOSITE(Darken)
        ZV_COMPOSITE(Difference)
        ZV_COMPOSITE(Add)
        ZV_COMPOSITE(Subtract)
        ZV_COMPOSITE(Invert)
        ZV_COMPOSITE(Alpha)
        ZV_COMPOSITE(Erase)
        ZV_COMPOSITE(Overlay)
        ZV_COMPOSITE(Hardlight)
#undef ZV_COMPOSITE
    }
    // The whole clipped area is marked, including pixels the loop skipped.
    dst.add_dirty(area);
}

} // namespace engine::render
