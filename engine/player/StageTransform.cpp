/*
 * Works out one scale and one offset per axis without keeping any state: the mode fixes the scale,
 * the alignment then places the scaled stage, and the zoom is applied last to both.
 */
#include "engine/player/StageTransform.h"

#include <algorithm>
#include <cmath>

namespace engine::player {

StageTransform compute_stage_transform(double stage_width, double stage_height, double viewport_width,
    double viewport_height, ScaleMode mode, Align align, double zoom)
{
    StageTransform t;
    // The negated comparisons also catch NaN, which fails every > test; zero sizes must not reach
    // the divisions below.
    if (!(stage_width > 0) || !(stage_height > 0) || !(viewport_width > 0) || !(viewport_height > 0)
        || !std::isfinite(stage_width) || !std::isfinite(stage_height) || !std::isfinite(viewport_width)
        || !std::isfinite(viewport_height))
        return t;
    const double fx = viewport_width / stage_width;
    const double fy = viewport_height / stage_height;
    switch (mode) {
    case ScaleMode::ShowAll:
        // A 550x400 stage in a 1100x600 viewport has factors 2 and 1.5; taking 1.5 leaves 275
        // pixels spare across.
        t.scale_x = t.scale_y = std::min(fx, fy);
        break;
    case ScaleMode::NoBorder:
        t.scale_x = t.scale_y = std::max(fx, fy);
        break;
    case ScaleMode::ExactFit:
        t.scale_x = fx;
        t.scale_y = fy;
        break;
    case ScaleMode::NoScale:
        t.scale_x = t.scale_y = 1.0;
        break;
    }
    // The scaled stage sits inside the viewport by the alignment; whatever
    // is left over (or cut off, for NoBorder and NoScale) splits evenly when
    // the axis is centred.
    const double spare_x = viewport_width - stage_width * t.scale_x;
    const double spare_y = viewport_height - stage_height * t.scale_y;
    // Left wins when left and right are both set, as top does below.
    t.translate_x = align.left ? 0.0 : align.right ? spare_x : spare_x / 2;
    t.translate_y = align.top ? 0.0 : align.bottom ? spare_y : spare_y / 2;
    if (zoom > 0 && std::isfinite(zoom) && zoom != 1.0) {
        const double cx = viewport_width / 2, cy = viewport_height / 2;
        t.scale_x *= zoom;
        t.scale_y *= zoom;
        // With a centre of 400 and zoom 2, an offset of 100 becomes -200.
        t.translate_x = cx + (t.translate_x - cx) * zoom;
        t.translate_y = cy + (t.translate_y - cy) * zoom;
    }
    return t;
}

} // namespace engine::player
