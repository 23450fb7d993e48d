// Scripted fixture movies: action blocks from the assembler, and a player
// that runs them in virtual time and keeps what they trace.
#pragma once

#include "engine/Limits.h"
#include "engine/format/ActionAssembler.h"
#include "engine/player/Loader.h"
#include "tests/display/Fixture.h"

#include <string>

namespace zorvane::test {

using Asm = fmt::ActionAssembler;
using fmt::ActionCode;

inline fmt::Bytes assemble(Asm& a)
{
    auto r = a.finish();
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(r).value() : fmt::Bytes {};
}

// trace(text)
inline fmt::Bytes trace_of(const std::string& text)
{
    Asm a;
    a.push({ text }).op(ActionCode::Trace);
    return assemble(a);
}

// A sprite holding a w x h px red rectangle at its origin; its id.
inline std::uint16_t define_red_box_sprite(fmt::SwfBuilder& b, int w, int h)
{
    const std::uint16_t rect = b.define_rect(rect_px(0, 0, w, h), { 255, 0, 0, 255 });
    fmt::SwfBuilder inner;
    inner.place(1, rect).show_frame();
    return b.define_sprite(inner);
}

// Places `character` at `depth`, with its origin at (x, y) px, named `name`.
inline void place_named(fmt::SwfBuilder& b, std::uint16_t depth, std::uint16_t character, int x, int y,
    const std::string& name)
{
    fmt::PlaceObject po;
    po.depth = depth;
    po.character_id = character;
    po.matrix = at_px(x, y);
    po.name = name;
    b.place(po);
}

// A 40 x 20 px blue stage at 10 fps with a 10 x 10 red sprite "box" at the
// origin, and frame 1's script.
inline fmt::Bytes box_movie(const fmt::Bytes& script)
{
    fmt::SwfBuilder b(8, 40, 20, 10);
    b.background({ 0, 0, 255, 255 });
    fmt::PlaceObject po;
    po.depth = 1;
    po.character_id = define_red_box_sprite(b, 10, 10);
    po.matrix = at_px(0, 0);
    po.name = "box";
    b.place(po);
    b.do_action(script);
    b.show_frame();
    return b.build();
}

class ScriptHostRecorder : public engine::player::Host {
public:
    void trace(std::string_view line) override
    {
        traced.append(line);
        traced += '\n';
    }
    void fscommand(std::string_view command, std::string_view args) override
    {
        fscommands.append(command).append(":").append(args).append("\n");
    }
    void status(std::string_view m) override { last_status = std::string(m); }
    // With log_warnings, the debugging player's warnings go in among the
    // trace lines, as its log has them.
    bool logs_warnings() override { return log_warnings; }
    void warning(std::string_view line) override { trace(line); }
    double now_ms() override { return now; }
    // Files the movie loads, from its own folder, as zorvane-render serves them.
    std::optional<std::vector<std::uint8_t>> load_file(const std::string& path) override
    {
        return engine::player::read_local_file(path, engine::limits::kMaxMovieBytes);
    }
    std::string traced, fscommands, last_status;
    double now = 0;
    bool log_warnings = false;
};

// Frame n runs at (n - 1) frame intervals after loading, as zorvane-render does.
struct ScriptPlayer {
    ScriptHostRecorder host;
    engine::player::Player player;
    explicit ScriptPlayer(const fmt::Bytes& bytes, int width = 0, int height = 0)
        : player(host)
    {
        if (width > 0) player.set_viewport(width, height);
        auto r = player.load_bytes(bytes, "test.swf");
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    }
    void next_frame()
    {
        const double interval = player.frame_interval_ms();
        host.now += interval;
        player.advance(interval);
    }
    const engine::render::Surface& render() { return player.render(); }
};

} // namespace zorvane::test
