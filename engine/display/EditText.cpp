// Text fields as their DefineEditText sets them up: the initial text (plain
// or HTML) in the field's format, laid out by the text engine with the
// movie's fonts (embedded outlines) or the system's (device fonts), and the
// box the border flag asks for.
#include "engine/display/Dictionary.h"

#include "engine/text/DeviceFonts.h"
#include "engine/text/Html.h"
#include "engine/text/Layout.h"
#include "engine/text/Utf8.h"

#include <cctype>

namespace engine::display {

namespace {

bool same_name(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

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

std::shared_ptr<const text::Font> Dictionary::text_font(const FontCharacter& c) const
{
    if (c.text_font) return c.text_font;
    std::string name;
    bool bold = false, italic = false;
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
    const std::vector<std::uint16_t>* codes = c.font2 ? &c.font2->codes : c.info ? &c.info->codes : nullptr;
    const render::FillStyle fill = render::FillStyle::solid({ 0, 0, 0, 255 });
    for (std::size_t i = 0; i < c.glyphs.size(); ++i) {
        text::Glyph g;
        g.code = codes && i < codes->size() ? char32_t((*codes)[i]) : 0;
        const Geometry geometry = build_geometry(*c.glyphs[i], {}, &fill);
        std::vector<render::Edge> edges;
        for (const render::Shape& layer : geometry.layers)
            edges.insert(edges.end(), layer.edges.begin(), layer.edges.end());
        g.outline = text::outline_from_edges(edges);
        if (layout && i < layout->advances.size()) g.advance = layout->advances[i];
        font->add_glyph(std::move(g));
    }
    if (layout)
        for (const format::KerningRecord& k : layout->kerning)
            font->add_kerning(k.code1, k.code2, k.adjustment);
    c.text_font = font;
    return font;
}

std::shared_ptr<const text::Font> Dictionary::find_text_font(
    const text::TextFormat& format, const FontCharacter* fallback) const
{
    const FontCharacter* by_name = nullptr;
    for (const auto& [id, c] : m_characters) {
        if (c->kind != CharacterKind::Font) continue;
        const auto& fc = static_cast<const FontCharacter&>(*c);
        if (fc.glyphs.empty()) continue;
        auto f = text_font(fc);
        if (!same_name(f->name(), format.font)) continue;
        if (f->bold() == format.bold && f->italic() == format.italic) return f;
        if (!by_name) by_name = &fc;
    }
    if (by_name) return text_font(*by_name);
    return fallback ? text_font(*fallback) : nullptr;
}

std::shared_ptr<const EditTextDrawing> Dictionary::edit_text_drawing(const EditTextCharacter& c) const
{
    if (c.cache) return c.cache;
    const format::DefineEditText& r = *c.record;
    auto drawing = std::make_shared<EditTextDrawing>();
    drawing->bounds = r.bounds;

    const FontCharacter* field_font = nullptr;
    if (r.font_id)
        if (const Character* f = get(*r.font_id); f && f->kind == CharacterKind::Font)
            field_font = static_cast<const FontCharacter*>(f);
    text::TextFormat base;
    if (field_font) base.font = text_font(*field_font)->name();
    if (r.font_id || r.font_class) base.size_twips = r.font_height;
    std::uint8_t alpha = 255;
    if (r.color) {
        base.color = (std::uint32_t(r.color->r) << 16) | (std::uint32_t(r.color->g) << 8) | r.color->b;
        alpha = r.color->a;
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
    const std::string initial = r.initial_text.value_or("");
    text::HtmlOptions html;
    html.multiline = r.multiline;
    const text::StyledText content = r.html ? text::parse_html(initial, base, html)
                                            : text::StyledText::plain(text::utf8_to_u32(initial), base);

    text::LayoutOptions options;
    options.bounds
        = { double(r.bounds.x_min), double(r.bounds.y_min), double(r.bounds.x_max), double(r.bounds.y_max) };
    options.word_wrap = r.word_wrap;
    options.auto_size = r.auto_size ? text::AutoSize::Left : text::AutoSize::None;
    options.alpha = alpha;
    options.password = r.password;
    if (r.use_outlines) {
        options.resolve
            = [this, field_font](const text::TextFormat& f) { return find_text_font(f, field_font); };
    } else {
        options.resolve = [](const text::TextFormat& f) {
            return text::DeviceFonts::shared().find(f.font, f.bold, f.italic);
        };
    }
    if (!content.empty()) {
        const text::TextLayout layout = text::layout_text(content, options);
        drawing->glyphs = text::text_geometry(layout);
        drawing->bounds = { int32_t(layout.bounds.xmin), int32_t(layout.bounds.xmax),
            int32_t(layout.bounds.ymin), int32_t(layout.bounds.ymax) };
    }
    render::LineStyle hairline = render::LineStyle::solid(20, { 0, 0, 0, 255 });
    if (r.border) {
        // The border flag gives a white box with a one-pixel black frame on
        // the box's own pixels: the top row and the left column run to the
        // far corners, the right column and the bottom row stop one short,
        // as the runtime draws it.
        const render::FillStyle white = render::FillStyle::solid({ 255, 255, 255, 255 });
        const render::FillStyle black = render::FillStyle::solid({ 0, 0, 0, 255 });
        const format::Rect& b = drawing->bounds;
        drawing->box = rectangle(b, &white, nullptr);
        const int32_t px = 20;
        for (const format::Rect& side : { format::Rect { b.x_min, b.x_max + px, b.y_min, b.y_min + px },
                 format::Rect { b.x_min, b.x_min + px, b.y_min + px, b.y_max + px },
                 format::Rect { b.x_max, b.x_max + px, b.y_min + px, b.y_max },
                 format::Rect { b.x_min + px, b.x_max, b.y_max, b.y_max + px } }) {
            if (side.x_max <= side.x_min || side.y_max <= side.y_min) continue;
            render::Shape edge = rectangle(side, &black, nullptr);
            drawing->frame.edges.insert(drawing->frame.edges.end(), edge.edges.begin(), edge.edges.end());
        }
        drawing->frame.fills.push_back(black);
    }
    drawing->bounds_proxy = rectangle(drawing->bounds, nullptr, &hairline);
    std::size_t bytes = sizeof(EditTextDrawing) + drawing->glyphs.size() * sizeof(text::TextDrawItem);
    account(bytes);
    c.cache = drawing;
    return drawing;
}

} // namespace engine::display
