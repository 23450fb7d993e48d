// The drawing entry points: a Renderer draws shapes onto a Surface through a
// stack of masks and layers. Typical frame:
//
//     Renderer r(surface);
//     r.begin_frame(background);              // clears, resets the stacks
//     r.draw_shape(shape, m, cx);             // src-over, clipped by the masks
//     r.begin_mask(); r.draw_shape(mask, ...); r.end_mask();
//         ... draws limited by the mask ...
//     r.pop_mask();
//     r.push_layer({BlendMode::Multiply, ColorTransform::alpha(0.5)});
//         ... draws into the layer ...
//     r.pop_layer();                          // composites the layer
//
// Every draw adds the area it changed to surface.dirty(). Nothing is ever
// written outside the surface, whatever the geometry or matrix.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/render/ColorTransform.h"
#include "engine/render/Matrix.h"
#include "engine/render/Paint.h"
#include "engine/render/Shape.h"
#include "engine/render/Surface.h"

namespace engine::render {

// Low: no anti-aliasing, bitmaps never smoothed, coarse curves. Medium:
// anti-aliased, bitmaps not smoothed. High: anti-aliased, bitmaps smoothed
// when their fill asks for it. Best: every bitmap smoothed, finer curves.
enum class Quality : std::uint8_t { Low, Medium, High, Best };

// Flash 8's blend modes, in the order of PlaceObject3's BlendMode values
// (1 = Normal ... 14 = Hardlight; 0 also means Normal).
enum class BlendMode : std::uint8_t {
    Normal = 1,
    Layer,
    Multiply,
    Screen,
    Lighten,
    Darken,
    Difference,
    Add,
    Subtract,
    Invert,
    Alpha,
    Erase,
    Overlay,
    Hardlight,
};
BlendMode blend_mode_from_swf(int value); // out of range: Normal

struct LayerOptions {
    BlendMode blend = BlendMode::Normal;
    // Applied to the layer's pixels as they are composited (group alpha).
    ColorTransform cxform;
    // Runs on the finished layer before it is composited, e.g. a filter.
    // `area` is the layer's drawn area in surface pixels; the function may
    // grow it (a blur), and must only touch pixels of `layer` inside the
    // surface. Null for none.
    std::function<void(Surface& layer, IntRect& area)> effect;
};

class Renderer {
public:
    explicit Renderer(Surface& target);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void set_quality(Quality q) { m_quality = q; }
    Quality quality() const { return m_quality; }
    // Pixels per twip of the stage (1/20 times the player's zoom): the width
    // of strokes whose line style ignores both scales (no_hscale and
    // no_vscale) is taken at this scale.
    void set_stage_scale(double pixels_per_twip) { m_stage_scale = pixels_per_twip; }

    // Drops any open masks and layers, fills the surface with `background`
    // (straight colour) and marks it all dirty.
    void begin_frame(Rgba background);
    // The same without clearing (the caller drew or kept the background).
    void reset();

    // Draws one shape: fills in one compound pass, then strokes. `matrix`
    // maps shape twips to surface pixels; `cxform` applies to every paint.
    void draw_shape(const Shape& shape, const Matrix& matrix, const ColorTransform& cxform = {});
    // A bitmap as a rectangle of its own size; `matrix` maps bitmap pixels to
    // surface pixels.
    void draw_bitmap(std::shared_ptr<const Bitmap> bitmap, const Matrix& matrix,
        const ColorTransform& cxform = {}, bool smooth = true);

    // Masks: draws between begin_mask() and end_mask() build a coverage mask
    // (only their shape counts, not colour). After end_mask() every draw is
    // limited by it, intersected with the masks opened before it in the same
    // layer, until pop_mask(). Masks nest.
    void begin_mask();
    void end_mask();
    void pop_mask();
    int mask_depth() const;

    // Layers: draws after push_layer() go into a fresh transparent layer;
    // pop_layer() runs its effect and composites it onto what lies below
    // with its blend mode and colour transform, limited by the masks that
    // were active when it was pushed. Only the layer's drawn area (the
    // bounding box of what it painted, grown by its effect) is composited.
    // Alpha and Erase act on the layer below within that area (which should
    // itself be a layer, as the original runtime requires).
    void push_layer(LayerOptions options);
    void pop_layer();
    int layer_depth() const;

    // Surface pixels a shape would touch under a matrix (stroke widths
    // included, clipped to the surface); empty when nothing would be drawn.
    IntRect shape_bounds(const Shape& shape, const Matrix& matrix) const;

    Surface& surface() { return m_surface; }

    struct State; // the implementation's mask and layer stacks

private:
    Surface& m_surface;
    Quality m_quality = Quality::High;
    double m_stage_scale = 1.0 / 20.0;
    std::unique_ptr<State> m_state;
};

} // namespace engine::render
