// PNG files in and out of a premultiplied Surface, for zorvane-render's frame
// output and the tests' golden images. PNG stores straight alpha, so writing
// un-premultiplies and reading premultiplies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/Result.h"
#include "engine/render/Surface.h"

namespace engine::render {

// Straight (not premultiplied) RGBA8 pixels, rows top to bottom, no padding.
struct StraightImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// PNG bytes of the surface (RGBA8, straight alpha).
Result<std::vector<std::uint8_t>> encode_png(const Surface& surface);
Result<std::vector<std::uint8_t>> encode_png(const StraightImage& image);

// Writes the surface as an RGBA8 PNG file (straight alpha).
Result<void> write_png(const Surface& surface, const std::filesystem::path& path);
Result<void> write_png(const StraightImage& image, const std::filesystem::path& path);

// Reads any PNG (palette, grey, 16-bit, with or without alpha) as RGBA8.
Result<StraightImage> read_png_straight(const std::filesystem::path& path);
Result<StraightImage> decode_png_straight(const std::uint8_t* data, std::size_t size);
// The same, premultiplied into a Surface.
Result<Surface> read_png(const std::filesystem::path& path);

// Conversions between the two alpha conventions (rounded to nearest).
Surface premultiplied(const StraightImage& image);
StraightImage unpremultiplied(const Surface& surface);

} // namespace engine::render
