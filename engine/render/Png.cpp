// libpng through its simplified API (png_image), which handles every input
// format and reports errors without longjmp reaching our frames.
#include "engine/render/Png.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "engine/Limits.h"

namespace engine::render {

namespace {

Error png_error(const char* what, const png_image& image)
{
    return Error::plain(ErrorKind::Corrupted, std::string(what) + ": " + image.message);
}

} // namespace

// Each colour byte ends up no larger than its pixel's alpha. The pixel count comes from width and
// height, so image.pixels must hold at least width * height * 4 bytes.
Surface premultiplied(const StraightImage& image)
{
    Surface s(image.width, image.height);
    const std::uint8_t* src = image.pixels.data();
    std::uint8_t* dst = s.data();
    std::size_t n = std::size_t(image.width) * std::size_t(image.height);
    for (std::size_t i = 0; i < n; ++i, src += 4, dst += 4) {
        unsigned a = src[3];
        // Adding 127 before the division rounds to nearest: 200 at alpha 128 gives (25600 + 127) /
        // 255 = 100.
        for (int c = 0; c < 3; ++c)
            dst[c] = std::uint8_t((src[c] * a + 127) / 255);
        dst[3] = std::uint8_t(a);
    }
    return s;
}

StraightImage unpremultiplied(const Surface& surface)
{
    StraightImage out;
    out.width = surface.width();
    out.height = surface.height();
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    const std::uint8_t* src = surface.data();
    std::uint8_t* dst = out.pixels.data();
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        unsigned a = src[i + 3];
        // Zero alpha would divide by zero below, and no colour survives premultiplying by it, so
        // the pixel becomes all zeros.
        if (a == 0) {
            std::memset(dst + i, 0, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // Half the divisor rounds to nearest, yet a round trip can lose a step: 200 at alpha
            // 128 was stored as 100 and returns as 25564 / 128 = 199. The clamp catches a colour
            // above its alpha, such as 130 at 128, which gives 259.
            unsigned v = (src[i + c] * 255u + a / 2) / a;
            dst[i + c] = std::uint8_t(v > 255 ? 255 : v);
        }
        dst[i + 3] = std::uint8_t(a);
    }
    return out;
}

Result<std::vector<std::uint8_t>> encode_png(const StraightImage& image)
{
    // The signs are tested first because a negative side would turn huge in the size_t product.
    if (image.width <= 0 || image.height <= 0
        || image.pixels.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return Error::plain(ErrorKind::Unsupported, "cannot encode an empty image as PNG");
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(image.width);
    img.height = png_uint_32(image.height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the bytes needed in size; the second call does the
    // writing. The row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, image.pixels.data(), 0, nullptr))
        return png_error("PNG encoding failed", img);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return png_error("PNG encoding failed", img);
    // The second call sets size to the bytes actually written.
    out.resize(size);
    return out;
}

Result<std::vector<std::uint8_t>> encode_png(const Surface& surface)
{
    return encode_png(unpremultiplied(surface));
}

Result<void> write_png(const StraightImage& image, const std::filesystem::path& path)
{
    // Encoding comes before the file is opened, so an image that fails to encode leaves an
    // existing file untouched.
    auto bytes = TRY(encode_png(image));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Error::plain(ErrorKind::Io, "cannot open " + path.string() + " for writing");
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so the test below also catches a write that fails only
    // at that point.
    out.close();
    if (!out) return Error::plain(ErrorKind::Io, "cannot write " + path.string());
    return {};
}

Result<void> write_png(const Surface& surface, const std::filesystem::path& path)
{
    return write_png(unpremultiplied(surface), path);
}

Result<StraightImage> decode_png_straight(const std::uint8_t* data, std::size_t size)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // This reads only the header, which lets the limits be checked before any pixel memory is
    // allocated.
    if (!png_image_begin_read_from_memory(&img, data, size)) return png_error("not a PNG", img);
    if (img.width == 0 || img.height == 0 || img.width > unsigned(limits::kMaxBitmapSide)
        || img.height > unsigned(limits::kMaxBitmapSide)
        || std::uint64_t(img.width) * img.height > limits::kMaxBitmapPixels) {
        // libpng releases its state itself when a call fails or the read finishes; leaving between
        // the two calls needs this explicit free.
        png_image_free(&img);
        return Error::plain(ErrorKind::TooLarge, "PNG dimensions out of range");
    }
    // Replaces the file's own format to request conversion, and must precede PNG_IMAGE_SIZE, which
    // depends on it.
    img.format = PNG_FORMAT_RGBA;
    StraightImage out;
    out.width = int(img.width);
    out.height = int(img.height);
    out.pixels.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr))
        return png_error("PNG decoding failed", img);
    return out;
}

Result<StraightImage> read_png_straight(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::plain(ErrorKind::Io, "cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = decode_png_straight(bytes.data(), bytes.size());
    if (!r.ok()) {
        // The error keeps its kind and gains the path, which the in-memory decoder does not know.
        Error e = r.release_error();
        e.message = path.string() + ": " + e.message;
        return e;
    }
    return r;
}

Result<Surface> read_png(const std::filesystem::path& path)
{
    auto img = TRY(read_png_straight(path));
    return premultiplied(img);
}

} // namespace engine::render
