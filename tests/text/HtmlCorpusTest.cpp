// htmlText against the original runtime: the corpora hold movies that set
// htmlText under each multiline/condenseWhite setting and trace the text, the
// htmlText and every character's format that came back. Each case is parsed
// and written with our reader and writer and compared. Cases listed in
// passing-html.txt must pass (the list only grows: run with
// ZORVANE_UPDATE_PASSING=1 to add the cases that pass now).
#include "engine/text/Html.h"
#include "engine/text/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace engine::text {
namespace {

namespace fs = std::filesystem;

// Turns recorded traces into named results and judges them together at the end. The test looks for
// the corpora and hands the traces it finds to two runners, which append to one shared vector.
// Each runner rebuilds the markup, parses it, writes it back and gathers the mismatches in a
// detail text; a case passes when that text stays empty. Afterwards finish compares the names with
// the stored list, prints the pass rate and, on request, extends the list. The names are the only
// link between runs, so changing how they are built orphans the listed ones.
struct CaseResult {
    std::string name;
    bool passed = false;
    std::string detail;
};

// Binary mode keeps carriage returns as they are in the file. A file that cannot be opened gives
// an empty string and no error.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path list_path()
{
    return fs::path(ZORVANE_SOURCE_DIR) / "tests" / "text" / "passing-html.txt";
}

// Blank lines and lines starting with '#' are skipped. A missing file reads as an empty list, so
// then no case is required to pass.
std::set<std::string> read_list()
{
    std::set<std::string> names;
    std::istringstream in(read_file(list_path()));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') names.insert(line);
    return names;
}

// Checks the list from both sides. A listed case has to pass, and it also has to turn up among the
// results, so a renamed case or a trace that was read short does not drop out unnoticed. A failure
// of an unlisted case only lowers the pass rate.
void finish(const std::vector<CaseResult>& results)
{
    const std::set<std::string> listed = read_list();
    std::set<std::string> passing;
    std::set<std::string> found;
    for (const CaseResult& r : results) {
        found.insert(r.name);
        if (r.passed) passing.insert(r.name);
        if (listed.count(r.name)) {
            EXPECT_TRUE(r.passed) << r.name << " is listed as passing:\n" << r.detail;
        }
    }
    for (const std::string& name : listed)
        EXPECT_TRUE(found.count(name)) << name << " is listed but was not found";
    std::printf("[ pass rate ] html: %zu of %zu (%.1f%%)\n", passing.size(), results.size(),
        results.empty() ? 0.0 : 100.0 * double(passing.size()) / double(results.size()));
    const char* update = std::getenv("ZORVANE_UPDATE_PASSING");
    if (update && std::string(update) == "1") {
        // Starting from the listed names keeps a case that fails today, which is why the list
        // cannot shrink. The set also writes the names sorted and without duplicates. The
        // expectations above do not stop the function, so the list is written even when one of
        // them failed.
        std::set<std::string> all = listed;
        all.insert(passing.begin(), passing.end());
        std::ofstream out(list_path());
        out << "# htmlText cases known to pass (checked by HtmlCorpus; only grows)\n";
        for (const std::string& name : all)
            out << name << "\n";
    }
}

// Whole values lose their fraction and others keep up to 15 significant digits: 240 twips / 20
// gives "12", 210 / 20 gives "10.5".
std::string number(double v)
{
    if (v == double(static_cast<long long>(v))) return std::to_string(static_cast<long long>(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// One character's format the way the movies trace it; `version` decides how
// the properties that SWF 6 and 7 lack are shown.
std::string format_line(const TextFormat& f, int version)
{
    // Indexed by the numeric value of the alignment, so the names must stand in the order of the
    // enum.
    static const char* const kAlign[] = { "left", "right", "center", "justify" };
    std::string tabs;
    for (int t : f.tab_stops) {
        if (!tabs.empty()) tabs.push_back(',');
        tabs.append(number(t / 20.0));
    }
    // Three cases: the real value from version 8 on, the word "undefined" for 7, and nothing at
    // all below 7. Letter spacing follows the same rule.
    const std::string kerning = version >= 8 ? (f.kerning ? "true" : "false")
        : version == 7                       ? "undefined"
                                             : "";
    const std::string spacing = version >= 8 ? number(f.letter_spacing) : version == 7 ? "undefined" : "";
    // The result is compared as one string, so the order of the properties, the blanks and the
    // constant display=block all count. Lengths held in twips are divided by 20; letter spacing is
    // printed as it is stored.
    return std::string("align=") + kAlign[int(f.align)] + " blockIndent=" + number(f.block_indent / 20.0)
        + " bold=" + (f.bold ? "true" : "false") + " bullet=" + (f.bullet ? "true" : "false") + " color="
        + std::to_string(f.color) + " display=block font=" + f.font + " indent=" + number(f.indent / 20.0)
        + " italic=" + (f.italic ? "true" : "false") + " kerning=" + kerning
        + " leading=" + number(f.leading / 20.0) + " leftMargin=" + number(f.left_margin / 20.0)
        + " letterSpacing=" + spacing + " rightMargin=" + number(f.right_margin / 20.0)
        + " size=" + number(f.size_twips / 20.0) + " tabStops=" + tabs + " target=" + f.target
        + " underline=" + (f.underline ? "true" : "false") + " url=" + f.url;
}

// conformance2/trace/text-field-html-input-N: "<n>: <html>: multiline: <b>
// condenseWhite: <b>", then the text, the htmlText and one line per
// character ("<i>/<c>: <format>") plus one for the end of the text.
void run_html_input(const fs::path& file, int version, std::vector<CaseResult>& results)
{
    const std::string data = read_file(file);
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // Returns the line at `at` without its line feed and moves `at` behind it. After a last line
    // that has no line feed, `at` is one past the size, which still ends the loops that test at <
    // data.size().
    auto next_line = [&](std::size_t& at) {
        const std::size_t end = std::min(data.find('\n', at), data.size());
        std::string line = data.substr(at, end - at);
        at = end + 1;
        return line;
    };
    std::size_t at = 0;
    while (at < data.size()) {
        // "<n>: " then the markup (which may hold line feeds) up to the options.
        std::size_t digits = at;
        while (digits < data.size() && is_digit(data[digits]))
            ++digits;
        // A record has to open with digits, a colon and a blank. Anything else ends the reading,
        // and the cases collected so far are kept.
        if (digits == at || data.compare(digits, 2, ": ") != 0) break;
        const std::string index = data.substr(at, digits - at);
        const std::size_t html_begin = digits + 2;
        // The markup can span several lines, so its end is found by searching for the option text
        // and not by reading a line.
        const std::size_t marker = data.find(": multiline: ", html_begin);
        if (marker == std::string::npos) break;
        const std::string html = data.substr(html_begin, marker - html_begin);
        // Skips only the colon and the blank, so that the option line begins with "multiline:" and
        // the prefix test below can match.
        at = marker + 2;
        const std::string option_line = next_line(at); // "multiline: true condenseWhite: false"
        const bool multiline = option_line.rfind("multiline: true", 0) == 0;
        const bool condense = option_line.find("condenseWhite: true") != std::string::npos;
        const std::string text_line = next_line(at);
        const std::string html_line = next_line(at);
        std::vector<std::string> format_lines;
        // Format lines and the next record both begin with digits. The slash behind them tells
        // them apart: "3/a: ..." is a format, "4: ..." starts a new record.
        while (at < data.size()) {
            std::size_t d = at;
            while (d < data.size() && is_digit(data[d]))
                ++d;
            if (d == at || d >= data.size() || data[d] != '/') break;
            format_lines.push_back(next_line(at));
        }

        CaseResult r;
        // Two stems strip both extensions, .trace and then .swf, giving names such as
        // "text-field-html-input-7:12:single:condense".
        r.name = file.stem().stem().string() + ":" + index + ":" + (multiline ? "multiline" : "single")
            + (condense ? ":condense" : "");
        const StyledText t = parse_html(std::string_view(html), TextFormat {}, { multiline, condense });
        const std::string text = u32_to_utf8(t.text());
        const std::string written = to_html(t);
        std::string detail;
        if (text != text_line) detail += "text: got [" + text + "] want [" + text_line + "]\n";
        if (written != html_line)
            detail += "htmlText: got " + written + "\n          want " + html_line + "\n";
        // The bound includes t.size(), since the trace has one line more than the text has
        // characters. If our text came out shorter than the recorded one, the surplus lines are
        // skipped; the text comparison has already failed the case.
        for (std::size_t i = 0; i < format_lines.size() && i <= t.size(); ++i) {
            const std::string& want = format_lines[i];
            const std::size_t colon = want.find(": ");
            if (colon == std::string::npos) continue;
            // What getTextFormat(i, i + 1) reads.
            TextFormat one;
            // The patch holds what the range agrees on and is laid over a default format, so a
            // property it leaves unset would show its default value here.
            TextFormatPatch::common(t, i, i + 1).apply_to(one);
            const std::string got = format_line(one, version);
            if (want.substr(colon + 2) != got)
                detail += "format " + std::to_string(i) + ": got " + got + "\n         want "
                    + want.substr(colon + 2) + "\n";
        }
        r.passed = detail.empty();
        r.detail = "html [" + html + "]\n" + detail;
        results.push_back(std::move(r));
    }
}

// Decodes a single-quoted script string literal ('...' with \n \t \r \\ \'
// and \xNN escapes); the byte values are code points.
std::string script_string(const std::string& lit)
{
    std::u32string out;
    for (std::size_t i = 0; i < lit.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lit[i]);
        // Ordinary characters are copied. So is a backslash at the very end, which has nothing
        // left to escape.
        if (c != '\\' || i + 1 >= lit.size()) {
            out.push_back(c);
            continue;
        }
        const char e = lit[++i];
        if (e == 'n')
            out.push_back(U'\n');
        else if (e == 't')
            out.push_back(U'\t');
        else if (e == 'r')
            out.push_back(U'\r');
        else if (e == 'x' && i + 2 < lit.size()) {
            // `i` stands on the x, and the two digits after it are read as hexadecimal: \x41 gives
            // 'A'. A value from 80 up becomes a code point, not a raw byte, so it takes two bytes
            // in the UTF-8 result. With fewer than two characters left, the branch below yields a
            // plain 'x'.
            out.push_back(char32_t(std::stoi(lit.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else
            out.push_back(char32_t(static_cast<unsigned char>(e)));
    }
    return u32_to_utf8(out);
}

// The recorded values are read line by line and so cannot hold a real line end; ours are put into
// the same one-line form before comparing. Backslashes already in the text are left alone.
std::string escape_newlines(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

// conformance/avm1/edittext_html_condensewhite_*: test.as lists the markup,
// output.txt has htmlText and text back from a single-line and a multiline
// field with condenseWhite on.
void run_condense_white(const fs::path& dir, int version, std::vector<CaseResult>& results)
{
    const std::string script = read_file(dir / "test.as");
    const std::string output = read_file(dir / "output.txt");
    std::vector<std::string> inputs;
    const std::string call = "runTest(text, '";
    // Each search resumes at the closing quote of the literal just read, so text inside a literal
    // is not taken for another call.
    for (std::size_t at = script.find(call); at != std::string::npos; at = script.find(call, at)) {
        std::size_t end = at + call.size();
        // A backslash takes the next character with it, so an escaped quote does not end the
        // literal. That step can carry `end` beyond the script, which the check below treats as an
        // unterminated literal.
        while (end < script.size() && script[end] != '\'')
            end += script[end] == '\\' ? 2 : 1;
        if (end >= script.size()) break;
        inputs.push_back(script_string(script.substr(at + call.size(), end - at - call.size())));
        at = end;
    }
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The written htmlText names the font face and size, so the base format has to match the
    // recorded field: 120 twips is size 6.
    TextFormat base;
    base.font = "Noto Sans";
    base.size_twips = 120;
    std::size_t li = 0;
    for (std::size_t n = 0; n < inputs.size(); ++n) {
        // Results come in groups of five lines: a heading and four values. Searching for the
        // heading skips whatever stands between groups, and an incomplete last group is left out.
        while (li < lines.size() && lines[li].rfind("  HTML set:", 0) != 0)
            ++li;
        if (li + 4 >= lines.size()) break;
        auto value = [&](std::size_t k) {
            // The value starts at column 15, behind the label. The minimum turns a shorter line
            // into an empty value, where substr alone would throw.
            return lines[li + k].substr(std::min<std::size_t>(15, lines[li + k].size()));
        };
        const std::string want_html = value(1), want_text = value(2), want_html_ml = value(3),
                          want_text_ml = value(4);
        li += 5;
        for (bool multiline : { false, true }) {
            CaseResult r;
            r.name
                = dir.filename().string() + ":" + std::to_string(n) + (multiline ? ":multiline" : ":single");
            const StyledText t = parse_html(std::string_view(inputs[n]), base, { multiline, true });
            const std::string html = escape_newlines(to_html(t));
            const std::string text = escape_newlines(u32_to_utf8(t.text()));
            std::string wh = multiline ? want_html_ml : want_html;
            // The recording uses a placeholder when the multiline htmlText equals the single-line
            // one. The text lines are compared as they stand.
            if (multiline && wh == "<!-- the same -->") wh = want_html;
            const std::string& wt = multiline ? want_text_ml : want_text;
            std::string detail;
            if (html != wh) detail += "htmlText: got " + html + "\n          want " + wh + "\n";
            if (text != wt) detail += "text: got [" + text + "] want [" + wt + "]\n";
            r.passed = detail.empty();
            r.detail = "html [" + escape_newlines(inputs[n]) + "]\n" + detail;
            results.push_back(std::move(r));
        }
    }
    (void)version;
}

// Missing corpora skip the test and do not fail it. Skipping on an empty result also matters:
// finish would otherwise report each listed name as not found.
TEST(HtmlCorpus, AgainstTheOriginalRuntime)
{
    const fs::path shared(ZORVANE_SHARED_DIR);
    if (!fs::is_directory(shared)) GTEST_SKIP() << "no corpora at " << shared;
    std::vector<CaseResult> results;
    for (int version : { 7, 8 }) { // SWF 6 reads paragraphs differently
        const fs::path trace = shared / "conformance2" / "trace"
            / ("text-field-html-input-" + std::to_string(version) + ".swf.trace");
        if (fs::exists(trace)) run_html_input(trace, version, results);
    }
    for (int version : { 7, 8 }) {
        const fs::path dir
            = shared / "conformance" / "avm1" / ("edittext_html_condensewhite_swf" + std::to_string(version));
        if (fs::exists(dir / "test.as")) run_condense_white(dir, version, results);
    }
    if (results.empty()) GTEST_SKIP() << "no htmlText cases under " << shared;
    finish(results);
    // The details of unlisted failures are printed only here, and only when the variable is
    // exactly "1".
    if (const char* verbose = std::getenv("ZORVANE_VERBOSE"))
        for (const CaseResult& r : results)
            if (!r.passed && std::string(verbose) == "1")
                std::printf("FAIL %s\n%s\n", r.name.c_str(), r.detail.c_str());
}

} // namespace
} // namespace engine::text
