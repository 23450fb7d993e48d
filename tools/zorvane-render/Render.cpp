// zorvane-render: rendering frames to PNG with virtual time (frame n is drawn
// at (n - 1) frame intervals after loading).
#include "tools/zorvane-render/Cli.h"

#include "engine/player/Player.h"
#include "engine/render/Png.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zorvane_render {

namespace {

class RenderHost : public engine::player::Host {
public:
    void status(std::string_view message) override { m_status = std::string(message); }
    double now_ms() override { return m_now; }
    void set_now(double ms) { m_now = ms; }
    const std::string& last_status() const { return m_status; }

private:
    std::string m_status;
    double m_now = 0;
};

int fail(const std::string& message)
{
    std::fprintf(stderr, "zorvane-render: %s\n", message.c_str());
    return 1;
}

void progress(int done, int total)
{
    const int width = 40;
    const int filled = total > 0 ? done * width / total : width;
    std::fprintf(stderr, "\r[%.*s%*s] %d/%d", filled, "########################################",
        width - filled, "", done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

int run_render(const Cli& cli)
{
    using namespace engine::player;
    const auto scale = parse_scale_mode(cli.scale);
    if (!scale) return fail("unknown scale mode '" + cli.scale + "' (showAll, noBorder, exactFit, noScale)");
    const auto quality = parse_quality(cli.quality);
    if (!quality) return fail("unknown quality '" + cli.quality + "' (low, medium, high, best)");

    const int first = cli.frame ? *cli.frame : 1;
    const int last = cli.frame ? *cli.frame : cli.frames.value_or(1);
    const bool to_stdout = cli.out == "-";
    if (to_stdout && last != first) return fail("--out - writes a single frame; use --frame K or --frames 1");

    Options options;
    options.scale = *scale;
    options.quality = *quality;
    RenderHost host;
    Player player(host, options);
    if (cli.width > 0) player.set_viewport(cli.width, cli.height);
    auto loaded = player.load_file(cli.movie);
    if (!loaded) return fail(cli.movie + ": " + loaded.error().message);
    if (!host.last_status().empty())
        std::fprintf(stderr, "zorvane-render: %s: %s\n", cli.movie.c_str(), host.last_status().c_str());
    if (cli.width <= 0) {
        const int w = int(player.stage_width()), h = int(player.stage_height());
        if (w < 1 || h < 1 || w > 16384 || h > 16384)
            return fail(cli.movie + ": stage of " + std::to_string(w) + "x" + std::to_string(h)
                + " pixels; give --size WxH");
        player.set_viewport(w, h);
    }

    std::filesystem::path dir;
    if (!to_stdout) {
        dir = cli.out;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir)) return fail("cannot create folder " + cli.out);
    }

    const bool show_progress = !to_stdout && last - first >= 9 && isatty(STDERR_FILENO);
    const double interval = player.frame_interval_ms();
    for (int frame = 1; frame <= last; ++frame) {
        if (frame > 1) {
            host.set_now((frame - 1) * interval);
            player.advance(interval);
        }
        if (frame < first) continue;
        const engine::render::Surface& surface = player.render();
        auto png = engine::render::encode_png(surface);
        if (!png) return fail("cannot encode frame " + std::to_string(frame) + ": " + png.error().message);
        if (to_stdout) {
            if (std::fwrite(png->data(), 1, png->size(), stdout) != png->size() || std::fflush(stdout) != 0)
                return fail("cannot write to standard output");
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", frame);
        const std::filesystem::path path = dir / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return fail("cannot write " + path.string());
        const bool ok = std::fwrite(png->data(), 1, png->size(), f) == png->size();
        if (std::fclose(f) != 0 || !ok) return fail("cannot write " + path.string());
        if (show_progress) progress(frame - first + 1, last - first + 1);
    }
    return 0;
}

} // namespace zorvane_render
