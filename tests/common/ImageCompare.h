// Picture comparison for tests: two images match when no more than
// max_outliers pixels differ by more than tolerance in any channel. A failed
// comparison writes <name>.actual.png and <name>.diff.png into the current
// working folder (CTest runs each test program in its own build folder).
#pragma once

#include <filesystem>
#include <string>

#include "engine/render/Png.h"
#include "engine/render/Surface.h"

namespace zorvane::test {

using engine::render::StraightImage;
using engine::render::Surface;

struct ImageCompareResult {
    bool ok = false;
    std::string message; // what differed, and where the PNGs went
    int outliers = 0; // pixels over the tolerance
    int max_difference = 0;
};

struct ImageTolerance {
    int per_channel = 0; // largest allowed |actual - expected| per channel
    int max_outliers = 0; // pixels allowed past per_channel
};

// Compares premultiplied surfaces. name is used for the output files.
ImageCompareResult compare_images(
    const Surface& actual, const Surface& expected, ImageTolerance tolerance, const std::string& name);

// Compares straight-alpha images (channels of fully transparent pixels are ignored).
ImageCompareResult compare_images(const StraightImage& actual, const StraightImage& expected,
    ImageTolerance tolerance, const std::string& name);

// Compares with a PNG file on disk. When the environment has
// ZORVANE_UPDATE_GOLDEN=1, or the file does not exist yet and
// ZORVANE_CREATE_GOLDEN=1, the file is (re)written from actual and the
// comparison passes with a note in the message.
ImageCompareResult compare_with_png(const Surface& actual, const std::filesystem::path& expected_png,
    ImageTolerance tolerance, const std::string& name);

// The folder of golden images of a test folder: <source>/tests/<folder>/golden.
std::filesystem::path golden_dir(const std::string& tests_folder);

} // namespace zorvane::test

// gtest-friendly form: EXPECT_TRUE(ZV_IMAGE_MATCHES(...)) reads poorly, so
// tests write  auto r = compare_images(...); EXPECT_TRUE(r.ok) << r.message;
