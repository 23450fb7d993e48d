// zorvane-render --info: a movie's header and the count of each tag by name,
// as text or (--json) as JSON. Tags inside sprites are counted too.
#include "engine/format/Movie.h"
#include "tools/zorvane-render/Cli.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zorvane_render {

namespace {

using namespace engine::format;

// Enters each DefineSprite it meets, so nested timelines add to the same map as the top level. One
// sprite inside another adds 2 to "End" here, and run_info adds 1 more for the main timeline,
// giving 3. Codes that share a name share a count.
void count_tags(const std::vector<Tag>& tags, std::map<std::string, int>& counts)
{
    for (const Tag& t : tags) {
        ++counts[tag_name(t.code)];
        if (auto* s = t.get<DefineSprite>()) {
            count_tags(s->tags, counts);
            ++counts["End"]; // each timeline's End, which the parse does not keep
        }
    }
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    // The loop reads unsigned chars, so bytes from 0x80 up, as in UTF-8 text, are not negative,
    // miss the control test below and pass through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The error on one line: messages never hold newlines, but a path might.
std::string one_line(std::string s)
{
    // Each character is replaced in place, so "\r\n" becomes two spaces and the length stays the
    // same.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

} // namespace

// All steps that return 1 come before the first line on stdout, so a failed run leaves stdout
// empty and puts its message on stderr.
int run_info(const Cli& cli)
{
    std::ifstream in(cli.movie, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zorvane-render: cannot open %s\n", one_line(cli.movie).c_str());
        return 1;
    }
    // Binary mode above keeps the bytes free of newline translation; the empty braces stand for
    // the end-of-stream iterator.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) {
        std::fprintf(stderr, "zorvane-render: cannot read %s\n", one_line(cli.movie).c_str());
        return 1;
    }
    auto movie = parse_movie(bytes);
    if (!movie.ok()) {
        std::fprintf(stderr, "zorvane-render: %s: %s\n", one_line(cli.movie).c_str(),
            one_line(movie.error().to_string()).c_str());
        return 1;
    }
    // A movie cut short is an error for --info, after nothing has been printed.
    if (movie->truncated) {
        // The first recorded error gives the reason; the fixed text serves only when none was
        // recorded.
        std::string why
            = movie->errors.empty() ? "the movie is cut short" : movie->errors.front().to_string();
        std::fprintf(stderr, "zorvane-render: %s: cut short: %s\n", one_line(cli.movie).c_str(),
            one_line(why).c_str());
        return 1;
    }
    const Header& h = movie->header;
    // The map is sorted by name, so both output forms list the tags in the same order, whatever
    // their order in the movie.
    std::map<std::string, int> counts;
    count_tags(movie->tags, counts);
    ++counts["End"]; // the parse stops at End and does not keep it

    if (cli.json) {
        std::printf("{\n");
        std::printf("  \"signature\": \"%s\",\n", compression_signature(h.compression));
        std::printf("  \"version\": %u,\n", unsigned(h.version));
        std::printf("  \"declared_length\": %u,\n", h.declared_length);
        // Sizes are held in twips, 20 to a pixel: 11000 prints as 550, and 11010 as 550.5.
        std::printf("  \"width\": %g,\n", h.frame_size.width() / 20.0);
        std::printf("  \"height\": %g,\n", h.frame_size.height() / 20.0);
        std::printf("  \"frame_rate\": %g,\n", h.frame_rate_fps());
        std::printf("  \"frame_count\": %u,\n", unsigned(h.frame_count));
        std::printf("  \"tags\": {");
        // The comma goes before each entry except the first, so none trails the last one, which
        // JSON would not allow.
        bool first = true;
        for (const auto& [name, n] : counts) {
            std::printf("%s\n    %s: %d", first ? "" : ",", json_string(name).c_str(), n);
            first = false;
        }
        std::printf("\n  },\n");
        std::printf("  \"errors\": [");
        first = true;
        for (const auto& e : movie->errors) {
            std::printf("%s\n    %s", first ? "" : ",", json_string(e.to_string()).c_str());
            first = false;
        }
        // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its
        // own.
        std::printf("%s]\n}\n", movie->errors.empty() ? "" : "\n  ");
        return 0;
    }
    std::printf("signature:       %s\n", compression_signature(h.compression));
    std::printf("version:         %u\n", unsigned(h.version));
    std::printf("declared length: %u\n", h.declared_length);
    std::printf("stage:           %g x %g px\n", h.frame_size.width() / 20.0, h.frame_size.height() / 20.0);
    std::printf("frame rate:      %g\n", h.frame_rate_fps());
    std::printf("frame count:     %u\n", unsigned(h.frame_count));
    std::printf("tags:\n");
    for (const auto& [name, n] : counts)
        std::printf("  %-28s %d\n", name.c_str(), n);
    for (const auto& e : movie->errors)
        std::printf("error: %s\n", one_line(e.to_string()).c_str());
    // Errors listed above do not change the status, here or in the JSON form: the movie was parsed
    // and was not cut short.
    return 0;
}

} // namespace zorvane_render
