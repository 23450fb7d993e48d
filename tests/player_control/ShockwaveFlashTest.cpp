// The ShockwaveFlash widget: its settings as engine options, the Movie
// property, painting, the context menu, keys and links.
#include "player_control/ShockwaveFlash.h"
#include "player_control/KeyCodes.h"
#include "tests/file_access/TempDir.h"

#include "engine/Limits.h"
#include "engine/format/Writer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace ef = engine::format;
namespace ep = engine::player;
using player_control::ShockwaveFlash;

// Creates the one QApplication on first use and shares it between the tests, since Qt allows a
// single instance and needs it before any QWidget is made. It is never deleted, so it outlives the
// widgets.
QApplication& app()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so these have to be
    // static, not locals that end with the call.
    static int argc = 1;
    static char name[] = "test_player_control";
    static char* argv[] = { name, nullptr };
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Runs the event loop for at least the given time, so timers fire and paint events arrive. The
// condition is tested last, so even 0 ms gives one pass.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

// Three frames on a plain background, one red square placed throughout.
std::vector<std::uint8_t> three_frames(ef::Rgba background = { 0x12, 0x34, 0x56, 0xFF })
{
    ef::SwfBuilder b(8, 200, 100, 24.0);
    b.background(background);
    // Coordinates are in twips, 20 to a pixel, ordered x min, x max, y min, y max. The square
    // covers x 100 to 120 and y 50 to 70, which leaves pixel (10, 10) showing the plain
    // background.
    const auto square = b.define_rect({ 2000, 2400, 1000, 1400 }, { 0xFF, 0, 0, 0xFF });
    b.place(1, square);
    b.show_frame().show_frame().show_frame();
    return b.build();
}

// The player and the banner agree on loop, quality and alignment but differ in play, scale, menu
// and embed_movie. The last two have no check on ep::Options here and are read from the design
// settings themselves.
TEST(DesignSettings, BothInstancesMapOntoEngineOptions)
{
    const ep::Options player = player_control::to_options(player_control::player_design_settings());
    EXPECT_TRUE(player.play);
    EXPECT_TRUE(player.loop);
    EXPECT_EQ(player.quality, ep::Quality::High);
    EXPECT_EQ(player.align, (ep::Align { true, false, true, false }));
    EXPECT_EQ(player.scale, ep::ScaleMode::ShowAll);
    // An empty bgcolor means the movie's own background is used, which is different from a colour
    // of 0, black.
    EXPECT_FALSE(player.bgcolor.has_value());
    EXPECT_FALSE(player.device_font);
    EXPECT_TRUE(player_control::player_design_settings().menu);
    EXPECT_FALSE(player_control::player_design_settings().embed_movie);

    const ep::Options banner = player_control::to_options(player_control::banner_design_settings());
    EXPECT_FALSE(banner.play);
    EXPECT_TRUE(banner.loop);
    EXPECT_EQ(banner.quality, ep::Quality::High);
    EXPECT_EQ(banner.align, (ep::Align { true, false, true, false }));
    EXPECT_EQ(banner.scale, ep::ScaleMode::NoScale);
    EXPECT_FALSE(player_control::banner_design_settings().menu);
    EXPECT_TRUE(player_control::banner_design_settings().embed_movie);

    // Text the engine doesn't know keeps the engine's default.
    player_control::DesignSettings odd;
    odd.quality = "Shiny";
    odd.scale = "Stretch";
    odd.bgcolor = "#00ff7F";
    odd.flash_vars = "a=1&b=2";
    odd.device_font = true;
    const ep::Options o = player_control::to_options(odd);
    // Compared with a default-built Options instead of a fixed value, so the test still holds if
    // the engine's default changes.
    EXPECT_EQ(o.quality, ep::Options {}.quality);
    EXPECT_EQ(o.scale, ep::Options {}.scale);
    EXPECT_EQ(o.bgcolor, 0x00FF7Fu);
    EXPECT_EQ(o.flashvars, "a=1&b=2");
    EXPECT_TRUE(o.device_font);
}

TEST(DesignSettings, BackgroundColourText)
{
    // Accepted text is exactly six hex digits in either case, with an optional "#" and spaces
    // around it. The short form "#FFF", a "0x" prefix and a seventh digit all give nullopt instead
    // of a partly read colour.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        { "#FFCC00", 0xFFCC00 },
        { "ffcc00", 0xFFCC00 },
        { " #010203 ", 0x010203 },
        { "", std::nullopt },
        { "#FFF", std::nullopt },
        { "#GGGGGG", std::nullopt },
        { "0xFFCC00", std::nullopt },
        { "#FFCC001", std::nullopt },
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(player_control::parse_bgcolor(text), value);
    }
}

TEST(KeyCodes, QtKeysAsTheRuntimeCodes)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int code;
    };
    // Letters and digits use their ASCII codes, and Shift doesn't alter them: Z with Shift is
    // still 90. The keypad flag does matter, since 5 on the keypad is 101 while the main row's
    // digits run from 48 to 57. Both Return and keypad Enter give 13. Keys without a code, such as
    // Meta, give 0.
    const Case cases[] = {
        { Qt::Key_Left, {}, 37 },
        { Qt::Key_Up, {}, 38 },
        { Qt::Key_Right, {}, 39 },
        { Qt::Key_Down, {}, 40 },
        { Qt::Key_Space, {}, 32 },
        { Qt::Key_Return, {}, 13 },
        { Qt::Key_Enter, Qt::KeypadModifier, 13 },
        { Qt::Key_Escape, {}, 27 },
        { Qt::Key_Backspace, {}, 8 },
        { Qt::Key_Tab, {}, 9 },
        { Qt::Key_Shift, {}, 16 },
        { Qt::Key_Control, {}, 17 },
        { Qt::Key_Alt, {}, 18 },
        { Qt::Key_Delete, {}, 46 },
        { Qt::Key_Insert, {}, 45 },
        { Qt::Key_Home, {}, 36 },
        { Qt::Key_End, {}, 35 },
        { Qt::Key_PageUp, {}, 33 },
        { Qt::Key_PageDown, {}, 34 },
        { Qt::Key_CapsLock, {}, 20 },
        { Qt::Key_A, {}, 65 },
        { Qt::Key_Z, Qt::ShiftModifier, 90 },
        { Qt::Key_0, {}, 48 },
        { Qt::Key_9, {}, 57 },
        { Qt::Key_5, Qt::KeypadModifier, 101 },
        { Qt::Key_Plus, Qt::KeypadModifier, 107 },
        { Qt::Key_Minus, {}, 189 },
        { Qt::Key_F1, {}, 112 },
        { Qt::Key_F12, {}, 123 },
        { Qt::Key_Semicolon, {}, 186 },
        { Qt::Key_Apostrophe, {}, 222 },
        { Qt::Key_BracketLeft, {}, 219 },
        { Qt::Key_Meta, {}, 0 },
        { Qt::Key_VolumeUp, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(player_control::runtime_key_code(c.key, c.modifiers), c.code);
    }
}

TEST(Links, OnlyWebAndMailAddressesAreOpened)
{
    app();
    ShockwaveFlash w(player_control::player_design_settings());
    std::vector<QUrl> opened;
    // The opener replaces the real one with a recorder, so the test sees which addresses get
    // through and no browser or mail program starts.
    w.set_url_opener([&](const QUrl& u) { opened.push_back(u); });
    ep::Host& host = w;
    const std::pair<const char*, bool> cases[] = {
        { "http://example.org/", true },
        { "HTTPS://example.org/a?b=c", true },
        { "mailto:someone@example.org", true },
        { "  http://example.org/x  ", true },
        { "javascript:alert(1)", false },
        { "file:///etc/passwd", false },
        { "ftp://example.org/", false },
        { "FSCommand:quit", false },
        { "page.html", false },
        { "http://", false },
        { "", false },
        { "vbscript:x", false },
        { "http:/relative", false },
        { "mailto:", false },
    };
    for (const auto& [url, open] : cases) {
        SCOPED_TRACE(url);
        // Emptied before each address, so the count below belongs to this case alone.
        opened.clear();
        host.open_url(url, "_blank");
        ASSERT_EQ(opened.size(), open ? 1u : 0u);
    }
}

// Makes sure the QApplication exists before a test body builds a widget, as Qt aborts otherwise.
// gtest creates a new fixture object per test, so m_dir isn't shared between tests.
class Widget : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    zorvane_test::TempDir m_dir;
};

TEST_F(Widget, MovieLoadsAndPaintsThroughTheSurface)
{
    ShockwaveFlash w(player_control::player_design_settings());
    // The same size as the movie's stage, so ShowAll scales by 1 with no offset and widget pixels
    // match stage pixels one to one.
    w.resize(200, 100);
    const std::string path = m_dir.write("m.swf", three_frames());
    w.set_movie(QString::fromStdString(path));
    EXPECT_EQ(w.movie().toStdString(), path);
    EXPECT_TRUE(w.player().loaded());
    w.show();
    pump(60);
    EXPECT_GT(w.frames_painted(), 0);
    // Channel order: the movie's background comes out as written.
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The three channels have different values, so a red and blue swap would show up here. A grey
    // background would hide it.
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(0x12, 0x34, 0x56));
    // The widget shows the player's surface pixel for pixel (opaque
    // surface, so premultiplied and straight colours agree).
    const engine::render::Surface& surface = w.player().render();
    // The sizes are asserted before the loop because it indexes rows and columns up to 200 x 100
    // through raw pointers.
    ASSERT_EQ(surface.width(), 200);
    ASSERT_EQ(surface.height(), 100);
    int mismatches = 0;
    // Every third row and column gives 34 * 67 = 2278 samples, and these include the red square as
    // well as the background. Mismatches are counted so that a failure prints one number, not
    // thousands of lines.
    for (int y = 0; y < 100; y += 3) {
        for (int x = 0; x < 200; x += 3) {
            // Four bytes per pixel, red first, then green and blue.
            const std::uint8_t* p = surface.row(y) + x * 4;
            if (shot.pixelColor(x, y) != QColor(p[0], p[1], p[2])) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);

    // BGColor overrides the movie's own background.
    w.set_bgcolor("#00FF00");
    // The movie isn't set again: the new colour has to reach the one already loaded and cause a
    // repaint by itself.
    pump(30);
    EXPECT_EQ(w.grab().toImage().pixelColor(10, 10), QColor(0, 0xFF, 0));
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget. Returning true would swallow the paint being
        // counted, and the widget would never draw.
        return false;
    }
};

TEST_F(Widget, RepaintsOnlyWhileThePictureChanges)
{
    // One frame that never changes: after the first paint the widget stays quiet.
    ef::SwfBuilder still(8, 200, 100, 30.0);
    still.background({ 0x20, 0x20, 0x20, 0xFF });
    still.place(1, still.define_rect({ 0, 1000, 0, 1000 }, { 0, 0xFF, 0, 0xFF }));
    still.show_frame();
    // Two frames with the square at different places, looping: it keeps painting.
    ef::SwfBuilder moving(8, 200, 100, 30.0);
    moving.background({ 0x20, 0x20, 0x20, 0xFF });
    const auto square = moving.define_rect({ 0, 1000, 0, 1000 }, { 0, 0xFF, 0, 0xFF });
    moving.place(1, square);
    moving.show_frame();
    // 2000 twips are 100 pixels, so the 50 pixel square jumps from x 0 to x 100 and back as the
    // movie loops.
    moving.move(1, ef::Matrix::translate(2000, 0));
    moving.show_frame();

    const std::pair<std::vector<std::uint8_t>, bool> cases[]
        = { { still.build(), false }, { moving.build(), true } };
    for (const auto& [bytes, repaints] : cases) {
        SCOPED_TRACE(repaints ? "moving" : "still");
        ShockwaveFlash w(player_control::player_design_settings());
        w.resize(200, 100);
        w.set_movie(QString::fromStdString(m_dir.write("m.swf", bytes)));
        w.show();
        pump(150);
        ASSERT_GT(w.frames_painted(), 0);
        // Counting starts after the first pump, so the paints caused by show() and by loading
        // don't count against the still movie.
        PaintCounter counter;
        w.installEventFilter(&counter);
        pump(300);
        if (repaints) {
            // 300 ms at 30 fps is about nine frames. Asking for two leaves room for a slow
            // machine, while the still movie must give exactly none.
            EXPECT_GE(counter.paints, 2);
        } else {
            EXPECT_EQ(counter.paints, 0);
        }
    }
}

TEST_F(Widget, PathsThatNameNoMovieLeaveItEmpty)
{
    std::filesystem::create_directories(m_dir.path() / "folder");
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends.
    // A loader that simply opened and read these paths would hang the test instead of failing it.
    const std::string fifo = m_dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Larger than the largest movie the engine takes (sparse: costs no disk).
    const std::string huge = m_dir.write("huge.swf", { 'F', 'W', 'S', 8 });
    std::filesystem::resize_file(huge, engine::limits::kMaxMovieBytes + 1);
    const std::string cases[] = { m_dir.file("folder"), fifo, "/dev/zero", huge, m_dir.file("missing.swf"),
        m_dir.write("text.swf", { 'n', 'o', 'p', 'e' }), "" };
    ShockwaveFlash w(player_control::player_design_settings());
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        // A good movie is loaded before each bad path, so the check that nothing is loaded proves
        // that the failed load cleared it.
        w.set_movie(QString::fromStdString(m_dir.write("good.swf", three_frames())));
        ASSERT_TRUE(w.player().loaded());
        w.set_movie(QString::fromStdString(path));
        EXPECT_FALSE(w.player().loaded()) << "the previous movie is gone too";
        EXPECT_FALSE(w.last_status().empty());
        // The property keeps the text it was given even though the load failed, so its value alone
        // doesn't tell whether a movie is loaded. last_status() is what carries the failure.
        EXPECT_EQ(w.movie().toStdString(), path);
    }
}

TEST_F(Widget, PlayerMenuActsOnTheMovie)
{
    ShockwaveFlash w(player_control::player_design_settings());
    w.resize(200, 100);
    w.set_movie(QString::fromStdString(m_dir.write("m.swf", three_frames())));
    // Built without a parent and never shown. The caller owns the menu, and the test triggers its
    // actions directly, without opening a popup.
    std::unique_ptr<QMenu> menu(w.create_context_menu(nullptr));
    ASSERT_TRUE(menu);
    QStringList texts;
    // Keyed by the visible text, so the steps below read like a user's choices. Separators are
    // skipped as they have no text to look up.
    std::map<QString, QAction*> actions;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        texts << a->text();
        actions[a->text()] = a;
    }
    EXPECT_EQ(texts,
        (QStringList {
            "Zoom In", "Zoom Out", "Show All", "Quality", "Play", "Loop", "Rewind", "Forward", "Back" }));
    QStringList levels;
    std::map<QString, QAction*> quality;
    for (QAction* a : actions["Quality"]->menu()->actions()) {
        levels << a->text();
        quality[a->text()] = a;
    }
    EXPECT_EQ(levels, (QStringList { "Low", "Medium", "High" }));
    EXPECT_TRUE(quality["High"]->isChecked());

    EXPECT_FALSE(actions["Zoom Out"]->isEnabled()) << "nothing to zoom out of yet";
    actions["Zoom In"]->trigger();
    quality["Low"]->trigger();
    // The choice has to show in two places: the options the engine runs with and the widget's own
    // property. Loop is checked the same way below.
    EXPECT_EQ(w.player().options().quality, ep::Quality::Low);
    EXPECT_EQ(w.quality(), "Low");
    actions["Loop"]->trigger();
    EXPECT_FALSE(w.player().options().loop);
    EXPECT_FALSE(w.loop());

    ASSERT_TRUE(actions["Play"]->isChecked());
    // Triggering a checkable action flips it, so the same entry stops the movie here and starts it
    // again further down.
    actions["Play"]->trigger();
    EXPECT_FALSE(w.player().playing());
    // The movie has three frames, so the steps go 1, 2, 3 and back to 2, and stepping leaves it
    // stopped. No events are processed between them, so no timer can move the frame and the
    // numbers are exact.
    actions["Rewind"]->trigger();
    EXPECT_EQ(w.player().current_frame(), 1);
    actions["Forward"]->trigger();
    EXPECT_EQ(w.player().current_frame(), 2);
    actions["Forward"]->trigger();
    actions["Back"]->trigger();
    EXPECT_EQ(w.player().current_frame(), 2);
    EXPECT_FALSE(w.player().playing());
    actions["Play"]->trigger();
    EXPECT_TRUE(w.player().playing());

    // A fresh menu shows the state the last one left.
    std::unique_ptr<QMenu> again(w.create_context_menu(nullptr));
    // Zooming has no getter in this test, so its effect is seen through the entries that a new
    // menu enables.
    for (QAction* a : again->actions()) {
        if (a->text() == "Zoom Out" || a->text() == "Show All") {
            EXPECT_TRUE(a->isEnabled()) << "zoomed in";
        }
        if (a->text() == "Loop") {
            EXPECT_FALSE(a->isChecked());
        }
    }
}

TEST_F(Widget, TabGoesToTheMovieNotToTheNextWidget)
{
    // Declared first so that it is destroyed last. A QWidget deletes the children it still has,
    // and these live on the stack, so they must be gone before it.
    QWidget window;
    ShockwaveFlash flash(player_control::player_design_settings(), &window);
    // A second widget that can take the focus. Without it Tab would have nowhere to go, and the
    // test would pass even if the key never reached the movie.
    QPushButton next("next", &window);
    next.move(0, 120);
    window.show();
    window.activateWindow();
    flash.setFocus();
    pump(10);
    // hasFocus() is true only in an active window, so this stops the test early if the window
    // wasn't activated.
    ASSERT_TRUE(flash.hasFocus());
    for (const auto modifiers : { Qt::KeyboardModifiers {}, Qt::KeyboardModifiers { Qt::ShiftModifier } }) {
        // Qt reports Shift+Tab as Key_Backtab, not as Key_Tab with a modifier, so both directions
        // of focus travel are covered.
        QKeyEvent tab(QEvent::KeyPress, modifiers ? Qt::Key_Backtab : Qt::Key_Tab, modifiers, "\t");
        QApplication::sendEvent(&flash, &tab);
        pump(5);
        EXPECT_TRUE(flash.hasFocus()) << "the key went to the movie";
        EXPECT_FALSE(next.hasFocus());
    }
}

TEST_F(Widget, BannerHasNoMenu)
{
    // The movie comes as bytes in the constructor, with no path and no call to set_movie(). It
    // loads at once but stays stopped, as the banner's settings have play off.
    ShockwaveFlash banner(player_control::banner_design_settings(), nullptr, three_frames());
    EXPECT_TRUE(banner.player().loaded()) << "the embedded movie shows from the start";
    EXPECT_FALSE(banner.player().playing());
    EXPECT_EQ(banner.create_context_menu(nullptr), nullptr);
    banner.resize(200, 21);
    banner.show();
    pump(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), banner.mapToGlobal(QPoint(5, 5)));
    // A null menu alone doesn't show what a right click does, so the real event is sent too and
    // must leave no popup open.
    QApplication::sendEvent(&banner, &event);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // The same event on a player does open a menu, which shows that the banner's missing popup
    // isn't just an event that never arrived. No movie is loaded here, so the menu doesn't depend
    // on one.
    ShockwaveFlash player(player_control::player_design_settings());
    player.resize(200, 100);
    player.show();
    pump(10);
    QContextMenuEvent on_player(QContextMenuEvent::Mouse, QPoint(5, 5), player.mapToGlobal(QPoint(5, 5)));
    // The menu must open without blocking. With a nested loop such as QMenu::exec(), this call
    // wouldn't return until someone closed the menu.
    QApplication::sendEvent(&player, &on_player);
    pump(10);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(qobject_cast<QMenu*>(popup), nullptr);
    // Closed by hand because an open popup takes the input and would still be the active one in a
    // later test.
    popup->close();
}

} // namespace
