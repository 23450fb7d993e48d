// Developer tool: disassembles the main timeline's scripts of a movie, or runs
// it headless and prints the trace (avm1_dump [--run N] movie.swf).
#include "engine/format/ActionDecoder.h"
#include "tests/avm1/HeadlessMovie.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

// Both the flag and its count must be present: "--run 5 a.swf" gives argc 4 and leaves i at 3. A
// lone "--run" is taken as the movie's path.
int main(int argc, char** argv)
{
    int run = 0;
    int i = 1;
    if (argc > 2 && std::strcmp(argv[1], "--run") == 0) {
        run = std::atoi(argv[2]);
        i = 3;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: avm1_dump [--run N] movie.swf\n");
        return 1;
    }
    // A file that cannot be opened leaves the vector empty, and the loader's own checks then
    // decide what error is reported.
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto movie = zv_test::load_movie_scripts(bytes);
    if (!movie.ok) {
        std::fprintf(stderr, "%s\n", movie.error.c_str());
        return 1;
    }
    // A count of 0, or text that atoi reads as 0, falls through to the disassembly.
    if (run) {
        zv_test::RunOptions opts;
        opts.frames = run;
        std::fputs(zv_test::run_movie(movie, opts).c_str(), stdout);
        return 0;
    }
    std::printf("version %d, %zu frames\n", movie.version, movie.frames.size());
    for (std::size_t f = 0; f < movie.frames.size(); ++f)
        for (auto& b : movie.frames[f].blocks) {
            // Frames print from 1, the numbering that scripts and labels use.
            std::printf("--- frame %zu %s\n", f + 1, b.init ? "init" : "");
            std::fputs(engine::format::disassemble(b.bytes->data(), b.bytes->size()).c_str(), stdout);
        }
    return 0;
}
