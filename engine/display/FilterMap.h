// Turns the filter records carried on display objects (FILTERLIST entries,
// fixed-point as stored) into the renderer's filter parameters.
#pragma once

#include "engine/format/PlaceObject.h"
#include "engine/render/Filters.h"

#include <vector>

namespace engine::display {

render::Filter to_render_filter(const format::Filter& record);
std::vector<render::Filter> to_render_filters(const std::vector<format::Filter>& records);

} // namespace engine::display
