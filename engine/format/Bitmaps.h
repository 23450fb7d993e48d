// Bitmap records. JPEG, PNG and GIF data stay encoded (the display layer
// decodes them); lossless bitmaps and JPEG alpha planes are kept decompressed.
#pragma once

#include "engine/format/Basic.h"

#include <cstdint>

namespace engine::format {

// DefineBits: JPEG data without tables; the movie's JPEGTables supply them.
struct DefineBits {
    uint16_t id = 0;
    Bytes jpeg;
    bool operator==(const DefineBits&) const = default;
};

// JPEGTables: the encoding tables shared by every DefineBits (may be empty).
struct JpegTables {
    Bytes data;
    bool operator==(const JpegTables&) const = default;
};

// DefineBitsJPEG2: a whole JPEG (or, from SWF 8, PNG or GIF) image. Some files
// open with the erroneous FF D9 FF D8 marker pair; the bytes are kept as stored.
struct DefineBitsJpeg2 {
    uint16_t id = 0;
    Bytes image;
    bool operator==(const DefineBitsJpeg2&) const = default;
};

// DefineBitsJPEG3: the image plus an alpha plane (one byte per pixel, row by
// row), decompressed here, never past the pixel count of the JPEG's frame
// header. An image of PNG or GIF data has no alpha plane.
struct DefineBitsJpeg3 {
    uint16_t id = 0;
    Bytes image;
    Bytes alpha;
    bool alpha_truncated = false; // the zlib stream broke; `alpha` holds what decoded
    bool operator==(const DefineBitsJpeg3&) const = default;
};

enum class LosslessFormat : uint8_t { ColorMapped8 = 3, Rgb15 = 4, Rgb24 = 5 };

// DefineBitsLossless (RGB) and DefineBitsLossless2 (premultiplied ARGB).
// `pixels` is the decompressed ZlibBitmapData:
//   ColorMapped8: colour table (color_table_size + 1 entries of RGB, or RGBA for
//                 version 2), then one byte per pixel, rows padded to 4 bytes;
//   Rgb15:        PIX15 big-endian words, rows padded to 4 bytes (version 1 only);
//   Rgb24:        4 bytes per pixel: reserved/alpha, red, green, blue.
// expected_size() is what a complete image needs; a shorter `pixels` means the
// stream ended early (`truncated`).
struct DefineBitsLossless {
    uint8_t version = 1; // 1 or 2
    uint16_t id = 0;
    LosslessFormat format = LosslessFormat::Rgb24;
    uint16_t width = 0, height = 0;
    uint8_t color_table_size = 0; // entries minus one (ColorMapped8)
    Bytes pixels;
    bool truncated = false;

    std::size_t color_table_bytes() const
    {
        return format == LosslessFormat::ColorMapped8
            ? (std::size_t(color_table_size) + 1) * (version == 2 ? 4 : 3)
            : 0;
    }
    std::size_t row_bytes() const
    {
        std::size_t raw = format == LosslessFormat::ColorMapped8 ? width
            : format == LosslessFormat::Rgb15                    ? std::size_t(width) * 2
                                                                 : std::size_t(width) * 4;
        return (raw + 3) & ~std::size_t(3);
    }
    std::size_t expected_size() const { return color_table_bytes() + row_bytes() * height; }
    bool operator==(const DefineBitsLossless&) const = default;
};

} // namespace engine::format
