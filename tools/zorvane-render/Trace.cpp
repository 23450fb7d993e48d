// zorvane-render --trace: runs the movie headless in virtual time (frame n
// runs at (n - 1) frame intervals after loading, a fixed random seed) and
// prints each trace line on stdout as it comes. fscommand("quit") ends the
// run early.
#include "tools/zorvane-render/Cli.h"

#include "engine/Limits.h"
#include "engine/player/Loader.h"
#include "engine/player/Player.h"
#include "engine/player/VirtualTime.h"

#include <cstdio>
#include <string>

namespace zorvane_render {

namespace {

class TraceHost : public engine::player::Host {
public:
    void trace(std::string_view line) override
    {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    void status(std::string_view message) override
    {
        std::fprintf(stderr, "zorvane-render: %.*s\n", int(message.size()), message.data());
    }
    double now_ms() override { return m_now; }
    // What the movie loads at run time, from its own folder (the player
    // resolved the path and kept it inside that folder).
    std::optional<std::vector<std::uint8_t>> load_file(const std::string& path) override
    {
        return engine::player::read_local_file(path, engine::limits::kMaxMovieBytes);
    }
    void set_now(double ms) { m_now = ms; }

private:
    double m_now = 0;
};

} // namespace

int run_trace(const Cli& cli)
{
    const int frames = cli.frames.value_or(11);
    if (frames < 1) {
        std::fprintf(stderr, "zorvane-render: --frames must be at least 1\n");
        return 1;
    }
    TraceHost host;
    engine::player::Options options;
    engine::player::Player player(host, options);
    player.set_viewport(1, 1); // nothing is drawn
    if (!player.load_file(cli.movie)) return 1;
    // Frame 1 ran while loading; timers wake the player between frames.
    engine::player::play_virtual_frames(player, frames, [&](double ms) { host.set_now(ms); });
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace zorvane_render
