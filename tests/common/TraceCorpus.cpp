// How the script corpora are laid out and compared; see TraceCorpus.h.
#include "tests/common/TraceCorpus.h"

// libstdc++ 12's <regex> trips -Wmaybe-uninitialized inside its own automaton
// when optimised with sanitizers; the patterns come from test.toml files.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace zorvane::test {

namespace fs = std::filesystem;

// Binary mode keeps \r\n as it is in the file. A file that cannot be opened reads as an empty
// string, which avm1_trace_cases relies on for folders with no test.toml.
std::string read_text_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> read_binary_file(const fs::path& p)
{
    const std::string s = read_text_file(p);
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::set<std::string> read_name_list(const fs::path& p)
{
    std::set<std::string> names;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') names.insert(line);
    return names;
}

// Replaces the whole file. The header must be a single line, since read_name_list would take a
// second one for a name. The set writes the names sorted, so equal sets give equal files.
void write_name_list(const fs::path& p, const std::string& header, const std::set<std::string>& names)
{
    std::ofstream out(p);
    out << "# " << header << "\n";
    for (const std::string& n : names)
        out << n << "\n";
}

std::string normalise_trace(std::string s, const TraceCase& c)
{
    if (c.crlf) {
        std::string out;
        // Only a \r directly before \n goes: "a\r\nb\r" becomes "a\nb\r".
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
        s = out;
    }
    if (c.drop_warnings) {
        std::string out;
        std::istringstream in(s);
        std::string line;
        // Each kept line is written back with '\n', so a trace whose last line had none gains one.
        while (std::getline(in, line))
            if (line.rfind("Warning: ", 0) != 0) {
                out += line;
                out += '\n';
            }
        s = out;
    }
    return s;
}

namespace {

// A final newline adds no empty line: "a\n" and "a" both give one line.
std::vector<std::string> lines_of(const std::string& s)
{
    std::vector<std::string> v;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        v.push_back(line);
    return v;
}

bool close_enough(const std::string& a, const std::string& b, double eps)
{
    char* ea;
    char* eb;
    double x = std::strtod(a.c_str(), &ea), y = std::strtod(b.c_str(), &eb);
    // Both strings must be numbers to their last character, so "12px" is refused. Empty strings
    // need their own test, because strtod stops at their terminator just as it does after a full
    // number.
    if (*ea || *eb || a.empty() || b.empty()) return false;
    // NaN compares false with everything, itself included, hence the second clause.
    return std::fabs(x - y) <= eps || (std::isnan(x) && std::isnan(y));
}

} // namespace

bool trace_matches(const std::string& actual, const std::string& expected, const TraceCase& c)
{
    if (actual == expected) return true;
    // Without an epsilon only identical text matches; below, each differing line has to be excused
    // by itself.
    if (c.epsilon <= 0) return false;
    auto a = lines_of(actual), e = lines_of(expected);
    if (a.size() != e.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == e[i]) continue;
        if (c.bare_numbers && close_enough(a[i], e[i], c.epsilon)) continue;
        bool ok = false;
        for (auto& pat : c.number_patterns) {
            std::regex re(pat);
            std::smatch ma, me;
            // Both lines must match the same pattern in full, then each group must be equal or
            // close. With x=(.+) and epsilon 0.01, "x=1.001" and "x=1.002" agree. Group 0 is the
            // whole line, so the comparison starts at 1.
            if (std::regex_match(a[i], ma, re) && std::regex_match(e[i], me, re) && ma.size() == me.size()) {
                ok = true;
                for (std::size_t g = 1; g < ma.size() && ok; ++g)
                    ok = ma[g].str() == me[g].str() || close_enough(ma[g].str(), me[g].str(), c.epsilon);
                if (ok) break;
            }
        }
        if (!ok) return false;
    }
    return true;
}

std::vector<TraceCase> avm1_trace_cases(const fs::path& root)
{
    std::vector<TraceCase> cases;
    // The directory iterator would throw on a folder that does not exist; this way the result is
    // an empty list.
    if (!fs::exists(root)) return cases;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() != "test.swf") continue;
        fs::path dir = entry.path().parent_path();
        if (!fs::exists(dir / "output.txt")) continue;
        TraceCase c;
        // generic_string uses forward slashes on every platform, so the names stay comparable with
        // stored lists.
        c.name = fs::relative(dir, root).generic_string();
        c.swf = entry.path();
        c.expected = dir / "output.txt";
        c.crlf = true;
        c.frames = 1;
        std::string toml = read_text_file(dir / "test.toml");
        std::smatch m;
        // The key must begin its line, so a commented-out "# num_frames = 5" is not picked up and
        // the count stays 1.
        if (std::regex_search(toml, m, std::regex(R"((?:^|\n)\s*num_(?:frames|ticks)\s*=\s*(\d+))")))
            c.frames = std::stoi(m[1]);
        if (toml.find("log_fetch = true") != std::string::npos) continue;
        if (std::regex_search(toml, m, std::regex(R"(epsilon\s*=\s*([0-9.eE+-]+))")))
            c.epsilon = std::stod(m[1]);
        c.bare_numbers = toml.find("bare_numbers = true") != std::string::npos;
        if (std::regex_search(toml, m, std::regex(R"(number_patterns\s*=\s*\[([^\]]*)\])"))) {
            std::string list = m[1];
            // Group 1 is a single-quoted string, group 2 a double-quoted one with escapes. The
            // delimiter re is needed because the pattern itself contains )", which would end a
            // plain raw string.
            std::regex item(R"re('([^']*)'|"((?:[^"\\]|\\.)*)")re");
            for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator();
                 ++it) {
                std::string p = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
                std::string unescaped;
                for (std::size_t i = 0; i < p.size(); ++i) {
                    // Only double-quoted strings have escapes: "\\d+" becomes \d+, while '\d+' is
                    // kept as written.
                    if (p[i] == '\\' && (*it)[2].matched && i + 1 < p.size()) ++i;
                    unescaped += p[i];
                }
                c.number_patterns.push_back(unescaped);
            }
        }
        cases.push_back(std::move(c));
    }
    // Directory iteration has no fixed order; sorting makes runs repeatable.
    std::sort(cases.begin(), cases.end(), [](const TraceCase& a, const TraceCase& b) { return a.name < b.name; });
    return cases;
}

// Rows of conformance2/index.tsv for one suite.
std::vector<TraceCase> index_trace_cases(const fs::path& root, const std::string& suite)
{
    std::vector<TraceCase> cases;
    std::ifstream in(root / "index.tsv");
    std::string line;
    // The first row holds the column titles and is dropped.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> col;
        std::string cell;
        std::istringstream row(line);
        while (std::getline(row, cell, '\t'))
            col.push_back(cell);
        // Checking the length before anything else makes col[0], col[1] and col[8] valid below.
        if (col.size() < 10 || col[0] != suite) continue;
        TraceCase c;
        c.name = col[1];
        fs::path base = root / suite / c.name;
        // The extension is appended as text, so a name with a dot stays whole: "a.b" becomes
        // "a.b.swf".
        c.swf = base.string() + ".swf";
        if (suite == "ofdb-avm1") {
            // The log has a fixed name in the movie's folder, unlike the other suites, where it is
            // named after the movie.
            c.expected = base.parent_path() / "main.log";
            c.drop_warnings = true;
            c.frames = 40;
        } else {
            c.expected = base.string() + ".swf.trace";
            c.frames = col[8] == "20" ? 21 : 11;
        }
        // Rows whose files are absent are passed over, so a partial corpus just yields fewer
        // cases.
        if (!fs::exists(c.swf) || !fs::exists(c.expected)) continue;
        cases.push_back(std::move(c));
    }
    return cases;
}

// The expected line comes first: actual "a\nb" against expected "a\nc" gives "c\tb". A side that
// has run out shows <end>, and equal texts give <end> twice.
std::string first_difference(const std::string& actual, const std::string& expected)
{
    const auto a = lines_of(actual), e = lines_of(expected);
    std::size_t i = 0;
    while (i < a.size() && i < e.size() && a[i] == e[i])
        ++i;
    return (i < e.size() ? e[i] : "<end>") + "\t" + (i < a.size() ? a[i] : "<end>");
}

} // namespace zorvane::test
