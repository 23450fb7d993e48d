// Small movies built with our writer, loaded into the display layer or a
// player, and read back pixel by pixel.
#pragma once

#include "engine/display/Dictionary.h"
#include "engine/display/Playback.h"
#include "engine/format/Movie.h"
#include "engine/format/Writer.h"
#include "engine/player/Player.h"

#include <gtest/gtest.h>

#include <memory>

namespace zorvane::test {

namespace fmt = engine::format;
namespace disp = engine::display;

inline fmt::Rect rect_px(int x0, int y0, int x1, int y1)
{
    return { x0 * 20, x1 * 20, y0 * 20, y1 * 20 };
}
inline fmt::Matrix at_px(int x, int y)
{
    return fmt::Matrix::translate(x * 20, y * 20);
}

// A font "Boxes" whose glyphs 'A' and 'B' are each a full box of the em
// (1024 units high), 1.5 em apart; added to `b`, its id returned.
inline std::uint16_t add_box_font(fmt::SwfBuilder& b)
{
    fmt::Shape glyph;
    fmt::StyleChange sc;
    sc.move_x = 0;
    sc.move_y = -1024;
    sc.fill1 = 1;
    glyph.records = { sc, fmt::StraightEdge { 1024, 0 }, fmt::StraightEdge { 0, 1024 },
        fmt::StraightEdge { -1024, 0 }, fmt::StraightEdge { 0, -1024 } };
    fmt::DefineFont2 font;
    font.id = b.next_id();
    font.name = "Boxes";
    font.glyphs = { glyph, glyph };
    font.codes = { 'A', 'B' };
    fmt::FontLayout layout;
    layout.ascent = 1024;
    layout.descent = 0;
    layout.advances = { 1536, 1536 };
    layout.bounds = { fmt::Rect { 0, 1024, -1024, 0 }, fmt::Rect { 0, 1024, -1024, 0 } };
    font.layout = layout;
    const std::uint16_t id = font.id;
    b.add(font);
    return id;
}


// The display layer over a parsed movie, without a player.
struct LoadedMovie {
    fmt::Movie movie;
    std::unique_ptr<disp::Dictionary> dictionary;
    std::unique_ptr<disp::Timeline> timeline;
    std::unique_ptr<disp::Playback> playback;

    explicit LoadedMovie(const fmt::Bytes& bytes)
    {
        auto parsed = fmt::parse_movie(bytes);
        EXPECT_TRUE(parsed.ok());
        if (parsed) movie = std::move(parsed).value();
        dictionary = std::make_unique<disp::Dictionary>(movie);
        timeline = std::make_unique<disp::Timeline>(movie.tags);
        playback = std::make_unique<disp::Playback>(*dictionary);
        playback->start(*timeline);
    }
    disp::ClipState& root() { return playback->root(); }
    const disp::DisplayObject* at(int depth) { return root().children.at(depth); }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// Colour of a pixel of an opaque surface.
inline Rgb pixel(const engine::render::Surface& s, int x, int y)
{
    const std::uint8_t* p = s.row(y) + std::size_t(x) * 4;
    return { p[0], p[1], p[2] };
}

class NullHost : public engine::player::Host {
public:
    void status(std::string_view m) override { last_status = std::string(m); }
    std::string last_status;
};

// A player that owns its host.
struct TestPlayer {
    NullHost host;
    engine::player::Player player;
    explicit TestPlayer(
        const fmt::Bytes& bytes, engine::player::Options options = {}, int width = 0, int height = 0)
        : player(host, options)
    {
        if (width > 0) player.set_viewport(width, height);
        auto r = player.load_bytes(bytes, "test.swf");
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    }
    void next_frame() { player.advance(player.frame_interval_ms()); }
    const engine::render::Surface& render() { return player.render(); }
};

} // namespace zorvane::test
