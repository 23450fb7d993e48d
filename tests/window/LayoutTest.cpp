// The window's appearance and the layout pass at design size, after
// resizing, when narrow and when minimised.
#include "tests/window/QtEnvironment.h"

#include <gtest/gtest.h>

namespace {

using zorvane_test::pump;
using zorvane_test::start_window;

class Layout : public ::testing::Test {
protected:
    zorvane_test::TempDir m_dir;
    std::string settings() const { return m_dir.file("Qelt.conf"); }
};

TEST_F(Layout, DesignStateBeforeTheFirstShow)
{
    auto w = start_window("", settings());
    EXPECT_EQ(w->windowTitle(), "Zorvane 8 - Standalone");
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_EQ(w->size(), QSize(624, 508));
    EXPECT_EQ(w->Check1->text(), "AutoConvert");
    // Nothing has laid the controls out yet: they have their design rectangles.
    EXPECT_EQ(w->Check1->geometry(), QRect(430, 4, 83, 13));
    EXPECT_EQ(w->ShockwaveFlash1->geometry(), QRect(0, 24, 623, 484));
    EXPECT_EQ(w->ShockwaveFlash2->geometry(), QRect(0, 0, 626, 26));

    // Stacking, front to back: Check1, ShockwaveFlash1, ShockwaveFlash2.
    const QObjectList& children = w->children();
    const auto pos = [&](QObject* o) { return children.indexOf(o); };
    EXPECT_GT(pos(w->Check1), pos(w->ShockwaveFlash1));
    EXPECT_GT(pos(w->ShockwaveFlash1), pos(w->ShockwaveFlash2));
    EXPECT_EQ(w->childAt(440, 8), w->Check1);
    EXPECT_EQ(w->childAt(10, 25), w->ShockwaveFlash1); // where the design rectangles overlap
    EXPECT_EQ(w->childAt(10, 10), w->ShockwaveFlash2);

    // Tab order: player, banner, check box.
    EXPECT_EQ(w->ShockwaveFlash1->nextInFocusChain(), w->ShockwaveFlash2);
    EXPECT_EQ(w->ShockwaveFlash2->nextInFocusChain(), w->Check1);

    EXPECT_TRUE(w->Check1->autoFillBackground());
    EXPECT_EQ(w->Check1->palette().color(QPalette::Window), QColor(255, 192, 0));
}

TEST_F(Layout, ResizeLaysOutFromTheClientSize)
{
    auto w = start_window("", settings());
    w->show();
    pump();
    struct Case {
        int width, height;
    };
    // Design size first (the first show laid it out), then larger, narrow, tiny.
    const Case cases[] = { { 624, 508 }, { 900, 700 }, { 300, 200 }, { 150, 100 }, { 190, 40 }, { 10, 10 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        w->resize(c.width, c.height);
        pump(10);
        ASSERT_EQ(w->size(), QSize(c.width, c.height));
        EXPECT_EQ(w->ShockwaveFlash2->geometry(), QRect(0, 0, c.width, 21));
        // The player gets the whole client height, reaching 21 px below the client area.
        EXPECT_EQ(w->ShockwaveFlash1->geometry(), QRect(0, 21, c.width, c.height));
        // Only the left edge of the check box moves; narrow windows push it off to the left.
        EXPECT_EQ(w->Check1->geometry(), QRect(c.width - 190, 4, 83, 13));
    }
}

TEST_F(Layout, MinimisedSkipsThePlayerAndRestoreLaysOutAgain)
{
    auto w = start_window("", settings());
    w->show();
    pump();
    w->resize(500, 300);
    pump(10);
    w->setWindowState(Qt::WindowMinimized);
    pump(10);
    EXPECT_EQ(w->ScaleWidth(), 0);
    EXPECT_EQ(w->ScaleHeight(), 0);
    EXPECT_EQ(w->ShockwaveFlash2->geometry(), QRect(0, 0, 0, 21));
    EXPECT_EQ(w->ShockwaveFlash1->geometry(), QRect(0, 21, 500, 300))
        << "the player keeps its last rectangle";
    EXPECT_EQ(w->Check1->x(), -190);

    w->setWindowState(Qt::WindowNoState);
    pump(10);
    EXPECT_EQ(w->ShockwaveFlash2->geometry(), QRect(0, 0, 500, 21));
    EXPECT_EQ(w->ShockwaveFlash1->geometry(), QRect(0, 21, 500, 300));
    EXPECT_EQ(w->Check1->x(), 310);
}

TEST_F(Layout, BannerPlaysItsEmbeddedMovie)
{
    auto w = start_window("", settings());
    const engine::player::Player& banner = w->ShockwaveFlash2->player();
    ASSERT_TRUE(banner.loaded());
    EXPECT_EQ(banner.swf_version(), 8);
    EXPECT_EQ(banner.stage_width(), 600);
    EXPECT_EQ(banner.stage_height(), 20);
    EXPECT_EQ(banner.frame_rate(), 25);
    EXPECT_EQ(banner.frame_count(), 1);
    EXPECT_EQ(banner.background_color(), 0xFFCC00u);
    EXPECT_FALSE(w->ShockwaveFlash1->player().loaded()) << "the player starts empty";

    w->show();
    pump(60);
    // Wider than its movie, the banner still spans the client width; the
    // strip shows the movie's amber from end to end (its top rows; the
    // gradient bar below stretches with it).
    const QImage strip = w->ShockwaveFlash2->grab().toImage();
    ASSERT_EQ(strip.width(), 624);
    EXPECT_EQ(strip.pixelColor(2, 2), QColor(0xFF, 0xCC, 0x00));
    EXPECT_EQ(strip.pixelColor(620, 2), QColor(0xFF, 0xCC, 0x00));
}

} // namespace
