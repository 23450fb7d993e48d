// Decoded bitmaps: the pixel formats that SWF bitmap tags carry (JPEG with or
// without shared tables, PNG and GIF inside JPEG tags, zlib alpha planes, the
// lossless colour-mapped and direct formats) turned into premultiplied RGBA8.
#pragma once

#include "engine/Result.h"
#include "engine/format/Bitmaps.h"
#include "engine/render/Paint.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine::display {

// Premultiplied RGBA8, rows top to bottom, no padding: the renderer's own
// bitmap, so decoded pixels are drawn without a copy.
using Bitmap = render::Bitmap;

// Refuses sizes over the limits in engine/Limits.h before anything is allocated.
Result<void> check_bitmap_size(std::int64_t width, std::int64_t height);

// Image data as a JPEG tag holds it: a JPEG stream (possibly with the stray
// FF D9 FF D8 that old encoders put in front, possibly split into a tables
// part and an image part), or, from DefineBitsJPEG2 on, a PNG or GIF file.
// `tables` is the movie's JPEGTables for DefineBits; empty otherwise.
Result<Bitmap> decode_image(std::span<const std::uint8_t> data, std::span<const std::uint8_t> tables = {});

// DefineBitsJPEG3: the image plus its alpha plane (already inflated: one
// byte a pixel, row by row). A missing or short plane leaves the rest opaque.
// A PNG or GIF image keeps its own alpha and ignores the plane.
Result<Bitmap> decode_image_with_alpha(
    std::span<const std::uint8_t> data, std::span<const std::uint8_t> alpha);

// DefineBitsLossless (version 1, RGB) and DefineBitsLossless2 (version 2,
// premultiplied ARGB), from the inflated ZlibBitmapData the record keeps.
// Pixels the data does not reach stay transparent (version 2) or black.
Result<Bitmap> decode_lossless(const format::DefineBitsLossless& record);

} // namespace engine::display
