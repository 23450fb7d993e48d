// Playing the real-world corpus: frames per second at each movie's stage
// size, the share of a frame spent outside the rasterizer (timeline and
// geometry building), the cost of a repeated unchanged frame against the
// first, and the peak resident memory of the largest movie.
#include "engine/player/Player.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class QuietHost : public engine::player::Host { };

struct Movie {
    fs::path path;
    std::uintmax_t bytes = 0;
};

// The corpus movies that play (ActionScript 3 ones are refused at load).
const std::vector<Movie>& corpus()
{
    static const std::vector<Movie> movies = [] {
        std::vector<Movie> out;
        const fs::path root = fs::path(ZORVANE_SHARED_DIR) / "realworld";
        std::ifstream in(root / "index.tsv");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::vector<std::string> cols;
            std::stringstream ss(line);
            std::string c;
            while (std::getline(ss, c, '\t'))
                cols.push_back(c);
            if (cols.size() > 11 && cols[11] != "yes") {
                std::error_code ec;
                out.push_back({ root / cols[0], fs::file_size(root / cols[0], ec) });
            }
        }
        return out;
    }();
    return movies;
}

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void set_stage_viewport(engine::player::Player& p)
{
    p.set_viewport(std::clamp(int(p.stage_width()), 1, 2048), std::clamp(int(p.stage_height()), 1, 2048));
}

// Plays ten frames of every movie; returns the seconds it took and counts
// the frames. At a 1 x 1 viewport the rasterizer has next to nothing to do,
// while the timeline, bitmap decoding, geometry building and the
// changed-area search all run as at full size.
double play_corpus(bool tiny_viewport, long& frames)
{
    double total = 0;
    for (const Movie& m : corpus()) {
        QuietHost host;
        engine::player::Player p(host);
        const auto t0 = Clock::now();
        if (!p.load_file(m.path.string())) continue;
        if (tiny_viewport)
            p.set_viewport(1, 1);
        else
            set_stage_viewport(p);
        const double interval = p.frame_interval_ms();
        for (int f = 1; f <= 10; ++f) {
            if (f > 1) p.advance(interval);
            benchmark::DoNotOptimize(p.render().data());
            ++frames;
        }
        total += seconds(t0, Clock::now());
    }
    return total;
}

// Ten frames of every movie at its stage size (loading included), and the
// share of that time spent outside the rasterizer.
void BM_CorpusFrames(benchmark::State& state)
{
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    long frames = 0, tiny_frames = 0;
    double full = 0, tiny = 0;
    for (auto _ : state) {
        full += play_corpus(false, frames);
        tiny += play_corpus(true, tiny_frames);
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames) / full);
    state.counters["outside_raster"] = benchmark::Counter(full > 0 ? std::min(1.0, tiny / full) : 0);
}
BENCHMARK(BM_CorpusFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same frame again: unchanged (nothing to redraw) against the first
// draw, over the movies with the most drawing.
void BM_RepeatedUnchangedFrame(benchmark::State& state)
{
    double first = 0, repeat = 0;
    int movies = 0;
    for (auto _ : state) {
        for (const char* name :
            { "gordon/demos/tiger.swf", "gordon/demos/blue.swf", "shumway/test/swfs/food.swf" }) {
            QuietHost host;
            engine::player::Player p(host);
            if (!p.load_file((fs::path(ZORVANE_SHARED_DIR) / "realworld" / name).string())) continue;
            set_stage_viewport(p);
            const auto t0 = Clock::now();
            p.render();
            const auto t1 = Clock::now();
            for (int i = 0; i < 100; ++i)
                benchmark::DoNotOptimize(p.render().data());
            const auto t2 = Clock::now();
            first += seconds(t0, t1);
            repeat += seconds(t1, t2) / 100;
            ++movies;
        }
    }
    if (movies == 0) {
        state.SkipWithError("no corpus");
        return;
    }
    state.counters["first_ms"] = first * 1000 / movies;
    state.counters["repeat_us"] = repeat * 1e6 / movies;
    state.counters["repeat_over_first"] = first > 0 ? repeat / first : 0;
}
BENCHMARK(BM_RepeatedUnchangedFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// Peak resident memory of a child process that plays ten frames of the
// largest corpus movie.
void BM_PeakRssLargestMovie(benchmark::State& state)
{
    if (corpus().empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    const Movie& largest = *std::max_element(
        corpus().begin(), corpus().end(), [](const Movie& a, const Movie& b) { return a.bytes < b.bytes; });
    long peak_kib = 0;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            QuietHost host;
            engine::player::Player p(host);
            if (p.load_file(largest.path.string())) {
                set_stage_viewport(p);
                for (int f = 1; f <= 10; ++f) {
                    if (f > 1) p.advance(p.frame_interval_ms());
                    p.render();
                }
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        peak_kib = usage.ru_maxrss;
    }
    state.SetLabel(largest.path.filename().string() + " (" + std::to_string(largest.bytes / 1024) + " KiB)");
    state.counters["peak_rss_MiB"] = double(peak_kib) / 1024.0;
}
BENCHMARK(BM_PeakRssLargestMovie)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
