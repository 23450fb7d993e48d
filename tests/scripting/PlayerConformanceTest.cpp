// The script corpora run through the whole player (timelines, sprites, the
// script bridge, virtual time) rather than the test-only headless timeline.
// Every movie of a suite runs (those of conformance/avm1 that come with an
// input.json get its mouse and key events, with the warning lines of the
// debugging player's log that suite was recorded with); its trace must match
// what the original runtime traced for each movie listed in
// passing-player-<suite>.txt, and the pass
// rate of the suite is printed. ZORVANE_UPDATE_PASSING=1 adds new passes to
// the list; ZORVANE_LIST_FAILURES=1 names every failing movie with its first
// differing line (expected, then ours).
#include "tests/scripting/InputScript.h"
#include "engine/player/VirtualTime.h"

#include <cstdio>
#include <cstdlib>

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

// The trace of `frames` frames, frame n at (n - 1) intervals and timers at their
// own times, as zorvane-render runs it;
// with `warnings`, the warning lines of a debugging player's log among them.
std::string run_player(const fs::path& swf, int frames, bool warnings)
{
    ScriptHostRecorder host;
    host.log_warnings = warnings;
    engine::player::Player player(host);
    player.set_viewport(1, 1);
    if (!player.load_bytes(read_binary_file(swf), swf.string())) return "<not loaded>";
    engine::player::play_virtual_frames(player, frames, [&](double ms) { host.now = ms; });
    return host.traced;
}

void run_suite(const std::string& suite, const std::vector<TraceCase>& cases)
{
    if (cases.empty()) GTEST_SKIP() << "corpus not found under " << ZORVANE_SHARED_DIR;
    const fs::path list_path = fs::path(ZORVANE_SOURCE_DIR) / "tests/scripting" / ("passing-player-" + suite + ".txt");
    const std::set<std::string> listed = read_name_list(list_path);
    const bool update = std::getenv("ZORVANE_UPDATE_PASSING") != nullptr;
    const bool list_failures = std::getenv("ZORVANE_LIST_FAILURES") != nullptr;
    std::set<std::string> passing;
    int ran = 0;
    for (const TraceCase& c : cases) {
        // It waits out the 15-second script time limit on the wall clock.
        if (c.name == "timeout") continue;
        ++ran;
        // conformance/avm1 was recorded with a log that has the runtime's
        // warnings; a suite that drops them from both sides may have them too.
        const bool warnings = suite == "avm1" || c.drop_warnings;
        // A movie that comes with scripted input gets it (conformance/avm1).
        const fs::path input = c.swf.parent_path() / "input.json";
        const int frames = std::min(c.frames, 1000);
        const std::string got = normalise_trace(suite == "avm1" && fs::exists(input)
                ? run_with_input(c.swf, read_events(input), frames, warnings)
                : run_player(c.swf, frames, warnings),
            c);
        const std::string expected = normalise_trace(read_text_file(c.expected), c);
        if (trace_matches(got, expected, c)) {
            passing.insert(c.name);
            continue;
        }
        if (listed.count(c.name)) ADD_FAILURE() << "listed as passing but failed: " << c.name;
        if (list_failures) std::printf("failed: %s\t%s\n", c.name.c_str(), first_difference(got, expected).c_str());
    }
    std::printf("[ player suite %s ] %zu / %d pass (%.1f%%)\n", suite.c_str(), passing.size(), ran,
        100.0 * static_cast<double>(passing.size()) / ran);
    if (update) {
        passing.insert(listed.begin(), listed.end());
        write_name_list(list_path,
            "Movies whose trace the player matches (tests/scripting/PlayerConformanceTest.cpp); this list only grows.",
            passing);
    }
}

const fs::path kShared(ZORVANE_SHARED_DIR);

TEST(PlayerConformance, Avm1) { run_suite("avm1", avm1_trace_cases(kShared / "conformance/avm1")); }
TEST(PlayerConformance, Trace) { run_suite("trace", index_trace_cases(kShared / "conformance2", "trace")); }
TEST(PlayerConformance, Gnash) { run_suite("gnash", index_trace_cases(kShared / "conformance2", "gnash")); }
TEST(PlayerConformance, Ofdb) { run_suite("ofdb", index_trace_cases(kShared / "conformance2", "ofdb-avm1")); }

} // namespace
} // namespace zorvane::test
