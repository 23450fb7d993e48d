// The AVM1 conformance movies run through the whole player (timelines,
// sprites, the script bridge, virtual time) rather than the test-only
// headless timeline: every movie listed in passing-player-avm1.txt must trace
// exactly what the original runtime traced. With ZORVANE_UPDATE_PASSING=1 it
// runs every movie of the corpus, prints the pass rate and adds new passes;
// ZORVANE_RUN_ALL=1 runs and counts them all, naming the failures.
#include "tests/scripting/ScriptFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    t.erase(std::remove(t.begin(), t.end(), '\r'), t.end());
    return t;
}

std::vector<std::uint8_t> read_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// num_frames = N or num_ticks = N at the start of a line of test.toml; 1 if neither.
int frames_of(const std::string& toml)
{
    std::istringstream in(toml);
    for (std::string line; std::getline(in, line);) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line.erase(0, start);
        for (const char* key : { "num_frames", "num_ticks" }) {
            if (line.rfind(key, 0) != 0) continue;
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            const int n = std::atoi(line.c_str() + eq + 1);
            if (n > 0) return std::min(n, 1000);
        }
    }
    return 1;
}

// The trace of `frames` frames, frame n at (n - 1) intervals, as zorvane-render runs it.
std::string run_player(const fs::path& swf, int frames)
{
    ScriptHostRecorder host;
    engine::player::Player player(host);
    player.set_viewport(1, 1);
    if (!player.load_bytes(read_bytes(swf), swf.string())) return "<not loaded>";
    const double interval = player.frame_interval_ms();
    for (int f = 2; f <= frames && !player.quit_requested(); ++f) {
        host.now = (f - 1) * interval;
        player.advance(interval);
    }
    return host.traced;
}

TEST(PlayerConformance, ListedMoviesTraceAsTheOriginal)
{
    const fs::path root = fs::path(ZORVANE_SHARED_DIR) / "conformance" / "avm1";
    if (!fs::exists(root)) GTEST_SKIP() << "corpus not found under " << ZORVANE_SHARED_DIR;
    const fs::path list_path = fs::path(ZORVANE_SOURCE_DIR) / "tests/scripting/passing-player-avm1.txt";
    std::set<std::string> listed;
    {
        std::ifstream in(list_path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') listed.insert(line);
    }
    const bool update = std::getenv("ZORVANE_UPDATE_PASSING") != nullptr;
    // ZORVANE_RUN_ALL=1 measures the whole corpus without touching the list.
    const bool run_all = update || std::getenv("ZORVANE_RUN_ALL") != nullptr;
    std::vector<std::string> names;
    for (auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == "test.swf")
            names.push_back(fs::relative(entry.path().parent_path(), root).generic_string());
    std::sort(names.begin(), names.end());
    std::set<std::string> passing;
    int ran = 0;
    for (const std::string& name : names) {
        if (!run_all && !listed.count(name)) continue;
        // It waits out the 15-second script time limit on the wall clock.
        if (name == "timeout") continue;
        const fs::path dir = root / name;
        if (!fs::exists(dir / "output.txt")) continue;
        const std::string toml = read_text(dir / "test.toml");
        if (toml.find("log_fetch = true") != std::string::npos) continue;
        const int frames = frames_of(toml);
        ++ran;
        const std::string got = run_player(dir / "test.swf", frames);
        if (got == read_text(dir / "output.txt"))
            passing.insert(name);
        else if (run_all)
            std::printf("failed: %s\n", name.c_str());
        if (!passing.count(name) && listed.count(name))
            ADD_FAILURE() << "listed as passing but failed: " << name;
    }
    std::printf("player conformance: %zu of %d pass\n", passing.size(), ran);
    if (update) {
        passing.insert(listed.begin(), listed.end());
        std::ofstream out(list_path);
        out << "# Conformance movies whose trace output the player (tests/scripting/PlayerConformanceTest.cpp)"
               " matches; this list only grows.\n";
        for (const std::string& n : passing)
            out << n << "\n";
    }
}

} // namespace
} // namespace zorvane::test
