// The filters driven by the object's blurred alpha: glow, drop shadow,
// bevel and their gradient forms. Each is one blur of the alpha channel,
// then one pass over the output that looks the effect's colour up in a table
// (strength, tint, inversion and gradient folded into it) and composites it
// with the object behind, on top of, or instead of the source.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/render/FilterEffects.h"
#include "engine/render/Pixel.h"

namespace engine::render::filter_detail {

namespace {

enum class Drive : std::uint8_t { Single, Pair };

// Everything a shadow-family filter needs, in device pixels and tables.
struct ShadowPlan {
    BlurSize blur;
    int dx = 0, dy = 0; // where the shadow copy moves (the highlight moves by -dx, -dy)
    Drive drive = Drive::Single;
    BevelType type = BevelType::Outer;
    bool knockout = false, hide = false;
    // Single: effect pixel by blurred alpha. Pair: by (shadow - highlight) + 255.
    std::vector<std::uint32_t> lut;
};

std::uint32_t strength_256(double s)
{
    return std::uint32_t(std::lround(std::clamp(s, 0.0, 255.0) * 256.0));
}

// Blurred alpha times strength, capped at opaque.
unsigned amplify(unsigned v, std::uint32_t s256)
{
    return unsigned(std::min<std::uint64_t>(255, (std::uint64_t(v) * s256 + 128) >> 8));
}

std::uint32_t tint(std::uint32_t rgb, double alpha, unsigned amount)
{
    const unsigned a255 = unsigned(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
    const unsigned a = (amount * a255 + 127) / 255;
    auto ch = [&](int shift) { return (((rgb >> shift) & 0xFFu) * a + 127) / 255; };
    return px::pack(ch(16), ch(8), ch(0), a);
}

// 256 premultiplied colours from the stops (straight colour interpolated
// between neighbouring ratios; the ends extend).
std::array<std::uint32_t, 256> palette(std::vector<FilterGradientStop> stops)
{
    std::array<std::uint32_t, 256> p {};
    if (stops.empty()) return p;
    std::stable_sort(
        stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.ratio < b.ratio; });
    auto straight = [](const FilterGradientStop& s, int i) {
        const double a = std::clamp(s.alpha, 0.0, 1.0) * 255.0;
        switch (i) {
        case 0:
            return double((s.color >> 16) & 0xFF);
        case 1:
            return double((s.color >> 8) & 0xFF);
        case 2:
            return double(s.color & 0xFF);
        default:
            return a;
        }
    };
    for (int i = 0; i < 256; ++i) {
        std::size_t k = 0;
        while (k + 1 < stops.size() && stops[k + 1].ratio <= i)
            ++k;
        const FilterGradientStop& a = stops[k];
        const FilterGradientStop& b = k + 1 < stops.size() ? stops[k + 1] : stops[k];
        double t = 0;
        if (b.ratio > a.ratio && i > a.ratio)
            t = std::min(1.0, double(i - a.ratio) / double(b.ratio - a.ratio));
        if (i < a.ratio) t = 0;
        double c[4];
        for (int ch = 0; ch < 4; ++ch)
            c[ch] = straight(a, ch) * (1 - t) + straight(b, ch) * t;
        const unsigned al = unsigned(std::lround(c[3]));
        auto pm = [&](double v) { return unsigned(std::lround(v * al / 255.0)); };
        p[std::size_t(i)] = px::pack(pm(c[0]), pm(c[1]), pm(c[2]), al);
    }
    return p;
}

void offset(double distance, double angle_degrees, FilterScale scale, int& dx, int& dy)
{
    const double a = angle_degrees * std::numbers::pi / 180.0;
    const double x = distance * scale.x * std::cos(a), y = distance * scale.y * std::sin(a);
    dx = std::isfinite(x) ? int(std::lround(std::clamp(x, -1e6, 1e6))) : 0;
    dy = std::isfinite(y) ? int(std::lround(std::clamp(y, -1e6, 1e6))) : 0;
}

// Single-drive table: index is the blurred alpha where the shadow copy is.
template <class Colour> std::vector<std::uint32_t> single_lut(bool invert, std::uint32_t s256, Colour colour)
{
    std::vector<std::uint32_t> lut(256);
    for (unsigned v = 0; v < 256; ++v)
        lut[v] = colour(amplify(invert ? 255 - v : v, s256));
    return lut;
}

// Pair-drive table: index is shadow copy minus highlight copy, plus 255.
template <class Colour> std::vector<std::uint32_t> pair_lut(Colour colour)
{
    std::vector<std::uint32_t> lut(511);
    for (int v = -255; v <= 255; ++v)
        lut[std::size_t(v + 255)] = colour(v);
    return lut;
}

// tables: build the colour table too (bounds need only the geometry).
ShadowPlan make_plan(const Filter& f, FilterScale scale, bool tables)
{
    ShadowPlan s;
    if (const auto* g = std::get_if<GlowFilter>(&f)) {
        s.blur = blur_size(g->blur_x, g->blur_y, g->quality, scale);
        s.type = g->inner ? BevelType::Inner : BevelType::Outer;
        s.knockout = g->knockout;
        s.hide = g->hide_object;
        if (tables)
            s.lut = single_lut(
                g->inner, strength_256(g->strength), [&](unsigned a) { return tint(g->color, g->alpha, a); });
    } else if (const auto* d = std::get_if<DropShadowFilter>(&f)) {
        s.blur = blur_size(d->blur_x, d->blur_y, d->quality, scale);
        offset(d->distance, d->angle, scale, s.dx, s.dy);
        s.type = d->inner ? BevelType::Inner : BevelType::Outer;
        s.knockout = d->knockout;
        s.hide = d->hide_object;
        if (tables)
            s.lut = single_lut(
                d->inner, strength_256(d->strength), [&](unsigned a) { return tint(d->color, d->alpha, a); });
    } else if (const auto* b = std::get_if<BevelFilter>(&f)) {
        s.blur = blur_size(b->blur_x, b->blur_y, b->quality, scale);
        offset(b->distance, b->angle, scale, s.dx, s.dy);
        s.drive = Drive::Pair;
        s.type = b->type;
        s.knockout = b->knockout;
        s.hide = b->hide_object;
        const std::uint32_t s256 = strength_256(b->strength);
        if (tables)
            s.lut = pair_lut([&](int v) {
                if (v > 0) return tint(b->shadow_color, b->shadow_alpha, amplify(unsigned(v), s256));
                if (v < 0) return tint(b->highlight_color, b->highlight_alpha, amplify(unsigned(-v), s256));
                return std::uint32_t(0);
            });
    } else if (const auto* gg = std::get_if<GradientGlowFilter>(&f)) {
        s.blur = blur_size(gg->blur_x, gg->blur_y, gg->quality, scale);
        offset(gg->distance, gg->angle, scale, s.dx, s.dy);
        s.type = gg->type;
        s.knockout = gg->knockout;
        s.hide = gg->hide_object;
        const auto pal = tables ? palette(gg->stops) : std::array<std::uint32_t, 256> {};
        if (tables)
            s.lut = single_lut(
                gg->type == BevelType::Inner, strength_256(gg->strength), [&](unsigned a) { return pal[a]; });
    } else if (const auto* gb = std::get_if<GradientBevelFilter>(&f)) {
        s.blur = blur_size(gb->blur_x, gb->blur_y, gb->quality, scale);
        offset(gb->distance, gb->angle, scale, s.dx, s.dy);
        s.drive = Drive::Pair;
        s.type = gb->type;
        s.knockout = gb->knockout;
        s.hide = gb->hide_object;
        const auto pal = tables ? palette(gb->stops) : std::array<std::uint32_t, 256> {};
        const std::uint32_t s256 = strength_256(gb->strength);
        if (tables)
            s.lut = pair_lut([&](int v) {
                const int i = v >= 0 ? 128 + int(amplify(unsigned(v), s256)) / 2
                                     : 128 - (int(amplify(unsigned(-v), s256)) + 1) / 2;
                return pal[std::size_t(std::clamp(i, 0, 255))];
            });
    }
    return s;
}

// The blurred alpha of the input over `rect` (input coordinates).
struct AlphaPlane {
    IntRect rect;
    std::vector<std::uint8_t> a;

    // Row y of the plane read from x0 to x0 + n into dst (zero past the plane).
    void read_row(int y, int x0, int n, std::uint8_t* dst) const
    {
        std::memset(dst, 0, std::size_t(n));
        if (y < rect.y0 || y >= rect.y1) return;
        const int from = std::max(x0, rect.x0), to = std::min(x0 + n, rect.x1);
        if (from >= to) return;
        std::memcpy(dst + (from - x0),
            a.data() + std::size_t(y - rect.y0) * std::size_t(rect.width()) + (from - rect.x0),
            std::size_t(to - from));
    }
};

AlphaPlane blurred_alpha(const Surface& in, const BlurSize& blur)
{
    AlphaPlane p;
    // shadow_bounds() has refused planes that do not fit; an empty one reads as 0.
    if (!grow(in.bounds(), blur.grow_x(), blur.grow_y(), blur.grow_x(), blur.grow_y(), p.rect)
        || p.rect.empty()) {
        p.rect = {};
        return p;
    }
    const int w = p.rect.width();
    p.a.assign(std::size_t(w) * std::size_t(p.rect.height()), 0);
    for (int y = 0; y < in.height(); ++y) {
        const std::uint8_t* s = in.row(y);
        std::uint8_t* d = p.a.data() + std::size_t(y - p.rect.y0) * std::size_t(w) - p.rect.x0;
        for (int x = 0; x < in.width(); ++x)
            d[x] = s[x * 4 + 3];
    }
    BlurPlane plane { p.a.data(), w, p.rect.height(), w, 1 };
    const IntRect content { -p.rect.x0, -p.rect.y0, -p.rect.x0 + in.width(), -p.rect.y0 + in.height() };
    box_blur(plane, content, blur.kx, blur.ky, blur.passes, blur_scratch());
    return p;
}

// One output pixel from the effect pixel e and the source pixel p; Type,
// Knockout and Hide are fixed for the loop.
template <BevelType Type, bool Knockout, bool Hide>
inline std::uint32_t combine(std::uint32_t e, std::uint32_t p)
{
    const unsigned pa = px::alpha(p);
    if constexpr (Type == BevelType::Outer) {
        if constexpr (Hide && !Knockout) return e;
        const std::uint32_t behind = px::mul255(e, 255 - pa);
        if constexpr (Knockout) return behind;
        return p + behind;
    } else if constexpr (Type == BevelType::Inner) {
        const std::uint32_t atop = px::mul255(e, pa);
        if constexpr (Knockout || Hide) return atop;
        return px::over(p, atop);
    } else {
        if constexpr (Knockout || Hide) return e;
        return px::over(p, e);
    }
}

// Composites row by row: `index(y, idx)` fills the row's table indices; the
// columns beside the source (transparent there) and over it loop apart.
template <BevelType Type, bool Knockout, bool Hide, class Index>
void compose(const Surface& in, Surface& out, const IntRect& out_rect, const std::uint32_t* lut, Index& index)
{
    const int w = out.width();
    std::vector<std::uint16_t> idx(std::size_t(std::max(w, 1)));
    const int s0 = std::clamp(-out_rect.x0, 0, w), s1 = std::clamp(in.width() - out_rect.x0, 0, w);
    for (int oy = 0; oy < out.height(); ++oy) {
        const int y = out_rect.y0 + oy;
        index(y, idx.data());
        std::uint8_t* dst = out.row(oy);
        auto empty_span = [&](int from, int to) {
            for (int ox = from; ox < to; ++ox)
                px::store(dst + ox * 4, combine<Type, Knockout, Hide>(lut[idx[std::size_t(ox)]], 0));
        };
        if (y < 0 || y >= in.height()) {
            empty_span(0, w);
            continue;
        }
        empty_span(0, s0);
        const std::uint8_t* src = in.row(y) + std::ptrdiff_t(out_rect.x0) * 4;
        for (int ox = s0; ox < s1; ++ox)
            px::store(dst + ox * 4,
                combine<Type, Knockout, Hide>(lut[idx[std::size_t(ox)]], px::load(src + ox * 4)));
        empty_span(s1, w);
    }
}

template <class Index>
void compose_mode(const ShadowPlan& s, const Surface& in, Surface& out, const IntRect& rect, Index index)
{
    const std::uint32_t* lut = s.lut.data();
    auto by_flags = [&]<BevelType T>() {
        if (s.knockout)
            compose<T, true, false>(in, out, rect, lut, index);
        else if (s.hide)
            compose<T, false, true>(in, out, rect, lut, index);
        else
            compose<T, false, false>(in, out, rect, lut, index);
    };
    switch (s.type) {
    case BevelType::Inner:
        by_flags.template operator()<BevelType::Inner>();
        break;
    case BevelType::Outer:
        by_flags.template operator()<BevelType::Outer>();
        break;
    case BevelType::Full:
        by_flags.template operator()<BevelType::Full>();
        break;
    }
}

} // namespace

bool shadow_bounds(const Filter& f, const IntRect& input, FilterScale scale, IntRect& out)
{
    const ShadowPlan s = make_plan(f, scale, false);
    // The blurred alpha plane must fit even when the output does not grow.
    const long long gx = s.blur.grow_x(), gy = s.blur.grow_y();
    IntRect blurred;
    if (!grow(input, gx, gy, gx, gy, blurred)) return false;
    if (s.type == BevelType::Inner) {
        out = input;
        return true;
    }
    IntRect r;
    if (s.drive == Drive::Single) {
        // The shadow copy moved by (dx, dy), with the object.
        if (!grow(blurred, -s.dx, -s.dy, s.dx, s.dy, r)) return false;
        r = r.united(input);
    } else {
        // Shadow and highlight copies, one each way.
        const long long ax = std::llabs(s.dx), ay = std::llabs(s.dy);
        if (!grow(blurred, ax, ay, ax, ay, r)) return false;
    }
    if (r.width() > kMaxFilterSide || r.height() > kMaxFilterSide) return false;
    out = r;
    return true;
}

void apply_shadow(const Filter& f, const Surface& in, Surface& out, const IntRect& rect, FilterScale scale)
{
    const ShadowPlan s = make_plan(f, scale, true);
    if (s.lut.empty()) return;
    const AlphaPlane a = blurred_alpha(in, s.blur);
    const int dx = s.dx, dy = s.dy, w = rect.width();
    std::vector<std::uint8_t> shadow_row(std::size_t(std::max(w, 1))), highlight_row(shadow_row.size());
    if (s.drive == Drive::Single) {
        compose_mode(s, in, out, rect, [&](int y, std::uint16_t* idx) {
            a.read_row(y - dy, rect.x0 - dx, w, shadow_row.data());
            for (int i = 0; i < w; ++i)
                idx[i] = shadow_row[std::size_t(i)];
        });
    } else {
        compose_mode(s, in, out, rect, [&](int y, std::uint16_t* idx) {
            a.read_row(y - dy, rect.x0 - dx, w, shadow_row.data());
            a.read_row(y + dy, rect.x0 + dx, w, highlight_row.data());
            for (int i = 0; i < w; ++i)
                idx[i] = std::uint16_t(
                    int(shadow_row[std::size_t(i)]) - int(highlight_row[std::size_t(i)]) + 255);
        });
    }
}

} // namespace engine::render::filter_detail
