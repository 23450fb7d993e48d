// The HTML subset of text fields: htmlText read into StyledText, and
// StyledText written back as htmlText the way the runtime writes it.
//
// Reading understands p (align), li, br, font (face, size, color,
// letterSpacing, kerning), a (href, target), b, i, u and textformat
// (leftmargin, rightmargin, indent, leading, blockindent, tabstops), the
// entities &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric ones. Tag and
// attribute names are case-insensitive. Anything else is tolerated: unknown
// tags and comments are dropped with their text kept, a close tag without a
// matching open tag is ignored, open tags left at the end are closed, a '<'
// that starts no tag and an unknown entity are kept as text. Work is linear in
// the input and the format stack is bounded.
//
// Paragraphs: the text of p and li elements becomes paragraphs separated by
// '\r'; a break is put between a closed paragraph and whatever follows it
// (text, or another paragraph even if empty), never after the last one; br
// puts a break where it stands. A break carries the paragraph properties of
// the paragraph it ends; an empty paragraph keeps the format written inside
// it (so what to_html writes reads back the same). A newline in the
// source is a break too unless condense_white is set (then every run of
// blanks, tabs and newlines is one blank, and blanks at a paragraph's start
// are dropped). In a field that is not multiline, p, li, br and source
// newlines give no breaks.
#pragma once

#include "engine/text/TextFormat.h"

#include <string>
#include <string_view>

namespace engine::text {

struct HtmlOptions {
    bool multiline = true;
    bool condense_white = false;
};

// `html` is UTF-8 (malformed bytes become U+FFFD). `base` is the field's
// format: text outside any tag gets it, and tags change copies of it.
StyledText parse_html(std::string_view html, const TextFormat& base, const HtmlOptions& options = {});
StyledText parse_html(std::u32string_view html, const TextFormat& base, const HtmlOptions& options = {});

// htmlText as the runtime writes it (UTF-8). Every paragraph is written as
//   [<TEXTFORMAT ...>]<P ALIGN="LEFT">...</P>[</TEXTFORMAT>]
// or, for a bulleted one, <LI>...</LI> in place of the P element (inside
// <P ALIGN="..."> when the bulleted paragraph is not left-aligned). TEXTFORMAT
// appears when a paragraph has a margin, indent, block indent, leading or tab
// stops that are not 0/empty, with only those attributes, in the order
// LEFTMARGIN RIGHTMARGIN INDENT BLOCKINDENT LEADING TABSTOPS. Inside, the runs
// nest FONT (FACE SIZE COLOR LETTERSPACING KERNING, always all five), then A
// (HREF, and TARGET when it has one) for links, then B, I, U; neighbouring
// runs share the elements they agree on. An empty paragraph still writes its
// FONT element. Names are upper case, COLOR is "#RRGGBB" in upper-case hex,
// SIZE is in pixels, numbers are written without trailing zeros. In text
// '&', '<' and '>' are escaped, in attribute values '"' as well; all other
// characters are written as they are.
std::string to_html(const StyledText& text);

} // namespace engine::text
