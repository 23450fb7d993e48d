// The banner movie played by the engine at the strip's authored width, as
// the banner control sets the player up (no scaling, top-left): what frame 1
// shows once its script has laid the strip out, before the first tick.
#include "banner/BannerMovie.h"
#include "engine/player/Host.h"
#include "engine/player/Player.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace ep = engine::player;

namespace {

struct Pixel {
    int r, g, b;
};

class BannerFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ep::Options options;
        options.scale = ep::ScaleMode::NoScale;
        options.align = ep::Align { true, false, true, false };
        options.play = false;
        m_player = std::make_unique<ep::Player>(m_host, options);
        m_player->set_viewport(600, 21);
        auto loaded = m_player->load_bytes(banner::movie_bytes(), "banner.swf");
        ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
        m_surface = &m_player->render();
        ASSERT_EQ(m_surface->width(), 600);
        ASSERT_EQ(m_surface->height(), 21);
    }

    Pixel at(int x, int y) const
    {
        const uint8_t* p = m_surface->data() + std::size_t(y) * m_surface->stride() + std::size_t(x) * 4;
        return { p[0], p[1], p[2] };
    }
    bool red(int x, int y) const
    {
        const Pixel p = at(x, y);
        return p.r > 150 && p.g < 100 && p.b < 60;
    }
    // The badge's silver: grey, where the bar is yellow (blue near 0).
    bool silver(int x, int y) const { return at(x, y).b > 90; }

    ep::Host m_host;
    std::unique_ptr<ep::Player> m_player;
    const engine::render::Surface* m_surface = nullptr;
};

} // namespace

// The start-up call of the resize handler moves the version clip from its
// authored 509 px to 600 - 89.05 px: the icon's first column is at 511.
TEST_F(BannerFrame, VersionClipSitsFlushRight)
{
    for (int x = 505; x < 530; ++x) { auto p = at(x, 8); printf("%d:%d,%d,%d ", x, p.r, p.g, p.b); }
    printf("\nhair %d,%d,%d\n", at(300,19).r, at(300,19).g, at(300,19).b);
    for (int y : { 8, 9 }) {
        EXPECT_FALSE(silver(509, y)) << "row " << y;
        EXPECT_FALSE(silver(510, y)) << "row " << y;
        EXPECT_TRUE(silver(512, y)) << "row " << y;
        EXPECT_TRUE(silver(525, y)) << "row " << y;
        EXPECT_FALSE(silver(528, y)) << "row " << y;
    }
}

TEST_F(BannerFrame, BarRulesAndLinks)
{
    // The bar darkens downwards; the hairline at 19 px runs the whole width.
    const Pixel top = at(300, 2), low = at(300, 17), hair = at(300, 19);
    EXPECT_NEAR(top.r, 0xFF, 2);
    EXPECT_NEAR(top.g, 0xCC, 2);
    EXPECT_LT(low.r, top.r);
    EXPECT_LT(low.g, top.g);
    for (int x : { 0, 300, 599 }) {
        const Pixel h = at(x, 19);
        EXPECT_NEAR(h.r, 0xCE, 12) << x;
        EXPECT_NEAR(h.g, 0xA5, 12) << x;
    }
    EXPECT_LT(hair.g, low.g);
    // The rules: orange at 66.95 px and white one pixel right and lower.
    for (int x : { 67, 121 }) {
        const Pixel orange = at(x, 9), white = at(x + 1, 10);
        EXPECT_GT(orange.r, 240) << x;
        EXPECT_NEAR(orange.g, 0x99, 40) << x;
        EXPECT_GT(white.b, 150) << x;
    }
    // Each link shows red text inside its stretch of the strip, and the
    // strip between the vendor link and the icon holds no text.
    struct Stretch {
        int from, to;
    };
    for (const Stretch& s : { Stretch { 5, 66 }, Stretch { 75, 120 }, Stretch { 131, 214 } }) {
        int inked = 0;
        for (int x = s.from; x < s.to; ++x)
            for (int y = 4; y < 14; ++y)
                inked += red(x, y);
        EXPECT_GT(inked, 40) << "text from " << s.from;
    }
    for (int x = 215; x < 505; ++x)
        for (int y = 0; y < 21; ++y)
            ASSERT_FALSE(red(x, y)) << x << "," << y;
}
