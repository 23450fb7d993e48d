// Draws a display list with the renderer: each object under its parent's
// matrix and colour transform, masks over the depths they clip, blend modes
// through layers.
#pragma once

#include "engine/display/Dictionary.h"
#include "engine/display/DisplayList.h"
#include "engine/render/Renderer.h"

namespace engine::display {

// `matrix` maps the clip's twips to surface pixels.
void draw_clip(render::Renderer& renderer, const Dictionary& dictionary, const ClipState& clip,
    const render::Matrix& matrix, const render::ColorTransform& cxform = {});

} // namespace engine::display
