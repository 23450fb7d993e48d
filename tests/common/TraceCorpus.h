// The script corpora as test cases: which movie, how many frames, where the
// expected trace is, and how tolerant the comparison is. The headless and the
// player runners share it, so both judge a trace the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace zorvane::test {

struct TraceCase {
    std::string name;
    std::filesystem::path swf;
    std::filesystem::path expected;
    int frames = 11;
    bool crlf = false; // treat \r\n as \n
    bool drop_warnings = false; // the debugger's "Warning: " lines are not trace output
    double epsilon = 0; // numbers may differ by this much ([approximations] of test.toml)
    std::vector<std::string> number_patterns;
    bool bare_numbers = false;
};

std::string read_text_file(const std::filesystem::path& p);
std::vector<std::uint8_t> read_binary_file(const std::filesystem::path& p);
// Names in a passing list, one per line, '#' lines are comments.
std::set<std::string> read_name_list(const std::filesystem::path& p);
void write_name_list(const std::filesystem::path& p, const std::string& header, const std::set<std::string>& names);

// conformance/avm1: one folder per test with test.swf, output.txt and test.toml
// (frame count, approximations); tests that need a fetch log are left out.
std::vector<TraceCase> avm1_trace_cases(const std::filesystem::path& root);
// One suite of conformance2/index.tsv (trace, gnash, ofdb-avm1).
std::vector<TraceCase> index_trace_cases(const std::filesystem::path& root, const std::string& suite);

std::string normalise_trace(std::string s, const TraceCase& c);
// Exact, or within the case's approximations.
bool trace_matches(const std::string& actual, const std::string& expected, const TraceCase& c);
// "expected-line\tactual-line" of the first difference, to group failures.
std::string first_difference(const std::string& actual, const std::string& expected);

} // namespace zorvane::test
