/*
 * Converts a movie's filter records into the renderer's filter types. to_render_filter picks the
 * target by the record's type, fills it through small helpers that turn fixed-point numbers,
 * packed colours and gradient lists into the renderer's units, and passes the result through
 * render::sanitize. to_render_filters does this for a whole list. Nothing is kept between calls,
 * so each result depends on its record alone.
 */
#include "engine/display/FilterMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::display {

namespace {

// Reads a signed 16.16 number: 98304 / 65536 is 1.5.
double fixed16(std::int32_t v)
{
    return double(v) / 65536.0;
}
// Reads a signed 8.8 number, used for strengths: 384 / 256 is 1.5.
double fixed8(std::int16_t v)
{
    return double(v) / 256.0;
}
double degrees(std::int32_t radians_16_16)
{
    return fixed16(radians_16_16) * 180.0 / std::numbers::pi;
}
// Packs 0xRRGGBB without alpha, which each caller reads separately through alpha().
std::uint32_t rgb(const format::Rgba& c)
{
    return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}
// Maps a byte to the range 0 to 1: 51 becomes 0.2.
double alpha(const format::Rgba& c)
{
    return c.a / 255.0;
}

// OnTop draws the bevel or gradient glow both inside and outside the shape.
render::BevelType bevel_type(const format::Filter& f)
{
    // Tested first, so on_top wins whatever the inner flag says.
    if (f.on_top) return render::BevelType::Full;
    return f.inner ? render::BevelType::Inner : render::BevelType::Outer;
}

std::vector<render::FilterGradientStop> stops(const format::Filter& f)
{
    std::vector<render::FilterGradientStop> out;
    // Colours and ratios are separate lists, paired up to the end of the shorter one: three
    // colours with two ratios give two stops. Ratios pass through unscaled.
    const std::size_t n = std::min(f.gradient_colors.size(), f.gradient_ratios.size());
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({ rgb(f.gradient_colors[i]), alpha(f.gradient_colors[i]), f.gradient_ratios[i] });
    return out;
}

} // namespace

render::Filter to_render_filter(const format::Filter& f)
{
    const double bx = fixed16(f.blur_x), by = fixed16(f.blur_y);
    const int quality = f.passes;
    // The record says whether the source is drawn, the renderer whether it is hidden, hence the
    // negation.
    const bool hide = !f.composite_source;
    // A type that matches no case leaves this default filter as the result.
    render::Filter out;
    switch (f.type) {
    case format::FilterType::Blur:
        out = render::BlurFilter { bx, by, quality };
        break;
    case format::FilterType::Glow: {
        render::GlowFilter g;
        g.color = rgb(f.color), g.alpha = alpha(f.color);
        g.blur_x = bx, g.blur_y = by, g.strength = fixed8(f.strength), g.quality = quality;
        g.inner = f.inner, g.knockout = f.knockout, g.hide_object = hide;
        out = g;
        break;
    }
    case format::FilterType::DropShadow: {
        render::DropShadowFilter d;
        d.distance = fixed16(f.distance), d.angle = degrees(f.angle);
        d.color = rgb(f.color), d.alpha = alpha(f.color);
        d.blur_x = bx, d.blur_y = by, d.strength = fixed8(f.strength), d.quality = quality;
        d.inner = f.inner, d.knockout = f.knockout, d.hide_object = hide;
        out = d;
        break;
    }
    case format::FilterType::Bevel: {
        // The record's first colour (read into `color`) is the highlight,
        // the second the shadow.
        render::BevelFilter b;
        b.distance = fixed16(f.distance), b.angle = degrees(f.angle);
        b.highlight_color = rgb(f.color), b.highlight_alpha = alpha(f.color);
        b.shadow_color = rgb(f.highlight_color), b.shadow_alpha = alpha(f.highlight_color);
        b.blur_x = bx, b.blur_y = by, b.strength = fixed8(f.strength), b.quality = quality;
        b.type = bevel_type(f), b.knockout = f.knockout, b.hide_object = hide;
        out = b;
        break;
    }
    case format::FilterType::GradientGlow: {
        render::GradientGlowFilter g;
        // The stops carry their own colours and alphas, so the record's single colour is not read
        // for the gradient types.
        g.distance = fixed16(f.distance), g.angle = degrees(f.angle), g.stops = stops(f);
        g.blur_x = bx, g.blur_y = by, g.strength = fixed8(f.strength), g.quality = quality;
        g.type = bevel_type(f), g.knockout = f.knockout, g.hide_object = hide;
        out = g;
        break;
    }
    case format::FilterType::GradientBevel: {
        render::GradientBevelFilter g;
        g.distance = fixed16(f.distance), g.angle = degrees(f.angle), g.stops = stops(f);
        g.blur_x = bx, g.blur_y = by, g.strength = fixed8(f.strength), g.quality = quality;
        g.type = bevel_type(f), g.knockout = f.knockout, g.hide_object = hide;
        out = g;
        break;
    }
    case format::FilterType::Convolution: {
        render::ConvolutionFilter c;
        // Size, weights, divisor and bias are taken as they are, without the fixed-point
        // conversion used for blur, distance and strength.
        c.matrix_x = f.matrix_x, c.matrix_y = f.matrix_y;
        c.matrix.assign(f.matrix.begin(), f.matrix.end());
        c.divisor = f.divisor, c.bias = f.bias;
        c.preserve_alpha = f.preserve_alpha, c.clamp = f.clamp;
        c.color = rgb(f.color), c.alpha = alpha(f.color);
        out = c;
        break;
    }
    case format::FilterType::ColorMatrix: {
        render::ColorMatrixFilter c;
        // The target's size sets the count, so the record's matrix must hold at least as many
        // values.
        for (std::size_t i = 0; i < c.matrix.size(); ++i)
            c.matrix[i] = f.color_matrix[i];
        out = c;
        break;
    }
    }
    // Placed after the switch so that a filter of any type passes through it before it is
    // returned.
    render::sanitize(out);
    return out;
}

// Keeps the order of the records and gives one filter for each; an empty list gives an empty
// result.
std::vector<render::Filter> to_render_filters(const std::vector<format::Filter>& records)
{
    std::vector<render::Filter> out;
    out.reserve(records.size());
    for (const format::Filter& f : records)
        out.push_back(to_render_filter(f));
    return out;
}

} // namespace engine::display
