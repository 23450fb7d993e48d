// The banner's pixel font: 32 glyphs drawn as pixel outlines on a 128-unit
// grid (one pixel at the 8-px size the banner uses), as a DefineFont2 record.
#pragma once

#include "engine/format/Text.h"

#include <cstdint>
#include <string_view>

namespace banner::generator {

inline constexpr std::string_view kPixelFontName = "standard 07_55";
// One pixel of the glyph grid in EM units (EM square 1024, drawn at 8 px).
inline constexpr int kPixelUnits = 128;

// Every character the font can draw, in glyph order.
std::string_view pixel_font_characters();
// The advance of `c` in pixels at 8 px (spacing pixel included); 0 when the
// font has no glyph for it.
int pixel_advance(char c);

engine::format::DefineFont2 pixel_font(std::uint16_t id);

} // namespace banner::generator
