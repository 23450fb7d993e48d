// zorvane-render: rendering frames to PNG with virtual time (frame n is drawn
// at (n - 1) frame intervals after loading).
#include "tools/zorvane-render/Cli.h"

#include "engine/Limits.h"
#include "engine/player/Loader.h"
#include "engine/player/Player.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <png.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zorvane_render {

namespace {

class RenderHost : public engine::player::Host {
public:
    void status(std::string_view message) override { m_status = std::string(message); }
    double now_ms() override { return m_now; }
    // What the movie loads at run time, from its own folder (the player
    // resolved the path and kept it inside that folder).
    std::optional<std::vector<std::uint8_t>> load_file(const std::string& path) override
    {
        return engine::player::read_local_file(path, engine::limits::kMaxMovieBytes);
    }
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

// Writes the surface as an RGBA PNG to `out`. Frames are written once and
// read rarely, so the fastest deflate level is the right trade: a full-size
// frame of a large stage encodes in a fraction of the default level's time.
// Only trivially destructible locals live here, as libpng reports errors
// by longjmp; `row` holds one row of the surface.
bool write_png_rows(const engine::render::Surface& surface, std::FILE* out, std::uint8_t* row)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    const std::size_t stride = surface.stride();
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, out);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, png_uint_32(surface.width()), png_uint_32(surface.height()), 8,
        PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height(); ++y) {
        const std::uint8_t* src = surface.row(y);
        for (std::size_t i = 0; i < stride; i += 4) {
            // Back to straight alpha, rounded to nearest.
            const unsigned a = src[i + 3];
            for (int c = 0; c < 3; ++c)
                row[i + std::size_t(c)]
                    = a == 0 ? 0 : std::uint8_t(std::min(255u, (src[i + std::size_t(c)] * 255u + a / 2) / a));
            row[i + 3] = std::uint8_t(a);
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fflush(out) == 0 && !std::ferror(out);
}

bool write_frame_png(const engine::render::Surface& surface, std::FILE* out)
{
    std::vector<std::uint8_t> row(surface.stride());
    return !row.empty() && write_png_rows(surface, out, row.data());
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

// Mixes the player's sound up to 44.1 kHz frame `until` and appends it as
// s16le stereo.
bool write_audio(engine::player::Player& player, std::FILE* out, std::uint64_t until, std::uint64_t& written)
{
    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> bytes;
    while (written < until) {
        const int n = int(std::min<std::uint64_t>(until - written, 4096));
        samples.assign(std::size_t(n) * 2, 0);
        player.mix_audio(samples.data(), n);
        bytes.resize(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto v = std::uint16_t(samples[i]);
            bytes[2 * i] = std::uint8_t(v & 0xFF);
            bytes[2 * i + 1] = std::uint8_t(v >> 8);
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return false;
        written += std::uint64_t(n);
    }
    return true;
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
    std::FILE* audio = nullptr;
    if (!cli.audio.empty()) player.set_sound_enabled(true); // before loading: frame 1 may start sounds
    // Closes the audio file on every way out; false when writing failed.
    struct AudioFile {
        std::FILE*& f;
        bool close()
        {
            const bool ok = !f || (std::fflush(f) == 0 && !std::ferror(f));
            const bool closed = !f || std::fclose(f) == 0;
            f = nullptr;
            return ok && closed;
        }
        ~AudioFile() { close(); }
    } audio_file { audio };
    std::uint64_t audio_frames = 0; // 44.1 kHz frames written so far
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

    if (!cli.audio.empty()) {
        audio = std::fopen(cli.audio.c_str(), "wb");
        if (!audio) return fail("cannot write " + cli.audio);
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
        if (audio && !write_audio(player, audio, std::uint64_t(frame * interval * 44.1), audio_frames))
            return fail("cannot write " + cli.audio);
        if (frame < first) continue;
        const engine::render::Surface& surface = player.render();
        if (to_stdout) {
            if (!write_frame_png(surface, stdout)) return fail("cannot write to standard output");
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04d.png", frame);
        const std::filesystem::path path = dir / name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return fail("cannot write " + path.string());
        const bool ok = write_frame_png(surface, f);
        if (std::fclose(f) != 0 || !ok) return fail("cannot write " + path.string());
        if (show_progress) progress(frame - first + 1, last - first + 1);
    }
    if (!audio_file.close()) return fail("cannot write " + cli.audio);
    return 0;
}

} // namespace zorvane_render
