// The startup sequence on real movie files: the movie path, the version
// patch, the header read with the auto-size, and the movie stage, including
// files that name no playable movie.
#include "tests/window/QtEnvironment.h"

#include "engine/format/Writer.h"
#include "tests/file_access/OtherProcess.h"

#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
namespace ef = engine::format;
using zorvane_test::pump;
using zorvane_test::read_bytes;
using zorvane_test::start_window;
using zorvane_test::TempDir;

// Size of a window that no movie has sized; it doubles as the mark for "not resized" in the checks
// below.
const QSize kDesign(624, 508);

std::vector<std::uint8_t> movie(std::uint8_t version, ef::Compression compression = ef::Compression::None,
    int width = 550, int height = 400)
{
    ef::SwfBuilder b(version, width, height, 12.0);
    b.background({ 0x33, 0x66, 0x99, 0xFF });
    b.define_rect({ 0, 2000, 0, 2000 }, { 0xCC, 0x00, 0x00, 0xFF });
    b.place(1, 1);
    b.show_frame();
    return b.build(compression);
}

// FWS, version 6, a length, then the nine bytes of a frame rectangle, the
// frame rate and count: the header that the reader takes the stage from.
std::vector<std::uint8_t> header(const std::vector<std::uint8_t>& rect, std::size_t keep = 21)
{
    std::vector<std::uint8_t> b = { 'F', 'W', 'S', 6, 21, 0, 0, 0 };
    for (std::uint8_t x : rect)
        b.push_back(x);
    for (std::uint8_t x : { 0x00, 0x0C, 0x01, 0x00 })
        b.push_back(x);
    // Cutting at 17 leaves the 8 leading bytes and the whole 9-byte rectangle; 16 loses the
    // rectangle's last byte. The length field says 21 either way.
    b.resize(keep);
    return b;
}

const std::vector<std::uint8_t> kRect550x400 = { 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00 };

std::vector<std::uint8_t> as_patched(std::vector<std::uint8_t> b)
{
    // Byte 3, right after the three signature bytes, holds the version. Only it may differ after a
    // patch, so comparing whole files also catches a stray write elsewhere.
    b[3] = 8;
    return b;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a scratch path that itself contains D is not
    // expanded again and the loop ends. Every capital D in a case counts as the folder, so file
    // names in the table must not use one.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

class Startup : public ::testing::Test {
protected:
    std::string settings(const char* stored)
    {
        // A new file each time: Qt keeps what it read of a settings file
        // and may not notice a rewrite within the same moment.
        const std::string text = std::string("[Settings]\nAutoConvert=") + stored + "\n";
        return m_dir.write("Qelt" + std::to_string(++m_settings_files) + ".conf",
            std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    TempDir m_dir;
    // Googletest builds a new fixture for each test, so numbering restarts with Qelt1.conf; within
    // one test each case gets the next number.
    int m_settings_files = 0;
};

TEST_F(Startup, StagesFollowTheCommandLine)
{
    struct Case {
        const char* name;
        const char* file; // created in the scratch folder; "" for none
        std::vector<std::uint8_t> content; // of that file
        const char* command_line; // D stands for the scratch folder
        const char* autoconvert;
        std::vector<std::uint8_t> after; // the file afterwards
        QSize outer;
        const char* path; // the movie path the stages used
    };
    const auto v6 = movie(6);
    const auto cws = movie(6, ef::Compression::Zlib);
    // The patch needs AutoConvert at exactly 1, while sizing runs whatever the setting. Windows
    // sized from a movie are 49 px higher than it: 400 gives 449. In a compressed file the version
    // byte stays in the clear but the rectangle is packed, hence patched and not sized. Two quoted
    // paths become one name that matches no file, so a.swf stays as it was. The text file is not
    // patched, yet its bytes still pass as a rectangle and set the height to 300.
    const Case cases[] = {
        { "no arguments", "", {}, "", "1", {}, kDesign, "" },
        { "quoted path with a space", "my movie.swf", v6, "\"D/my movie.swf\"", "1", as_patched(v6),
            { 550, 449 }, "D/my movie.swf" },
        { "quote in the middle", "mymovie.swf", v6, "D/my\"movie.swf", "1", as_patched(v6), { 550, 449 },
            "D/mymovie.swf" },
        { "two quotes only", "", {}, "\"\"", "1", {}, kDesign, "" },
        { "two quoted paths", "a.swf", v6, "\"D/a.swf\" \"D/b.swf\"", "1", v6, kDesign, "D/a.swf D/b.swf" },
        { "AutoConvert off", "m.swf", v6, "D/m.swf", "0", v6, { 550, 449 }, "D/m.swf" },
        { "AutoConvert grayed is not on", "g.swf", v6, "D/g.swf", "2", v6, { 550, 449 }, "D/g.swf" },
        { "compressed: patched, not sized", "c.swf", cws, "D/c.swf", "1", as_patched(cws), kDesign,
            "D/c.swf" },
        { "already version 8", "m8.swf", movie(8), "D/m8.swf", "1", movie(8), { 550, 449 }, "D/m8.swf" },
        { "17-byte file", "h17.swf", header(kRect550x400, 17), "D/h17.swf", "1",
            as_patched(header(kRect550x400, 17)), { 550, 449 }, "D/h17.swf" },
        { "16-byte file", "h16.swf", header(kRect550x400, 16), "D/h16.swf", "1",
            as_patched(header(kRect550x400, 16)), kDesign, "D/h16.swf" },
        { "not a movie", "notes.txt",
            { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!' },
            "D/notes.txt", "1",
            { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!' },
            { 624, 300 }, "D/notes.txt" },
        { "missing file", "", {}, "D/missing.swf", "1", {}, kDesign, "D/missing.swf" },
    };
    const std::string dir = m_dir.path().string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings_file = settings(c.autoconvert);
        // An empty name leaves file empty, which later skips the content check and the removal.
        const std::string file = *c.file ? m_dir.write(c.file, c.content) : "";
        // The stages run while the window is constructed, so the checks below need neither show
        // nor pump.
        auto w = start_window(replace_all(c.command_line, "D", dir), settings_file);
        const std::string path = replace_all(c.path, "D", dir);
        EXPECT_EQ(w->movie_path(), path);
        EXPECT_EQ(w->ShockwaveFlash1->movie().toStdString(), path) << "the movie stage always runs";
        if (!file.empty()) {
            EXPECT_EQ(read_bytes(file), c.after);
            fs::remove(file);
        }
        QSize outer = c.outer;
        // A sized window is held to the free screen area, so the expectation is clipped the same
        // way; the design cases need room for 624 x 508.
        outer = outer.boundedTo(w->screen()->availableGeometry().size());
        EXPECT_EQ(w->frameGeometry().size(), outer);
        // Height counts screen twips, 15 to a pixel, so 449 px reads 6735; the movie's own
        // rectangle uses 20 to a pixel.
        EXPECT_EQ(w->Height(), outer.height() * 15.0);
        if (outer != kDesign) {
            // The layout followed each size assignment before the window was shown.
            EXPECT_EQ(w->ShockwaveFlash2->geometry(), QRect(0, 0, w->width(), 21));
            EXPECT_EQ(w->ShockwaveFlash1->geometry(), QRect(0, 21, w->width(), w->height()));
            EXPECT_EQ(w->Check1->x(), w->width() - 190);
        } else {
            // No size change yet, so no layout: the design rectangles stand.
            EXPECT_EQ(w->ShockwaveFlash2->geometry(), QRect(0, 0, 626, 26));
            EXPECT_EQ(w->Check1->x(), 430);
        }
    }
}

TEST_F(Startup, AutoSizeFromTheFrameRectangle)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> rect;
        QSize outer; // before clipping to the screen; 0 keeps that side
    };
    // Each side is judged on its own: a negative width leaves 624 but the height is still set.
    // Sizes round to the nearest pixel: 11010 / 20 = 550.5 gives 551, and 8005 / 20 + 49 = 449.25
    // gives 449.
    const Case cases[] = {
        { "550 x 400", kRect550x400, { 550, 449 } },
        { "550.5 x 400", { 0x78, 0x00, 0x05, 0x60, 0x40, 0x00, 0x0F, 0xA0, 0x00 }, { 551, 449 } },
        { "1920 x 540 (Nbits 17)", { 0x88, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x2A, 0x30 }, { 1920, 589 } },
        { "negative width", { 0x7F, 0xF9, 0xC5, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00 }, { 0, 449 } },
        { "Nbits 0", { 0x00, 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0 } },
        // 550.5 x 400.25 px: Xmax 11010, Ymax 8005 twips.
        { "fractions", { 0x78, 0x00, 0x05, 0x60, 0x40, 0x00, 0x0F, 0xA2, 0x80 }, { 551, 449 } },
        { "wider and taller than any screen", { 0x80, 0x00, 0x07, 0xFF, 0xF8, 0x00, 0x07, 0xFF, 0xF8 },
            { 3277, 3326 } },
    };
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // r.swf is rewritten for each case, and AutoConvert 0 keeps the patch away so that only
        // sizing is at work.
        const std::string file = m_dir.write("r.swf", header(c.rect));
        auto w = start_window(file, settings("0"));
        QSize expected(c.outer.width() > 0 ? c.outer.width() : kDesign.width(),
            c.outer.height() > 0 ? c.outer.height() : kDesign.height());
        expected = expected.boundedTo(available);
        EXPECT_EQ(w->frameGeometry().size(), expected);
    }
}

TEST_F(Startup, FileHeldByAnotherProcessIsNeitherPatchedNorSized)
{
    const auto v6 = movie(6);
    const std::string file = m_dir.write("held.swf", v6);
    // The holder lives to the end of the test, past the window's startup and the checks.
    // AutoConvert is on, so a patch would show as a changed byte; the player still receives the
    // path.
    zorvane_test::HeldByOtherProcess other(file);
    ASSERT_TRUE(other.held());
    auto w = start_window(file, settings("1"));
    EXPECT_EQ(read_bytes(file), v6);
    EXPECT_EQ(w->frameGeometry().size(), kDesign);
    EXPECT_EQ(w->ShockwaveFlash1->movie().toStdString(), file);
}

TEST_F(Startup, ReadOnlyMovieIsPlayedUnpatched)
{
    const auto v6 = movie(6);
    const std::string file = m_dir.write("ro.swf", v6);
    // Mode 0444 bars writing but not reading: the version stays 6, while the header can still be
    // read and sizes the window.
    fs::permissions(file, fs::perms(0444));
    auto w = start_window(file, settings("1"));
    EXPECT_EQ(read_bytes(file), v6);
    EXPECT_EQ(w->frameGeometry().size(), QSize(550, 449));
}

TEST_F(Startup, UnplayablePathsShowTheBackgroundAndTheWindowStaysUsable)
{
    fs::create_directories(m_dir.path() / "folder.swf");
    const std::string fifo = m_dir.file("fifo.swf");
    // A FIFO with no writer blocks a plain open for reading, so a startup that waited for it would
    // hang this test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ef::SwfBuilder as3(9, 300, 200, 24.0);
    as3.file_attributes(0x08); // ActionScript 3
    as3.show_frame();
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        { "directory", m_dir.file("folder.swf") },
        { "fifo", fifo },
        { "text file", m_dir.write("t.swf", { 'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e' }) },
        { "ActionScript 3 movie", m_dir.write("as3.swf", as3.build()) },
        { "empty file", m_dir.write("e.swf", {}) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // AutoConvert 0 starts the box unchecked, so the single click further down must bring it
        // to 1.
        auto w = start_window(c.path, settings("0"));
        w->show();
        pump(50);
        ASSERT_TRUE(w->isVisible());
        const QImage area = w->ShockwaveFlash1->grab(QRect(0, 0, 64, 64)).toImage();
        const std::uint32_t bg = w->ShockwaveFlash1->player().background_color();
        // The colour is packed as 0xRRGGBB: 0xFFCC00 would split into 255, 204 and 0.
        const QColor expected(int(bg >> 16 & 0xFF), int(bg >> 8 & 0xFF), int(bg & 0xFF));
        bool uniform = true;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                uniform = uniform && area.pixelColor(x, y) == expected;
        EXPECT_TRUE(uniform) << "the player area shows only its background";
        // Still usable: the box toggles and the window resizes.
        w->Check1->click();
        EXPECT_EQ(w->Check1->value(), 1);
        w->resize(400, 300);
        pump(10);
        // A banner width of 400 shows that the layout still runs after a movie that could not be
        // played.
        EXPECT_EQ(w->ShockwaveFlash2->width(), 400);
    }
}

} // namespace
