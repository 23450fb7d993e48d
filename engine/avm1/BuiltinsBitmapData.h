// flash.display.BitmapData for the rest of the engine: the installer and a
// read-only view of a script bitmap's pixels (to draw or attach it).
#pragma once

#include "engine/avm1/BitmapPixels.h"
#include "engine/avm1/Vm.h"

#include <cstdint>

namespace engine::avm1 {

// The pixels of a live BitmapData object (nullptr when `v` is not one, or
// it is disposed). `serial`, when given, receives a number that changes
// whenever the pixels do. Valid until the next script runs.
const bitmap::Pixels* bitmap_data_pixels(Value v, uint64_t* serial = nullptr);

} // namespace engine::avm1
