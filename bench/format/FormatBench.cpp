// Tag-walk throughput over the real-world corpus, decompressed in memory
// first, beside memcpy of the same bytes as the limit. Three levels: tag
// headers only, headers plus every body parsed into records, and the whole
// parse_movie from the file bytes (container included).
#include "engine/format/Movie.h"
#include "engine/format/TagWalker.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace engine::format;

namespace {

// The two vectors run in parallel: entry i of both comes from the same file, and both totals count
// just the files whose container opened.
struct Corpus {
    std::vector<Bytes> files; // as stored
    std::vector<Container> plain; // decompressed
    std::size_t plain_bytes = 0;
    std::size_t file_bytes = 0;
};

// Loaded on the first call and kept for the whole process. The benchmarks reach it through
// need_corpus() before their loops, so disk reads and decompression stay out of the timing.
const Corpus& corpus()
{
    static Corpus c = [] {
        Corpus c;
        std::error_code ec;
        // With an error code passed in, a missing directory gives an empty walk instead of an
        // exception, and need_corpus() then reports it.
        for (const auto& e :
            fs::recursive_directory_iterator(fs::path(ZORVANE_SHARED_DIR) / "realworld", ec)) {
            if (!e.is_regular_file() || e.path().extension() != ".swf") continue;
            std::ifstream in(e.path(), std::ios::binary);
            Bytes b((std::istreambuf_iterator<char>(in)), {});
            auto opened = open_container(b);
            if (!opened.ok()) continue;
            // Both sizes have to be added before the moves below empty the buffers.
            c.file_bytes += b.size();
            c.plain_bytes += opened->data.size();
            c.files.push_back(std::move(b));
            c.plain.push_back(std::move(opened.value()));
        }
        return c;
    }();
    return c;
}

// Marks the benchmark as skipped when there is nothing to read. The caller must return on false,
// before its timing loop.
bool need_corpus(benchmark::State& state)
{
    if (corpus().plain.empty()) {
        state.SkipWithError("no real-world corpus under " ZORVANE_SHARED_DIR);
        return false;
    }
    return true;
}

void BM_Memcpy(benchmark::State& state)
{
    if (!need_corpus(state)) return;
    // One buffer takes all the movies end to end; p moves on by each movie's size, and these sizes
    // add up to plain_bytes.
    Bytes dst(corpus().plain_bytes);
    for (auto _ : state) {
        uint8_t* p = dst.data();
        for (const auto& c : corpus().plain) {
            std::memcpy(p, c.data.data(), c.data.size());
            p += c.data.size();
        }
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read, so that it cannot drop the copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * corpus().plain_bytes));
}

void BM_TagWalkHeaders(benchmark::State& state)
{
    if (!need_corpus(state)) return;
    std::size_t tags = 0;
    for (auto _ : state) {
        for (const auto& c : corpus().plain) {
            // parse_header sets this to the place where the tags begin. The walker gets the bytes
            // from there on, and the offset as well, which the shortened span no longer shows.
            std::size_t first = 0;
            auto h = parse_header(c, first);
            if (!h.ok()) continue;
            TagWalker w(std::span<const uint8_t>(c.data).subspan(first), first);
            TagHeader t;
            // No body is looked at here; the difference to BM_TagWalkParseRecords is the cost of
            // parsing the bodies.
            while (w.next(t))
                ++tags;
        }
    }
    benchmark::DoNotOptimize(tags);
    state.SetBytesProcessed(int64_t(state.iterations() * corpus().plain_bytes));
}

void BM_TagWalkParseRecords(benchmark::State& state)
{
    if (!need_corpus(state)) return;
    std::size_t ok = 0;
    for (auto _ : state) {
        for (const auto& c : corpus().plain) {
            std::size_t first = 0;
            auto h = parse_header(c, first);
            if (!h.ok()) continue;
            TagWalker w(std::span<const uint8_t>(c.data).subspan(first), first);
            TagHeader t;
            // Fresh for each movie. The gathered errors are not reported; a body that fails to
            // parse is just left out of the count.
            std::vector<engine::Error> errors;
            while (w.next(t)) {
                // The movie's version goes along from its header, so a body cannot be parsed
                // before parse_header has succeeded.
                auto body = parse_tag_body(t.code, w.body(t), h->version, t.body_offset, 0, &errors);
                ok += body.ok();
            }
        }
    }
    benchmark::DoNotOptimize(ok);
    state.SetBytesProcessed(int64_t(state.iterations() * corpus().plain_bytes));
}

void BM_ParseMovieFromFile(benchmark::State& state)
{
    if (!need_corpus(state)) return;
    std::size_t tags = 0;
    for (auto _ : state) {
        for (const auto& f : corpus().files) {
            // Starts from the stored bytes, so decompression is part of the time here, unlike in
            // the two walks above.
            auto m = parse_movie(f);
            if (m.ok()) tags += m->tags.size();
        }
    }
    benchmark::DoNotOptimize(tags);
    // Measured against the decompressed size, like the others.
    state.SetBytesProcessed(int64_t(state.iterations() * corpus().plain_bytes));
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagWalkHeaders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagWalkParseRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMovieFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
