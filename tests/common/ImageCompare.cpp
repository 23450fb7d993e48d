/*
 * Compares two pictures pixel by pixel and turns the outcome into a pass flag and a readable
 * message. Both compare_images overloads check the sizes first and then share compare_bytes, which
 * counts the outliers, paints a diff picture and saves PNGs on failure. compare_with_png either
 * writes the golden file, when the environment asks for it, or reads it and compares in straight
 * alpha. The PNGs are named after the comparison alone, so names must differ between comparisons
 * that run in one folder.
 */
#include "tests/common/ImageCompare.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace zorvane::test {

namespace {

bool env_is_one(const char* name)
{
    // getenv returns null for an unset variable, so v is tested before a string is built from it.
    // Exactly "1" switches the option on; "true" does not.
    const char* v = std::getenv(name);
    return v && std::string(v) == "1";
}

// Shared core over straight or premultiplied bytes of equal size.
ImageCompareResult compare_bytes(int w, int h, const std::uint8_t* a, const std::uint8_t* e,
    bool ignore_transparent_colour, ImageTolerance tol, const std::string& name,
    const StraightImage& actual_straight)
{
    ImageCompareResult r;
    StraightImage diff;
    diff.width = w;
    diff.height = h;
    diff.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    int first_x = -1, first_y = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are packed, four bytes a pixel: with w = 10, pixel (3, 2) starts at (2 * 10 +
            // 3) * 4 = 92.
            std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
            int worst = 0;
            // Under zero alpha the colour cannot be seen, so it may be skipped, but only when both
            // pixels are clear. If just one is, its colour still counts.
            bool both_clear = a[i + 3] == 0 && e[i + 3] == 0;
            for (int c = 0; c < 4; ++c) {
                if (c < 3 && ignore_transparent_colour && both_clear) continue;
                worst = std::max(worst, std::abs(int(a[i + c]) - int(e[i + c])));
            }
            r.max_difference = std::max(r.max_difference, worst);
            std::uint8_t* d = &diff.pixels[i];
            // The limit itself still passes: with per_channel 2, a difference of 2 is accepted and
            // 3 is an outlier. A pixel counts once, however many channels are off.
            if (worst > tol.per_channel) {
                if (r.outliers == 0) first_x = x, first_y = y;
                ++r.outliers;
                d[0] = 255, d[1] = 0, d[2] = 0, d[3] = 255;
            } else {
                // Faint grey copy of the expected image for orientation.
                std::uint8_t g = std::uint8_t(255 - (255 - (e[i] + e[i + 1] + e[i + 2]) / 3) / 4);
                // White gives 255 and black 255 - 255 / 4 = 192, so the copy stays pale and the
                // red outliers stand out.
                d[0] = d[1] = d[2] = g;
                d[3] = 255;
            }
        }
    }
    r.ok = r.outliers <= tol.max_outliers;
    std::ostringstream msg;
    msg << name << ": " << r.outliers << " pixel(s) off by more than " << tol.per_channel << " (allowed "
        << tol.max_outliers << "), largest difference " << r.max_difference;
    if (r.outliers > 0) msg << ", first at (" << first_x << ", " << first_y << ")";
    // A PNG that cannot be written only adds a note to the message; the verdict is already
    // settled.
    if (!r.ok) {
        auto here = std::filesystem::current_path();
        auto actual_path = here / (name + ".actual.png");
        auto diff_path = here / (name + ".diff.png");
        auto wa = engine::render::write_png(actual_straight, actual_path);
        auto wd = engine::render::write_png(diff, diff_path);
        msg << "; wrote " << actual_path.string() << " and " << diff_path.string();
        if (!wa.ok()) msg << " (actual failed: " << wa.error().to_string() << ")";
        if (!wd.ok()) msg << " (diff failed: " << wd.error().to_string() << ")";
    }
    r.message = msg.str();
    return r;
}

// Leaves outliers and max_difference at 0, so callers have to judge by ok and not by the counts.
ImageCompareResult size_mismatch(int aw, int ah, int ew, int eh, const std::string& name)
{
    ImageCompareResult r;
    r.ok = false;
    std::ostringstream msg;
    msg << name << ": size " << aw << "x" << ah << " differs from expected " << ew << "x" << eh;
    r.message = msg.str();
    return r;
}

} // namespace

ImageCompareResult compare_images(
    const Surface& actual, const Surface& expected, ImageTolerance tol, const std::string& name)
{
    // This has to come first: compare_bytes walks both buffers with one width and height.
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        auto r = size_mismatch(actual.width(), actual.height(), expected.width(), expected.height(), name);
        (void)engine::render::write_png(actual, std::filesystem::current_path() / (name + ".actual.png"));
        return r;
    }
    // Colour counts even under zero alpha here. The straight copy serves only the PNG and, as a
    // temporary, lives until the call returns.
    return compare_bytes(actual.width(), actual.height(), actual.data(), expected.data(), false, tol, name,
        engine::render::unpremultiplied(actual));
}

ImageCompareResult compare_images(
    const StraightImage& actual, const StraightImage& expected, ImageTolerance tol, const std::string& name)
{
    if (actual.width != expected.width || actual.height != expected.height) {
        auto r = size_mismatch(actual.width, actual.height, expected.width, expected.height, name);
        (void)engine::render::write_png(actual, std::filesystem::current_path() / (name + ".actual.png"));
        return r;
    }
    return compare_bytes(
        actual.width, actual.height, actual.pixels.data(), expected.pixels.data(), true, tol, name, actual);
}

ImageCompareResult compare_with_png(const Surface& actual, const std::filesystem::path& expected_png,
    ImageTolerance tol, const std::string& name)
{
    bool exists = std::filesystem::exists(expected_png);
    // UPDATE rewrites a golden file that exists; CREATE only fills in a missing one and leaves the
    // others to be compared.
    if (env_is_one("ZORVANE_UPDATE_GOLDEN") || (!exists && env_is_one("ZORVANE_CREATE_GOLDEN"))) {
        // With an error_code the call does not throw for a folder it cannot create; the write that
        // follows then reports the failure.
        std::error_code ec;
        std::filesystem::create_directories(expected_png.parent_path(), ec);
        auto w = engine::render::write_png(actual, expected_png);
        ImageCompareResult r;
        r.ok = w.ok();
        r.message = w.ok() ? name + ": wrote golden " + expected_png.string() : w.error().to_string();
        return r;
    }
    // Compare in straight alpha, as the golden file stores it.
    auto expected = engine::render::read_png_straight(expected_png);
    // A missing golden file fails the test, and the actual picture is saved so that it can be
    // looked at.
    if (!expected.ok()) {
        ImageCompareResult r;
        r.ok = false;
        r.message = name + ": cannot read expected image: " + expected.error().to_string();
        (void)engine::render::write_png(actual, std::filesystem::current_path() / (name + ".actual.png"));
        return r;
    }
    return compare_images(engine::render::unpremultiplied(actual), *expected, tol, name);
}

std::filesystem::path golden_dir(const std::string& tests_folder)
{
    return std::filesystem::path(ZORVANE_SOURCE_DIR_COMMON) / "tests" / tests_folder / "golden";
}

} // namespace zorvane::test
