/*
 * Brings filter parameters into range, works out how far each filter's output reaches, and runs
 * filters over surfaces. Both filter_bounds and apply_filter work on a sanitized copy and take
 * their rectangle from output_rect, so the predicted area and the drawn area agree. When
 * output_rect refuses, the picture passes through unchanged. apply_filters chains a list over a
 * layer in place: it copies the current area out, filters it, writes the result back and hands the
 * resulting area to the next filter. The blur, shadow, colour matrix and convolution arithmetic is
 * called from here, not done here.
 */
#include "engine/render/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/FilterEffects.h"

namespace engine::render {

namespace {

double clamp_num(double v, double lo, double hi, double nan_value = 0.0)
{
    // Tested first because std::clamp compares, and every comparison with NaN is false, so NaN
    // would come straight through. Infinities need no test: they land on lo or hi.
    if (std::isnan(v)) return nan_value;
    return std::clamp(v, lo, hi);
}

int clamp_int(int v, int lo, int hi)
{
    return std::clamp(v, lo, hi);
}

// Angles keep their direction; only the value is brought into 0..360.
double clamp_angle(double a)
{
    if (!std::isfinite(a)) return 0.0;
    // fmod keeps the sign of its operand, hence the correction below: -405 becomes -45, then 315.
    a = std::fmod(a, 360.0);
    return a < 0 ? a + 360.0 : a;
}

// Distances past any output the filters can make are cut there.
double clamp_distance(double d)
{
    return clamp_num(d, -double(kMaxFilterSide), double(kMaxFilterSide));
}

void sanitize_blur(double& bx, double& by, int& quality)
{
    bx = clamp_num(bx, 0, 255);
    by = clamp_num(by, 0, 255);
    quality = clamp_int(quality, 0, 15);
}

BevelType clamp_type(BevelType t)
{
    // Guards against values outside the enum, which a cast from a raw number can produce; they
    // fall back to Inner.
    return t > BevelType::Full ? BevelType::Inner : t;
}

void sanitize_stops(std::vector<FilterGradientStop>& stops)
{
    // Only ever shortens the list, keeping the first 16 stops in their order.
    if (stops.size() > 16) stops.resize(16);
    for (FilterGradientStop& s : stops) {
        s.color &= 0xFFFFFFu;
        s.alpha = clamp_num(s.alpha, 0, 1);
        s.ratio = clamp_int(s.ratio, 0, 255);
    }
}

// Visitor for the Filter variant with one overload per alternative, so adding a filter type
// without an overload here fails to compile.
struct Sanitizer {
    void operator()(BlurFilter& f) const { sanitize_blur(f.blur_x, f.blur_y, f.quality); }
    void operator()(GlowFilter& f) const
    {
        sanitize_blur(f.blur_x, f.blur_y, f.quality);
        f.color &= 0xFFFFFFu;
        f.alpha = clamp_num(f.alpha, 0, 1);
        f.strength = clamp_num(f.strength, 0, 255);
    }
    void operator()(DropShadowFilter& f) const
    {
        sanitize_blur(f.blur_x, f.blur_y, f.quality);
        f.color &= 0xFFFFFFu;
        f.alpha = clamp_num(f.alpha, 0, 1);
        f.strength = clamp_num(f.strength, 0, 255);
        f.distance = clamp_distance(f.distance);
        f.angle = clamp_angle(f.angle);
    }
    void operator()(BevelFilter& f) const
    {
        sanitize_blur(f.blur_x, f.blur_y, f.quality);
        f.type = clamp_type(f.type);
        f.highlight_color &= 0xFFFFFFu;
        f.shadow_color &= 0xFFFFFFu;
        f.highlight_alpha = clamp_num(f.highlight_alpha, 0, 1);
        f.shadow_alpha = clamp_num(f.shadow_alpha, 0, 1);
        f.strength = clamp_num(f.strength, 0, 255);
        f.distance = clamp_distance(f.distance);
        f.angle = clamp_angle(f.angle);
    }
    // The two gradient filters have the same field names, so one body serves both.
    template <class G> void gradient(G& f) const
    {
        sanitize_blur(f.blur_x, f.blur_y, f.quality);
        sanitize_stops(f.stops);
        f.type = clamp_type(f.type);
        f.strength = clamp_num(f.strength, 0, 255);
        f.distance = clamp_distance(f.distance);
        f.angle = clamp_angle(f.angle);
    }
    void operator()(GradientGlowFilter& f) const { gradient(f); }
    void operator()(GradientBevelFilter& f) const { gradient(f); }
    void operator()(ColorMatrixFilter& f) const
    {
        // Finite but huge terms would overflow the arithmetic to inf - inf.
        for (double& m : f.matrix)
            m = clamp_num(m, -1e6, 1e6);
    }
    void operator()(ConvolutionFilter& f) const
    {
        f.matrix_x = clamp_int(f.matrix_x, 0, 15);
        f.matrix_y = clamp_int(f.matrix_y, 0, 15);
        // Runs after both sizes are clamped, so there are at most 15 * 15 = 225 values. Missing
        // entries become 0 and surplus ones are dropped, which keeps the element count equal to
        // matrix_x * matrix_y.
        f.matrix.resize(std::size_t(f.matrix_x) * std::size_t(f.matrix_y), 0.0);
        for (double& m : f.matrix)
            m = clamp_num(m, -1e6, 1e6);
        f.divisor = clamp_num(f.divisor, -1e6, 1e6, 1.0);
        f.bias = clamp_num(f.bias, -1e6, 1e6);
        f.color &= 0xFFFFFFu;
        f.alpha = clamp_num(f.alpha, 0, 1);
    }
};

// Output area relative to the input, or false when the filter is skipped
// (too large an output, or nothing to do).
bool output_rect(const Filter& f, const IntRect& input, FilterScale scale, IntRect& out)
{
    if (input.empty()) return false;
    if (const auto* b = std::get_if<BlurFilter>(&f)) {
        const filter_detail::BlurSize s = filter_detail::blur_size(b->blur_x, b->blur_y, b->quality, scale);
        return filter_detail::grow(input, s.grow_x(), s.grow_y(), s.grow_x(), s.grow_y(), out);
    }
    // These two keep the input's size, so the side limit in grow() is not applied to them.
    if (std::holds_alternative<ColorMatrixFilter>(f) || std::holds_alternative<ConvolutionFilter>(f)) {
        out = input;
        return true;
    }
    return filter_detail::shadow_bounds(f, input, scale, out);
}

void copy_into(const Surface& in, Surface& out, int ox, int oy)
{
    for (int y = 0; y < in.height(); ++y)
        std::memcpy(out.row(y + oy) + std::size_t(ox) * 4, in.row(y), in.stride());
}

} // namespace

namespace filter_detail {

// The amounts are clamped before scaling, so the 0..255 limit holds in stage pixels and the device
// blur may be larger: 200 at scale 2 gives 400. A zero, negative or non-finite scale counts as no
// blur on that axis.
BlurSize blur_size(double blur_x, double blur_y, int quality, FilterScale scale)
{
    auto usable = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    BlurSize s;
    s.passes = std::clamp(quality, 0, 15);
    s.kx = BoxKernel::from_blur(clamp_num(blur_x, 0, 255) * usable(scale.x));
    s.ky = BoxKernel::from_blur(clamp_num(blur_y, 0, 255) * usable(scale.y));
    return s;
}

// Moves each edge outwards by its own amount, in long long so that the sums cannot overflow int. A
// side of exactly kMaxFilterSide still passes. On false, out is left untouched.
bool grow(const IntRect& r, long long dx0, long long dy0, long long dx1, long long dy1, IntRect& out)
{
    const long long x0 = r.x0 - dx0, y0 = r.y0 - dy0, x1 = r.x1 + dx1, y1 = r.y1 + dy1;
    if (x1 - x0 > kMaxFilterSide || y1 - y0 > kMaxFilterSide) return false;
    constexpr long long lo = -(1ll << 30), hi = 1ll << 30;
    // Keeps the corners well inside int, so the narrowing below loses nothing.
    if (x0 < lo || y0 < lo || x1 > hi || y1 > hi) return false;
    out = IntRect { int(x0), int(y0), int(x1), int(y1) };
    return true;
}

BlurScratch& blur_scratch()
{
    // One buffer per thread, kept between calls so blurs can reuse it without locking. Two blurs
    // in progress on the same thread must not share it.
    thread_local BlurScratch scratch;
    return scratch;
}

} // namespace filter_detail

void sanitize(Filter& filter)
{
    std::visit(Sanitizer {}, filter);
}

Filter sanitized(const Filter& filter)
{
    Filter copy = filter;
    sanitize(copy);
    return copy;
}

IntRect filter_bounds(const Filter& filter, const IntRect& input, FilterScale scale)
{
    IntRect out;
    if (!output_rect(sanitized(filter), input, scale, out)) return input;
    return out.united(input);
}

IntRect filter_bounds(const std::vector<Filter>& filters, const IntRect& input, FilterScale scale)
{
    IntRect r = input;
    for (const Filter& f : filters)
        r = filter_bounds(f, r, scale);
    return r;
}

// in and out must be different surfaces, since out is resized before in is read.
IntRect apply_filter(const Filter& filter_in, const Surface& in, Surface& out, FilterScale scale)
{
    const Filter filter = sanitized(filter_in);
    const IntRect input = in.bounds();
    IntRect rect;
    if (!output_rect(filter, input, scale, rect)) {
        // Skipped: the output is the input.
        out.resize(input.width(), input.height());
        if (!input.empty()) copy_into(in, out, 0, 0);
        return input;
    }
    // The union guarantees room for the whole input even where the effect alone would not cover
    // it, as with a shadow cast far to one side.
    rect = rect.united(input);
    out.resize(rect.width(), rect.height());
    if (const auto* b = std::get_if<BlurFilter>(&filter)) {
        // rect is relative to the input's corner, so its negated origin is where the input starts
        // in out: with rect.x0 = -3, input column 0 lands in column 3.
        copy_into(in, out, -rect.x0, -rect.y0);
        const filter_detail::BlurSize s = filter_detail::blur_size(b->blur_x, b->blur_y, b->quality, scale);
        BlurPlane plane { out.data(), out.width(), out.height(), std::ptrdiff_t(out.stride()), 4 };
        const IntRect content { -rect.x0, -rect.y0, -rect.x0 + in.width(), -rect.y0 + in.height() };
        box_blur(plane, content, s.kx, s.ky, s.passes, filter_detail::blur_scratch());
    } else if (const auto* m = std::get_if<ColorMatrixFilter>(&filter)) {
        filter_detail::apply_color_matrix(*m, in, out);
    } else if (const auto* c = std::get_if<ConvolutionFilter>(&filter)) {
        filter_detail::apply_convolution(*c, in, out);
    } else {
        filter_detail::apply_shadow(filter, in, out, rect, scale);
    }
    return rect;
}

void apply_filters(const std::vector<Filter>& filters, Surface& layer, IntRect& area, FilterScale scale)
{
    area = area.intersected(layer.bounds());
    Surface in, out;
    for (const Filter& f : filters) {
        if (area.empty()) return;
        // The filter reads from its own copy, because the result is written back over the same
        // part of the layer.
        in.resize(area.width(), area.height());
        for (int y = 0; y < area.height(); ++y) {
            std::uint8_t* src = layer.row(area.y0 + y) + std::size_t(area.x0) * 4;
            std::memcpy(in.row(y), src, in.stride());
            std::memset(src, 0, in.stride());
        }
        const IntRect r = apply_filter(f, in, out, scale);
        // r is relative to the copied area's corner, so adding the area's origin gives layer
        // coordinates.
        const IntRect placed { area.x0 + r.x0, area.y0 + r.y0, area.x0 + r.x1, area.y0 + r.y1 };
        // Clips to the layer, and the copy below skips the cut columns and rows of out. With
        // area.x0 = 1 and r.x0 = -3, placed.x0 is -2 and kept.x0 is 0, so copying starts at out's
        // column 2.
        const IntRect kept = placed.intersected(layer.bounds());
        for (int y = kept.y0; y < kept.y1; ++y)
            std::memcpy(layer.row(y) + std::size_t(kept.x0) * 4,
                out.row(y - placed.y0) + std::size_t(kept.x0 - placed.x0) * 4, std::size_t(kept.width()) * 4);
        // The next filter sees only what stayed on the layer, so this area can end up smaller than
        // the one filter_bounds predicts for the list.
        area = kept;
    }
}

} // namespace engine::render
