// zorvane-render: the engine without a window. Prints a movie's structure
// (--info), its trace output (--trace), or renders its frames to PNG.
#include "tools/zorvane-render/Cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The defaults and limits in this text are typed by hand, so a change to an option has to be made
// here too.
const char* kUsage =
    "usage: zorvane-render [--frames N | --frame K] [--size WxH] [--scale MODE]\n"
    "                      [--quality Q] [--out DIR|-] [--audio FILE] movie.swf\n"
    "       zorvane-render --info [--json] movie.swf\n"
    "       zorvane-render --trace [--frames N] movie.swf\n"
    "\n"
    "  --frames N     render frames 1..N (default 1)\n"
    "  --frame K      render frame K only\n"
    "  --size WxH     viewport in pixels (default: the stage size)\n"
    "  --scale MODE   showAll, noBorder, exactFit or noScale (default showAll)\n"
    "  --quality Q    low, medium, high or best (default high)\n"
    "  --out DIR      write DIR/frame-0001.png ...; '-' writes one PNG to stdout\n"
    "  --audio FILE   also write the sound of frames 1..N to FILE (raw signed\n"
    "                 16-bit little-endian stereo at 44100 Hz)\n"
    "  --info         print the header and the count of each tag\n"
    "  --json         with --info: the same as JSON\n"
    "  --trace        print the movie's trace output as it runs\n";

// Returns the exit status, so that a caller can report and leave in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "zorvane-render: %s\n", message.c_str());
    return 1;
}

// Takes a decimal number from 0 to 1000000 and leaves `out` alone on failure. Zero passes, so a
// caller that needs at least 1 checks that itself.
bool parse_int(const char* text, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The first test catches text without digits, the second a tail as in "12x". strtol clamps a
    // number too large for long, so that fails the upper limit, which also keeps the cast to int
    // exact.
    if (end == text || *end != '\0' || v < 0 || v > 1000000) return false;
    out = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using zorvane_render::Cli;
    Cli cli;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures `i` by reference: taking a value also moves the loop past it. The value may
        // begin with a dash, which "--out -" needs. Null means the option was the last argument.
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)what;
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--info") {
            // The last of --info and --trace on the line decides the mode.
            cli.mode = Cli::Mode::Info;
        } else if (a == "--trace") {
            cli.mode = Cli::Mode::Trace;
        } else if (a == "--json") {
            cli.json = true;
        } else if (a == "--frames" || a == "--frame") {
            // Both options share this branch; only the one named is set, so the check after the
            // loop can tell whether both were given.
            const char* v = next(a.c_str());
            int n = 0;
            if (!v || !parse_int(v, n) || n < 1) return fail(a + " needs a whole number of at least 1");
            (a == "--frames" ? cli.frames : cli.frame) = n;
        } else if (a == "--size") {
            const char* v = next("--size");
            int w = 0, h = 0;
            if (!v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w < 1 || h < 1 || w > 16384 || h > 16384)
                return fail("--size needs WxH, each from 1 to 16384");
            // Set as a pair, since run_render looks at the width alone to tell whether a size was
            // given.
            cli.width = w;
            cli.height = h;
        } else if (a == "--scale") {
            const char* v = next("--scale");
            if (!v) return fail("--scale needs a mode");
            // Any text is accepted here; run_render rejects a mode it does not know, and the
            // quality likewise.
            cli.scale = v;
        } else if (a == "--quality") {
            const char* v = next("--quality");
            if (!v) return fail("--quality needs a level");
            cli.quality = v;
        } else if (a == "--out") {
            const char* v = next("--out");
            if (!v) return fail("--out needs a folder or -");
            cli.out = v;
        } else if (a == "--audio") {
            const char* v = next("--audio");
            // An empty name is refused because run_render takes an empty `audio` to mean no sound
            // file.
            if (!v || !*v) return fail("--audio needs a file");
            cli.audio = v;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            // A lone "-" is not treated as an option and goes on to the movie branches below.
            return fail("unknown option " + a + " (see --help)");
        } else if (cli.movie.empty()) {
            cli.movie = a;
        } else {
            return fail("only one movie, please (see --help)");
        }
    }
    // Checked after the loop, so the order of the options does not matter.
    if (cli.frames && cli.frame) return fail("--frames and --frame exclude each other");
    if (cli.movie.empty()) return fail("no movie given (see --help)");
    switch (cli.mode) {
    case Cli::Mode::Info: return zorvane_render::run_info(cli);
    case Cli::Mode::Trace: return zorvane_render::run_trace(cli);
    case Cli::Mode::Render: return zorvane_render::run_render(cli);
    }
    // Reached only if the mode holds none of the three values above.
    return 1;
}
