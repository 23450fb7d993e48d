/*
 * Resolves a fill style once per draw, then writes its colours for horizontal runs of pixels. The
 * prepare calls choose a kind and store what it needs: a solid colour, a 256-entry colour table,
 * or a bitmap pointer, the last two with an inverse matrix. fill() switches on that kind, so it
 * relies on the latest prepare call. Gradients take the colour transform into their table, while
 * bitmap pixels go through it after sampling. A style that cannot be painted stays at Kind::None,
 * which fill() writes as transparent pixels.
 */
#include "engine/render/SpanPaint.h"

#include <algorithm>
#include <cmath>

#include "engine/render/Pixel.h"
#include "engine/render/Renderer.h"

namespace engine::render {

namespace {

// Sizes the stack arrays in prepare(); stops past this count are ignored.
constexpr std::size_t kMaxStops = 15;

double srgb_to_linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double linear_to_srgb(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The transform works on plain colours, so the channels are first divided by alpha with rounding:
// channel 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128. The cap at 255 covers a channel
// larger than its alpha. A pixel with zero alpha has no colour to recover and enters the transform
// as black.
std::uint32_t premultiply_general(std::uint32_t p, const ColorTransform& cx)
{
    unsigned a = px::alpha(p);
    int c[3];
    for (int i = 0; i < 3; ++i) {
        unsigned v = px::channel(p, i);
        c[i] = a ? int(std::min(255u, (v * 255u + a / 2) / a)) : 0;
    }
    Rgba out = cx.apply(Rgba { std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2]), std::uint8_t(a) });
    return premultiply(out);
}

// Index into the 256-entry table for gradient position t (0..1 spans the stops).
inline int spread_index(double t, SpreadMode spread)
{
    if (!(t == t)) return 0; // NaN
    switch (spread) {
    case SpreadMode::Pad:
        break;
    case SpreadMode::Repeat:
        // floor rounds down for negatives too, so -0.25 becomes 0.75 and the pattern runs on
        // unbroken through zero.
        t -= std::floor(t);
        break;
    case SpreadMode::Reflect:
        // The pattern has period 2 and is symmetric about 0: -0.25 gives 0.25, and 1.25 folds back
        // to 0.75.
        t = std::fmod(std::fabs(t), 2.0);
        if (t > 1) t = 2 - t;
        break;
    }
    // Table entry i holds ratio i, i.e. t = i / 255.
    double i = t * 255.0 + 0.5;
    // The limits are tested on the double because converting an out-of-range value to int is
    // undefined. The negated test also sends a NaN, such as Repeat makes from infinity, to entry
    // 0.
    return !(i > 0) ? 0 : i >= 255 ? 255 : int(i);
}

} // namespace

void SpanPaint::prepare_solid(Rgba color, const ColorTransform& cxform)
{
    m_kind = Kind::Solid;
    m_solid = premultiply(cxform.apply(color));
    // A fully transparent result is turned into None, so callers can tell from kind() that there
    // is nothing to draw.
    if (px::alpha(m_solid) == 0) m_kind = Kind::None;
}

void SpanPaint::prepare(
    const FillStyle& fill, const Matrix& shape_to_device, const ColorTransform& cxform, Quality quality)
{
    // Set first so that each early return below leaves a paint that draws nothing, even when the
    // object held another fill before.
    m_kind = Kind::None;
    m_cxform = cxform;
    m_cxform_identity = cxform.is_identity();
    switch (fill.kind) {
    case FillKind::Solid:
        prepare_solid(fill.color, cxform);
        return;
    case FillKind::Gradient: {
        const auto& g = fill.gradient;
        if (g.stops.empty()) return;
        // The product maps paint space through the shape to the surface; fill() needs the way
        // back. A matrix with no inverse, such as one that flattens the shape to a line, leaves
        // nothing to paint.
        if (!(shape_to_device * fill.matrix).invert(m_inverse)) return;
        std::size_t n = std::min(g.stops.size(), kMaxStops);
        Rgba col[kMaxStops];
        int ratio[kMaxStops];
        for (std::size_t i = 0; i < n; ++i) {
            // The transform goes into the stops before they are blended, so gradient pixels need
            // no further colour work.
            col[i] = cxform.apply(g.stops[i].color);
            ratio[i] = g.stops[i].ratio;
        }
        bool linear = g.interpolation == Interpolation::LinearRgb;
        if (!m_lut) m_lut = std::make_unique<std::uint32_t[]>(256);
        bool any_alpha = false;
        // The table is filled walking the stops in their order: entry i
        // blends the stop before the first one not yet passed (ratio >= i)
        // with that one. Ratios that go backwards are thus stepped over, as
        // the runtime's table has them, and past the stops is the last one.
        std::size_t next = 0;
        for (int i = 0; i < 256; ++i) {
            // next only moves forward across the whole table. With stops at 0 and 128, entry 64
            // has passed the first one, so it blends the two with f = 64 / 128 = 0.5.
            while (next < n && ratio[next] < i)
                ++next;
            Rgba c;
            if (next == 0) {
                c = col[0];
            } else if (next == n) {
                c = col[n - 1];
            } else {
                const std::size_t k = next - 1;
                // ratio[k] < i <= ratio[k + 1], so f is in (0, 1].
                double f = double(i - ratio[k]) / double(ratio[k + 1] - ratio[k]);
                const Rgba &a = col[k], &b = col[k + 1];
                // Halfway between 0 and 255 this gives 128 when blending directly but 188 in
                // linear light. The clamp keeps rounding in the power functions from pushing the
                // result outside the byte range.
                auto mix = [&](std::uint8_t u, std::uint8_t v) {
                    if (!linear) return std::uint8_t(std::lround(u + (v - u) * f));
                    double lu = srgb_to_linear(u / 255.0), lv = srgb_to_linear(v / 255.0);
                    return std::uint8_t(
                        std::lround(std::clamp(linear_to_srgb(lu + (lv - lu) * f), 0.0, 1.0) * 255));
                };
                c.r = mix(a.r, b.r);
                c.g = mix(a.g, b.g);
                c.b = mix(a.b, b.b);
                // Alpha is coverage, not light, so it is blended directly in both modes.
                c.a = std::uint8_t(std::lround(a.a + (b.a - a.a) * f));
            }
            // Blending is done on plain colours and premultiplied afterwards; the table must hold
            // premultiplied values because fill() copies them out unchanged.
            m_lut[i] = premultiply(c);
            any_alpha |= c.a != 0;
        }
        if (!any_alpha) return;
        m_spread = g.spread;
        // Keeping the focal point strictly inside the unit circle keeps 1 - f * f positive, which
        // fill_gradient() needs for its square root and for a non-zero divisor.
        m_focal = std::isfinite(g.focal) ? std::clamp(g.focal, -0.98, 0.98) : 0.0;
        m_kind = g.kind == GradientKind::Linear ? Kind::Linear
            : g.kind == GradientKind::Radial    ? Kind::Radial
                                                : Kind::Focal;
        // With the focal point at the centre both formulas give the same distance, and the radial
        // one is cheaper.
        if (m_kind == Kind::Focal && m_focal == 0) m_kind = Kind::Radial;
        return;
    }
    case FillKind::Bitmap: {
        if (!fill.bitmap || !fill.bitmap->valid()) return;
        if (!(shape_to_device * fill.matrix).invert(m_inverse)) return;
        // A plain pointer that does not keep the bitmap alive: its owner must hold it until the
        // last fill() with this paint.
        m_bitmap = fill.bitmap.get();
        m_repeat = fill.bitmap_repeat;
        // Best smooths regardless of the fill's own flag, High follows the flag, and other
        // qualities take the nearest pixel.
        m_smooth = quality == Quality::Best || (fill.bitmap_smooth && quality == Quality::High);
        m_kind = Kind::Bitmap;
        return;
    }
    }
}

void SpanPaint::fill(int x, int y, int len, std::uint32_t* out) const
{
    switch (m_kind) {
    case Kind::None:
        std::fill(out, out + len, 0u);
        return;
    case Kind::Solid:
        std::fill(out, out + len, m_solid);
        return;
    case Kind::Linear:
    case Kind::Radial:
    case Kind::Focal:
        fill_gradient(x, y, len, out);
        return;
    case Kind::Bitmap:
        if (m_repeat)
            m_smooth ? fill_bitmap<true, true>(x, y, len, out) : fill_bitmap<true, false>(x, y, len, out);
        else
            m_smooth ? fill_bitmap<false, true>(x, y, len, out) : fill_bitmap<false, false>(x, y, len, out);
        if (!m_cxform_identity) apply_cxform(out, len);
        return;
    }
}

void SpanPaint::fill_gradient(int x, int y, int len, std::uint32_t* out) const
{
    const Matrix& m = m_inverse;
    // Colours are sampled at pixel centres. Along a row only x changes, so the loops below step by
    // the matrix's a and b alone.
    double px = x + 0.5, py = y + 0.5;
    double gx = m.a * px + m.c * py + m.tx, gy = m.b * px + m.d * py + m.ty;
    const double k = 1.0 / 16384.0;
    if (m_kind == Kind::Linear) {
        // Maps -16384 to 0, the centre to 0.5 and 16384 to 1.
        double t = (gx * k + 1) * 0.5, dt = m.a * k * 0.5;
        // Pad has its own loop to avoid the switch for each pixel; its rounding must stay the same
        // as in spread_index().
        if (m_spread == SpreadMode::Pad) {
            for (int i = 0; i < len; ++i, t += dt) {
                double v = t * 255.0 + 0.5;
                out[i] = m_lut[!(v > 0) ? 0 : v >= 255 ? 255 : int(v)];
            }
        } else {
            for (int i = 0; i < len; ++i, t += dt)
                out[i] = m_lut[spread_index(t, m_spread)];
        }
        return;
    }
    double ux = gx * k, uy = gy * k, dux = m.a * k, duy = m.b * k;
    if (m_kind == Kind::Radial) {
        for (int i = 0; i < len; ++i, ux += dux, uy += duy)
            out[i] = m_lut[spread_index(std::sqrt(ux * ux + uy * uy), m_spread)];
        return;
    }
    // Focal: t is the distance from the focal point F, relative to the
    // distance from F to the unit circle along the same ray.
    const double f = m_focal;
    for (int i = 0; i < len; ++i, ux += dux, uy += duy) {
        double dx = ux - f, dy = uy;
        double dist = std::sqrt(dx * dx + dy * dy);
        double t = 0;
        // At the focal point itself there is no direction to divide by, and t stays 0.
        if (dist > 1e-12) {
            double fd = (f * dx) / dist; // F . direction
            // Positive root of |F + s * direction| = 1, the distance to the circle. With f = 0.5
            // and a pixel at (0.75, 0), dist is 0.25, fd is 0.5 and s is 0.5, so t = 0.5: halfway
            // to the edge.
            double s = -fd + std::sqrt(fd * fd - f * f + 1);
            t = dist / s;
        }
        out[i] = m_lut[spread_index(t, m_spread)];
    }
}

template <bool kRepeat, bool kSmooth>
void SpanPaint::fill_bitmap(int x, int y, int len, std::uint32_t* out) const
{
    const Bitmap& bm = *m_bitmap;
    const int w = bm.width, h = bm.height;
    const Matrix& m = m_inverse;
    double px = x + 0.5, py = y + 0.5;
    double u = m.a * px + m.c * py + m.tx, v = m.b * px + m.d * py + m.ty;
    // Moves pixel centres onto whole numbers, so the fraction becomes the blend weight: 3.5, the
    // centre of pixel 3, becomes 3.0 with weight 0.
    if (kSmooth) u -= 0.5, v -= 0.5;
    // 16.16 fixed point in 64 bits; far-off values are folded into range first.
    const double lim = 1e9;
    if (kRepeat) {
        // Reduced while still a double, before fixed point loses range. fmod keeps the sign, so
        // wrap() still has to deal with negatives.
        u = std::fmod(u, double(w)), v = std::fmod(v, double(h));
    }
    if (!(std::fabs(u) < lim) || !(std::fabs(v) < lim)) u = v = 0;
    auto fixed = [](double d) { return std::int64_t(std::llround(std::clamp(d, -1e9, 1e9) * 65536.0)); };
    std::int64_t fu = fixed(u), fv = fixed(v), du = fixed(m.a), dv = fixed(m.b);
    const std::uint8_t* pixels = bm.pixels.data();
    // The remainder of a negative is negative in C++, hence the correction: -1 with n = 4 becomes
    // 3. Without repeat, the edge pixels extend outwards.
    auto wrap = [](std::int64_t i, int n) -> int {
        if (kRepeat) {
            std::int64_t r = i % n;
            return int(r < 0 ? r + n : r);
        }
        return int(i < 0 ? 0 : i >= n ? n - 1 : i);
    };
    auto at = [&](int ix, int iy) {
        return px::load(pixels + (std::size_t(iy) * std::size_t(w) + std::size_t(ix)) * 4);
    };
    const std::size_t stride = std::size_t(w) * 4;
    for (int i = 0; i < len; ++i, fu += du, fv += dv) {
        // The shift rounds down, so -0.25 lands in pixel -1; truncation would make pixel 0 twice
        // as wide.
        std::int64_t iu = fu >> 16, iv = fv >> 16;
        if (!kSmooth) {
            if (iu >= 0 && iv >= 0 && iu < w && iv < h)
                out[i] = at(int(iu), int(iv));
            else
                out[i] = at(wrap(iu, w), wrap(iv, h));
            continue;
        }
        // The top 8 bits of the fraction: 0.25 gives 64. For -0.25 they give 192, matching its
        // distance from pixel -1.
        unsigned wx = unsigned(fu >> 8) & 255, wy = unsigned(fv >> 8) & 255;
        std::uint32_t a, b, c, d;
        if (iu >= 0 && iv >= 0 && iu + 1 < w && iv + 1 < h) {
            // All four taps inside: no wrapping or clamping needed.
            const std::uint8_t* p = pixels + std::size_t(iv) * stride + std::size_t(iu) * 4;
            a = px::load(p), b = px::load(p + 4), c = px::load(p + stride), d = px::load(p + stride + 4);
        } else {
            // With repeat, the last column blends with the first, so tiles join without a seam.
            int x0 = wrap(iu, w), x1 = wrap(iu + 1, w), y0 = wrap(iv, h), y1 = wrap(iv + 1, h);
            a = at(x0, y0), b = at(x1, y0), c = at(x0, y1), d = at(x1, y1);
        }
        out[i] = px::bilinear(a, b, c, d, wx, wy);
    }
}

void SpanPaint::apply_cxform(std::uint32_t* out, int len) const
{
    // Premultiplied channels all scale with alpha, so a pure alpha factor needs no division. The
    // range test sends negative factors, which would turn huge as unsigned, and those above 256 to
    // the general path.
    if (m_cxform.only_alpha_multiply() && m_cxform.mul[3] >= 0 && m_cxform.mul[3] <= 256) {
        unsigned s = unsigned(m_cxform.mul[3]);
        for (int i = 0; i < len; ++i)
            out[i] = px::scale(out[i], s);
        return;
    }
    for (int i = 0; i < len; ++i)
        out[i] = premultiply_general(out[i], m_cxform);
}

} // namespace engine::render
