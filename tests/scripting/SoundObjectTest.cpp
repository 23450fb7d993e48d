// Sound objects from scripts: levels shared by every Sound of one owner and
// found again by the owner's path, the conversions of the setters, and an
// exported sound attached, started with an offset and loops, stopped per
// owner, its position and its onSoundComplete told in the player's time.
#include "tests/scripting/ScriptFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zorvane::test {
namespace {

using Args = std::vector<fmt::PushArg>;

// Pushes a call's arguments and their count (last argument first).
void push_args(Asm& a, const Args& args)
{
    Args all(args.rbegin(), args.rend());
    all.emplace_back(double(args.size()));
    a.push(all);
}

// var name = new Sound(args)
void new_sound(Asm& a, const std::string& name, const Args& args)
{
    a.push({ name });
    push_args(a, args);
    a.push({ "Sound" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
}

// obj.method(args), its result left on the stack.
void call(Asm& a, const std::string& obj, const std::string& method, const Args& args = {})
{
    push_args(a, args);
    a.push({ obj }).op(ActionCode::GetVariable).push({ method }).op(ActionCode::CallMethod);
}

void call_and_drop(Asm& a, const std::string& obj, const std::string& method, const Args& args = {})
{
    call(a, obj, method, args);
    a.op(ActionCode::Pop);
}

void call_and_trace(Asm& a, const std::string& obj, const std::string& method, const Args& args = {})
{
    call(a, obj, method, args);
    a.op(ActionCode::Trace);
}

// A movie of one frame whose script is `a` (and stops there).
fmt::Bytes one_frame(Asm& a, std::uint8_t version = 8)
{
    a.op(ActionCode::Stop);
    fmt::SwfBuilder b(version, 40, 40, 10);
    b.do_action(assemble(a)).show_frame();
    return b.build();
}

TEST(SoundObject, LevelsBelongToTheOwnerFoundByPath)
{
    Asm a;
    call_and_drop(a, "_root", "createEmptyMovieClip", { "mc", 1.0 });
    // s1 = new Sound(mc); s2 = new Sound("mc"); g = new Sound()
    a.push({ "s1" });
    a.push({ "mc" }).op(ActionCode::GetVariable).push({ 1.0, "Sound" }).op(ActionCode::NewObject);
    a.op(ActionCode::SetVariable);
    new_sound(a, "s2", { "mc" });
    new_sound(a, "g", {});
    call_and_drop(a, "s1", "setVolume", { 40.0 });
    call_and_drop(a, "s1", "setPan", { -30.0 });
    call_and_trace(a, "s2", "getVolume"); // 40: the clip's level
    call_and_trace(a, "s2", "getPan"); // -30
    call(a, "s2", "getTransform");
    a.push({ "rr" }).op(ActionCode::GetMember).op(ActionCode::Trace); // 70
    call_and_trace(a, "g", "getVolume"); // 100: the global levels are apart
    // Renamed away, the Sound reaches nothing; removed and made again, a fresh clip.
    a.push({ "mc" }).op(ActionCode::GetVariable).push({ "_name", "other" }).op(ActionCode::SetMember);
    call_and_drop(a, "s1", "setVolume", { 5.0 });
    call_and_trace(a, "s1", "getVolume"); // undefined
    a.push({ "other" }).op(ActionCode::GetVariable).push({ "_name", "mc" }).op(ActionCode::SetMember);
    call_and_trace(a, "s1", "getVolume"); // 40, untouched by the call above
    call_and_drop(a, "mc", "removeMovieClip");
    call_and_drop(a, "_root", "createEmptyMovieClip", { "mc", 1.0 });
    call_and_trace(a, "s1", "getVolume"); // 100
    // An owner that never existed: every getter is undefined.
    new_sound(a, "none", { "nowhere" });
    call_and_trace(a, "none", "getVolume");
    call_and_trace(a, "none", "getTransform");
    ScriptPlayer p(one_frame(a));
    EXPECT_EQ(p.host.traced, "40\n-30\n70\n100\nundefined\n40\n100\nundefined\nundefined\n");
}

TEST(SoundObject, SettersConvertAsTheRuntimeDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::uint8_t version;
        const char* method;
        Args args;
        const char* expect; // volume pan ll lr rr rl
    };
    const Case cases[] = {
        { 8, "setVolume", { 50.5 }, "50 0 100 0 100 0" },
        { 8, "setVolume", { -999.0 }, "-999 0 100 0 100 0" },
        { 8, "setVolume", {}, "0 0 100 0 100 0" },
        { 8, "setPan", { -50.0 }, "100 -50 100 0 50 0" },
        { 8, "setPan", { 200.0 }, "100 0 -100 0 100 0" },
        { 8, "setPan", { -200.2 }, "100 0 100 0 -100 0" },
        // Up to version 8 numbers wrap to 32 bits, NaN is 0 ...
        { 8, "setVolume", { nan }, "0 0 100 0 100 0" },
        { 8, "setVolume", { 3e9 }, "-1294967296 0 100 0 100 0" },
        { 8, "setPan", { 3e9 }, "100 1294967096 100 0 -1294967196 0" },
        // ... later, out of the 32-bit range or NaN is the lowest integer.
        { 10, "setVolume", { nan }, "-2147483648 0 100 0 100 0" },
        { 10, "setVolume", { 3e9 }, "-2147483648 0 100 0 100 0" },
        { 10, "setPan", { 3e9 }, "100 2147483448 100 0 -2147483548 0" },
    };
    for (const Case& c : cases) {
        Asm a;
        new_sound(a, "s", {});
        call_and_drop(a, "s", c.method, c.args);
        a.push({ "t" });
        call(a, "s", "getTransform");
        a.op(ActionCode::SetVariable);
        call(a, "s", "getVolume");
        for (const char* part : { "pan", "ll", "lr", "rr", "rl" }) {
            a.push({ " " }).op(ActionCode::Add2);
            if (std::string(part) == "pan")
                call(a, "s", "getPan");
            else
                a.push({ "t" }).op(ActionCode::GetVariable).push({ part }).op(ActionCode::GetMember);
            a.op(ActionCode::Add2);
        }
        a.op(ActionCode::Trace);
        ScriptPlayer p(one_frame(a, c.version));
        EXPECT_EQ(p.host.traced, std::string(c.expect) + "\n") << c.method << " in version " << int(c.version);
    }
}

// setTransform takes the shares the object has of its own (wrapped to 32
// bits) and leaves the others; the pan reads from them.
TEST(SoundObject, SetTransformTakesOwnSharesAndWraps)
{
    Asm a;
    new_sound(a, "s", {});
    // o = {lr: 999, rr: 3e9}; s.setTransform(o)
    a.push({ "o", "lr", 999.0, "rr", 3e9, 2.0 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    a.push({ "o" }).op(ActionCode::GetVariable).push({ 1.0, "s" }).op(ActionCode::GetVariable);
    a.push({ "setTransform" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    // An inherited share changes nothing: p.__proto__ = {ll: 7}
    a.push({ "p", 0.0 }).op(ActionCode::InitObject).op(ActionCode::SetVariable);
    a.push({ "p" }).op(ActionCode::GetVariable).push({ "__proto__", "ll", 7.0, 1.0 }).op(ActionCode::InitObject);
    a.op(ActionCode::SetMember);
    a.push({ "p" }).op(ActionCode::GetVariable).push({ 1.0, "s" }).op(ActionCode::GetVariable);
    a.push({ "setTransform" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    a.push({ "t" });
    call(a, "s", "getTransform");
    a.op(ActionCode::SetVariable);
    for (const char* part : { "ll", "lr", "rr", "rl" })
        a.push({ "t" }).op(ActionCode::GetVariable).push({ part }).op(ActionCode::GetMember).op(ActionCode::Trace);
    call_and_trace(a, "s", "getPan");
    ScriptPlayer p(one_frame(a));
    EXPECT_EQ(p.host.traced, "100\n999\n-1294967296\n0\n1294967196\n");
}

// A movie with a 250 ms sound exported as "beep" (44.1 kHz 16-bit mono
// PCM); frame 1 runs `setup`, frames 2.. trace s.getPosition(), the last one
// stops.
fmt::Bytes beep_movie(Asm& setup, int frames)
{
    fmt::SwfBuilder b(8, 40, 40, 10);
    fmt::DefineSound sound;
    sound.id = b.next_id();
    sound.format = fmt::SoundFormat::PcmLittleEndian;
    sound.rate = 3;
    sound.is_16bit = true;
    sound.sample_count = 11025;
    sound.data.assign(11025 * 2, 0);
    b.add(sound);
    fmt::ExportAssets e;
    e.assets.push_back({ sound.id, "beep" });
    b.add(e);
    b.do_action(assemble(setup)).show_frame();
    for (int f = 2; f <= frames; ++f) {
        Asm a;
        call_and_trace(a, "s", "getPosition");
        if (f == frames) a.op(ActionCode::Stop);
        b.do_action(assemble(a)).show_frame();
    }
    return b.build();
}

// s.onSoundComplete = function () { trace(text + this.getPosition()); }
void on_complete(Asm& a, const std::string& sound, const std::string& text)
{
    a.push({ sound }).op(ActionCode::GetVariable).push({ "onSoundComplete" });
    Asm::Label end = a.define_function("", {});
    a.push({ text, 0.0, "this" }).op(ActionCode::GetVariable).push({ "getPosition" }).op(ActionCode::CallMethod);
    a.op(ActionCode::Add2).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
}

TEST(SoundObject, StartedSoundTellsPositionAndCompletes)
{
    Asm a;
    new_sound(a, "s", {});
    call_and_trace(a, "s", "getDuration"); // undefined before attachSound
    call_and_drop(a, "s", "attachSound", { "nothing such" });
    call_and_trace(a, "s", "getDuration"); // still undefined
    call_and_drop(a, "s", "attachSound", { "beep" });
    call_and_trace(a, "s", "getDuration"); // 250
    call_and_trace(a, "s", "getPosition"); // 0, not started
    a.push({ "s" }).op(ActionCode::GetVariable).push({ "duration" }).op(ActionCode::GetMember).op(ActionCode::Trace);
    on_complete(a, "s", "done ");
    // 100 ms in, twice: 150 ms then 250 ms, ending 400 ms from now.
    call_and_drop(a, "s", "start", { 0.1, 2.0 });
    // A clip's Sound stops only its own sounds, and a stopped sound never
    // completes.
    call_and_drop(a, "_root", "createEmptyMovieClip", { "k", 1.0 });
    new_sound(a, "t", { "k" });
    call_and_drop(a, "t", "attachSound", { "beep" });
    on_complete(a, "t", "never ");
    call_and_drop(a, "t", "start");
    call_and_drop(a, "t", "stop", { "beep" });
    ScriptPlayer p(beep_movie(a, 6));
    for (int i = 0; i < 6; ++i)
        p.next_frame();
    EXPECT_EQ(p.host.traced, "undefined\nundefined\n250\n0\n250\n200\n50\n150\ndone 250\n250\n250\n");
}

TEST(SoundObject, HostileStartArgumentsStayQuiet)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Args args;
        bool completes; // within 800 ms
    };
    // NaN, negative and non-numeric arguments are 0 and once; an offset past
    // the end ends at once; loops are bounded (65535).
    const Case cases[] = { { { nan, nan }, true }, { { -5.0, -3.0 }, true }, { { inf, 1e12 }, false },
        { { 1e9, 1.0 }, true }, { { "x", "y" }, true } };
    for (const auto& [args, completes] : cases) {
        Asm a;
        new_sound(a, "s", {});
        call_and_drop(a, "s", "attachSound", { "beep" });
        on_complete(a, "s", "done ");
        call_and_drop(a, "s", "start", args);
        ScriptPlayer p(beep_movie(a, 2));
        for (int i = 0; i < 8; ++i)
            p.next_frame();
        const std::string& out = p.host.traced;
        if (completes) {
            EXPECT_NE(out.find("done "), std::string::npos) << out;
            EXPECT_EQ(out.find("done "), out.rfind("done ")) << out;
        } else {
            EXPECT_EQ(out.find("done "), std::string::npos) << out;
        }
    }
}

// A clip's Sound levels reach the sounds its own timeline starts; the
// global ones reach every sound; stopAllSounds() stops the timeline's too.
TEST(SoundObject, LevelsApplyToTheTimelinesSounds)
{
    struct Case {
        const char* owner; // nullptr: the global Sound
        double volume;
        bool silent;
        bool stop_all = false;
    };
    const Case cases[] = { { "_level0", 0, true }, { "_level0", 100, false }, { nullptr, 0, true },
        { "elsewhere", 0, false }, { "_level0", 100, true, true } };
    for (const Case& c : cases) {
        fmt::SwfBuilder b(8, 40, 40, 10);
        fmt::DefineSound sound;
        sound.id = b.next_id();
        sound.format = fmt::SoundFormat::PcmLittleEndian;
        sound.rate = 3;
        sound.is_16bit = true;
        sound.sample_count = 4410;
        for (int i = 0; i < 4410; ++i) {
            sound.data.push_back(0x10); // 10000
            sound.data.push_back(0x27);
        }
        b.add(sound);
        Asm a;
        if (c.owner)
            new_sound(a, "s", { c.owner });
        else
            new_sound(a, "s", {});
        call_and_drop(a, "s", "setVolume", { c.volume });
        if (!c.stop_all) a.op(ActionCode::Stop);
        b.do_action(assemble(a));
        fmt::StartSound start;
        start.sound_id = sound.id;
        b.add(start);
        b.show_frame();
        if (c.stop_all) {
            // The next frame stops everything, the sound of the first one too.
            Asm stop;
            stop.op(ActionCode::StopSounds).op(ActionCode::Stop);
            b.do_action(assemble(stop));
            b.show_frame();
        }

        ScriptHostRecorder host;
        engine::player::Player player(host);
        player.set_sound_enabled(true);
        ASSERT_TRUE(player.load_bytes(b.build(), "test.swf").ok());
        if (c.stop_all) player.advance(player.frame_interval_ms());
        std::vector<std::int16_t> out(2 * 1024, 0);
        player.mix_audio(out.data(), 1024);
        int peak = 0;
        for (std::int16_t v : out)
            peak = std::max(peak, std::abs(int(v)));
        if (c.silent)
            EXPECT_EQ(peak, 0) << (c.owner ? c.owner : "global");
        else
            EXPECT_GT(peak, 1000) << (c.owner ? c.owner : "global");
    }
}

} // namespace
} // namespace zorvane::test
