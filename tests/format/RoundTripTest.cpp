// parse(write(r)) == r for every record kind, and for whole movies in each
// container. The sample records set every optional field somewhere, so a
// field the writer drops or the parser misreads shows up as a difference.
#include "engine/format/Movie.h"
#include "engine/format/Primitives.h"
#include "engine/format/Writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace engine::format;

namespace {

// Two scales of 1.5 and -0.5 in 16.16 fixed point, unequal skews and unequal translations: all six
// values differ and mix signs, so a swapped pair or a lost sign bit breaks the comparison.
Matrix sample_matrix()
{
    Matrix m;
    m.scale_x = 0x18000;
    m.scale_y = -0x8000;
    m.rotate_skew0 = 0x1234;
    m.rotate_skew1 = -0x4321;
    m.translate_x = -2000;
    m.translate_y = 12345;
    return m;
}

// Multipliers count 256 as 1.0, so 128 halves red and 300 goes past full. The terms need different
// signed widths (-256 fits in 9 bits, 300 needs 10). Without alpha the record has no room for the
// alpha terms, so they must stay at their defaults or the read-back would differ.
CxForm sample_cxform(bool alpha)
{
    CxForm c;
    c.red_mult = 128;
    c.green_mult = -256;
    c.blue_mult = 300;
    c.red_add = -10;
    c.green_add = 255;
    c.blue_add = 0;
    if (alpha) {
        c.alpha_mult = 64;
        c.alpha_add = -255;
    }
    return c;
}

// Builds the richest shape that the given DefineShape version can store. A field set for a version
// that has no room for it would come back as its default and fail the test, which is why the
// settings are guarded by version.
Shape sample_shape(int version)
{
    ShapeBuilder b;
    // Versions 1 and 2 store RGB, which reads back with alpha 255; a translucent colour survives
    // from version 3 on.
    Rgba red { 255, 0, 0, version >= 3 ? uint8_t(128) : uint8_t(255) };
    uint32_t solid = b.add_fill(FillStyle::solid(red));
    FillStyle grad;
    grad.type = version >= 4 ? FillType::FocalRadialGradient : FillType::LinearGradient;
    grad.matrix = sample_matrix();
    grad.gradient.records = { { 0, { 1, 2, 3, 255 } }, { 128, { 4, 5, 6, 255 } }, { 255, { 7, 8, 9, 255 } } };
    if (version >= 4) {
        grad.gradient.spread = SpreadMode::Reflect;
        grad.gradient.interpolation = InterpolationMode::Linear;
        // Focal points are 8.8 fixed point, so -0x80 is -0.5.
        grad.gradient.focal_point = -0x80;
    }
    uint32_t g = b.add_fill(grad);
    FillStyle bmp;
    bmp.type = FillType::NonSmoothedClippedBitmap;
    // No sample defines character 7. References are not resolved while parsing, so a dangling id
    // still has to round-trip without an error.
    bmp.bitmap_id = 7;
    bmp.matrix = Matrix::translate(20, 40);
    b.add_fill(bmp);
    LineStyle ls;
    ls.width = 60;
    ls.color = { 0, 0, 255, 255 };
    // Caps, joins and the hinting flags belong to the version 4 line style. The miter limit is
    // stored just for miter joins, so the join has to be Miter for the limit of 3.0 (8.8 fixed
    // point) to survive.
    if (version >= 4) {
        ls.start_cap = CapStyle::None;
        ls.end_cap = CapStyle::Square;
        ls.join = JoinStyle::Miter;
        ls.miter_limit = 3 * 256;
        ls.no_hscale = true;
        ls.pixel_hinting = true;
        ls.no_close = true;
    }
    uint32_t line = b.add_line(ls);
    // A closed outline with horizontal, vertical and curved edges, which covers the compact
    // straight-edge forms that store one delta as well as the curve record.
    b.fill0(solid)
        .line(line)
        .move_to(-100, 200)
        .line_to(1000, 200)
        .line_to(1000, 1200)
        .curve_to(500, 1700, -100, 1200);
    b.line_to(-100, 200);
    // Setting fill1 to 0 means no fill on that side. The deltas of 65000 and -65000 are close to
    // the limits of a 17-bit signed field (-65536 to 65535), so they test the widest edges without
    // being split.
    b.fill0(g).fill1(0).move_to(5000, 5000).line_to(5000, 70000).line_to(-60000, 70000);
    // Replacing the style arrays in the middle of a shape needs version 2 or later. Indexes
    // restart at 1 in the new arrays.
    if (version >= 2) {
        b.new_styles();
        LineStyle wide = ls;
        if (version >= 4) {
            wide.fill = FillStyle::solid({ 9, 9, 9, 9 });
            wide.color = Rgba {}; // a line with a fill stores no colour
        }
        b.fill1(b.add_fill(FillStyle::solid({ 0, 255, 0, 255 })));
        // With the green fill this makes 301 fills. That is past 254, so the count needs its
        // extended form, and the index 301 chosen below needs 9 bits. The red value wraps after
        // 255, which is harmless because position tells the fills apart.
        for (int i = 0; i < 300; ++i)
            b.add_fill(FillStyle::solid({ uint8_t(i), 0, 0, 255 }));
        b.line(b.add_line(wide));
        // The curve already ends at (2, 0), so the following line_to(2, 0) adds no edge and the
        // next one is a horizontal delta of 298.
        b.move_to(0, 0).curve_to(1, 1, 2, 0).line_to(2, 0).line_to(300, 0);
        // Changing the fill without moving the pen yields a style change record that has no move
        // in it.
        b.fill0(301);
        b.line_to(300, 300);
    }
    return b.build();
}

// Fills in just the fields that the given type stores. Colours are set first and cleared again for
// gradients and bitmaps, since a leftover colour would not be written and the parsed fill would
// then differ.
MorphFillStyle sample_morph_fill(FillType type)
{
    MorphFillStyle f;
    f.type = type;
    f.start_color = { 1, 2, 3, 4 };
    f.end_color = { 5, 6, 7, 8 };
    if (type != FillType::Solid) {
        f.start_matrix = sample_matrix();
        f.end_matrix = Matrix::translate(100, -100);
    }
    if (is_gradient(type)) {
        f.start_color = f.end_color = Rgba {};
        // Each entry pairs a start ratio and colour with an end ratio and colour. The ratios move
        // differently (0 to 10, 255 to 200), so mixing up the two sides is noticed.
        f.gradient
            = { { 0, { 1, 1, 1, 1 }, 10, { 2, 2, 2, 2 } }, { 255, { 3, 3, 3, 3 }, 200, { 4, 4, 4, 4 } } };
        f.spread = SpreadMode::Repeat;
        if (type == FillType::FocalRadialGradient) {
            f.start_focal_point = 100;
            f.end_focal_point = -100;
        }
    }
    if (is_bitmap(type)) {
        f.start_color = f.end_color = Rgba {};
        f.bitmap_id = 3;
    }
    return f;
}

// Version 2 adds edge bounds, stroke flags, focal gradients and the richer line style, so those
// parts are set for version 2 alone. Start and end edges are two separate lists that must pair up
// record by record.
DefineMorphShape sample_morph(int version)
{
    DefineMorphShape m;
    m.version = uint8_t(version);
    m.id = 9;
    m.start_bounds = { 0, 100, 0, 100 };
    m.end_bounds = { -50, 150, -50, 150 };
    if (version >= 2) {
        m.start_edge_bounds = { 1, 99, 1, 99 };
        m.end_edge_bounds = { -49, 149, -49, 149 };
        m.uses_scaling_strokes = true;
    }
    m.fills = { sample_morph_fill(FillType::Solid), sample_morph_fill(FillType::RadialGradient),
        sample_morph_fill(FillType::RepeatingBitmap) };
    if (version >= 2) m.fills.push_back(sample_morph_fill(FillType::FocalRadialGradient));
    MorphLineStyle ls;
    ls.start_width = 20;
    ls.end_width = 200;
    ls.start_color = { 10, 20, 30, 40 };
    ls.end_color = { 50, 60, 70, 80 };
    m.lines.push_back(ls);
    if (version >= 2) {
        // Widths and colours keep their defaults here: a line that has a fill stores no colours of
        // its own.
        MorphLineStyle l2;
        l2.join = JoinStyle::Miter;
        l2.miter_limit = 512;
        l2.end_cap = CapStyle::None;
        l2.fill = sample_morph_fill(FillType::LinearGradient);
        m.lines.push_back(l2);
    }
    StyleChange sc;
    sc.move_x = 10;
    sc.move_y = 10;
    sc.fill0 = 1;
    sc.line = 1;
    // The path closes: from (10, 10) to (100, 10), by a curve of 45 + 45 down to (100, 100), then
    // back by (-90, -90).
    m.start_edges = { sc, StraightEdge { 90, 0 }, CurvedEdge { 0, 45, 0, 45 }, StraightEdge { -90, -90 } };
    StyleChange end_move;
    end_move.move_x = -40;
    end_move.move_y = -40;
    // The same kinds of edge in the same order as the start list, again closed: (-40, -40), (150,
    // -40), (150, 150) and back. The opening record holds a move and no styles, because the end
    // edges take theirs from the start edges.
    m.end_edges
        = { end_move, StraightEdge { 190, 0 }, CurvedEdge { 10, 90, -10, 100 }, StraightEdge { -190, -190 } };
    return m;
}

// Fill index 1 is used although no fill was added: glyph shapes carry no style arrays, and 1
// simply marks the inside. Negative y lies above the baseline.
Shape glyph()
{
    ShapeBuilder b;
    b.fill1(1).move_to(0, -700).line_to(500, -700).curve_to(600, 0, 0, 0).line_to(0, -700);
    return b.build();
}

// Returns a filter in which just the fields stored by this type differ from their defaults. Types
// that store many fields start from the full f and clear the rest; types that share few fields
// start from the default-filled one. A new filter type needs its own case.
Filter filter(FilterType type)
{
    Filter f;
    f.type = type;
    f.color = { 1, 2, 3, 4 };
    f.highlight_color = { 5, 6, 7, 8 };
    f.blur_x = 0x50000;
    f.blur_y = 0x28000;
    f.angle = 0xC90F;
    f.distance = 0x40000;
    f.strength = 0x180;
    f.inner = true;
    f.composite_source = true;
    // The flag has a bit in the bevel and gradient filters, so it is set for those alone.
    f.on_top
        = type == FilterType::Bevel || type == FilterType::GradientBevel || type == FilterType::GradientGlow;
    // Blur, glow and drop shadow store the pass count in 5 bits, the others in 4. The value 17
    // needs the fifth bit, while 9 uses the top bit of four; 17 in a 4-bit field would come back
    // as 1.
    f.passes
        = type == FilterType::Blur || type == FilterType::Glow || type == FilterType::DropShadow ? 17 : 9;
    Filter clean; // fields the type does not store keep their defaults
    clean.type = type;
    switch (type) {
    case FilterType::Blur:
        clean.blur_x = f.blur_x;
        clean.blur_y = f.blur_y;
        clean.passes = f.passes;
        return clean;
    case FilterType::Glow:
        f.highlight_color = {};
        f.angle = f.distance = 0;
        f.on_top = false;
        return f;
    case FilterType::DropShadow:
        f.highlight_color = {};
        f.on_top = false;
        return f;
    case FilterType::Bevel:
        return f;
    case FilterType::GradientGlow:
    case FilterType::GradientBevel:
        // Gradient filters replace the single colours by a list, with one ratio for each colour,
        // so both vectors must have the same length.
        f.color = f.highlight_color = {};
        f.gradient_colors = { { 255, 0, 0, 255 }, { 0, 0, 255, 0 } };
        f.gradient_ratios = { 0, 255 };
        return f;
    case FilterType::Convolution:
        // The sizes decide how many values follow: 3 x 2 gives the six entries of the matrix.
        // Unequal sides show up a mix-up of the two.
        clean.matrix_x = 3;
        clean.matrix_y = 2;
        clean.divisor = 6;
        clean.bias = -0.5f;
        clean.matrix = { 1, 2, 3, 4, 5, 6 };
        clean.color = { 9, 8, 7, 6 };
        clean.clamp = true;
        clean.preserve_alpha = true;
        return clean;
    case FilterType::ColorMatrix:
        // Steps of a quarter from -1 to 3.75 are exact in a float, so comparing with == is sound.
        for (int i = 0; i < 20; ++i)
            clean.color_matrix[std::size_t(i)] = float(i) * 0.25f - 1;
        return clean;
    }
    return clean;
}

// Sets the optional parts of the sound record together. Points count samples at 44.1 kHz, so
// playback runs from second 1 to second 2. The level 32768 does not fit a signed 16-bit value and
// so catches a signed read.
SoundInfo sample_sound_info()
{
    SoundInfo s;
    s.sync_no_multiple = true;
    s.in_point = 44100;
    s.out_point = 88200;
    s.loop_count = 3;
    s.envelope = std::vector<SoundEnvelopePoint> { { 0, 32768, 0 }, { 44100, 0, 32768 } };
    return s;
}

// One record to round-trip. The SWF version goes with it because it changes the bytes: it selects
// the code page of strings and the width of clip event flags.
struct Sample {
    const char* name;
    TagBody body;
    uint8_t version = 8;
};

// Builds the list used by both round-trip tests. The whole-movie test writes the version 8 entries
// into one file, so an entry must also be valid as a top-level tag. Ids may repeat, since each tag
// is compared by itself.
std::vector<Sample> samples()
{
    std::vector<Sample> out;
    auto add = [&](const char* name, TagBody body, uint8_t version = 8) {
        out.push_back({ name, std::move(body), version });
    };
    for (int v = 1; v <= 4; ++v) {
        DefineShape s;
        s.version = uint8_t(v);
        s.id = uint16_t(v);
        // 70000 needs 18 signed bits, which makes the rectangle wider than the 17 bits an edge
        // delta can use.
        s.bounds = { -100, 70000, -1, 70000 };
        if (v == 4) {
            s.edge_bounds = { 0, 6000, 0, 6000 };
            s.uses_non_scaling_strokes = true;
            s.uses_fill_winding_rule = true;
        }
        s.shape = sample_shape(v);
        add("DefineShape", s);
    }
    add("DefineMorphShape", sample_morph(1));
    add("DefineMorphShape2", sample_morph(2));
    add("DefineScalingGrid", DefineScalingGrid { 4, { 100, 900, 200, 800 } });
    // The last glyph has no outline, as a space would, so the offset table must cope with a glyph
    // that draws nothing.
    add("DefineFont", DefineFont { 3, { glyph(), glyph(), Shape {} } });
    add("DefineFont (no glyphs)", DefineFont { 3, {} });
    for (int v = 2; v <= 3; ++v) {
        DefineFont2 f;
        f.version = uint8_t(v);
        f.id = 11;
        f.bold = true;
        f.wide_codes = v == 3;
        f.language = 1;
        f.name = "Zorvane Sans";
        f.glyphs = { glyph(), Shape {} };
        // 0x263A does not fit one byte and so tests the wide code table; 'b' goes through the
        // narrow one.
        f.codes = { 'A', uint16_t(v == 3 ? 0x263A : 'b') };
        // Advances and bounds have one entry for each of the two glyphs. The tag stores no counts
        // for them, so lengths that disagree with the glyph list could not be read back.
        f.layout
            = FontLayout { 900, 200, 50, { 500, 250 }, { { 0, 500, -700, 0 }, {} }, { { 'A', 'b', -30 } } };
        f.wide_codes = f.wide_codes || v == 3;
        add("DefineFont2/3", f);
    }
    {
        DefineFont2 device; // no glyphs, no layout: a device font
        device.id = 12;
        device.name = "_sans";
        add("DefineFont2 (device)", device);
        // Layout that is present but has empty tables must stay distinct from no layout at all, as
        // in the sample just before.
        device.layout = FontLayout { 10, 2, 0, {}, {}, {} };
        add("DefineFont2 (device, layout)", device);
    }
    {
        DefineFont2 big; // glyph data past 64 KiB needs wide offsets
        big.id = 13;
        ShapeBuilder b;
        b.fill1(1).move_to(0, 0);
        // The first step asks for the point the pen is already at and adds nothing, so the zigzag
        // has 8999 edges.
        for (int i = 0; i < 9000; ++i)
            b.line_to(i % 2 ? 100 : 0, i);
        big.glyphs = { b.build(), glyph() };
        big.codes = { 1, 2 };
        big.wide_offsets = true;
        add("DefineFont2 (wide offsets)", big);
    }
    for (int v = 1; v <= 2; ++v) {
        DefineFontInfo fi;
        fi.version = uint8_t(v);
        fi.font_id = 3;
        fi.name = "Times";
        fi.italic = true;
        fi.wide_codes = v == 2;
        // Version 1 has no language field, so it stays 0 there, and its codes are kept to a single
        // byte.
        fi.language = v == 2 ? 2 : 0;
        fi.codes = { 'a', 'b', uint16_t(v == 2 ? 0x4E2D : 'c') };
        add("DefineFontInfo", fi);
    }
    add("DefineFontAlignZones",
        DefineFontAlignZones {
            11, 2, { { { { 0x3C00, 0x3800 }, { 0x0000, 0x3C00 } }, true, false }, { {}, false, true } } });
    add("CSMTextSettings", CsmTextSettings { 5, 1, 2, -1.5f, 200.25f });
    for (int v = 1; v <= 2; ++v) {
        DefineText t;
        t.version = uint8_t(v);
        t.id = 20;
        t.bounds = { 0, 2000, -400, 100 };
        t.matrix = sample_matrix();
        TextRecord a;
        a.font_id = 11;
        a.text_height = 240;
        a.color = Rgba { 10, 20, 30, uint8_t(v == 2 ? 40 : 255) };
        a.x_offset = -5;
        a.y_offset = 300;
        // One pair of bit widths serves the entire tag. Index 1000 needs 10 bits, and the advance
        // of 123456 in the second record needs 18 signed bits, so the writer has to look through
        // both records before it writes the first glyph.
        a.glyphs = { { 0, 200 }, { 1, -20 }, { 1000, 0 } };
        // Font, height, colour and x offset stay unset, so this record tests the absent side of
        // those flags.
        TextRecord b;
        b.y_offset = 600;
        b.glyphs = { { 2, 123456 } };
        t.records = { a, b };
        add("DefineText", t);
    }
    {
        DefineEditText e;
        e.id = 21;
        e.bounds = { -40, 4000, -40, 400 };
        e.word_wrap = e.multiline = e.read_only = e.html = e.use_outlines = e.border = true;
        e.font_id = 11;
        e.font_height = 240;
        e.color = Rgba { 1, 2, 3, 4 };
        e.max_length = 80;
        e.layout = EditTextLayout { TextAlign::Center, 40, 60, 20, -10 };
        e.variable_name = "_root.score";
        e.initial_text = "<p align=\"center\">caf\xC3\xA9 \xE2\x82\xAC</p>";
        add("DefineEditText", e);
        // Under version 5 the text is stored in Windows-1252: é becomes the byte E9 and the euro
        // sign 80. Both exist in that code page, so the UTF-8 text returns unchanged.
        add("DefineEditText (SWF 5, code page)", e, 5);
        DefineEditText plain;
        plain.id = 22;
        plain.font_class = "MyFont";
        plain.font_height = 100;
        plain.no_select = plain.password = plain.auto_size = plain.was_static = true;
        add("DefineEditText (font class)", plain);
    }
    add("DefineBits", DefineBits { 30, { 0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9 } });
    add("JPEGTables", JpegTables { { 0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xD9 } });
    add("DefineBitsJPEG2", DefineBitsJpeg2 { 31, { 0xFF, 0xD9, 0xFF, 0xD8, 9, 9 } });
    // These JPEG bytes have no frame header and therefore give no image size to limit the alpha
    // plane by; all 64 bytes must come back.
    add("DefineBitsJPEG3", DefineBitsJpeg3 { 32, { 0xFF, 0xD8, 0xFF, 0xD9 }, Bytes(64, 0x7F), false });
    add("DefineBitsJPEG3 (no alpha)", DefineBitsJpeg3 { 33, { 0x89, 'P', 'N', 'G' }, {}, false });
    for (int v = 1; v <= 2; ++v) {
        DefineBitsLossless mapped;
        mapped.version = uint8_t(v);
        mapped.id = 34;
        mapped.format = LosslessFormat::ColorMapped8;
        mapped.width = 3;
        mapped.height = 2;
        mapped.color_table_size = 1;
        // expected_size() depends on the format, the dimensions and the colour table size, so
        // those have to be set before the pixels are sized.
        mapped.pixels.resize(mapped.expected_size());
        for (std::size_t i = 0; i < mapped.pixels.size(); ++i)
            mapped.pixels[i] = uint8_t(i * 37);
        add("DefineBitsLossless (colour-mapped)", mapped);
        DefineBitsLossless rgb = mapped;
        rgb.format = v == 1 ? LosslessFormat::Rgb15 : LosslessFormat::Rgb24;
        // Direct-colour formats store no table size. It is cleared before expected_size() is
        // called again, as the copy still holds the colour-mapped setting.
        rgb.color_table_size = 0;
        rgb.pixels.assign(rgb.expected_size(), 0xA5);
        add("DefineBitsLossless (direct)", rgb);
    }
    {
        DefineButton b;
        b.id = 40;
        ButtonRecord r;
        r.state_up = r.state_hit_test = true;
        r.character_id = 1;
        r.depth = 2;
        r.matrix = sample_matrix();
        b.records = { r };
        b.actions = { 0x07, 0x00 };
        add("DefineButton", b);
        DefineButton2 b2;
        b2.id = 41;
        b2.track_as_menu = true;
        // b.records already holds its own copy of r, so the colour transform reaches the
        // DefineButton2 records and leaves the DefineButton alone, which has no room for one.
        r.cxform = sample_cxform(true);
        ButtonRecord r2 = r;
        r2.state_over = true;
        r2.filters = std::vector<Filter> { filter(FilterType::Glow) };
        r2.blend_mode = BlendMode::Screen;
        b2.records = { r, r2 };
        b2.actions = { { kCondOverUpToOverDown | kCondIdleToOverUp, { 0x06, 0x00 } },
            { uint16_t(kCondOverDownToIdle | (65 << 9)), { 0x07, 0x00 } } };
        add("DefineButton2", b2);
        b2.actions.clear();
        add("DefineButton2 (no actions)", b2);
    }
    add("DefineButtonCxform", DefineButtonCxform { 41, sample_cxform(false) });
    {
        DefineButtonSound bs;
        bs.button_id = 41;
        // Entries 0 and 2 keep their defaults, so the parser must keep its place across unused
        // sounds.
        bs.sounds[1] = { 50, sample_sound_info() };
        bs.sounds[3] = { 51, SoundInfo { true, false, {}, {}, {}, {} } };
        add("DefineButtonSound", bs);
    }
    {
        PlaceObject p1;
        p1.version = 1;
        p1.character_id = 1;
        p1.depth = 5;
        p1.matrix = sample_matrix();
        add("PlaceObject", p1);
        // In version 1 no flag announces the colour transform; its presence shows just by bytes
        // being left in the tag.
        p1.cxform = sample_cxform(false);
        add("PlaceObject (cxform)", p1);
        PlaceObject p2;
        p2.version = 2;
        p2.depth = 6;
        p2.move = true;
        p2.character_id = 2;
        p2.matrix = Matrix::translate(100, 100);
        p2.cxform = sample_cxform(true);
        p2.ratio = 32768;
        p2.name = "clip_\xC3\xA9";
        p2.clip_depth = 9;
        ClipActions ca;
        // The union of the events in the records below. It is stored separately, so it has to be
        // kept in step by hand.
        ca.all_events = kClipEventLoad | kClipEventKeyPress | kClipEventConstruct;
        ca.records = { { kClipEventLoad, 0, { 0x96, 0x02, 0x00, 0x08, 0x00, 0x26, 0x00 } },
            { kClipEventKeyPress | kClipEventConstruct, 13, { 0x07, 0x00 } } };
        p2.clip_actions = ca;
        add("PlaceObject2", p2);
        ClipActions ca5;
        // SWF 5 has 16 bits of event flags. Key press and construct lie above them, so this sample
        // uses two events from the lower half.
        ca5.all_events = kClipEventEnterFrame | kClipEventDragOver;
        ca5.records = { { kClipEventEnterFrame | kClipEventDragOver, 0, { 0x06, 0x00 } } };
        PlaceObject p5 = p2;
        p5.name = "clip";
        p5.clip_actions = ca5;
        add("PlaceObject2 (SWF 5 clip events)", p5, 5);
        PlaceObject p3;
        p3.version = 3;
        p3.depth = 7;
        p3.character_id = 3;
        p3.class_name = "Thing";
        p3.filters = std::vector<Filter> {};
        for (int t = 0; t <= 7; ++t)
            p3.filters->push_back(filter(FilterType(t)));
        p3.blend_mode = BlendMode::HardLight;
        p3.bitmap_cache = 1;
        // Zero here is a stored value, and must not be taken for an absent field.
        p3.visible = 0;
        p3.background_color = Rgba { 1, 2, 3, 4 };
        add("PlaceObject3", p3);
        PlaceObject p3b;
        p3b.version = 3;
        p3b.depth = 8;
        p3b.move = true;
        // Normal is set explicitly: the writer must store it, as dropping it would read back as no
        // blend mode.
        p3b.blend_mode = BlendMode::Normal;
        add("PlaceObject3 (move, blend only)", p3b);
    }
    add("RemoveObject", RemoveObject { 1, 4, 5 });
    add("RemoveObject2", RemoveObject { 2, 0, 65535 });
    add("ShowFrame", ShowFrame {});
    add("FrameLabel", FrameLabel { "intro", false });
    add("FrameLabel (anchor)", FrameLabel { "chapter_2", true });
    add("DoAction", DoAction { { 0x96, 0x05, 0x00, 0x00, 'h', 'i', 0x00, 0x00, 0x26, 0x00 } });
    add("DoInitAction", DoInitAction { 77, { 0x07, 0x00 } });
    add("ExportAssets", ExportAssets { { { 1, "one" }, { 2, "zwei" } } });
    add("ImportAssets", ImportAssets { 1, "lib.swf", { { 5, "five" } } });
    add("ImportAssets2", ImportAssets { 2, "http://example.com/lib.swf", { { 5, "five" }, { 6, "six" } } });
    add("SetBackgroundColor", SetBackgroundColor { { 0xFF, 0xCC, 0x00, 255 } });
    add("Protect", Protect { { 0, 0, '$', '1', '$', 0 } });
    add("Protect (empty)", Protect {});
    add("EnableDebugger", EnableDebugger { 1, "$1$ab$cdef" });
    add("EnableDebugger2", EnableDebugger { 2, "$1$ab$cdef" });
    add("ScriptLimits", ScriptLimits { 1000, 60 });
    add("SetTabIndex", SetTabIndex { 3, 12 });
    add("FileAttributes", FileAttributes { kUseNetwork | kHasMetadata });
    add("Metadata", Metadata { "<rdf:RDF>caf\xC3\xA9</rdf:RDF>" });
    add("DefineSound",
        DefineSound { 50, SoundFormat::Mp3, 3, true, true, 1152, { 0, 0, 0xFF, 0xFB, 0x90, 0x00 } });
    add("StartSound", StartSound { 50, sample_sound_info() });
    add("StartSound (plain)", StartSound { 50, SoundInfo {} });
    add("SoundStreamHead",
        SoundStreamHead { 1, 2, true, false, SoundFormat::Adpcm, 2, true, false, 1470, {} });
    // The latency is present for MP3 streams, and negative here to check its sign; the ADPCM
    // sample above leaves it empty.
    add("SoundStreamHead2",
        SoundStreamHead { 2, 3, true, true, SoundFormat::Mp3, 3, true, true, 1152, int16_t(-576) });
    add("SoundStreamBlock", SoundStreamBlock { { 1, 2, 3, 4, 5 } });
    add("DefineVideoStream", DefineVideoStream { 60, 100, 320, 240, 2, true, 4 });
    add("VideoFrame", VideoFrame { 60, 7, { 9, 8, 7 } });
    add("Raw (DoABC)", RawTag { 82, { 1, 2, 3 } });
    // A body of 100 bytes exceeds the 62 that a short tag header can express, so the whole-movie
    // test writes this one in the long form.
    add("Raw (unknown code)", RawTag { 1000, Bytes(100, 1) });
    {
        DefineSprite inner;
        inner.id = 71;
        inner.frame_count = 1;
        // Offsets are left at 0 in the samples while parsed tags carry real ones; equality of tags
        // does not take them into account.
        inner.tags = { Tag { 26, 0, PlaceObject {} }, Tag { 1, 0, ShowFrame {} } };
        std::get<PlaceObject>(inner.tags[0].body).character_id = 1;
        DefineSprite outer;
        outer.id = 72;
        outer.frame_count = 2;
        outer.tags
            = { Tag { 39, 0, inner }, Tag { 12, 0, DoAction { { 0x07, 0x00 } } }, Tag { 1, 0, ShowFrame {} },
                  Tag { 43, 0, FrameLabel { "b", false } }, Tag { 1, 0, ShowFrame {} } };
        add("DefineSprite (nested)", outer);
        // Cut off: a last frame without its ShowFrame and no End tag.
        DefineSprite cut;
        cut.id = 73;
        cut.frame_count = 2;
        cut.tags = { Tag { 1, 0, ShowFrame {} }, Tag { 12, 0, DoAction { { 0x07, 0x00 } } } };
        // The missing End must be remembered by the parser, otherwise writing the sprite again
        // would add one and change the bytes.
        cut.has_end = false;
        add("DefineSprite (no End)", cut);
    }
    return out;
}

} // namespace

// Checks each sample in two ways. Comparing records finds fields lost or misread; comparing the
// bytes of a second write does not depend on the records' own equality operator. Writing and
// parsing must use the same version.
TEST(RoundTrip, EveryRecordKindReadsBackAsWritten)
{
    for (const Sample& s : samples()) {
        uint16_t code = tag_code_of(s.body);
        Bytes body = write_tag_body(s.body, s.version);
        auto parsed = parse_tag_body(code, body, s.version);
        ASSERT_TRUE(parsed.ok()) << s.name << ": " << parsed.error().to_string();
        EXPECT_TRUE(parsed.value() == s.body) << s.name << " (" << tag_name(code) << ")";
        // And the bytes are stable: writing what was read gives the same bytes.
        EXPECT_EQ(write_tag_body(parsed.value(), s.version), body) << s.name;
    }
}

// Writes the samples as one movie in each container, which adds tag headers, the file header and
// compression to what the per-tag test covers.
TEST(RoundTrip, WholeMovieInEachContainer)
{
    std::vector<Tag> tags;
    // One header version governs the file, so samples meant for SWF 5 are left out.
    for (const Sample& s : samples())
        if (s.version == 8) tags.push_back(Tag { tag_code_of(s.body), 0, s.body });
    Header h;
    h.version = 8;
    h.frame_size = { 0, 11000, 0, 8000 };
    h.frame_rate = 24 * 256;
    h.frame_count = 1;
    for (Compression c : { Compression::None, Compression::Zlib, Compression::Lzma }) {
        auto file = write_movie(h, tags, c);
        ASSERT_TRUE(file.ok()) << file.error().to_string();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->data()), 3), compression_signature(c));
        auto movie = parse_movie(*file);
        ASSERT_TRUE(movie.ok()) << movie.error().to_string();
        // The streamed message is evaluated just on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(movie->errors.empty()) << movie->errors.front().to_string();
        EXPECT_FALSE(movie->truncated);
        Header expect = h;
        expect.compression = c;
        // The length field counts the decompressed movie, so it is taken from the parsed size and
        // not from the compressed file.
        expect.declared_length = uint32_t(movie->size);
        EXPECT_EQ(movie->header, expect);
        // The closing End tag is not kept in the list, so the counts match.
        ASSERT_EQ(movie->tags.size(), tags.size());
        for (std::size_t i = 0; i < tags.size(); ++i)
            EXPECT_TRUE(movie->tags[i] == tags[i]) << tag_name(tags[i].code);
    }
}

TEST(RoundTrip, BuilderMovieHasFramesSpritesAndOffsets)
{
    SwfBuilder inner;
    uint16_t dot = 0;
    SwfBuilder movie(7, 320, 240, 12.5);
    dot = movie.define_rect({ 0, 200, 0, 200 }, { 0, 0, 255, 255 });
    // The sprite places a character defined in the outer movie, since sprites share its
    // dictionary. The timeline must be complete before define_sprite() takes it.
    inner.place(1, dot).show_frame().move(1, Matrix::translate(40, 0)).show_frame();
    uint16_t sprite = movie.define_sprite(inner);
    movie.background({ 1, 2, 3, 255 })
        .place(1, sprite)
        .frame_label("start")
        .do_action({ 0x07, 0x00 })
        .show_frame();
    movie.remove(1).show_frame();
    Bytes file = movie.build(Compression::Zlib);
    auto parsed = parse_movie(file);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->header.version, 7);
    EXPECT_EQ(parsed->header.frame_count, 2);
    EXPECT_EQ(parsed->header.width_px(), 320);
    EXPECT_DOUBLE_EQ(parsed->header.frame_rate_fps(), 12.5);
    auto* sp = parsed->find<DefineSprite>();
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->id, sprite);
    EXPECT_EQ(sp->frame_count, 2);
    ASSERT_EQ(sp->tags.size(), 4u);
    // Offsets point at each tag's header in the decompressed movie, nested ones too.
    auto container = open_container(file);
    ASSERT_TRUE(container.ok());
    // A tag header begins with a little-endian word: the code in the upper 10 bits, the short
    // length in the lower 6. Code 9 with 3 bytes is 0x0243, stored as 43 02, and 0x0243 >> 6 gives
    // 9. The asserts leave just this lambda, not the test.
    auto check_offset = [&](const Tag& t) {
        ASSERT_LT(t.offset + 1, container->data.size());
        uint16_t word = uint16_t(container->data[t.offset] | (container->data[t.offset + 1] << 8));
        EXPECT_EQ(word >> 6, t.code) << "at " << t.offset;
    };
    for (const Tag& t : parsed->tags)
        check_offset(t);
    for (const Tag& t : sp->tags)
        check_offset(t);
}

// Edges are stored relative to the pen, and a curve's anchor relative to its control point: from
// (300, 200), control (400, 300) and anchor (300, 400) become (100, 100) and (-100, 100).
TEST(ShapeBuilder, PenMovesBecomeRelativeEdgesWithBounds)
{
    ShapeBuilder b;
    uint32_t fill = b.add_fill(FillStyle::solid({ 1, 2, 3, 255 }));
    b.fill0(fill)
        .move_to(100, 200)
        .line_to(300, 200)
        .curve_to(400, 300, 300, 400)
        .line_to(300, 400)
        .line_to(100, 200);
    Shape s = b.build();
    ASSERT_EQ(s.records.size(), 4u); // the repeated point adds no edge
    auto& start = std::get<StyleChange>(s.records[0]);
    EXPECT_EQ(start.move_x, 100);
    EXPECT_EQ(start.move_y, 200);
    EXPECT_EQ(start.fill0, 1u);
    EXPECT_EQ(std::get<StraightEdge>(s.records[1]), (StraightEdge { 200, 0 }));
    EXPECT_EQ(std::get<CurvedEdge>(s.records[2]), (CurvedEdge { 100, 100, -100, 100 }));
    EXPECT_EQ(std::get<StraightEdge>(s.records[3]), (StraightEdge { -200, -200 }));
    // The endpoints alone would stop at x = 300; 400 comes from the control point.
    EXPECT_EQ(b.bounds(), (Rect { 100, 400, 200, 400 })); // the control point counts

    // Styles added after new_styles() go to the new arrays and count from 1.
    b.new_styles();
    EXPECT_EQ(b.add_fill(FillStyle::solid({ 9, 9, 9, 255 })), 1u);
    EXPECT_EQ(b.add_line(LineStyle {}), 1u);
    Shape t = b.build();
    EXPECT_EQ(t.styles.fills.size(), 1u);
    // Nothing is drawn after new_styles(), so the style change carrying the new arrays is the last
    // record.
    auto& fresh = std::get<StyleChange>(t.records.back());
    ASSERT_TRUE(fresh.new_styles.has_value());
    EXPECT_EQ(fresh.new_styles->fills.size(), 1u);
    EXPECT_EQ(fresh.new_styles->lines.size(), 1u);
}

TEST(TagHeaders, LongFormForShortBodiesAndUnknownCodesAreKept)
{
    // Some tools write every header in the long form; unknown and later codes
    // stay raw with their bytes.
    ByteWriter w;
    w.bytes(std::string_view("FWS", 3));
    w.u8(6);
    // A placeholder for the file length, filled in at byte 4 once the size is known.
    w.u32(0);
    write_rect(w, { 0, 2000, 0, 2000 });
    w.u16(12 << 8);
    w.u16(1);
    // A length field of 0x3F means that the real length follows as 32 bits, even where 3 would
    // have fitted the short form.
    w.u16(uint16_t((9 << 6) | 0x3F)); // SetBackgroundColor, long form, 3 bytes
    w.u32(3);
    w.bytes(Bytes { 0x11, 0x22, 0x33 });
    write_tag_raw(w, 1000, Bytes { 7, 7 });
    write_tag_raw(w, 82, Bytes { 1, 2, 3, 4 }); // DoABC
    write_tag(w, ShowFrame {}, 6);
    write_tag(w, End {}, 6);
    Bytes file = w.take();
    uint32_t len = uint32_t(file.size());
    std::memcpy(file.data() + 4, &len, 4);
    auto movie = parse_movie(file);
    ASSERT_TRUE(movie.ok());
    EXPECT_TRUE(movie->errors.empty());
    // Four tags remain: background, the unknown one, DoABC and ShowFrame. End is not listed.
    ASSERT_EQ(movie->tags.size(), 4u);
    EXPECT_EQ(movie->tags[0].get<SetBackgroundColor>()->color, (Rgba { 0x11, 0x22, 0x33, 255 }));
    EXPECT_EQ(*movie->tags[1].get<RawTag>(), (RawTag { 1000, { 7, 7 } }));
    EXPECT_EQ(tag_name(1000), "Unknown(1000)");
    EXPECT_EQ(tag_name(movie->tags[2].code), "DoABC");
    // There is no FileAttributes tag here, so the raw DoABC tag has to be enough for this answer.
    EXPECT_TRUE(movie->needs_actionscript3());
}

// Splits long edges and adds the pieces up again. A horizontal run of 200000 needs at least four
// records, as each holds at most 65535; the last case sits exactly on that limit.
TEST(ShapeBuilder, EdgesLongerThanARecordHoldsAreSplit)
{
    // A record keeps each delta in 17 signed bits (about 3276 px); longer
    // edges must come out in pieces that still end where asked.
    struct Case {
        int32_t x0, y0, x1, y1;
        bool curve;
    } cases[] = {
        { 0, 0, 200000, 0, false },
        { -100000, 5, 100000, -300001, false },
        { 0, 0, 400000, 0, true },
        { 0, 0, 65535, 65535, false },
    };
    for (const auto& c : cases) {
        ShapeBuilder b;
        b.fill0(b.add_fill(FillStyle::solid({}))).move_to(c.x0, c.y0);
        if (c.curve)
            b.curve_to((c.x0 + c.x1) / 2, c.y0 + 150000, c.x1, c.y1);
        else
            b.line_to(c.x1, c.y1);
        DefineShape s;
        // Version 3 stores RGBA, so the default colour round-trips whatever its alpha is. It also
        // matches tag code 32 used for parsing.
        s.version = 3;
        s.id = 1;
        s.bounds = b.bounds();
        s.shape = b.build();
        auto parsed = parse_tag_body(32, write_tag_body(s, 8), 8);
        ASSERT_TRUE(parsed.ok());
        ASSERT_TRUE(parsed.value() == TagBody(s)) << c.x1;
        // Deltas are summed from the move point in 64 bits. A curve piece advances by its control
        // and anchor deltas together.
        int64_t x = c.x0, y = c.y0;
        for (const auto& rec : std::get<DefineShape>(parsed.value()).shape.records) {
            if (auto* e = std::get_if<StraightEdge>(&rec)) {
                x += e->dx;
                y += e->dy;
            } else if (auto* q = std::get_if<CurvedEdge>(&rec)) {
                x += q->control_dx + q->anchor_dx;
                y += q->control_dy + q->anchor_dy;
            }
        }
        EXPECT_EQ(x, c.x1);
        EXPECT_EQ(y, c.y1);
        // In the curved case the control point is at x = 200000, short of the end at 400000, so
        // the endpoints decide the maximum in each case.
        EXPECT_EQ(b.bounds().x_max, std::max(c.x0, c.x1));
    }
}
