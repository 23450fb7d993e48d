// PNG input/output and the image comparison helper used by every picture test.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/Png.h"
#include "tests/common/ImageCompare.h"
#include "tests/render/TestShapes.h"

namespace zorvane::test {
namespace {

TEST(Png, RoundTripKeepsPremultipliedPixels)
{
    Surface s(7, 3);
    // The mix covers opaque, half transparent, fully transparent and alpha 1, where premultiplying
    // leaves white with just 1 in each channel.
    const Rgba colours[] = { { 255, 0, 0, 255 }, { 10, 200, 30, 128 }, { 0, 0, 0, 0 }, { 255, 255, 255, 1 },
        { 90, 80, 70, 255 } };
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            px::store(s.row(y) + 4 * x, premultiply(colours[(x + y) % 5]));
    auto path = std::filesystem::current_path() / "png_roundtrip.png";
    // ASSERT stops here on failure, since the steps below need the file and then dereference the
    // result.
    ASSERT_TRUE(write_png(s, path).ok());
    auto back = read_png(path);
    ASSERT_TRUE(back.ok()) << back.error().to_string();
    ASSERT_EQ(back->width(), 7);
    ASSERT_EQ(back->height(), 3);
    // The comparison is with the stored premultiplied pixels, not the colours above, because
    // premultiplying has already rounded them.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(pixel(*back, x, y), pixel(s, x, y)) << x << "," << y;
    std::filesystem::remove(path);
}

TEST(Png, BadInputIsAnError)
{
    // The first four bytes match the PNG signature, but the fifth does not and the data ends
    // before its eight bytes.
    const std::uint8_t junk[] = { 0x89, 'P', 'N', 'G', 1, 2, 3 };
    EXPECT_FALSE(engine::render::decode_png_straight(junk, sizeof junk).ok());
    EXPECT_FALSE(read_png("/nonexistent/zorvane.png").ok());
    EXPECT_FALSE(engine::render::encode_png(Surface(0, 0)).ok());
}

TEST(ImageCompare, ToleranceOutliersAndFailureFiles)
{
    Surface a = filled_surface(6, 6, Rgba { 100, 100, 100, 255 }), b = a;
    // Pixel (1, 1) differs by exactly 4, the tolerance, so it must not count as an outlier.
    px::store(b.row(1) + 4, premultiply(Rgba { 104, 100, 100, 255 })); // within 4
    px::store(b.row(2) + 8, premultiply(Rgba { 160, 100, 100, 255 })); // one outlier
    EXPECT_TRUE(compare_images(a, b, { 4, 1 }, "cmp_ok").ok);
    // The same pair with no outlier allowed: only (2, 2), off by 160 - 100 = 60, makes it fail.
    auto fail = compare_images(a, b, { 4, 0 }, "cmp_fail");
    EXPECT_FALSE(fail.ok);
    EXPECT_EQ(fail.outliers, 1);
    EXPECT_EQ(fail.max_difference, 60);
    EXPECT_NE(fail.message.find("(2, 2)"), std::string::npos) << fail.message;
    EXPECT_TRUE(std::filesystem::exists("cmp_fail.actual.png"));
    EXPECT_TRUE(std::filesystem::exists("cmp_fail.diff.png"));
    EXPECT_FALSE(std::filesystem::exists("cmp_ok.actual.png"));
    // Differing sizes must fail even when the tolerance accepts any channel difference.
    EXPECT_FALSE(compare_images(a, Surface(5, 6), { 255, 100 }, "cmp_size").ok);
    // The checks above use EXPECT, so a failed one still reaches this cleanup.
    std::filesystem::remove("cmp_fail.actual.png");
    std::filesystem::remove("cmp_fail.diff.png");
    std::filesystem::remove("cmp_size.actual.png");
}

} // namespace
} // namespace zorvane::test
