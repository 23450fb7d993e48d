// How long the window takes from its creation to its first painted frame
// (banner and player both painted), how much memory the idle window holds,
// and how much processor time it takes to sit idle with the banner running
// (no movie, and a static 550 x 400 movie). Runs on the offscreen platform unless another is asked for; the
// AutoConvert setting goes to a scratch file.
#include "banner/BannerMovie.h"
#include "engine/format/Writer.h"
#include "engine/player/Player.h"
#include "swf_header/SWFReader.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path g_dir;
std::string g_movie;

void write_movie()
{
    engine::format::SwfBuilder b(8, 550, 400, 24.0);
    b.background({ 0x33, 0x66, 0x99, 0xFF });
    for (int i = 0; i < 20; ++i) {
        const int x = 200 + i * 500, y = 200 + (i % 5) * 1500;
        const auto id
            = b.define_rect({ x, x + 1200, y, y + 1200 }, { std::uint8_t(40 * (i % 6)), 0x80, 0x40, 0xFF });
        b.place(std::uint16_t(i + 1), id);
    }
    b.show_frame();
    const auto bytes = b.build();
    g_movie = (g_dir / "bench.swf").string();
    std::ofstream(g_movie, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

window::StartupArguments arguments(bool with_movie)
{
    return { with_movie ? g_movie : std::string(),
        { QString::fromStdString((g_dir / "Qelt.conf").string()) } };
}

bool painted(const window::frmMain& w)
{
    return w.ShockwaveFlash1->frames_painted() > 0 && w.ShockwaveFlash2->frames_painted() > 0;
}

void BM_CreateToFirstPaint(benchmark::State& state)
{
    const bool with_movie = state.range(0) != 0;
    for (auto _ : state) {
        SWFReader::ResetStageSize();
        auto w = std::make_unique<window::frmMain>(arguments(with_movie));
        w->show();
        QElapsedTimer guard;
        guard.start();
        while (!painted(*w) && guard.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.PauseTiming();
        if (!painted(*w)) state.SkipWithError("no frame painted within 5 s");
        w.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateToFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("movie")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// One window playing the movie, left idle for a second in the event loop;
// the counters are the process's resident memory then, what the window
// added to it, and the processor time the idle second took.
void BM_IdleWindowMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const long before = resident_kib();
        SWFReader::ResetStageSize();
        window::frmMain w(arguments(true));
        w.show();
        // Let it settle, then idle in the event loop as the program does.
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        const std::clock_t cpu_start = std::clock();
        QEventLoop idle;
        QTimer::singleShot(1000, &idle, &QEventLoop::quit);
        idle.exec();
        const double cpu_ms = double(std::clock() - cpu_start) * 1000.0 / CLOCKS_PER_SEC;
        const long after = resident_kib();
        state.counters["rss_kib"] = double(after);
        state.counters["window_kib"] = double(after - before);
        state.counters["idle_cpu_ms_per_s"] = cpu_ms;
    }
}
BENCHMARK(BM_IdleWindowMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// User plus system time of the whole process (the audio thread included).
double process_cpu_ms()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The window left alone for ten seconds in the event loop, the banner
// animating: the processor time it took as a share of one core, and how
// often each control painted. The goal for the idle window (no movie) is
// under 2 % of a core.
void BM_IdleWindowCpu(benchmark::State& state)
{
    const bool with_movie = state.range(0) != 0;
    for (auto _ : state) {
        SWFReader::ResetStageSize();
        window::frmMain w(arguments(with_movie));
        w.show();
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
        const int banner_before = w.ShockwaveFlash2->frames_painted();
        const int player_before = w.ShockwaveFlash1->frames_painted();
        const int banner_wakes = w.ShockwaveFlash2->wakes(), player_wakes = w.ShockwaveFlash1->wakes();
        QElapsedTimer wall;
        wall.start();
        const double cpu_start = process_cpu_ms();
        QEventLoop idle;
        QTimer::singleShot(10000, &idle, &QEventLoop::quit);
        idle.exec();
        const double cpu_ms = process_cpu_ms() - cpu_start;
        const double wall_s = double(wall.nsecsElapsed()) / 1e9;
        state.counters["cpu_percent_of_core"] = cpu_ms / (wall_s * 10.0);
        state.counters["banner_paints_per_s"] = (w.ShockwaveFlash2->frames_painted() - banner_before) / wall_s;
        state.counters["player_paints_per_s"] = (w.ShockwaveFlash1->frames_painted() - player_before) / wall_s;
        state.counters["banner_wakes_per_s"] = (w.ShockwaveFlash2->wakes() - banner_wakes) / wall_s;
        state.counters["player_wakes_per_s"] = (w.ShockwaveFlash1->wakes() - player_wakes) / wall_s;
    }
}
// The banner's own work without the window: one second of the strip at
// 624 px (frames, the 10 ms ticks, the dirty-area renders), on a virtual
// clock that jumps from one event the player asks for to the next, as the
// widget's timer does. The time per iteration is the engine's share of the
// idle window's second (warm caches, so a lower bound).
void BM_BannerEngineSecond(benchmark::State& state)
{
    class Clock : public engine::player::Host {
    public:
        double now_ms() override { return now; }
        double now = 0;
    } host;
    engine::player::Options options;
    options.scale = engine::player::ScaleMode::NoScale;
    engine::player::Player player(host, options);
    player.set_viewport(624, 21);
    if (!player.load_bytes(banner::movie_bytes(), "").ok()) state.SkipWithError("the banner does not load");
    player.render().reset_dirty();
    std::int64_t wakes = 0, renders = 0;
    for (auto _ : state) {
        const double end = host.now + 1000;
        while (host.now < end) {
            const double step = std::max(1.0, player.next_event_ms());
            host.now += step;
            player.advance(step);
            ++wakes;
            engine::render::Surface& s = player.render();
            if (!s.dirty().empty()) {
                ++renders;
                s.reset_dirty();
            }
        }
    }
    state.counters["wakes_per_s"] = benchmark::Counter(double(wakes), benchmark::Counter::kAvgIterations);
    state.counters["renders_per_s"] = benchmark::Counter(double(renders), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BannerEngineSecond)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_IdleWindowCpu)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("movie")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_dir = std::filesystem::temp_directory_path() / ("zv-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_dir);
    write_movie();
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_dir);
    return 0;
}
