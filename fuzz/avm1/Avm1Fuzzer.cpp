// Random action streams: the first byte picks the SWF version, the rest is
// one DoAction block played for two frames with a small action budget.
// Anything but a clean return is a bug.
#include "tests/avm1/HeadlessMovie.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    zv_test::MovieScripts movie;
    movie.version = static_cast<uint8_t>(4 + data[0] % 6);
    movie.ok = true;
    movie.frames.resize(2);
    movie.frames[0].blocks.push_back(
        { std::make_shared<const std::vector<uint8_t>>(data + 1, data + size), false });
    zv_test::RunOptions opts;
    opts.frames = 2;
    opts.action_budget = 5000;
    opts.block_seconds = 0.5;
    // A frame script that keeps going to its own frame re-queues itself;
    // a few rounds show everything a thousand would.
    opts.jobs_per_tick = 50;
    (void)zv_test::run_movie(movie, opts);
    return 0;
}
