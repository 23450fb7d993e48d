// A small embedded-style font for the text tests: box glyphs with round
// advances, so expected positions can be worked out by hand.
#pragma once

#include "engine/text/Font.h"

#include <memory>
#include <string_view>

namespace engine::text::testing {

// EM 1024: lower-case letters advance 512, 'W' and '*' 1024, the blank 256 (no
// outline), ascent 800, descent 224. At 20 px (400 twips) a letter is 200
// twips wide, 'W' 400, a blank 100, ascent 312.5, descent 87.5.
inline std::shared_ptr<Font> make_box_font(std::string_view name = "Box", double em = kEmSmall)
{
    auto font = std::make_shared<Font>(std::string(name), em);
    const double k = em / kEmSmall;
    font->set_metrics(800 * k, 224 * k, 0);
    auto add = [&](char32_t c, double advance, bool outline) {
        Glyph g;
        g.code = c;
        g.advance = advance * k;
        if (outline) {
            const float w = float((advance - 64) * k), top = float(-700 * k);
            g.outline.move_to(0, 0);
            g.outline.line_to(w, 0);
            g.outline.line_to(w, top);
            g.outline.line_to(0, top);
            g.outline.line_to(0, 0);
        }
        font->add_glyph(std::move(g));
    };
    for (char32_t c = U'a'; c <= U'z'; ++c)
        add(c, 512, true);
    add(U'W', 1024, true);
    add(U' ', 256, false);
    add(0x2022, 512, true); // bullet
    add(U'*', 1024, true);
    return font;
}

} // namespace engine::text::testing
