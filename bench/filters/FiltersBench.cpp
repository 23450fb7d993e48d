// The cost of the blur and the glow: the banner's 16 x 16 icon (blurred by up
// to 8 px with a glow on every tick), a 256 x 256 sprite and a full 1280 x 720
// layer, at quality 1 and 3. Pixels per second count the input's pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "engine/render/FilterBlur.h"
#include "engine/render/Filters.h"
#include "engine/render/Pixel.h"

using namespace engine::render;

namespace {

// An opaque disc with a soft rim filling the picture, like a sprite.
Surface sprite(int w, int h)
{
    Surface s(w, h);
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) / 2.0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - cx) / r, dy = (y + 0.5 - cy) / r;
            const double d = std::sqrt(dx * dx + dy * dy);
            const unsigned a = d >= 1 ? 0 : d > 0.8 ? unsigned((1 - d) * 5 * 255) : 255;
            px::store(s.row(y) + x * 4, px::pack(a * 200 / 255, a * 120 / 255, a * 40 / 255, a));
        }
    return s;
}

void run(benchmark::State& state, const Filter& f)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const Surface in = sprite(w, h);
    Surface out;
    for (auto _ : state) {
        apply_filter(f, in, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_Blur(benchmark::State& state)
{
    run(state, BlurFilter { 8, 8, int(state.range(2)) });
}

void BM_Glow(benchmark::State& state)
{
    GlowFilter g;
    g.blur_x = g.blur_y = 8;
    g.quality = int(state.range(2));
    run(state, g);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int q : { 1, 3 }) {
        b->Args({ 16, 16, q });
        b->Args({ 256, 256, q });
        b->Args({ 1280, 720, q });
    }
}

BENCHMARK(BM_Blur)->Apply(sizes)->ArgNames({ "w", "h", "quality" });
BENCHMARK(BM_Glow)->Apply(sizes)->ArgNames({ "w", "h", "quality" });

// The banner's tick as the renderer runs it: the icon's 16 x 16 area of a
// 600 x 21 layer, blurred then glowing, in place.
void BM_BannerTick(benchmark::State& state)
{
    const Surface icon = sprite(16, 16);
    Surface layer(600, 21);
    GlowFilter g;
    g.blur_x = g.blur_y = 8;
    const std::vector<Filter> list { BlurFilter { double(state.range(0)), double(state.range(0)), 1 }, g };
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < 21; ++y)
            std::fill(layer.row(y), layer.row(y) + layer.stride(), std::uint8_t(0));
        for (int y = 0; y < 16; ++y)
            std::copy(icon.row(y), icon.row(y) + icon.stride(), layer.row(y + 2) + 300 * 4);
        state.ResumeTiming();
        IntRect area { 300, 2, 316, 18 };
        apply_filters(list, layer, area);
        benchmark::DoNotOptimize(area);
    }
}
BENCHMARK(BM_BannerTick)->Arg(2)->Arg(8)->ArgName("blur");

// The fast path beside the tap-by-tap reference on the alpha plane alone.
void BM_AlphaPlane(benchmark::State& state)
{
    const int w = 256, h = 256;
    std::vector<std::uint8_t> a(std::size_t(w * h), 0), base(a.size(), 0);
    for (int y = 64; y < 192; ++y)
        for (int x = 64; x < 192; ++x)
            base[std::size_t(y * w + x)] = 255;
    const BoxKernel k = BoxKernel::from_width(8);
    BlurScratch scratch;
    for (auto _ : state) {
        a = base;
        if (state.range(0))
            box_blur_reference({ a.data(), w, h, w, 1 }, k, k, 3);
        else
            box_blur({ a.data(), w, h, w, 1 }, { 64, 64, 192, 192 }, k, k, 3, scratch);
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_AlphaPlane)->Arg(0)->Arg(1)->ArgName("reference");

} // namespace
