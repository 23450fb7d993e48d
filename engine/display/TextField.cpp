/*
 * Answers two questions about a clip's display list: which link lies under a point, and what
 * characters its static texts hold. The link search goes through the children from the highest
 * depth down, carrying the point into each child's own space and recursing into nested clips. It
 * may create a text field's state on the way, so it takes the clip as mutable. The static text
 * query goes up in depth order and stays on the clip's own level.
 */
#include "engine/display/TextField.h"

#include "engine/Limits.h"
#include "engine/display/Dictionary.h"
#include "engine/display/DisplayList.h"
#include "engine/text/Utf8.h"

#include <iterator>

namespace engine::display {

namespace {

std::optional<TextLink> link_in(const Dictionary& dict, ClipState& clip, double x, double y, int nesting)
{
    // Topmost first: the highest depth draws last.
    for (auto it = clip.children.end(); it != clip.children.begin();) {
        --it;
        DisplayObject& o = *it->second;
        // Hidden objects and masks are passed over, so they cannot cover a link below them.
        if (!o.visible || o.clip_depth > 0) continue;
        render::Matrix inverse;
        if (!o.matrix.invert(inverse)) continue;
        const render::Point p = inverse.apply({ x, y });
        if (o.character && o.character->kind == CharacterKind::EditText) {
            if (!o.text_field) {
                const auto& c = static_cast<const EditTextCharacter&>(*o.character);
                if (!c.record) continue;
                o.text_field = dict.new_text_field(c);
            }
            const TextFieldState& s = *o.text_field;
            const auto layout = dict.text_field_layout(s);
            if (!layout->bounds.contains(p.x, p.y)) continue;
            // Link regions are where the text lies before scrolling.
            const std::size_t first = std::min(s.scroll, layout->lines.size()) - 1;
            // With line tops at 0, 240 and 480 and scroll 3, dy is 480, so a click at y 100 is
            // looked up at 580.
            const double dy = layout->lines[first].top - layout->lines[0].top;
            if (const text::LinkRegion* link = layout->link_at(p.x + s.hscroll * 20.0, p.y + dy))
                return TextLink { link->url, link->target };
            return std::nullopt; // the field covers what lies below
        }
        const bool button = o.character && o.character->kind == CharacterKind::Button;
        // The point is already in the child's space, which is the one the nested children's
        // matrices map into. The nesting limit bounds the recursion, and a miss goes on to the
        // next lower sibling.
        if (o.clip && !button && nesting < limits::kMaxSpriteNesting)
            if (auto found = link_in(dict, *o.clip, p.x, p.y, nesting + 1)) return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<TextLink> text_link_at(const Dictionary& dictionary, ClipState& clip, double x, double y)
{
    return link_in(dictionary, clip, x, y, 0);
}

std::string static_text_of(const Dictionary& dictionary, const ClipState& clip)
{
    std::u32string out;
    for (const auto& [depth, o] : clip.children) {
        if (!o->character || o->character->kind != CharacterKind::Text) continue;
        const format::DefineText* text = static_cast<const TextCharacter&>(*o->character).record;
        if (!text) continue;
        // Kept across records, since a record without a font id goes on with the font before it.
        const std::vector<std::uint16_t>* codes = nullptr;
        for (const format::TextRecord& r : text->records) {
            if (r.font_id) {
                codes = nullptr;
                const Character* c = dictionary.get(*r.font_id);
                if (c && c->kind == CharacterKind::Font) {
                    const auto& f = static_cast<const FontCharacter&>(*c);
                    codes = f.font2 ? &f.font2->codes : f.info ? &f.info->codes : nullptr;
                }
            }
            for (const format::GlyphEntry& g : r.glyphs)
                if (codes && g.index < codes->size() && (*codes)[g.index] != 0)
                    if (out.size() < limits::kMaxTextFieldChars) out += char32_t((*codes)[g.index]);
        }
    }
    return text::u32_to_utf8(out);
}

} // namespace engine::display
