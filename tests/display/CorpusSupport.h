// Shared by the corpus tests: running a movie headless for a number of frames,
// reading the image suites' descriptors, comparing stage pictures with a
// per-channel tolerance, and the checked-in lists of passing cases.
#pragma once

#include "engine/player/Player.h"
#include "engine/render/Png.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvane::test {

std::filesystem::path shared_dir();

// Loads `movie` into a player sized `width` x `height` (0: the stage size),
// then calls `at_frame(n, player)` after each frame n = 1..frames has run.
// Returns false with `error` when the movie does not load.
bool run_movie(const std::filesystem::path& movie, int frames, int width, int height,
    engine::player::Quality quality, const std::function<void(int, engine::player::Player&)>& at_frame,
    std::string* error = nullptr);

// Outliers: pixels where a channel differs by more than `tolerance`. Images
// of different sizes count every pixel as an outlier.
long count_outliers(const engine::render::StraightImage& actual,
    const engine::render::StraightImage& expected, int tolerance);

// One line per case name; '#' starts a comment.
std::set<std::string> read_list(const std::filesystem::path& path);
// Adds names to the list (it only grows) and writes it sorted.
void grow_list(
    const std::filesystem::path& path, const std::set<std::string>& add, const std::string& header);

// The subset of TOML that the suite descriptors use: `key = value` lines,
// [section] and [[array]] headers, inline tables kept as raw text.
struct TomlLite {
    // "section.key" -> raw value text; array sections get ".N" appended.
    std::map<std::string, std::string> values;
    static TomlLite parse(const std::string& text);
    std::optional<std::string> get(const std::string& key) const;
    std::optional<long> get_int(const std::string& key) const;
};

} // namespace zorvane::test
