// The banner's 16 x 16 icon: a silver-grey badge with a darker rim, crossed
// by a red lower-case f, drawn here pixel by pixel.
#pragma once

#include "engine/format/Bitmaps.h"

#include <cstdint>

namespace banner::generator {

inline constexpr int kIconSize = 16;

// DefineBitsLossless2, 32-bit: premultiplied alpha, red, green, blue per pixel.
engine::format::DefineBitsLossless badge_icon(std::uint16_t id);

} // namespace banner::generator
