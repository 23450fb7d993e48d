// Sound in the player: StartSound with its SOUNDINFO, stream sound fed frame by
// frame (main timeline and sprites, restarted by a goto, stopped with its
// clip), button sounds, and movies whose sounds are damaged.
#include "tests/display/Fixture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zorvane::test {
namespace {

using engine::player::Options;

constexpr int kFps = 10;
constexpr int kFramesPerTick = 44100 / kFps;

// 16-bit little-endian mono PCM at 44.1 kHz, every sample `value`.
fmt::Bytes pcm(int frames, int16_t value)
{
    fmt::Bytes b;
    for (int i = 0; i < frames; ++i) {
        b.push_back(uint8_t(value & 0xFF));
        b.push_back(uint8_t((value >> 8) & 0xFF));
    }
    return b;
}

fmt::DefineSound pcm_sound(uint16_t id, int frames, int16_t value)
{
    fmt::DefineSound s;
    s.id = id;
    s.format = fmt::SoundFormat::PcmLittleEndian;
    s.rate = 3;
    s.is_16bit = true;
    s.stereo = false;
    s.sample_count = uint32_t(frames);
    s.data = pcm(frames, value);
    return s;
}

fmt::StartSound start(uint16_t id, fmt::SoundInfo info = {})
{
    return { id, std::move(info) };
}

fmt::SoundStreamHead pcm_stream_head()
{
    fmt::SoundStreamHead h;
    h.version = 2;
    h.playback_rate = h.stream_rate = 3;
    h.playback_16bit = h.stream_16bit = true;
    h.format = fmt::SoundFormat::PcmLittleEndian;
    h.samples_per_block = kFramesPerTick;
    return h;
}

// A player with sound on from the first frame, and the audio of each tick.
struct SoundPlayerFixture {
    NullHost host;
    engine::player::Player player;
    explicit SoundPlayerFixture(const fmt::Bytes& bytes, Options options = {})
        : player(host, options)
    {
        player.set_sound_enabled(true);
        auto r = player.load_bytes(bytes, "sound.swf");
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
    }
    std::vector<int16_t> mix(int frames = kFramesPerTick)
    {
        std::vector<int16_t> out(std::size_t(frames) * 2, 1234);
        player.mix_audio(out.data(), frames);
        return out;
    }
    void next_frame() { player.advance(player.frame_interval_ms()); }
};

int peak(const std::vector<int16_t>& s, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    int m = 0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        m = std::max(m, std::abs(int(s[i])));
    return m;
}

// The level of each tick's audio, frame 1 first (mixed right after it ran).
std::vector<int> levels_per_tick(SoundPlayerFixture& f, int ticks)
{
    std::vector<int> levels { peak(f.mix()) };
    for (int i = 1; i < ticks; ++i) {
        f.next_frame();
        levels.push_back(peak(f.mix()));
    }
    return levels;
}

bool near(int level, int want)
{
    return std::abs(level - want) <= std::max(40, want / 50);
}

TEST(PlayerSound, EventSoundsFollowTheirSoundInfo)
{
    // A 0.25 s sound (2.5 ticks) of level 6000 started on frame 2; what frame
    // 4 does with it varies.
    const int16_t kLevel = 6000;
    struct Case {
        const char* what;
        fmt::SoundInfo frame2, frame4;
        bool start_on_frame4;
        std::vector<int> want; // level per tick, frames 1..5
    };
    fmt::SoundInfo stop;
    stop.sync_stop = true;
    fmt::SoundInfo no_multiple;
    no_multiple.sync_no_multiple = true;
    fmt::SoundInfo looped;
    looped.loop_count = 3;
    fmt::SoundInfo cut;
    cut.out_point = 2000; // within the first tick
    const Case cases[] = {
        { "plays to its end", {}, {}, false, { 0, kLevel, kLevel, kLevel, 0 } },
        { "sync stop on frame 4", looped, stop, true, { 0, kLevel, kLevel, 0, 0 } },
        { "a second start mixes over the first", looped, {}, true,
            { 0, kLevel, kLevel, 2 * kLevel, 2 * kLevel } },
        { "no multiple keeps one", looped, no_multiple, true, { 0, kLevel, kLevel, kLevel, kLevel } },
        { "out point", cut, {}, false, { 0, kLevel, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 20, 20, kFps);
        const uint16_t id = b.next_id();
        b.add(pcm_sound(id, 44100 / 4, kLevel));
        b.show_frame();
        b.add(start(id, c.frame2)).show_frame();
        b.show_frame();
        if (c.start_on_frame4) b.add(start(id, c.frame4));
        b.show_frame();
        b.show_frame();
        Options o;
        o.loop = false;
        SoundPlayerFixture f(b.build(), o);
        EXPECT_TRUE(f.player.has_sound());
        const std::vector<int> got = levels_per_tick(f, 5);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(near(got[i], c.want[i]))
                << c.what << ": frame " << i + 1 << " level " << got[i] << ", want " << c.want[i];
    }
}

TEST(PlayerSound, OutPointEndsTheSoundThere)
{
    fmt::SwfBuilder b(8, 20, 20, kFps);
    const uint16_t id = b.next_id();
    b.add(pcm_sound(id, 44100, 5000));
    fmt::SoundInfo info;
    info.in_point = 1000;
    info.out_point = 3000;
    b.add(start(id, info)).show_frame();
    SoundPlayerFixture f(b.build());
    const auto out = f.mix();
    EXPECT_TRUE(near(peak(out, 0, 2 * 1990), 5000));
    EXPECT_EQ(peak(out, 2 * 2010), 0); // 2000 frames played, then silence
}

TEST(PlayerSound, EnvelopeReachesTheMixerSideBySide)
{
    // Left silent, right at full level: the record's left and right levels
    // must not be swapped or lost on the way.
    fmt::SwfBuilder b(8, 20, 20, kFps);
    const uint16_t id = b.next_id();
    b.add(pcm_sound(id, 44100, 5000));
    fmt::SoundInfo info;
    info.envelope = std::vector<fmt::SoundEnvelopePoint> { { 0, 0, 32768 } };
    b.add(start(id, info)).show_frame();
    SoundPlayerFixture f(b.build());
    const auto out = f.mix();
    int left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        left = std::max(left, std::abs(int(out[i])));
        right = std::max(right, std::abs(int(out[i + 1])));
    }
    EXPECT_EQ(left, 0);
    EXPECT_TRUE(near(right, 5000)) << right;
}

// A movie of four frames whose stream block n is at level n * 1000.
fmt::Bytes stream_movie()
{
    fmt::SwfBuilder b(8, 20, 20, kFps);
    b.add(pcm_stream_head());
    for (int n = 1; n <= 4; ++n)
        b.add(fmt::SoundStreamBlock { pcm(kFramesPerTick, int16_t(n * 1000)) }).show_frame();
    return b.build();
}

TEST(PlayerSound, StreamPlaysTheBlockOfEachFrameAndRestartsAfterAGoto)
{
    SoundPlayerFixture f(stream_movie());
    EXPECT_TRUE(f.player.has_sound());
    const std::vector<int> got = levels_per_tick(f, 6); // 1 2 3 4, then loops: 1 2
    const int want[] = { 1000, 2000, 3000, 4000, 1000, 2000 };
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(near(got[i], want[i])) << "tick " << i + 1 << ": " << got[i];

    // Half of frame 3's block is still queued when the menu's rewind jumps to
    // frame 1: the rest is dropped and frame 1's block plays at once.
    f.next_frame();
    EXPECT_EQ(f.player.current_frame(), 3);
    f.mix(kFramesPerTick / 2);
    f.player.rewind();
    const auto after = f.mix();
    EXPECT_TRUE(near(after[0], 1000)) << after[0];
    EXPECT_TRUE(near(peak(after), 1000)) << peak(after);

    // Stopped on frame 1: once the next tick comes, the stream is silent.
    f.player.back();
    f.next_frame();
    EXPECT_EQ(f.mix(), std::vector<int16_t>(2 * kFramesPerTick, 0));
}

TEST(PlayerSound, StopAllSoundsSilencesEventsAndStreamsUntilTheNextBlock)
{
    fmt::SwfBuilder b(8, 20, 20, kFps);
    const uint16_t id = b.next_id();
    b.add(pcm_sound(id, 44100, 5000));
    b.add(pcm_stream_head());
    b.add(start(id));
    for (int n = 0; n < 3; ++n)
        b.add(fmt::SoundStreamBlock { pcm(kFramesPerTick, 700) }).show_frame();
    SoundPlayerFixture f(b.build());
    EXPECT_TRUE(near(peak(f.mix(kFramesPerTick / 2)), 5700));
    f.player.stop_all_sounds();
    EXPECT_EQ(peak(f.mix(kFramesPerTick / 2)), 0);
    // The stream goes on with the next frame's block; the event sound stays stopped.
    f.next_frame();
    EXPECT_TRUE(near(peak(f.mix()), 700));
}

TEST(PlayerSound, SpriteStreamStopsWhenTheSpriteIsRemoved)
{
    fmt::SwfBuilder sprite;
    sprite.add(pcm_stream_head());
    for (int n = 0; n < 2; ++n)
        sprite.add(fmt::SoundStreamBlock { pcm(kFramesPerTick, 3000) }).show_frame();
    fmt::SwfBuilder b(8, 20, 20, kFps);
    const uint16_t clip = b.define_sprite(sprite);
    b.place(1, clip).show_frame();
    b.show_frame();
    b.show_frame();
    b.remove(1).show_frame();
    b.show_frame();
    SoundPlayerFixture f(b.build());
    // The sprite loops its two blocks while it lives.
    const std::vector<int> got = levels_per_tick(f, 2);
    EXPECT_TRUE(near(got[0], 3000) && near(got[1], 3000)) << got[0] << " " << got[1];
    // Half of frame 3's block is left when frame 4 removes the sprite: it is dropped.
    f.next_frame();
    EXPECT_TRUE(near(peak(f.mix(kFramesPerTick / 2)), 3000));
    f.next_frame();
    EXPECT_EQ(peak(f.mix()), 0);
    f.next_frame();
    EXPECT_EQ(peak(f.mix()), 0);
}

TEST(PlayerSound, ButtonSoundPlaysOnRollOver)
{
    fmt::SwfBuilder b(8, 40, 40, kFps);
    const uint16_t shape = b.define_rect(rect_px(0, 0, 40, 40), { 255, 0, 0, 255 });
    const uint16_t over_sound = b.next_id();
    b.add(pcm_sound(over_sound, 44100, 4000));
    fmt::DefineButton2 button;
    button.id = b.next_id();
    fmt::ButtonRecord r;
    r.character_id = shape;
    r.depth = 1;
    r.state_up = r.state_over = r.state_down = r.state_hit_test = true;
    button.records = { r };
    b.add(button);
    fmt::DefineButtonSound sounds;
    sounds.button_id = button.id;
    sounds.sounds[1].sound_id = over_sound; // idle to over-up
    b.add(sounds);
    b.place(1, button.id).show_frame();
    SoundPlayerFixture f(b.build());
    f.player.set_viewport(40, 40);
    EXPECT_EQ(peak(f.mix()), 0);
    f.player.mouse_move(20, 20);
    EXPECT_TRUE(near(peak(f.mix()), 4000));
    f.player.mouse_move(30, 30); // still over: no second start
    f.player.mouse_leave();
    f.player.mouse_move(20, 20);
    EXPECT_TRUE(near(peak(f.mix()), 8000)); // the first still plays, a second joins
}

TEST(PlayerSound, SilentUntilTheHostTurnsSoundOn)
{
    fmt::SwfBuilder b(8, 20, 20, kFps);
    const uint16_t id = b.next_id();
    b.add(pcm_sound(id, 44100, 5000));
    b.show_frame();
    b.add(start(id)).show_frame();
    NullHost host;
    engine::player::Player player(host);
    ASSERT_TRUE(player.load_bytes(b.build(), "off.swf").ok());
    EXPECT_TRUE(player.has_sound());
    EXPECT_FALSE(player.sound_enabled());
    player.advance(player.frame_interval_ms());
    std::vector<int16_t> out(2 * kFramesPerTick, 1);
    player.mix_audio(out.data(), kFramesPerTick);
    EXPECT_EQ(peak(out), 0);

    // A movie with no sound says so; mixing an empty player is silence.
    TestPlayer quiet(fmt::SwfBuilder(8, 20, 20, kFps).show_frame().build());
    EXPECT_FALSE(quiet.player.has_sound());
    engine::player::Player empty(host);
    empty.mix_audio(out.data(), kFramesPerTick);
    EXPECT_EQ(peak(out), 0);
    empty.mix_audio(nullptr, 100);
    empty.mix_audio(out.data(), -5);
}

TEST(PlayerSound, DamagedSoundsPlayOnSilently)
{
    struct Case {
        const char* what;
        fmt::DefineSound sound;
        fmt::SoundStreamHead head;
        fmt::Bytes block;
    };
    fmt::DefineSound adpcm_garbage = pcm_sound(1, 1000, 0);
    adpcm_garbage.format = fmt::SoundFormat::Adpcm;
    adpcm_garbage.data = { 0xFF, 0xFF, 0xFF };
    fmt::DefineSound mp3_garbage = pcm_sound(1, 100000, 0);
    mp3_garbage.format = fmt::SoundFormat::Mp3;
    mp3_garbage.data = { 0x00, 0x00, 0xFF, 0xFB, 0x12, 0x34, 0x56 };
    fmt::DefineSound cut_short = pcm_sound(1, 4000000, 0);
    cut_short.data = pcm(10, 0);
    fmt::DefineSound empty = pcm_sound(1, 0, 0);
    empty.data.clear();
    fmt::DefineSound unknown_codec = pcm_sound(1, 100, 0);
    unknown_codec.format = static_cast<fmt::SoundFormat>(9);
    fmt::SoundStreamHead mp3_head = pcm_stream_head();
    mp3_head.format = fmt::SoundFormat::Mp3;
    mp3_head.latency_seek = 0;
    fmt::SoundStreamHead adpcm_head = pcm_stream_head();
    adpcm_head.format = fmt::SoundFormat::Adpcm;
    fmt::SoundStreamHead odd_head = pcm_stream_head();
    odd_head.format = static_cast<fmt::SoundFormat>(13);
    const Case cases[] = {
        { "ADPCM of three bytes, MP3 stream of garbage", adpcm_garbage, mp3_head,
            { 0x01, 0x00, 0xFF, 0xFB, 0x90 } },
        { "MP3 of garbage, ADPCM stream of one byte", mp3_garbage, adpcm_head, { 0xAA } },
        { "PCM far shorter than its count, empty PCM block", cut_short, pcm_stream_head(), {} },
        { "no data at all, unknown stream codec", empty, odd_head, { 1, 2, 3 } },
        { "unknown sound codec, odd-sized PCM block", unknown_codec, pcm_stream_head(), { 1, 2, 3 } },
    };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 20, 20, kFps);
        const uint16_t shape = b.define_rect(rect_px(0, 0, 20, 20), { 0, 255, 0, 255 });
        b.add(c.sound);
        b.add(c.head);
        for (int n = 0; n < 3; ++n) {
            b.add(fmt::SoundStreamBlock { c.block });
            b.add(start(1));
            b.add(start(77)); // never defined
            if (n == 1) b.place(1, shape);
            b.show_frame();
        }
        Options o;
        o.loop = false;
        SoundPlayerFixture f(b.build(), o);
        // Whatever could be decoded plays; the frames go on.
        for (int i = 0; i < 4; ++i) {
            f.mix();
            f.next_frame();
        }
        EXPECT_EQ(f.player.current_frame(), 3) << c.what;
        EXPECT_EQ(pixel(f.player.render(), 10, 10), (Rgb { 0, 255, 0 })) << c.what;
    }
}

} // namespace
} // namespace zorvane::test
