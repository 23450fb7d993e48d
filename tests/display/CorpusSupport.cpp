/*
 * Plays a movie for a number of frames, handing the player to a callback at each, and supplies
 * what picture tests need around that: counting differing pixels, keeping name lists on disk and
 * reading a small part of TOML. run_movie owns its host and player, so the callback must not keep
 * the Player reference. The TomlLite getters look up the flat dotted keys that parse builds.
 */
#include "tests/display/CorpusSupport.h"

#include "engine/Limits.h"
#include "engine/player/Loader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zorvane::test {

namespace {

// Serves the files a movie loads (background loads of the image suites).
class QuietHost : public engine::player::Host {
public:
    std::optional<std::vector<std::uint8_t>> load_file(const std::string& path) override
    {
        return engine::player::read_local_file(path, engine::limits::kMaxMovieBytes);
    }
};

std::string trim(std::string s)
{
    const auto b = s.find_first_not_of(" \t\r");
    // A blank string must return here, as there is no first character to cut from.
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

std::filesystem::path shared_dir()
{
    return ZORVANE_SHARED_DIR;
}

bool run_movie(const std::filesystem::path& movie, int frames, int width, int height,
    engine::player::Quality quality, const std::function<void(int, engine::player::Player&)>& at_frame,
    std::string* error)
{
    // Declared before the player that is built on it, so it is destroyed after it.
    QuietHost host;
    engine::player::Options options;
    options.quality = quality;
    engine::player::Player player(host, options);
    // A given size is set before loading, so scripts that run during the load see it. Otherwise
    // the size comes from the movie and is known only afterwards.
    if (width > 0 && height > 0) player.set_viewport(width, height);
    auto r = player.load_file(movie.string());
    if (!r) {
        if (error) *error = r.error().to_string();
        return false;
    }
    if (width <= 0 || height <= 0)
        player.set_viewport(
            std::clamp(int(player.stage_width()), 1, 2048), std::clamp(int(player.stage_height()), 1, 2048));
    const double interval = player.frame_interval_ms();
    for (int n = 1; n <= frames; ++n) {
        // Loading already shows frame 1, so three frames take two advances.
        if (n > 1) player.advance(interval);
        at_frame(n, player);
    }
    return true;
}

long count_outliers(
    const engine::render::StraightImage& a, const engine::render::StraightImage& e, int tolerance)
{
    // One more than the expected picture has pixels, 801 for 40 x 20, so a size mismatch exceeds
    // every count a real comparison could give.
    if (a.width != e.width || a.height != e.height) return long(e.width) * e.height + 1;
    long outliers = 0;
    for (std::size_t i = 0; i + 3 < a.pixels.size() && i + 3 < e.pixels.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 4; ++c)
            worst = std::max(worst, std::abs(int(a.pixels[i + c]) - int(e.pixels[i + c])));
        if (worst > tolerance) ++outliers;
    }
    return outliers;
}

std::set<std::string> read_list(const std::filesystem::path& path)
{
    std::set<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Everything from '#' on is cut: "box # slow" gives "box". Without a '#', find returns
        // npos and the whole line is kept.
        line = trim(line.substr(0, line.find('#')));
        if (!line.empty()) out.insert(line);
    }
    return out;
}

void grow_list(const std::filesystem::path& path, const std::set<std::string>& add, const std::string& header)
{
    // Read before the ofstream below empties the file. Old names are kept, old comments are not;
    // header is written as it is, so it brings its own '#' and line end.
    std::set<std::string> all = read_list(path);
    all.insert(add.begin(), add.end());
    std::ofstream out(path);
    out << header;
    for (const auto& n : all)
        out << n << "\n";
}

TomlLite TomlLite::parse(const std::string& text)
{
    TomlLite t;
    std::istringstream in(text);
    std::string line, section;
    std::map<std::string, int> array_counts;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        // Tested before the single bracket, which would match too. Array tables are numbered from
        // 0: the second [[image]] becomes section "image.1".
        if (line.rfind("[[", 0) == 0) {
            std::string name = trim(line.substr(2, line.find("]]") - 2));
            section = name + "." + std::to_string(array_counts[name]++);
            continue;
        }
        if (line[0] == '[') {
            section = trim(line.substr(1, line.rfind(']') - 1));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        std::string full = section.empty() ? key : section + "." + key;
        // Quotes go from the key only; the value keeps its own. A repeated key takes the last
        // value.
        std::erase(full, '"');
        t.values[full] = value;
    }
    return t;
}

std::optional<std::string> TomlLite::get(const std::string& key) const
{
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

std::optional<long> TomlLite::get_int(const std::string& key) const
{
    auto v = get(key);
    if (!v) return std::nullopt;
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    // No digits were read, as with a quoted value. Text after the number is accepted: "10 #
    // frames" gives 10.
    if (end == v->c_str()) return std::nullopt;
    return n;
}

} // namespace zorvane::test
