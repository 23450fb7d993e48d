// The movies that need scripted input, run through the whole player:
// conformance2/custom (<name>.swf.input.json: Advance, MouseMove, MouseDown,
// MouseUp in stage pixels) and the movies of conformance/avm1 that come with
// an input.json (mouse and key events, each Wait one frame). The trace must
// match for every movie listed in passing-custom.txt / passing-avm1-input.txt;
// the pass rate of each suite is printed. ZORVANE_UPDATE_PASSING=1 adds new
// passes to the lists, ZORVANE_LIST_FAILURES=1 names each failing movie and
// ZORVANE_TRACE_DIR=dir keeps its trace there.
#include "tests/scripting/InputScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace zorvane::test {
namespace {

namespace fs = std::filesystem;

struct InputCase {
    TraceCase trace;
    fs::path input;
};

// warnings: the expected traces come from a log that has the runtime's warnings.
void run_suite(const std::string& list_name, const std::string& label, const std::vector<InputCase>& cases,
    bool warnings)
{
    if (cases.empty()) GTEST_SKIP() << "corpus not found under " << ZORVANE_SHARED_DIR;
    const fs::path list_path = fs::path(ZORVANE_SOURCE_DIR) / "tests/scripting" / list_name;
    const std::set<std::string> listed = read_name_list(list_path);
    const bool update = std::getenv("ZORVANE_UPDATE_PASSING") != nullptr;
    const bool list_failures = std::getenv("ZORVANE_LIST_FAILURES") != nullptr;
    std::set<std::string> passing;
    for (const InputCase& c : cases) {
        const std::vector<InputEvent> events = read_events(c.input);
        const std::string got = normalise_trace(run_with_input(c.trace.swf, events, c.trace.frames, warnings), c.trace);
        const std::string expected = normalise_trace(read_text_file(c.trace.expected), c.trace);
        if (trace_matches(got, expected, c.trace)) {
            passing.insert(c.trace.name);
            continue;
        }
        if (listed.count(c.trace.name)) ADD_FAILURE() << "listed as passing but failed: " << c.trace.name;
        if (list_failures)
            std::printf("failed: %s\t%s\n", c.trace.name.c_str(), first_difference(got, expected).c_str());
        // ZORVANE_TRACE_DIR=dir keeps what each failing movie traced, to compare by hand.
        if (const char* dir = std::getenv("ZORVANE_TRACE_DIR")) {
            fs::path out = fs::path(dir) / (c.trace.name + ".trace");
            std::error_code ec;
            fs::create_directories(out.parent_path(), ec);
            std::ofstream(out, std::ios::binary) << got;
        }
    }
    std::printf("[ input suite %s ] %zu / %zu pass (%.1f%%)\n", label.c_str(), passing.size(), cases.size(),
        100.0 * static_cast<double>(passing.size()) / static_cast<double>(cases.size()));
    if (update) {
        passing.insert(listed.begin(), listed.end());
        write_name_list(list_path,
            "Movies with scripted input whose trace the player matches (tests/scripting/CustomSuiteTest.cpp); "
            "this list only grows.",
            passing);
    }
}

const fs::path kShared(ZORVANE_SHARED_DIR);

// conformance2/custom: every movie with an input file (the key-event family
// has none upstream and its trace is informational only).
std::vector<InputCase> custom_cases()
{
    std::vector<InputCase> out;
    const fs::path dir = kShared / "conformance2/custom";
    if (!fs::is_directory(dir)) return out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const fs::path p = entry.path();
        if (p.extension() != ".swf") continue;
        InputCase c;
        c.trace.name = p.stem().string();
        c.trace.swf = p;
        c.trace.expected = p.string() + ".trace";
        c.input = p.string() + ".input.json";
        c.trace.frames = 0;
        if (fs::exists(c.trace.expected) && fs::exists(c.input)) out.push_back(std::move(c));
    }
    std::sort(out.begin(), out.end(), [](const InputCase& a, const InputCase& b) { return a.trace.name < b.trace.name; });
    return out;
}

// conformance/avm1 tests that come with an input.json.
std::vector<InputCase> avm1_input_cases()
{
    std::vector<InputCase> out;
    for (TraceCase& t : avm1_trace_cases(kShared / "conformance/avm1")) {
        const fs::path input = t.swf.parent_path() / "input.json";
        if (fs::exists(input)) out.push_back({ std::move(t), input });
    }
    return out;
}

TEST(InputConformance, Custom) { run_suite("passing-custom.txt", "custom", custom_cases(), false); }
TEST(InputConformance, Avm1WithInput)
{
    run_suite("passing-avm1-input.txt", "avm1-input", avm1_input_cases(), true);
}

// The reader of the input files: what the runner relies on, and that bad
// input gives nothing rather than garbage.
TEST(InputConformance, ReadsInputFiles)
{
    const std::optional<Json> doc = JsonReader(
        R"([{"type": "MouseDown", "pos": [50.5, -3], "btn": "Left"}, {"type":"KeyDown","key":{"Char":"a"}}])")
                                        .read();
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->items.size(), 2u);
    const Json* pos = doc->items[0].field("pos");
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->items[1].number, -3);
    EXPECT_EQ(doc->items[1].field("key")->field("Char")->text, "a");
    for (const char* bad : { "", "[", "[{\"type\": }]", "{\"a\" 1}", "[1,]", "\"open", "[1] 2" })
        EXPECT_FALSE(JsonReader(bad).read()) << bad;
    EXPECT_FALSE(JsonReader(std::string(100, '[') + std::string(100, ']')).read()) << "nesting is bounded";
}

} // namespace
} // namespace zorvane::test
