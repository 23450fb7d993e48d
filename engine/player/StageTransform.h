// Where the stage goes in the viewport: the control's scale modes and
// alignments, and the context menu's zoom, as one scale-and-translate from
// stage pixels to viewport pixels.
#pragma once

#include "engine/player/Options.h"

namespace engine::player {

// viewport = stage * scale + translate, per axis.
struct StageTransform {
    double scale_x = 1, scale_y = 1;
    double translate_x = 0, translate_y = 0;

    double to_viewport_x(double stage_x) const { return stage_x * scale_x + translate_x; }
    double to_viewport_y(double stage_y) const { return stage_y * scale_y + translate_y; }
    double to_stage_x(double viewport_x) const
    {
        return scale_x != 0 ? (viewport_x - translate_x) / scale_x : 0;
    }
    double to_stage_y(double viewport_y) const
    {
        return scale_y != 0 ? (viewport_y - translate_y) / scale_y : 0;
    }
    bool operator==(const StageTransform&) const = default;
};

// stage_*: the movie's frame size in pixels; viewport_*: the host's size in
// device pixels. A degenerate stage or viewport gives the identity.
// zoom > 1 magnifies around the viewport's centre (the context menu's Zoom In);
// 1 is Show All.
StageTransform compute_stage_transform(double stage_width, double stage_height, double viewport_width,
    double viewport_height, ScaleMode mode, Align align, double zoom = 1.0);

} // namespace engine::player
