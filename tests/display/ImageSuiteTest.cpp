// The image suites: movies with a stage picture recorded from the original
// runtime. Every case is run and compared with its README's tolerance; the
// cases listed in passing-<suite>.txt must pass (the list only grows: run
// with ZORVANE_UPDATE_PASSING=1 to add the cases that pass now).
#include "tests/display/CorpusSupport.h"

#include "engine/format/Movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;
using engine::player::Quality;
using engine::render::StraightImage;

// The outcome of one case. Each suite collects these in a vector and hands it to finish_suite,
// which matches name against the passing list. A case counts as failed until passed is set, so one
// that never ran cannot slip through; detail is shown when a listed case fails.
struct CaseResult {
    std::string name;
    bool passed = false;
    std::string detail;
};

// The list lives in the source tree, so a list grown by a run lands beside the tests. Suite
// "visual" gives tests/display/passing-visual.txt.
fs::path list_path(const std::string& suite)
{
    return fs::path(ZORVANE_SOURCE_DIR) / "tests" / "display" / ("passing-" + suite + ".txt");
}

// Exactly "1" asks for an update; an unset variable, "0" or "true" leaves the lists alone.
bool update_requested()
{
    const char* v = std::getenv("ZORVANE_UPDATE_PASSING");
    return v && std::string(v) == "1";
}

// Does nothing unless ZORVANE_DUMP_DIR is set. Slashes in the name become underscores so that a
// nested case needs no folder of its own: "a/b.output" is written as a_b.output.png. The write
// result is dropped, so a failed dump does not change the test's outcome.
void dump_actual(const std::string& suite, const std::string& name, const StraightImage& img)
{
    const char* dir = std::getenv("ZORVANE_DUMP_DIR");
    if (!dir) return;
    std::string flat = name;
    for (char& c : flat)
        if (c == '/') c = '_';
    fs::create_directories(fs::path(dir) / suite);
    (void)engine::render::write_png(img, fs::path(dir) / suite / (flat + ".png"));
}

// A file that cannot be opened gives an empty string rather than an error.
std::string read_text(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Checks the run against the list and prints the rate; grows the list on request.
void finish_suite(const std::string& suite, const std::vector<CaseResult>& results)
{
    const std::set<std::string> listed = read_list(list_path(suite));
    std::set<std::string> passing;
    for (const auto& r : results) {
        if (r.passed) passing.insert(r.name);
        // A failing case that is not listed lowers the printed rate but does not fail the test; a
        // listed one is a regression.
        if (listed.count(r.name)) {
            EXPECT_TRUE(r.passed) << suite << "/" << r.name << " is listed as passing: " << r.detail;
        }
    }
    // The reverse check: without it, a listed case that was renamed or removed from the corpus
    // would drop out unnoticed.
    for (const auto& name : listed)
        EXPECT_TRUE(
            std::any_of(results.begin(), results.end(), [&](const CaseResult& r) { return r.name == name; }))
            << suite << "/" << name << " is listed but was not found";
    // An empty suite prints 0.0% instead of dividing by zero.
    std::printf("[ pass rate ] %s: %zu of %zu (%.1f%%)\n", suite.c_str(), passing.size(), results.size(),
        results.empty() ? 0.0 : 100.0 * double(passing.size()) / double(results.size()));
    // The expectations above do not stop the function, so the update runs even when a listed case
    // has failed. It passes on just the names that passed in this run.
    if (update_requested())
        grow_list(list_path(suite), passing,
            "# Cases of the " + suite
                + " image suite known to pass (checked by ImageSuiteTest; only grows)\n");
}

// The expected PNGs are read as straight alpha, so the rendered surface is converted to the same
// form before the two are compared.
StraightImage stage_picture(engine::player::Player& player)
{
    return engine::render::unpremultiplied(player.render());
}

// conformance/visual: test.toml names frames, triggers and tolerances per image.
TEST(ImageSuite, ConformanceVisual)
{
    const fs::path root = shared_dir() / "conformance" / "visual";
    // Skipping returns before finish_suite, so a missing corpus does not report each listed case
    // as not found.
    if (!fs::exists(root)) GTEST_SKIP() << "no corpus at " << root;
    std::vector<CaseResult> results;
    std::vector<fs::path> cases;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename() == "test.toml") cases.push_back(e.path().parent_path());
    // Directory iteration has no defined order; sorting keeps runs and their output comparable.
    std::sort(cases.begin(), cases.end());
    for (const fs::path& dir : cases) {
        CaseResult result;
        result.name = fs::relative(dir, root).string();
        const TomlLite toml = TomlLite::parse(read_text(dir / "test.toml"));
        struct Image {
            std::string name;
            StraightImage expected;
            int trigger = 0;
            std::vector<std::pair<int, long>> checks; // tolerance, max outliers
            bool captured = false;
            StraightImage actual;
        };
        std::vector<Image> images;
        // num_frames wins over num_ticks, and a case with neither runs one frame. The result is
        // also the capture frame for images that name no trigger.
        const int frames = int(toml.get_int("num_frames").value_or(toml.get_int("num_ticks").value_or(1)));
        bool unsupported = false;
        for (const auto& f : fs::directory_iterator(dir)) {
            const std::string fname = f.path().filename().string();
            const std::string suffix = ".expected.png";
            // Keeps names that end in the suffix with at least one character before it:
            // "output.expected.png" gives the image "output", while a bare ".expected.png" is
            // passed over.
            if (fname.size() <= suffix.size()
                || fname.compare(fname.size() - suffix.size(), suffix.size(), suffix))
                continue;
            Image img;
            img.name = fname.substr(0, fname.size() - suffix.size());
            const std::string key = "image_comparisons." + img.name;
            auto expected = engine::render::read_png_straight(f.path());
            if (!expected) continue;
            img.expected = std::move(expected).value();
            // Such a trigger is not a frame number, which is all the callback below can match. One
            // image of this kind marks the whole case unsupported, even if its other images name
            // frames.
            const auto trig = toml.get(key + ".trigger");
            if (trig && trig->find("fs_command") != std::string::npos) unsupported = true;
            img.trigger = int(toml.get_int(key + ".trigger").value_or(frames));
            // Checks are numbered from 0 and reading stops at the first number with neither key,
            // so with 0, 1 and 3 present, 3 is not read. A check may give one key; the other is
            // then 0.
            for (int i = 0;; ++i) {
                const std::string ck = key + ".checks." + std::to_string(i);
                if (!toml.get(ck + ".tolerance") && !toml.get(ck + ".max_outliers")) break;
                img.checks.push_back({ int(toml.get_int(ck + ".tolerance").value_or(0)),
                    toml.get_int(ck + ".max_outliers").value_or(0) });
            }
            // Without numbered checks the image's own tolerance and max_outliers form the single
            // check. Both default to 0, which allows no difference.
            if (img.checks.empty())
                img.checks.push_back({ int(toml.get_int(key + ".tolerance").value_or(0)),
                    toml.get_int(key + ".max_outliers").value_or(0) });
            images.push_back(std::move(img));
        }
        // The case is recorded as failed without being run, so it still counts in the rate. Past
        // this point images has at least one entry, which images[0] below relies on.
        if (images.empty() || unsupported) {
            result.detail = unsupported ? "captures on fscommand" : "no expected image";
            results.push_back(result);
            continue;
        }
        const std::string options = toml.get("player_options.with_renderer").value_or("");
        const Quality quality = options.find("\"low\"") != std::string::npos ? Quality::Low : Quality::High;
        // One run serves all images of the case, so it must reach the latest trigger.
        int last = 0;
        for (const auto& img : images)
            last = std::max(last, img.trigger);
        std::string error;
        const bool ran = run_movie(
            dir / "test.swf", last, images[0].expected.width, images[0].expected.height, quality,
            [&](int n, engine::player::Player& player) {
                // Several images may share a frame, so the loop goes on after a match.
                for (auto& img : images)
                    if (img.trigger == n) {
                        img.actual = stage_picture(player);
                        img.captured = true;
                    }
            },
            &error);
        result.passed = ran;
        if (!ran) result.detail = error;
        for (auto& img : images) {
            // The run ended before this image's trigger, or the trigger matched no frame; there is
            // no picture to compare.
            if (!img.captured) {
                result.passed = false;
                continue;
            }
            // All checks must hold together. With (0, 500) and (32, 0), up to 500 outliers over 0
            // are accepted, but none over 32.
            for (const auto& [tolerance, max_outliers] : img.checks) {
                const long outliers = count_outliers(img.actual, img.expected, tolerance);
                if (outliers > max_outliers) {
                    result.passed = false;
                    result.detail += img.name + ": " + std::to_string(outliers) + " outliers over "
                        + std::to_string(tolerance) + " (allowed " + std::to_string(max_outliers) + ") ";
                }
            }
            if (!result.passed) dump_actual("visual", result.name + "." + img.name, img.actual);
        }
        results.push_back(result);
    }
    finish_suite("visual", results);
}

// conformance2/image: frame 1, then ceil(10000 / fps) ms of frames; each
// channel within 3 of the recorded picture (the real screenshot when a
// .org.png is there).
TEST(ImageSuite, Conformance2Image)
{
    const fs::path root = shared_dir() / "conformance2" / "image";
    if (!fs::exists(root)) GTEST_SKIP() << "no corpus at " << root;
    std::vector<fs::path> movies;
    for (const auto& e : fs::directory_iterator(root))
        if (e.path().extension() == ".swf") movies.push_back(e.path());
    std::sort(movies.begin(), movies.end());
    std::vector<CaseResult> results;
    long relaxed = 0;
    for (const fs::path& movie : movies) {
        CaseResult result;
        result.name = movie.stem().string();
        // The suffix is added to the full file name, so a.swf looks for a.swf.org.png first and
        // then a.swf.png.
        fs::path expected_path = movie.string() + ".org.png";
        if (!fs::exists(expected_path)) expected_path = movie.string() + ".png";
        auto expected = engine::render::read_png_straight(expected_path);
        // A movie without a readable picture yields no result and stays out of the rate; if it is
        // listed, finish_suite reports it as not found.
        if (!expected) continue;
        StraightImage actual;
        bool got = false;
        std::string error;
        // The header's rate decides how many frames fit in the run.
        int frames = 11;
        std::ifstream in(movie, std::ios::binary);
        const std::vector<std::uint8_t> bytes(
            (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Just the frame rate is needed here, so the tag bodies are left unparsed. If parsing
        // fails or the rate is 0, the default frame count stands.
        engine::format::ParseOptions header_only;
        header_only.parse_bodies = false;
        if (auto parsed = engine::format::parse_movie(bytes, header_only)) {
            const double fps = parsed->header.frame_rate_fps();
            // At 12 fps, 10000 / 12 rounds up to 834 ms; divided by 83.33 ms per frame that is
            // 10.008, so 10 more frames follow the first, 11 in all. The 1e-9 keeps a quotient
            // that should be exactly 10 from rounding down to 9.
            if (fps > 0) frames = 1 + int(std::floor(std::ceil(10000.0 / fps) / (1000.0 / fps) + 1e-9));
        }
        run_movie(
            movie, frames, expected->width, expected->height, Quality::High,
            [&](int n, engine::player::Player& p) {
                if (n == frames) {
                    actual = stage_picture(p);
                    got = true;
                }
            },
            &error);
        if (got) {
            // Passing needs zero outliers. The relaxed count admits one per hundred pixels (2200
            // for a 550 x 400 picture) and feeds the printed line below, not the result.
            const long outliers = count_outliers(actual, *expected, 3);
            result.passed = outliers == 0;
            result.detail = std::to_string(outliers) + " outliers";
            if (outliers <= long(expected->width) * expected->height / 100) ++relaxed;
            if (!result.passed) dump_actual("image", result.name, actual);
        } else {
            result.detail = error;
        }
        results.push_back(result);
    }
    std::printf("[ pass rate ] image, within 3 on 99%% of pixels (for reference): %ld of %zu\n", relaxed,
        results.size());
    finish_suite("image", results);
}

} // namespace
} // namespace zorvane::test
