// The banner's two frame scripts as AVM1 bytes: the main timeline's (layout
// on resize, the icon's blur animation) and the version clip's.
#pragma once

#include "engine/Result.h"
#include "engine/format/Basic.h"

namespace banner::generator {

// Defines do_anim and the stage listener Events, sets the stage to top-left
// and no scaling, lays the strip out once, makes the two filters and starts
// the 10 ms animation tick.
engine::Result<engine::format::Bytes> main_timeline_script();

// Shows the runtime's version string in txtVersion.
engine::Result<engine::format::Bytes> version_clip_script();

} // namespace banner::generator
