// Runs the script conformance corpora through the headless timeline and
// compares trace output exactly. Each suite is one test: it prints the pass
// rate, writes the passing names to passing-<suite>.actual.txt in the build
// folder (failing-<suite>.txt has the first differing line of the others),
// and fails when a test listed in tests/avm1/passing-<suite>.txt fails. The
// cases and their comparison are tests/common/TraceCorpus's.
#include "tests/avm1/HeadlessMovie.h"
#include "tests/common/TraceCorpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace zv_test;
using namespace zorvane::test;

namespace {

void run_suite(const std::string& suite, const std::vector<TraceCase>& cases)
{
    if (cases.empty()) GTEST_SKIP() << "corpus not found under " << ZORVANE_SHARED_DIR;
    std::set<std::string> listed
        = read_name_list(fs::path(ZORVANE_SOURCE_DIR) / "tests/avm1" / ("passing-" + suite + ".txt"));
    fs::path out_dir(AVM1_RESULTS_DIR);
    std::ofstream passing(out_dir / ("passing-" + suite + ".actual.txt"));
    std::ofstream failing(out_dir / ("failing-" + suite + ".txt"));
    int passed = 0;
    std::vector<std::string> regressions;
    for (const TraceCase& c : cases) {
        MovieScripts movie = load_movie_scripts(read_binary_file(c.swf));
        std::string actual;
        if (movie.ok) {
            RunOptions opts;
            opts.frames = c.frames;
            opts.url = "file://" + fs::absolute(c.swf).generic_string();
            // These two corpora come from a debugging player, whose log
            // lines are part of their expected output (ofdb drops them again).
            opts.log_warnings = suite == "avm1" || suite == "ofdb";
            actual = run_movie(movie, opts);
        }
        std::string expected = normalise_trace(read_text_file(c.expected), c);
        actual = normalise_trace(actual, c);
        bool ok = trace_matches(actual, expected, c);
        if (ok) {
            ++passed;
            passing << c.name << "\n";
        } else {
            // The first differing line, to group failures.
            failing << c.name << "\t" << first_difference(actual, expected) << "\n";
            if (listed.count(c.name)) regressions.push_back(c.name);
        }
    }
    double rate = 100.0 * passed / static_cast<double>(cases.size());
    std::printf("[ suite %s ] %d / %zu pass (%.1f%%)\n", suite.c_str(), passed, cases.size(), rate);
    testing::Test::RecordProperty("pass_rate", std::to_string(rate));
    for (auto& r : regressions)
        ADD_FAILURE() << "listed as passing but failed: " << r;
}

} // namespace

TEST(Conformance, Avm1)
{
    run_suite("avm1", avm1_trace_cases(fs::path(ZORVANE_SHARED_DIR) / "conformance/avm1"));
}

TEST(Conformance, Trace)
{
    run_suite("trace", index_trace_cases(fs::path(ZORVANE_SHARED_DIR) / "conformance2", "trace"));
}

TEST(Conformance, Gnash)
{
    run_suite("gnash", index_trace_cases(fs::path(ZORVANE_SHARED_DIR) / "conformance2", "gnash"));
}

TEST(Conformance, Ofdb)
{
    run_suite("ofdb", index_trace_cases(fs::path(ZORVANE_SHARED_DIR) / "conformance2", "ofdb-avm1"));
}
