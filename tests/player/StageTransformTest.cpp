// Where the stage lands in a viewport: each scale mode with each alignment,
// for viewports wider and taller than the stage, and the frame clock.
#include "engine/player/StageTransform.h"
#include "engine/Limits.h"
#include "engine/player/FrameClock.h"

#include <gtest/gtest.h>

namespace engine::player {
namespace {

// Each row gives one mode, alignment and viewport size with the scales and offsets expected for
// them. A point maps as viewport = stage * scale + translate, so a negative translate means part
// of the stage lies outside the left or top edge.
TEST(StageTransform, ScaleModesAndAlignments)
{
    // Stage 100 x 50 into a 400 x 400 viewport (taller aspect) and into
    // 400 x 100 (wider aspect).
    struct Case {
        ScaleMode mode;
        const char* align;
        double vw, vh;
        double sx, sy, tx, ty;
    };
    // In 400 x 400 the ratios are 400 / 100 = 4 across and 400 / 50 = 8 down. ShowAll takes the
    // smaller, NoBorder the larger, ExactFit one per axis. The space left over is then shared out:
    // ShowAll leaves 400 - 50 * 4 = 200 in height, so ty is 100 centred, 0 for "T" and 200 for
    // "B". NoBorder leaves 400 - 100 * 8 = -400 in width, which gives -200 centred.
    const Case cases[] = {
        { ScaleMode::ShowAll, "", 400, 400, 4, 4, 0, 100 },
        { ScaleMode::ShowAll, "T", 400, 400, 4, 4, 0, 0 },
        { ScaleMode::ShowAll, "B", 400, 400, 4, 4, 0, 200 },
        { ScaleMode::ShowAll, "", 400, 100, 2, 2, 100, 0 },
        { ScaleMode::ShowAll, "L", 400, 100, 2, 2, 0, 0 },
        { ScaleMode::ShowAll, "R", 400, 100, 2, 2, 200, 0 },
        { ScaleMode::ShowAll, "LT", 400, 100, 2, 2, 0, 0 },
        { ScaleMode::ShowAll, "RB", 400, 100, 2, 2, 200, 0 },
        { ScaleMode::NoBorder, "", 400, 400, 8, 8, -200, 0 },
        { ScaleMode::NoBorder, "L", 400, 400, 8, 8, 0, 0 },
        { ScaleMode::NoBorder, "TR", 400, 400, 8, 8, -400, 0 },
        { ScaleMode::NoBorder, "", 400, 100, 4, 4, 0, -50 },
        { ScaleMode::NoBorder, "B", 400, 100, 4, 4, 0, -100 },
        { ScaleMode::ExactFit, "", 400, 400, 4, 8, 0, 0 },
        { ScaleMode::ExactFit, "RB", 400, 100, 4, 2, 0, 0 },
        { ScaleMode::NoScale, "", 400, 400, 1, 1, 150, 175 },
        { ScaleMode::NoScale, "LT", 400, 400, 1, 1, 0, 0 },
        { ScaleMode::NoScale, "RB", 400, 400, 1, 1, 300, 350 },
        { ScaleMode::NoScale, "LB", 400, 400, 1, 1, 0, 350 },
        { ScaleMode::NoScale, "TR", 400, 400, 1, 1, 300, 0 },
        { ScaleMode::NoScale, "", 50, 20, 1, 1, -25, -15 },
    };
    for (const Case& c : cases) {
        const StageTransform t = compute_stage_transform(100, 50, c.vw, c.vh, c.mode, parse_align(c.align));
        const std::string what = std::string(scale_mode_name(c.mode)) + " '" + c.align + "' in "
            + std::to_string(int(c.vw)) + "x" + std::to_string(int(c.vh));
        EXPECT_DOUBLE_EQ(t.scale_x, c.sx) << what;
        EXPECT_DOUBLE_EQ(t.scale_y, c.sy) << what;
        EXPECT_DOUBLE_EQ(t.translate_x, c.tx) << what;
        EXPECT_DOUBLE_EQ(t.translate_y, c.ty) << what;
    }
}

TEST(StageTransform, ZoomMagnifiesAroundTheViewportCentreAndDegenerateInputIsIdentity)
{
    // The fit scale 2 times zoom 2 gives 4. The stage is then 400 wide in a 200 viewport, so it
    // starts at -100, and its centre 50 lands at 50 * 4 - 100 = 100.
    const StageTransform t = compute_stage_transform(100, 100, 200, 200, ScaleMode::ShowAll, {}, 2.0);
    EXPECT_DOUBLE_EQ(t.scale_x, 4);
    EXPECT_DOUBLE_EQ(t.to_viewport_x(50), 100) << "the stage centre stays at the viewport centre";
    EXPECT_DOUBLE_EQ(t.to_viewport_x(0), -100);
    EXPECT_DOUBLE_EQ(t.to_stage_x(t.to_viewport_x(12.5)), 12.5);
    // The bad value stands in for the stage width, then for the viewport width. NaN is in the list
    // because comparisons such as "NaN <= 0" are false, so a plain range check would let it
    // through.
    for (double bad :
        { 0.0, -5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() }) {
        EXPECT_EQ(compute_stage_transform(bad, 100, 200, 200, ScaleMode::ShowAll, {}), StageTransform {});
        EXPECT_EQ(compute_stage_transform(100, 100, bad, 200, ScaleMode::NoBorder, {}), StageTransform {});
    }
}

TEST(FrameClock, RatesAndDueFrames)
{
    struct Case {
        unsigned rate; // 8.8
        double fps;
    };
    // The low byte counts 256ths: 0x0C80 is 12 + 128 / 256 = 12.5, and 0x0040 is 64 / 256 = 0.25.
    // A rate of 0 gives the maximum, not a stopped clock.
    const Case cases[] = {
        { 12 << 8, 12 },
        { 0x0C80, 12.5 },
        { 0x0040, 0.25 },
        { 0, limits::kMaxFrameRate },
        { 255 << 8, limits::kMaxFrameRate },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(effective_frame_rate(c.rate), c.fps) << c.rate;

    FrameClock clock;
    clock.reset(24 << 8);
    EXPECT_EQ(clock.advance(0), 0);
    EXPECT_EQ(clock.advance(41), 0);
    EXPECT_EQ(clock.advance(1), 1) << "due at 41.67 ms";
    // The second frame is due at 2 * 1000 / 24 = 83.33 ms from the reset, not 41.67 ms from the
    // late call at 42 ms, so lateness doesn't add up.
    EXPECT_NEAR(clock.until_next_ms(), 1000.0 / 12 - 42, 1e-9);
    // Exactly n intervals in n steps run n frames (no lost frame to rounding).
    clock.reset(30 << 8);
    int frames = 0;
    for (int i = 0; i < 300; ++i)
        frames += clock.advance(clock.interval_ms());
    EXPECT_EQ(frames, 300);
    // A stalled host catches up a few frames, then skips ahead.
    clock.reset(24 << 8);
    // Ten seconds at 24 fps would be 240 frames. The 0 from the next call shows that the rest of
    // the backlog is dropped, not handed out later.
    EXPECT_EQ(clock.advance(10000), FrameClock::kMaxCatchUpFrames);
    EXPECT_EQ(clock.advance(1), 0);
    EXPECT_EQ(clock.advance(-5), 0);
    EXPECT_EQ(clock.advance(std::numeric_limits<double>::quiet_NaN()), 0);
}

} // namespace
} // namespace engine::player
