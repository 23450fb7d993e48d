// Timers with coalescing on, driven as the widget drives the player (it
// sleeps until next_event_ms and then advances by the time that passed):
// the same callbacks run at the same script time as with a wake for every
// timer, with wakes only at frames while the callbacks do nothing the user
// could notice before the next frame. And the virtual clock of
// zorvane-render and the runners, which wakes for timers between frames.
#include "tests/scripting/ScriptFixture.h"
#include "engine/player/VirtualTime.h"

#include <algorithm>
#include <functional>

namespace zorvane::test {
namespace {

// A 25 fps movie whose frame 1 runs `script`, then stops.
fmt::Bytes movie_25fps(Asm& script)
{
    script.op(ActionCode::Stop);
    fmt::SwfBuilder b(8, 20, 20, 25);
    b.do_action(assemble(script)).show_frame();
    b.show_frame();
    return b.build();
}

// setInterval(function () { trace(getTimer()); <body> }, 10)
void interval_tracing_time(Asm& a, const std::function<void(Asm&)>& body = {})
{
    a.push({ 10.0 }); // arguments go in last first
    const auto end = a.define_function("", {});
    a.op(ActionCode::GetTime).op(ActionCode::Trace);
    if (body) body(a);
    a.bind(end);
    a.push({ 2.0, "setInterval" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
}

struct Driven {
    int wakes = 0;
    std::vector<double> wake_times;
};

// Sleeps and wakes as the widget does until host time `until_ms`.
Driven drive(ScriptPlayer& p, double until_ms)
{
    Driven d;
    while (true) {
        const double next = std::max(1.0, p.player.next_event_ms());
        if (p.host.now + next > until_ms + 1e-9) break;
        p.host.now += next;
        p.player.advance(next);
        ++d.wakes;
        d.wake_times.push_back(p.host.now);
    }
    return d;
}

TEST(TimerCoalescing, SameRunsAtTheSameScriptTimeWithWakesOnlyAtFrames)
{
    struct Case {
        bool coalesce;
        int wakes; // over 200 ms
    };
    const Case cases[] = { { false, 20 }, { true, 5 } };
    for (const Case& c : cases) {
        Asm a;
        interval_tracing_time(a);
        ScriptPlayer p(movie_25fps(a));
        p.player.set_coalesce_timers(c.coalesce);
        const Driven d = drive(p, 200);
        EXPECT_EQ(d.wakes, c.wakes) << c.coalesce;
        EXPECT_EQ(p.host.traced, "10\n20\n30\n40\n50\n60\n70\n80\n90\n100\n110\n120\n130\n140\n150\n160\n170\n180\n190\n200\n")
            << c.coalesce;
    }
}

TEST(TimerCoalescing, ACallbackTheHostHearsOfWakesTheHostOnTime)
{
    // The callback also calls fscommand("tick", ""): from the first run on,
    // the host wakes for every timer again.
    Asm a;
    interval_tracing_time(a, [](Asm& f) { f.get_url("FSCommand:tick", ""); });
    ScriptPlayer p(movie_25fps(a));
    p.player.set_coalesce_timers(true);
    const Driven d = drive(p, 120);
    // The first frame (40 ms) runs the first four; then every 10 ms.
    const std::vector<double> expected { 40, 50, 60, 70, 80, 90, 100, 110, 120 };
    EXPECT_EQ(d.wake_times, expected);
    EXPECT_EQ(p.host.traced, "10\n20\n30\n40\n50\n60\n70\n80\n90\n100\n110\n120\n");
}

TEST(TimerCoalescing, InputComesAfterTheTimersDueBeforeIt)
{
    // o = {}; o.onMouseDown = function () { trace("down"); }; Mouse.addListener(o);
    Asm a;
    a.push({ "o", 0.0, "Object" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    a.push({ "o" }).op(ActionCode::GetVariable).push({ "onMouseDown" });
    const auto end = a.define_function("", {});
    a.push({ "down" }).op(ActionCode::Trace);
    a.bind(end);
    a.op(ActionCode::SetMember);
    a.push({ "o" }).op(ActionCode::GetVariable).push({ 1.0, "Mouse" }).op(ActionCode::GetVariable);
    a.push({ "addListener" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    interval_tracing_time(a);
    ScriptPlayer p(movie_25fps(a), 20, 20);
    p.player.set_coalesce_timers(true);
    p.host.now = 25; // between the first and the second frame, no wake since
    p.player.mouse_down(5, 5, engine::player::MouseButton::Left);
    EXPECT_EQ(p.host.traced, "10\n20\ndown\n");
    // The frame at 40 ms runs only what is left.
    p.host.now = 40;
    p.player.advance(15);
    EXPECT_EQ(p.host.traced, "10\n20\ndown\n30\n40\n");
}

TEST(TimerCoalescing, ALongSleepDoesNotPileUpRuns)
{
    // setInterval(function () { trace("t"); }, 1) and a host that slept a
    // minute: one catch-up runs a bounded number of times, then the interval
    // starts again from now.
    Asm a;
    a.push({ 1.0 });
    const auto end = a.define_function("", {});
    a.push({ "t" }).op(ActionCode::Trace);
    a.bind(end);
    a.push({ 2.0, "setInterval" }).op(ActionCode::CallFunction).op(ActionCode::Pop);
    ScriptPlayer p(movie_25fps(a));
    p.player.set_coalesce_timers(true);
    p.host.now = 60000;
    p.player.advance(60000);
    const auto runs = [&] { return std::count(p.host.traced.begin(), p.host.traced.end(), '\n'); };
    EXPECT_EQ(runs(), engine::limits::kMaxLateTimerRuns);
    p.host.now += 40;
    p.player.advance(40);
    EXPECT_EQ(runs(), engine::limits::kMaxLateTimerRuns + 40);
}

TEST(VirtualTime, TimersWakeBetweenFramesUntilTheLastFrameIsOver)
{
    // Two frames at 25 fps are 80 ms: the 10 ms interval runs at 10 .. 70,
    // each at its own time, and a frame 3 never starts.
    Asm a;
    interval_tracing_time(a);
    a.push({ "frame" }).op(ActionCode::Trace);
    ScriptPlayer p(movie_25fps(a));
    std::vector<double> clock;
    engine::player::play_virtual_frames(p.player, 2, [&](double ms) {
        p.host.now = ms;
        clock.push_back(ms);
    });
    EXPECT_EQ(p.host.traced, "frame\n10\n20\n30\n40\n50\n60\n70\n");
    const std::vector<double> expected { 10, 20, 30, 40, 50, 60, 70 };
    EXPECT_EQ(clock, expected) << "40 is frame 2's start; nothing reaches 80, where frame 3 would be";
}

} // namespace
} // namespace zorvane::test
