// Flash 8's bitmap filters as image operations on premultiplied RGBA8
// pixels: what each filter's parameters are (with the defaults and clamping
// of the runtime's filter classes), how far it grows an area, and applying
// it. Nothing here knows SWF tags or display objects.
//
// Units: blur amounts and distances are in stage pixels; `scale` is device
// pixels per stage pixel (the player's zoom, per axis), so a blurX of 4 at
// scale 2 is a blur of 8 device pixels (a box 7 wide per pass). Angles are in degrees,
// clockwise from the positive x axis (y points down); the SWF records store
// radians, so a reader converts. Colours are 0xRRGGBB with a separate alpha
// in 0..1, as the filter classes take them.
//
// How an object with filters is drawn (the display list's side):
//
//     LayerOptions layer;
//     layer.effect = [&](Surface& pixels, IntRect& area) { apply_filters(list, pixels, area, scale); };
//     r.push_layer(std::move(layer));
//         ... draw the object ...
//     r.pop_layer();  // filters the drawn area, grown by the filters, then composites it
//
// and an object's dirty area is filter_bounds(list, its device bounds, scale).
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "engine/render/Surface.h"

namespace engine::render {

// Blur quality is the number of box passes: 1 is a box, 2 a tent, 3 close to
// a Gaussian. 0 leaves the picture unblurred. Each pass averages the largest
// odd number of pixels not above the blur amount (BoxKernel::from_blur).
struct BlurFilter {
    double blur_x = 4, blur_y = 4; // 0..255
    int quality = 1; // 0..15
    bool operator==(const BlurFilter&) const = default;
};

// hide_object: draw the effect without the object itself (the SWF records'
// CompositeSource flag cleared; the DropShadowFilter class calls it
// hideObject). knockout: the object punches its shape out of the effect.
struct GlowFilter {
    std::uint32_t color = 0xFF0000;
    double alpha = 1;
    double blur_x = 6, blur_y = 6;
    double strength = 2; // 0..255, multiplies the blurred alpha
    int quality = 1;
    bool inner = false, knockout = false, hide_object = false;
    bool operator==(const GlowFilter&) const = default;
};

struct DropShadowFilter {
    double distance = 4, angle = 45;
    std::uint32_t color = 0x000000;
    double alpha = 1;
    double blur_x = 4, blur_y = 4;
    double strength = 1;
    int quality = 1;
    bool inner = false, knockout = false, hide_object = false;
    bool operator==(const DropShadowFilter&) const = default;
};

// Inner draws on the object, outer around it, full both (the SWF records'
// OnTop flag for full, InnerShadow for inner).
enum class BevelType : std::uint8_t { Inner, Outer, Full };

// The shadow falls `distance` pixels along `angle` (as a drop shadow's does)
// and the highlight as far the opposite way; where they overlap they cancel.
struct BevelFilter {
    double distance = 4, angle = 45;
    std::uint32_t highlight_color = 0xFFFFFF;
    double highlight_alpha = 1;
    std::uint32_t shadow_color = 0x000000;
    double shadow_alpha = 1;
    double blur_x = 4, blur_y = 4;
    double strength = 1;
    int quality = 1;
    BevelType type = BevelType::Inner;
    bool knockout = false, hide_object = false;
    bool operator==(const BevelFilter&) const = default;
};

struct FilterGradientStop {
    std::uint32_t color = 0;
    double alpha = 1;
    int ratio = 0; // 0..255
    bool operator==(const FilterGradientStop&) const = default;
};

// The glow's strength picks a colour from the stops instead of tinting: ratio
// 0 is where the glow fades out, 255 where it is strongest. At most 16 stops;
// none draws nothing.
struct GradientGlowFilter {
    double distance = 4, angle = 45;
    std::vector<FilterGradientStop> stops;
    double blur_x = 4, blur_y = 4;
    double strength = 1;
    int quality = 1;
    BevelType type = BevelType::Inner;
    bool knockout = false, hide_object = false;
    bool operator==(const GradientGlowFilter&) const = default;
};

// Ratio 0 is the highlight side, 128 the flat face, 255 the shadow side.
struct GradientBevelFilter {
    double distance = 4, angle = 45;
    std::vector<FilterGradientStop> stops;
    double blur_x = 4, blur_y = 4;
    double strength = 1;
    int quality = 1;
    BevelType type = BevelType::Inner;
    bool knockout = false, hide_object = false;
    bool operator==(const GradientBevelFilter&) const = default;
};

// Rows R, G, B, A of [r g b a offset]; works on straight (unpremultiplied)
// colour in 0..255, offsets in the same units.
struct ColorMatrixFilter {
    std::array<double, 20> matrix { 1, 0, 0, 0, 0, //
        0, 1, 0, 0, 0, //
        0, 0, 1, 0, 0, //
        0, 0, 0, 1, 0 };
    bool operator==(const ColorMatrixFilter&) const = default;
};

// A matrix_x by matrix_y kernel centred on (matrix_x / 2, matrix_y / 2);
// result = sum / divisor + bias. clamp: pixels past the edge repeat the edge;
// otherwise they are color/alpha. preserve_alpha: only the colour is
// filtered (on straight colour) and alpha kept; otherwise all four
// premultiplied channels are. A 0-sized matrix leaves the picture as it is.
struct ConvolutionFilter {
    int matrix_x = 0, matrix_y = 0; // 0..15
    std::vector<double> matrix; // row by row, matrix_x * matrix_y values
    double divisor = 1, bias = 0;
    bool preserve_alpha = true, clamp = true;
    std::uint32_t color = 0;
    double alpha = 0;
    bool operator==(const ConvolutionFilter&) const = default;
};

using Filter = std::variant<BlurFilter, GlowFilter, DropShadowFilter, BevelFilter, GradientGlowFilter,
    GradientBevelFilter, ColorMatrixFilter, ConvolutionFilter>;

// Device pixels per stage pixel on each axis (they differ under exactFit).
struct FilterScale {
    double x = 1, y = 1;
    FilterScale(double s = 1.0)
        : x(s)
        , y(s)
    {
    }
    FilterScale(double sx, double sy)
        : x(sx)
        , y(sy)
    {
    }
};

// The parameters brought into the ranges the filter classes allow (blur 0..255,
// quality 0..15, strength 0..255, alphas 0..1, colours 24-bit, ratios 0..255,
// at most 16 stops, matrix sizes 0..15 with the matrix padded or cut to fit);
// NaN becomes the nearest harmless value (0, or 1 for a divisor). Script
// setters store this; the functions below apply it themselves as well.
Filter sanitized(const Filter& filter);
void sanitize(Filter& filter);

// The area the filter's output covers, for an input covering `input`, in the
// same device pixels. Only ever grows (or keeps) the area. A filter whose
// output would pass kMaxFilterSide pixels a side is skipped, as the runtime
// skips it, and its bounds are the input's.
IntRect filter_bounds(const Filter& filter, const IntRect& input, FilterScale scale = 1.0);
// A list runs in order, each filter on the previous one's output.
IntRect filter_bounds(const std::vector<Filter>& filters, const IntRect& input, FilterScale scale = 1.0);

// Applies one filter. `out` is resized to the output area and receives the
// result; the return value is that area relative to `in`'s top-left corner
// (so input pixel (x, y) lies at out's (x - r.x0, y - r.y0)).
IntRect apply_filter(const Filter& filter, const Surface& in, Surface& out, FilterScale scale = 1.0);

// What a layer's effect calls: filters `area` of `layer` in place, in order,
// growing `area` by the filters' bounds (clipped to the layer). Pixels of
// `layer` outside `area` must be transparent, and stay so outside the new
// area. Content that lay outside the layer does not contribute.
void apply_filters(
    const std::vector<Filter>& filters, Surface& layer, IntRect& area, FilterScale scale = 1.0);

// Largest side of a filter's output; past it the filter is not applied.
inline constexpr int kMaxFilterSide = 2880;

} // namespace engine::render
