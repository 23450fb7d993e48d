// A fill style prepared for one draw: its colour transform folded in and its
// matrix inverted to map surface pixels back into paint space. fill() writes
// premultiplied colours for a run of pixels of one row. Internal.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/ColorTransform.h"
#include "engine/render/Matrix.h"
#include "engine/render/Paint.h"

namespace engine::render {

enum class Quality : std::uint8_t;

class SpanPaint {
public:
    enum class Kind : std::uint8_t { None, Solid, Linear, Radial, Focal, Bitmap };

    // shape_to_device maps the shape's twips to surface pixels.
    void prepare(
        const FillStyle& fill, const Matrix& shape_to_device, const ColorTransform& cxform, Quality quality);
    void prepare_solid(Rgba color, const ColorTransform& cxform);

    Kind kind() const { return m_kind; }
    std::uint32_t solid() const { return m_solid; }
    // Writes len premultiplied colours for pixels (x .. x+len-1, y).
    void fill(int x, int y, int len, std::uint32_t* out) const;

private:
    void fill_gradient(int x, int y, int len, std::uint32_t* out) const;
    template <bool kRepeat, bool kSmooth> void fill_bitmap(int x, int y, int len, std::uint32_t* out) const;
    void apply_cxform(std::uint32_t* out, int len) const;

    Kind m_kind = Kind::None;
    std::uint32_t m_solid = 0;
    Matrix m_inverse; // surface pixel -> gradient square or bitmap pixel
    SpreadMode m_spread = SpreadMode::Pad;
    double m_focal = 0;
    // Gradients only; kept between draws so a reused paint does not allocate.
    // Outside the object so that a shape's paints stay small and close.
    std::unique_ptr<std::uint32_t[]> m_lut;
    const Bitmap* m_bitmap = nullptr;
    bool m_repeat = false;
    bool m_smooth = false;
    bool m_cxform_identity = true;
    ColorTransform m_cxform;
};

} // namespace engine::render
