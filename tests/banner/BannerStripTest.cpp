// The banner strip as the player shows it: the movie the program carries,
// played the way zorvane-render plays it (noScale, virtual time, the fixed
// random seed) at the widths the window gives it. The pictures are checked
// against golden images, and the layout the movie's scripts make is checked
// in numbers: the version clip flush right, the bar as wide as the strip,
// the links where they were put, the version group over the vendor's link
// when the strip is narrow.
#include "banner/BannerMovie.h"
#include "engine/format/ActionAssembler.h"
#include "engine/format/Movie.h"
#include "engine/format/Writer.h"
#include "engine/player/Player.h"
#include "tests/common/ImageCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace ef = engine::format;
namespace ep = engine::player;
using ef::ActionCode;

constexpr int kStripHeight = 21;
constexpr int kFrames = 3; // two ticks of the animation have run by then
// The version clip's width: the version field's box ends 89.05 px from the
// clip's origin.
constexpr double kVersionClipWidth = 89.05;
// The vendor's link field's box ends here, whatever the width.
constexpr double kVendorBoxRight = 214.65;

class StripHost : public ep::Host {
public:
    void trace(std::string_view line) override
    {
        traced.append(line);
        traced += '\n';
    }
    void status(std::string_view message) override { statuses.append(message); }
    double now_ms() override { return now; }
    std::string traced, statuses;
    double now = 0;
};

// The banner with a probe at the end of its frame: after the movie's own
// script it reports the layout, and a second Stage listener (called after
// the movie's own) reports it again after each resize.
//   trace(version_mc._x + " " + bg_mc._width + " " + version_mc._width);
std::vector<std::uint8_t> probed_banner()
{
    auto parsed = ef::parse_movie(banner::movie_bytes());
    EXPECT_TRUE(parsed.ok());
    if (!parsed.ok()) return {};
    const ef::Movie movie = std::move(parsed).value();

    ef::ActionAssembler report;
    auto layout = [](ef::ActionAssembler& a) {
        const std::pair<const char*, const char*> parts[]
            = { { "version_mc", "_x" }, { "bg_mc", "_width" }, { "version_mc", "_width" } };
        bool first = true;
        for (const auto& [clip, property] : parts) {
            if (!first) a.push({ " " }).op(ActionCode::Add2);
            a.push({ "_root" }).op(ActionCode::GetVariable).push({ clip }).op(ActionCode::GetMember);
            a.push({ property }).op(ActionCode::GetMember);
            if (!first) a.op(ActionCode::Add2);
            first = false;
        }
        a.op(ActionCode::Trace);
    };
    layout(report);
    report.push({ "probe", 0, "Object" }).op(ActionCode::NewObject).op(ActionCode::SetVariable);
    report.push({ "probe" }).op(ActionCode::GetVariable).push({ "onResize" });
    auto end = report.define_function("", {});
    layout(report);
    report.bind(end);
    report.op(ActionCode::SetMember);
    report.push({ "probe" }).op(ActionCode::GetVariable).push({ 1, "Stage" }).op(ActionCode::GetVariable);
    report.push({ "addListener" }).op(ActionCode::CallMethod).op(ActionCode::Pop);
    auto code = report.finish();
    EXPECT_TRUE(code.ok());

    ef::SwfBuilder b(movie.header.version, movie.header.width_px(), movie.header.height_px(),
        movie.header.frame_rate / 256.0);
    bool probed = false;
    for (const ef::Tag& t : movie.tags) {
        if (t.get<ef::ShowFrame>() && !probed && code.ok()) {
            b.do_action(code.value());
            probed = true;
        }
        if (t.get<ef::ShowFrame>())
            b.show_frame();
        else
            b.add(t.body);
    }
    return b.build();
}

struct Layout {
    double version_x = NAN, bar_width = NAN, version_width = NAN;
};

std::vector<Layout> layouts(const std::string& traced)
{
    std::vector<Layout> out;
    std::istringstream in(traced);
    Layout l;
    while (in >> l.version_x >> l.bar_width >> l.version_width)
        out.push_back(l);
    return out;
}

// One banner control: the player, sized like the strip, run to kFrames as
// zorvane-render runs a movie (frame n at n - 1 frame intervals).
struct Strip {
    StripHost host;
    ep::Player player;
    explicit Strip(int width, int height = kStripHeight)
        : player(host, options())
    {
        player.set_viewport(width, height);
        auto r = player.load_bytes(probed_banner(), "");
        EXPECT_TRUE(r.ok()) << host.statuses;
        EXPECT_TRUE(host.statuses.empty()) << host.statuses;
        const double interval = player.frame_interval_ms();
        for (int frame = 2; frame <= kFrames; ++frame) {
            host.now = (frame - 1) * interval;
            player.advance(interval);
        }
    }
    static ep::Options options()
    {
        ep::Options o;
        o.scale = ep::ScaleMode::NoScale;
        return o;
    }
    Layout layout() const
    {
        const auto all = layouts(host.traced);
        return all.empty() ? Layout {} : all.back();
    }
    const engine::render::Surface& picture() { return player.render(); }
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb at(const engine::render::Surface& s, int x, int y)
{
    const std::uint8_t* p = s.row(y) + std::size_t(x) * 4;
    return { p[0], p[1], p[2] };
}

bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance
        && std::abs(a.b - b.b) <= tolerance;
}

// `width` columns from ax in a and from bx in b are the same in the rows of
// the links and the version group (the bar's foot below them is scaled
// with the strip and is checked on its own).
constexpr int kHairlineRow = 19;
constexpr int kGroupRows = 18;
bool same_columns(const engine::render::Surface& a, int ax, const engine::render::Surface& b, int bx, int width)
{
    for (int y = 0; y < kGroupRows; ++y)
        for (int x = 0; x < width; ++x)
            if (!(at(a, ax + x, y) == at(b, bx + x, y))) return false;
    return true;
}

// Columns of `s` in [x0, x1) holding a pixel near `colour` in rows [y0, y1).
int columns_with(const engine::render::Surface& s, int x0, int x1, int y0, int y1, Rgb colour, int tolerance)
{
    int n = 0;
    for (int x = std::max(0, x0); x < std::min(x1, s.width()); ++x)
        for (int y = y0; y < y1; ++y)
            if (near(at(s, x, y), colour, tolerance)) {
                ++n;
                break;
            }
    return n;
}

const Rgb kTextRed { 0xCC, 0x00, 0x00 };

TEST(BannerStrip, MatchesTheGoldenImagesAtEachWidth)
{
    for (int width : { 600, 800, 304, 89 }) {
        Strip strip(width);
        const auto& picture = strip.picture();
        ASSERT_EQ(picture.width(), width);
        const std::string name = "banner-" + std::to_string(width);
        const auto r = zorvane::test::compare_with_png(
            picture, zorvane::test::golden_dir("banner") / (name + ".png"), { 8, 6 }, name);
        EXPECT_TRUE(r.ok) << r.message;
    }
}

TEST(BannerStrip, TheScriptsLayTheStripOutForItsWidth)
{
    for (int width : { 600, 800, 304, 250, 89, 60 }) {
        Strip strip(width);
        const Layout l = strip.layout();
        // The version clip's right edge on the stage's right edge (at 600
        // about 511, not the 509 it was placed at), whatever the width; below
        // about 89 px its x goes negative and its left part is cut off.
        EXPECT_NEAR(l.version_width, kVersionClipWidth, 0.051) << width;
        EXPECT_NEAR(l.version_x, width - kVersionClipWidth, 0.051) << width;
        EXPECT_EQ(l.bar_width, width);
    }
}

TEST(BannerStrip, WideningStretchesTheBarAndKeepsTheLinksAndTheVersionInPlace)
{
    Strip narrow(600), wide(800);
    const auto& a = narrow.picture();
    const auto& b = wide.picture();
    // The links and rules are where they were put.
    EXPECT_TRUE(same_columns(a, 0, b, 0, 220));
    // The version group stays flush right: the same pixels, 200 px further
    // (up to the last two columns, where the scaled bar ends).
    EXPECT_TRUE(same_columns(a, 600 - 95, b, 800 - 95, 93));
    // The bar reaches the right edge (its 601 px scaled to the strip's width
    // end within the last column): the hairline and the darker foot run on,
    // where the unstretched bar would have left the movie's background.
    const Rgb hairline { 0xCE, 0xA5, 0x00 }, background { 0xFF, 0xCC, 0x00 };
    for (int x : { 10, 620, 797 }) {
        EXPECT_TRUE(near(at(b, x, kHairlineRow), hairline, 8)) << x << ": " << at(b, x, kHairlineRow).g;
        EXPECT_TRUE(near(at(b, x, 20), at(a, 10, 20), 1)) << x;
        EXPECT_FALSE(near(at(b, x, 20), background, 4)) << x;
    }
}

TEST(BannerStrip, TheBarsRowsKeepTheirColoursWhenScaled)
{
    // The gradient runs down the bar and its hairline is one pixel whatever
    // the scale, so scaling the bar to the strip's width changes no row.
    Strip reference(600);
    const auto& a = reference.picture();
    // (At 89 px every column holds a link or the version string.)
    for (int width : { 800, 304 }) {
        Strip strip(width);
        const auto& b = strip.picture();
        // Right of the version string, where nothing but the bar is drawn.
        const int x = width - 3;
        for (int y = 0; y < kStripHeight; ++y)
            EXPECT_TRUE(near(at(b, x, y), at(a, 597, y), 2))
                << width << " px, row " << y << ": " << at(b, x, y).r << "," << at(b, x, y).g << " against "
                << at(a, 597, y).r << "," << at(a, 597, y).g;
    }
}

TEST(BannerStrip, ANarrowStripPutsTheVersionGroupOverTheVendorsLink)
{
    Strip full(600), edge(304), narrow(250);
    const auto& a = full.picture();
    // At 304 the group reaches the end of the vendor's link box and hides
    // nothing of the links.
    EXPECT_NEAR(edge.layout().version_x, kVendorBoxRight, 0.5);
    EXPECT_TRUE(same_columns(a, 0, edge.picture(), 0, 205));
    // Narrower, it lies over the link: the icon is drawn whole on top, and
    // the link text beside it is neither moved nor reflowed.
    const auto& c = narrow.picture();
    const double x = narrow.layout().version_x;
    ASSERT_LT(x, kVendorBoxRight - 40);
    const int icon = int(std::floor(x)), icon_full = int(std::floor(full.layout().version_x));
    for (int y = 5; y < 12; ++y)
        for (int dx = 5; dx < 11; ++dx)
            EXPECT_TRUE(at(c, icon + dx, y) == at(a, icon_full + dx, y)) << "icon pixel " << dx << ", " << y;
    EXPECT_TRUE(same_columns(a, 0, c, 0, icon - 10));
}

TEST(BannerStrip, TheVersionStringIsShownBesideTheIcon)
{
    Strip strip(600);
    const auto& s = strip.picture();
    const int field = int(std::floor(strip.layout().version_x)) + 16; // the field's box
    // "WIN 8,0,0,500" in the pixel font, 64 px of advances from 2 px into
    // the field: red ink over most of its run, none past it.
    EXPECT_GE(columns_with(s, field + 2, field + 66, 2, 14, kTextRed, 40), 40);
    EXPECT_EQ(columns_with(s, field + 66, 600, 0, kStripHeight, kTextRed, 40), 0);
}

TEST(BannerStrip, ResizingTheControlRunsTheLayoutAgain)
{
    Strip strip(600);
    const std::size_t before = layouts(strip.host.traced).size();
    strip.player.set_viewport(800, kStripHeight);
    strip.player.set_viewport(800, 40); // the height alone moves nothing
    strip.player.set_viewport(300, kStripHeight);
    const auto all = layouts(strip.host.traced);
    ASSERT_EQ(all.size(), before + 3);
    EXPECT_NEAR(all[before].version_x, 800 - kVersionClipWidth, 0.051);
    EXPECT_EQ(all[before].bar_width, 800);
    EXPECT_NEAR(all[before + 1].version_x, 800 - kVersionClipWidth, 0.051);
    EXPECT_EQ(all[before + 1].bar_width, 800);
    EXPECT_NEAR(all[before + 2].version_x, 300 - kVersionClipWidth, 0.051);
    EXPECT_EQ(all[before + 2].bar_width, 300);
    // Drawn at once, without waiting for a frame.
    Strip fresh(300);
    EXPECT_TRUE(same_columns(strip.picture(), 0, fresh.picture(), 0, 300));
}

} // namespace
