// Text fields: the state a DefineEditText starts one with (the initial text,
// plain or HTML, in the field's format), laid out by the text engine with the
// movie's fonts (embedded outlines) or the system's (device fonts), and drawn
// with the background and border it asks for.
#include "engine/display/Dictionary.h"
#include "engine/display/TextField.h"

#include "engine/Limits.h"

#include "engine/text/DeviceFonts.h"
#include "engine/text/Html.h"
#include "engine/text/Layout.h"
#include "engine/text/Utf8.h"

#include <cctype>

namespace engine::display {

namespace {

// Compares byte by byte without regard to case. The casts matter because std::tolower is undefined
// for negative values, which a plain char above 127 may have.
bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Builds a closed outline from four edges. Style indices count from 1 and 0 means none, so a null
// fill or line leaves that side of the edges unstyled.
render::Shape rectangle(const format::Rect& r, const render::FillStyle* fill, const render::LineStyle* line)
{
    render::Shape s;
    const std::uint32_t f = fill ? 1 : 0, l = line ? 1 : 0;
    if (fill) s.fills.push_back(*fill);
    if (line) s.lines.push_back(*line);
    const float x0 = float(r.x_min), y0 = float(r.y_min), x1 = float(r.x_max), y1 = float(r.y_max);
    s.edges = { render::Edge::line_to(x0, y0, x1, y0, 0, f, l),
        render::Edge::line_to(x1, y0, x1, y1, 0, f, l), render::Edge::line_to(x1, y1, x0, y1, 0, f, l),
        render::Edge::line_to(x0, y1, x0, y0, 0, f, l) };
    return s;
}

} // namespace

// Builds the text engine's font from a movie font on first use and keeps it in the character, so
// later lookups return the same object.
std::shared_ptr<const text::Font> Dictionary::text_font(const FontCharacter& c) const
{
    if (c.text_font) return c.text_font;
    std::string name;
    bool bold = false, italic = false;
    // A font2 record wins over an info record. With neither, the name stays empty and both styles
    // are off.
    if (c.font2) {
        name = c.font2->name, bold = c.font2->bold, italic = c.font2->italic;
    } else if (c.info) {
        name = c.info->name, bold = c.info->bold, italic = c.info->italic;
    }
    // Font names are stored NUL-terminated by some tools.
    while (!name.empty() && name.back() == '\0')
        name.pop_back();
    auto font = std::make_shared<text::Font>(name, c.em_units);
    font->set_style(bold, italic);
    const format::FontLayout* layout = c.font2 && c.font2->layout ? &*c.font2->layout : nullptr;
    if (layout) font->set_metrics(layout->ascent, layout->descent, layout->leading);
    // The codes run parallel to the glyphs; a glyph past the end of the list, or a font without
    // one, gets code 0.
    const std::vector<std::uint16_t>* codes = c.font2 ? &c.font2->codes : c.info ? &c.info->codes : nullptr;
    // The colour has no effect on the result, as only the edges of the built layers are kept for
    // the outline.
    const render::FillStyle fill = render::FillStyle::solid({ 0, 0, 0, 255 });
    for (std::size_t i = 0; i < c.glyphs.size(); ++i) {
        text::Glyph g;
        g.code = codes && i < codes->size() ? char32_t((*codes)[i]) : 0;
        const Geometry geometry = build_geometry(*c.glyphs[i], {}, &fill);
        std::vector<render::Edge> edges;
        for (const render::Shape& layer : geometry.layers)
            edges.insert(edges.end(), layer.edges.begin(), layer.edges.end());
        g.outline = text::outline_from_edges(edges);
        // A glyph without an entry in the advance table keeps the default advance of text::Glyph.
        if (layout && i < layout->advances.size()) g.advance = layout->advances[i];
        font->add_glyph(std::move(g));
    }
    if (layout)
        for (const format::KerningRecord& k : layout->kerning)
            font->add_kerning(k.code1, k.code2, k.adjustment);
    c.text_font = font;
    return font;
}

// Looks for a movie font by name, best match first: same name and style, then the first one met
// with the same name, then the fallback, then null. A request for a bold face when the movie has
// only the regular one of that name therefore returns the regular one.
std::shared_ptr<const text::Font> Dictionary::find_text_font(
    const text::TextFormat& format, const FontCharacter* fallback) const
{
    const FontCharacter* by_name = nullptr;
    for (const auto& [id, c] : m_characters) {
        if (c->kind != CharacterKind::Font) continue;
        const auto& fc = static_cast<const FontCharacter&>(*c);
        // A font without glyphs has no outlines to draw with, so it must not win the match by its
        // name.
        if (fc.glyphs.empty()) continue;
        auto f = text_font(fc);
        if (!same_name(f->name(), format.font)) continue;
        if (f->bold() == format.bold && f->italic() == format.italic) return f;
        if (!by_name) by_name = &fc;
    }
    if (by_name) return text_font(*by_name);
    return fallback ? text_font(*fallback) : nullptr;
}

namespace {

// Packs a colour as 0xRRGGBB: red 255, green 128, blue 0 becomes 0xFF8000. Alpha is lost here, so
// new_text_field stores it apart, for the field as a whole.
std::uint32_t rgb(const format::Rgba& c)
{
    return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
}

// The reverse of rgb(): each cast keeps the low eight bits, and alpha is set to full.
render::Rgba opaque(std::uint32_t rgb)
{
    return { std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255 };
}

} // namespace

// Creates a fresh state on each call, filled from the record. The format and the flags are set
// first because set_field_text, called at the end, reads them from the state.
std::shared_ptr<TextFieldState> Dictionary::new_text_field(const EditTextCharacter& c) const
{
    const format::DefineEditText& r = *c.record;
    auto s = std::make_shared<TextFieldState>();
    s->box
        = { double(r.bounds.x_min), double(r.bounds.y_min), double(r.bounds.x_max), double(r.bounds.y_max) };
    // An id that is unknown or names something other than a font leaves field_font null, and the
    // format then keeps its default font name.
    if (r.font_id)
        if (const Character* f = get(*r.font_id); f && f->kind == CharacterKind::Font)
            s->field_font = static_cast<const FontCharacter*>(f);
    text::TextFormat base;
    // The format refers to fonts by name, so the field's own font is entered by its name for the
    // resolver to find again.
    if (s->field_font) base.font = text_font(*s->field_font)->name();
    if (r.font_id || r.font_class) base.size_twips = r.font_height;
    if (r.color) {
        base.color = rgb(*r.color);
        s->alpha = r.color->a;
    }
    if (r.layout) {
        switch (r.layout->align) {
        case format::TextAlign::Right:
            base.align = text::Align::Right;
            break;
        case format::TextAlign::Center:
            base.align = text::Align::Center;
            break;
        case format::TextAlign::Justify:
            base.align = text::Align::Justify;
            break;
        default:
            base.align = text::Align::Left;
            break;
        }
        base.left_margin = r.layout->left_margin;
        base.right_margin = r.layout->right_margin;
        base.indent = r.layout->indent;
        base.leading = r.layout->leading;
    }
    s->new_format = base;
    s->html = r.html;
    s->multiline = r.multiline;
    s->word_wrap = r.word_wrap;
    s->selectable = !r.no_select;
    s->input = !r.read_only;
    s->password = r.password;
    // One flag in the record turns on both the frame and the background.
    s->border = s->background = r.border;
    s->embed_fonts = r.use_outlines;
    s->auto_size = r.auto_size ? text::AutoSize::Left : text::AutoSize::None;
    // A record without a maximum length gives 0.
    s->max_chars = r.max_length.value_or(0);
    s->variable = r.variable_name;
    // CSMTextSettings name the movie's characters by id: a field a script
    // made (its own character) has none.
    if (get(r.id) == &c)
        if (const format::CsmTextSettings* csm = text_settings(r.id)) {
            s->anti_alias_type = csm->use_flash_type == 1 ? "advanced" : "normal";
            static constexpr const char* kGridFit[] = { "none", "pixel", "subpixel" };
            // A value outside the table leaves the field's default grid fit in place.
            if (csm->grid_fit < 3) s->grid_fit_type = kGridFit[csm->grid_fit];
            s->thickness = csm->thickness;
            s->sharpness = csm->sharpness;
        }
    set_field_text(*s, r.initial_text.value_or(""), r.html);
    return s;
}

// Replaces the whole content, read as HTML or as plain UTF-8, with new_format as the base format.
// Set new_format, multiline and condense_white before calling, since the parse uses their values
// at this moment.
void Dictionary::set_field_text(TextFieldState& s, std::string_view text, bool as_html) const
{
    // At most four bytes a character: what lies past that is cut anyway.
    text = text.substr(0, std::min(text.size(), limits::kMaxTextFieldChars * 4));
    if (as_html) {
        text::HtmlOptions html;
        html.multiline = s.multiline;
        html.condense_white = s.condense_white;
        html.condense_by_chunk = s.swf_version < 8;
        s.content = text::parse_html(text, s.new_format, html);
    } else {
        s.content = text::StyledText::plain(text::utf8_to_u32(text), s.new_format);
    }
    // The cut above counts bytes, this one characters. With a limit of L, 4L bytes of ASCII pass
    // the first cut as 4L characters, and this one removes all after the first L.
    if (s.content.size() > limits::kMaxTextFieldChars)
        s.content.replace(limits::kMaxTextFieldChars, s.content.size(), {}, s.new_format);
    s.content.set_empty_format(s.new_format);
    s.changed();
}

// The returned function holds the dictionary and field_font as plain pointers, so it must not be
// called after either is gone. With embedded set it looks only at the movie's fonts and may return
// null.
text::FontResolver Dictionary::field_font_resolver(bool embedded, const FontCharacter* field_font) const
{
    if (embedded)
        return [this, field_font](const text::TextFormat& f) { return find_text_font(f, field_font); };
    return [this](const text::TextFormat& f) {
        auto device = text::DeviceFonts::shared().find(f.font, f.bold, f.italic);
        // A face the system lacks but the movie carries is drawn with the
        // movie's outlines rather than with some other face's.
        if (device && !same_name(device->name(), f.font))
            if (auto own = find_text_font(f, nullptr)) return own;
        // Reached when the names match, when the movie has no font of that name, or when no device
        // font was found; in that last case the result is null.
        return device;
    };
}

// Lays the text out once and keeps the result in the state, so a change to the content or to an
// option read here shows only after s.layout has been reset.
std::shared_ptr<const text::TextLayout> Dictionary::text_field_layout(const TextFieldState& s) const
{
    if (s.layout) return s.layout;
    text::LayoutOptions options;
    options.bounds = s.box;
    options.word_wrap = s.word_wrap;
    options.auto_size = s.auto_size;
    options.alpha = s.alpha;
    options.password = s.password;
    options.resolve = field_font_resolver(s.embed_fonts, s.field_font);
    s.layout = std::make_shared<const text::TextLayout>(text::layout_text(s.content, options));
    return s.layout;
}

std::shared_ptr<const EditTextDrawing> Dictionary::text_field_drawing(const TextFieldState& s) const
{
    if (s.drawing) return s.drawing;
    auto drawing = std::make_shared<EditTextDrawing>();
    const auto layout = text_field_layout(s);
    // An empty field keeps its box (auto-size acts on text).
    const text::TwipsRect& lb = s.content.empty() ? s.box : layout->bounds;
    // The casts drop fractions of a twip. format::Rect takes both x values before the y values.
    drawing->bounds = { int32_t(lb.xmin), int32_t(lb.xmax), int32_t(lb.ymin), int32_t(lb.ymax) };
    if (!s.content.empty()) {
        drawing->glyphs = text::text_geometry(*layout);
        // Scrolling moves the text up by whole lines and left by pixels.
        double dy = 0;
        // Scroll counts lines from 1 and is held to the last line. With line tops at 0, 280 and
        // 560, scroll 3 gives index 2 and moves the text up by 560 twips.
        const std::size_t first = std::min(s.scroll, layout->lines.size()) - 1;
        if (first > 0) dy = layout->lines[first].top - layout->lines[0].top;
        // A pixel is 20 twips, so an hscroll of 5 shifts the text by 100.
        const double dx = s.hscroll * 20.0;
        if (dx != 0 || dy != 0)
            for (text::TextDrawItem& item : drawing->glyphs)
                item.matrix = render::Matrix::translate(-dx, -dy) * item.matrix;
    }
    const format::Rect& b = drawing->bounds;
    if (s.background) {
        const render::FillStyle fill = render::FillStyle::solid(opaque(s.background_color));
        drawing->box = rectangle(b, &fill, nullptr);
    }
    if (s.border) {
        // A one-pixel frame on the box's own pixels: the top row and the left
        // column run to the far corners, the right column and the bottom row
        // stop one short, as the runtime draws it.
        const render::FillStyle line = render::FillStyle::solid(opaque(s.border_color));
        const int32_t px = 20;
        // For a box of 0 to 2000 by 0 to 400 the strips are: top x 0 to 2020, y 0 to 20; left x 0
        // to 20, y 20 to 420; right x 2000 to 2020, y 20 to 400; bottom x 20 to 2000, y 400 to
        // 420. They touch but never overlap, and the bottom right pixel stays empty.
        for (const format::Rect& side : { format::Rect { b.x_min, b.x_max + px, b.y_min, b.y_min + px },
                 format::Rect { b.x_min, b.x_min + px, b.y_min + px, b.y_max + px },
                 format::Rect { b.x_max, b.x_max + px, b.y_min + px, b.y_max },
                 format::Rect { b.x_min + px, b.x_max, b.y_max, b.y_max + px } }) {
            // A box no more than a pixel high or wide leaves no room for the right or the bottom
            // strip.
            if (side.x_max <= side.x_min || side.y_max <= side.y_min) continue;
            render::Shape edge = rectangle(side, &line, nullptr);
            drawing->frame.edges.insert(drawing->frame.edges.end(), edge.edges.begin(), edge.edges.end());
        }
        // The edges of all the strips carry fill index 1, so this single style, pushed once,
        // paints the whole frame.
        drawing->frame.fills.push_back(line);
    }
    // The proxy is a stroked outline with no fill, built whether or not the field shows a border.
    const render::LineStyle hairline = render::LineStyle::solid(20, { 0, 0, 0, 255 });
    drawing->bounds_proxy = rectangle(drawing->bounds, nullptr, &hairline);
    s.drawing = drawing;
    // Goes up only when a drawing is really rebuilt, not when the kept one is returned.
    ++s.drawing_generation;
    return drawing;
}

// Draws a field as its record defines it, without any script changes. The temporary state goes
// away on return, while the shared drawing lives on in the character's cache; its size is
// accounted once, when it is built.
std::shared_ptr<const EditTextDrawing> Dictionary::edit_text_drawing(const EditTextCharacter& c) const
{
    if (c.cache) return c.cache;
    const auto state = new_text_field(c);
    auto drawing = text_field_drawing(*state);
    std::size_t bytes = sizeof(EditTextDrawing) + drawing->glyphs.size() * sizeof(text::TextDrawItem);
    account(bytes);
    c.cache = drawing;
    return drawing;
}

} // namespace engine::display
