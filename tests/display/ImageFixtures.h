// Small encoded images for bitmap tests: a solid JPEG (whole, or split into
// tables and image as DefineBits stores it), a PNG and a 2 x 2 GIF.
#pragma once

#include "tests/display/Fixture.h"

#include "engine/render/Png.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <utility>
#include <vector>

namespace zorvane::test {

// A solid-colour JPEG of w x h.
inline std::vector<uint8_t> encode_jpeg(int w, int h, Rgb c)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(std::size_t(w) * 3);
    for (int x = 0; x < w; ++x)
        row[std::size_t(x) * 3] = uint8_t(c.r), row[std::size_t(x) * 3 + 1] = uint8_t(c.g),
                             row[std::size_t(x) * 3 + 2] = uint8_t(c.b);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&cinfo);
    return bytes;
}

// Splits a JPEG into a tables-only stream (SOI, DQT, DHT, EOI) and the rest
// (SOI, frame, scan, EOI), as DefineBits and JPEGTables store it.
inline std::pair<std::vector<uint8_t>, std::vector<uint8_t>> split_tables(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> tables { 0xFF, 0xD8 }, image { 0xFF, 0xD8 };
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        const uint8_t m = jpeg[pos + 1];
        const std::size_t len = (std::size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3];
        auto& dst = (m == 0xDB || m == 0xC4) ? tables : image;
        if (m == 0xDA) {
            dst.insert(dst.end(), jpeg.begin() + long(pos), jpeg.end());
            break;
        }
        dst.insert(dst.end(), jpeg.begin() + long(pos), jpeg.begin() + long(pos + 2 + len));
        pos += 2 + len;
    }
    tables.push_back(0xFF);
    tables.push_back(0xD9);
    return { tables, image };
}

inline std::vector<uint8_t> encode_png_bytes(int w, int h, Rgb c, int alpha)
{
    engine::render::StraightImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
        img.pixels[i] = uint8_t(c.r);
        img.pixels[i + 1] = uint8_t(c.g);
        img.pixels[i + 2] = uint8_t(c.b);
        img.pixels[i + 3] = uint8_t(alpha);
    }
    return engine::render::encode_png(img).value();
}

// A 2x2 GIF89a, all pixels colour index 1 (green), index 0 transparent.
inline std::vector<uint8_t> tiny_gif()
{
    return { 'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0x00, 0xFF,
        0x00, // palette: white, green
        0x21, 0xF9, 4, 0x01, 0, 0, 0, 0, // graphic control: index 0 transparent
        0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, // image descriptor
        2, 3, 0x8C, 0x2D, 0x00, 0, 0x3B }; // LZW data (four 1s), trailer
}

} // namespace zorvane::test
