#include "banner/generator/BannerContent.h"

#include "banner/generator/Icon.h"
#include "banner/generator/PixelFont.h"
#include "banner/generator/Scripts.h"
#include "engine/format/Writer.h"

#include <cmath>
#include <optional>

namespace banner::generator {

namespace {

namespace ef = engine::format;

constexpr int32_t kTwips = 20;

// Character ids, in definition order.
enum : uint16_t {
    kBarShape = 1,
    kBarClip,
    kFont,
    kCreditField,
    kMakerField,
    kVendorField,
    kRulesShape,
    kVersionField,
    kIconBitmap,
    kIconShape,
    kIconClip,
    kVersionClip,
};

constexpr ef::Rgba kAmber { 0xFF, 0xCC, 0x00, 0xFF };
constexpr ef::Rgba kLinkRed { 0xCC, 0x00, 0x00, 0xFF };

// The strip: a bar from (0, 0) to (600, 22) px whose colour darkens from
// #FFCC00 at 2 px to #D9AD00 at 49 px, under a one-twip hairline at 19 px.
ef::DefineShape bar_shape()
{
    ef::FillStyle gradient;
    gradient.type = ef::FillType::LinearGradient;
    // Gradient x runs down the strip: y = 1880/65536 * x + 510 twips, so the
    // square's -16384 and 16384 land at y = 40 and 980 twips.
    gradient.matrix.scale_x = 0;
    gradient.matrix.scale_y = 0;
    gradient.matrix.rotate_skew0 = 1880;
    gradient.matrix.rotate_skew1 = -24000;
    gradient.matrix.translate_x = 6000;
    gradient.matrix.translate_y = 510;
    gradient.gradient.spread = ef::SpreadMode::Pad;
    gradient.gradient.interpolation = ef::InterpolationMode::Normal;
    gradient.gradient.records = { { 0, kAmber }, { 255, { 0xD9, 0xAD, 0x00, 0xFF } } };

    ef::LineStyle hairline;
    hairline.width = 1;
    hairline.color = { 0xCE, 0xA5, 0x00, 0xFF };

    ef::ShapeBuilder b;
    const uint32_t fill = b.add_fill(gradient);
    const uint32_t line = b.add_line(hairline);
    b.fill0(fill).rect({ 0, 600 * kTwips, 0, 22 * kTwips });
    b.fill0(0).line(line).move_to(-1 * kTwips, 19 * kTwips).line_to(11999, 19 * kTwips);

    ef::DefineShape s;
    s.version = 2;
    s.id = kBarShape;
    s.bounds = { -1 * kTwips, 600 * kTwips, 0, 22 * kTwips };
    s.shape = b.build();
    return s;
}

// Two engraved rules, each an orange line with a white one 1 px to its right
// and 1 px lower; lines 1 px wide, no fills.
ef::DefineShape rules_shape()
{
    ef::LineStyle orange, white;
    orange.width = white.width = kTwips;
    orange.color = { 0xFF, 0x99, 0x00, 0xFF };
    white.color = { 0xFF, 0xFF, 0xFF, 0xFF };
    ef::ShapeBuilder b;
    const uint32_t o = b.add_line(orange);
    const uint32_t w = b.add_line(white);
    for (int32_t x : { 1339, 2419 }) { // 66.95 and 120.95 px
        b.line(o).move_to(x, 41).line_to(x, 16 * kTwips);
        b.line(w).move_to(x + kTwips, 61).line_to(x + kTwips, 17 * kTwips);
    }
    ef::DefineShape s;
    s.version = 2;
    s.id = kRulesShape;
    s.bounds = { 1339 - kTwips / 2, 2439 + kTwips / 2, 41 - kTwips / 2, 17 * kTwips + kTwips / 2 };
    s.shape = b.build();
    return s;
}

// The icon's square, showing the bitmap one pixel per pixel (the fill matrix
// scales bitmap pixels to 20 twips).
ef::DefineShape icon_shape()
{
    ef::FillStyle fill;
    fill.type = ef::FillType::ClippedBitmap;
    fill.bitmap_id = kIconBitmap;
    fill.matrix.scale_x = fill.matrix.scale_y = kTwips * ef::kFixed16One;
    ef::ShapeBuilder b;
    b.fill0(b.add_fill(fill)).rect({ 0, kIconSize * kTwips, 0, kIconSize * kTwips });
    ef::DefineShape s;
    s.version = 1;
    s.id = kIconShape;
    s.bounds = { 0, kIconSize * kTwips, 0, kIconSize * kTwips };
    s.shape = b.build();
    return s;
}

// A field in the pixel font at 8 px, red, read-only and not selectable, with
// its box from (-2, -2) px to (right, bottom) twips.
ef::DefineEditText text_field(uint16_t id, int32_t right, int32_t bottom, std::optional<std::string> html)
{
    ef::DefineEditText f;
    f.id = id;
    f.bounds = { -2 * kTwips, right, -2 * kTwips, bottom };
    f.read_only = true;
    f.no_select = true;
    f.use_outlines = true;
    f.html = html.has_value();
    f.multiline = html.has_value();
    f.font_id = kFont;
    f.font_height = 8 * kTwips;
    f.color = kLinkRed;
    f.layout = ef::EditTextLayout { ef::TextAlign::Left, 0, 0, 0, 2 * kTwips };
    f.initial_text = std::move(html);
    return f;
}

ef::PlaceObject placement(
    uint16_t depth, uint16_t id, int32_t x, int32_t y, std::optional<std::string> name = {})
{
    ef::PlaceObject p;
    p.version = 2;
    p.depth = depth;
    p.character_id = id;
    p.matrix = ef::Matrix::translate(x, y);
    p.name = std::move(name);
    return p;
}

ef::DefineSprite sprite(uint16_t id, const ef::SwfBuilder& timeline)
{
    ef::DefineSprite s;
    s.id = id;
    s.frame_count = timeline.frames();
    s.tags = timeline.tags();
    return s;
}

// A link field on the strip: where it stands, how far its box reaches and how
// wide its text may be without running into the next rule or field.
struct LinkField {
    uint16_t id;
    int32_t x; // placement, twips
    int32_t box_right; // twips from the placement
    double room_px; // widest text
};
constexpr LinkField kCredit { kCreditField, 5 * kTwips, 1359, 61.95 }; // the rule at 66.95 px
constexpr LinkField kMaker { kMakerField, 1499, 932, 44.6 }; // the box (the rule at 120.95 px is further)
constexpr LinkField kVendor { kVendorField, 2619, 1674, 81.7 }; // the box

engine::Result<std::string> checked_text(const std::string& text, const LinkField& field)
{
    int width = 0;
    for (char ch : text) {
        const int advance = pixel_advance(ch);
        if (advance == 0)
            return engine::Error::plain(engine::ErrorKind::Unsupported,
                "the pixel font has no glyph for '" + std::string(1, ch) + "' in \"" + text + "\"");
        width += advance;
    }
    // The last advance ends in a spacing pixel, which may touch what follows.
    if (text.empty() || width - 1 > field.room_px)
        return engine::Error::plain(engine::ErrorKind::TooLarge,
            "link text \"" + text + "\" is " + std::to_string(width) + " px wide; its field has room for "
                + std::to_string(int(std::floor(field.room_px))));
    return text;
}

} // namespace

std::string link_html(const std::string& address, const std::string& text)
{
    return "<p align=\"left\"><font face=\"" + std::string(kPixelFontName)
        + "\" size=\"8\" color=\"#cc0000\" letterSpacing=\"0.000000\" kerning=\"0\"><a href=\"" + address
        + "\" target=\"_blank\">" + text + "</a></font></p>";
}

engine::Result<ef::Bytes> banner_movie(const BannerSettings& settings)
{
    const std::string credit = TRY(checked_text(settings.credit_text, kCredit));
    const std::string maker = TRY(checked_text(settings.maker_domain_text, kMaker));
    const std::string vendor = TRY(checked_text(settings.vendor_domain_text, kVendor));
    const ef::Bytes main_script = TRY(main_timeline_script());
    const ef::Bytes version_script = TRY(version_clip_script());

    ef::SwfBuilder movie(8, 600, 20, 25.0);
    movie.background(kAmber);
    // The frame's script comes first; it runs once the placements below are done.
    movie.do_action(main_script);

    movie.add(bar_shape());
    ef::SwfBuilder bar;
    bar.place(placement(2, kBarShape, 0, 0)).show_frame();
    movie.add(sprite(kBarClip, bar));

    movie.add(pixel_font(kFont));
    movie.add(text_field(kCreditField, kCredit.box_right, 16 * kTwips,
        link_html(settings.maker_blog + "?" + settings.release, credit)));
    movie.add(text_field(kMakerField, kMaker.box_right, 16 * kTwips,
        link_html(settings.maker_home + "?" + settings.release, maker)));
    movie.add(text_field(kVendorField, kVendor.box_right, 16 * kTwips,
        link_html(settings.vendor_home + "?" + settings.maker_home, vendor)));
    movie.add(rules_shape());
    movie.add(text_field(kVersionField, 1421, 14 * kTwips, std::nullopt)); // to (71.05, 14) px

    movie.add(badge_icon(kIconBitmap));
    movie.add(icon_shape());
    ef::SwfBuilder icon;
    icon.place(placement(1, kIconShape, 0, 0)).show_frame();
    movie.add(sprite(kIconClip, icon));

    ef::SwfBuilder version;
    version.do_action(version_script);
    version.place(placement(1, kVersionField, 18 * kTwips, 2 * kTwips, "txtVersion"));
    version.place(placement(2, kIconClip, 0, 0, "qorb"));
    version.show_frame();
    movie.add(sprite(kVersionClip, version));

    movie.place(placement(1, kBarClip, 0, 0, "bg_mc"));
    movie.place(placement(4, kCreditField, kCredit.x, 3 * kTwips));
    movie.place(placement(5, kMakerField, kMaker.x, 3 * kTwips));
    movie.place(placement(6, kVendorField, kVendor.x, 3 * kTwips));
    movie.place(placement(8, kRulesShape, 0, 0));
    movie.place(placement(9, kVersionClip, 509 * kTwips, 1 * kTwips, "version_mc"));
    movie.show_frame();
    return movie.build();
}

} // namespace banner::generator
