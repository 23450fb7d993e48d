// The HTML subset of text fields: htmlText read into StyledText, and
// StyledText written back as htmlText the way the runtime writes it.
//
// Reading understands p (align), li, br, tab, font (face, size, color,
// letterSpacing, kerning), a (href, target), b, i, u and textformat
// (leftmargin, rightmargin, indent, leading, blockindent, tabstops), the
// entities &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric ones. Tag and
// attribute names are case-insensitive. Anything else is tolerated: unknown
// tags are dropped with their text kept, a comment is dropped (an unclosed
// one runs to the end), a close tag without a matching open tag is ignored,
// open tags left at the end are closed, a '<' that starts no tag and an
// unknown entity are kept as text. Work is linear in the input and the format
// stack is bounded.
//
// Paragraphs follow what the runtime does with the same markup:
// - closing p or li ends the paragraph with a '\r' break, even at the very
//   end; opening li starts a new paragraph when the current one has text;
//   opening p breaks nothing (it only sets the format), and a p inside a p
//   ends the outer one without a break; br is a break where it stands;
// - closing an element also closes the character elements (font, a, b, i,
//   u) opened inside it, but not the paragraph elements (p, li, textformat);
// - a line feed in the source is a break, a carriage return is dropped;
//   with condense_white every run of blanks, tabs and line ends is one blank
//   and blanks at a paragraph's start are dropped;
// - in a field that is not multiline, p, li and br give no breaks.
// A paragraph's properties are its first character's. A break has the format
// in force where it stands (for a closing p or li, that of the element
// itself); an empty paragraph's break has the format written inside it, so that
// what to_html writes for it reads back the same. White space for condensing
// is blank, tab, line feed and carriage return; a tab from <tab> is kept and
// counts as white space before what follows.
//
// Known differences (tests/text/passing-html.txt lists the cases that match
// the runtime): the runtime writes an extra empty paragraph into htmlText for
// a line break in the source, and keeps a source carriage return as a
// paragraph in htmlText though not in text; here each is one break or none.
#pragma once

#include "engine/text/TextFormat.h"

#include <string>
#include <string_view>

namespace engine::text {

struct HtmlOptions {
    bool multiline = true;
    bool condense_white = false;
    // How SWF 6 and 7 movies condense: each stretch of source text between
    // tags on its own. One that is only white space goes; at its start and
    // end a run of white space is one blank; inside it a run keeps its
    // blanks less one for each tab or line end in it (at least one blank).
    bool condense_by_chunk = false;
};

// `html` is UTF-8 (malformed bytes become U+FFFD). `base` is the field's
// format: text outside any tag gets it, and tags change copies of it.
StyledText parse_html(std::string_view html, const TextFormat& base, const HtmlOptions& options = {});
StyledText parse_html(std::u32string_view html, const TextFormat& base, const HtmlOptions& options = {});

// htmlText as the runtime writes it (UTF-8). Every paragraph (text up to a
// break or the end; an empty text has none, and the empty one after a last
// break is not written) is
//   [<TEXTFORMAT ...>]<P ALIGN="LEFT">...</P>[</TEXTFORMAT>]
// or, for a bulleted one, <LI>...</LI> in place of the P element (so a
// bulleted paragraph's alignment is not written). TEXTFORMAT
// appears when a paragraph has a margin, indent, block indent, leading or tab
// stops that are not 0/empty, with only those attributes, in the order
// LEFTMARGIN RIGHTMARGIN INDENT BLOCKINDENT LEADING TABSTOPS. Inside, FONT
// elements nest: the outermost has all of FACE SIZE COLOR LETTERSPACING
// KERNING, an inner one only the attributes its runs change. Within the
// innermost FONT a run sits in A (HREF and TARGET) for links, then B, I, U;
// neighbouring runs share the elements they agree on. An empty paragraph
// still writes its FONT element. Names are upper case, COLOR is "#RRGGBB" in
// upper-case hex, SIZE is in pixels, numbers are written without trailing
// zeros. In text '&', '<' and '>' are escaped, in attribute values '"' as
// well; all other characters are written as they are.
std::string to_html(const StyledText& text);

} // namespace engine::text
