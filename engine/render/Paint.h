// What fills an area: solid colours, gradients and bitmaps, in the shape's
// own coordinate space (twips). The structures mirror SWF's FILLSTYLE, but
// carry no tag knowledge: the display code fills them in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/ColorTransform.h"
#include "engine/render/Matrix.h"

namespace engine::render {

// Premultiplied RGBA8 pixels (bytes R,G,B,A), rows top to bottom, no padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4 bytes

    bool valid() const
    {
        return width > 0 && height > 0 && pixels.size() >= std::size_t(width) * std::size_t(height) * 4;
    }
};

enum class SpreadMode : std::uint8_t { Pad, Reflect, Repeat };
enum class Interpolation : std::uint8_t { Normal, LinearRgb };
enum class GradientKind : std::uint8_t { Linear, Radial, Focal };

struct GradientStop {
    std::uint8_t ratio = 0; // 0..255 along the gradient
    Rgba color;
};

struct Gradient {
    GradientKind kind = GradientKind::Linear;
    SpreadMode spread = SpreadMode::Pad;
    Interpolation interpolation = Interpolation::Normal;
    double focal = 0; // Focal only: focal point at focal * 16384 on the x axis, -1..1
    // Up to 15 stops (more are ignored), ratios non-decreasing; none draws nothing.
    std::vector<GradientStop> stops;
};

enum class FillKind : std::uint8_t { Solid, Gradient, Bitmap };

struct FillStyle {
    FillKind kind = FillKind::Solid;
    Rgba color; // Solid
    Gradient gradient;
    // Gradient: maps the gradient square (-16384..16384 twips on both axes)
    // into shape space. Bitmap: maps bitmap pixels into shape space (so a
    // bitmap drawn 1:1 has scale 20).
    Matrix matrix;
    std::shared_ptr<const Bitmap> bitmap; // Bitmap; null draws nothing
    bool bitmap_repeat = true; // false: clipped (edge pixels extend)
    bool bitmap_smooth = true; // bilinear at High/Best quality

    static FillStyle solid(Rgba c)
    {
        FillStyle f;
        f.color = c;
        return f;
    }
};

} // namespace engine::render
