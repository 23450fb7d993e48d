// Reading htmlText into styled runs and writing it back.
#include "engine/text/Html.h"
#include "engine/text/Utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace engine::text {
namespace {

// Pins down how markup becomes runs of formatted text, how that text is written back as htmlText,
// and how the text model behaves under edits. Parse tests run small tables of markup through
// parse_html and compare the characters or the format of the first one; write tests add to_html,
// and a seeded random test goes through both in turn. Text is compared in a printable form in
// which a bar stands for a paragraph break, so a literal bar in the markup could not be told from
// one. Many tests also check the run list itself, which edits and parsing must leave gapless and
// merged.
std::string plain_of(const StyledText& t)
{
    std::string s = u32_to_utf8(t.text());
    for (char& c : s)
        if (c == '\r') c = '|'; // paragraph breaks shown as '|'
    return s;
}

// Checks the rules of the run list: the first run starts at 0, each next one starts where the last
// ended, each holds at least one character, neighbours differ in format, and the last ends at the
// size of the text. An empty text must therefore have no runs. A failed ASSERT leaves only this
// helper; the calling test goes on.
void expect_runs_valid(const StyledText& t)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < t.runs().size(); ++i) {
        const TextRun& r = t.runs()[i];
        ASSERT_EQ(r.begin, at);
        ASSERT_LT(r.begin, r.end);
        if (i > 0) {
            ASSERT_FALSE(t.runs()[i - 1].format == r.format) << "unmerged neighbours";
        }
        at = r.end;
    }
    ASSERT_EQ(at, t.size());
}

// The expected text is UTF-8, because the comparison encodes the parsed text before looking at it.
struct TextCase {
    const char* html;
    const char* text; // '|' for a paragraph break
};

TEST(HtmlParse, TextAndParagraphBreaks)
{
    // A closing P or LI ends the paragraph, and an opening LI does so only if the paragraph
    // already has text. In the nested list row the breaks come from the two openings and the two
    // closings: a, b, c, d and e each end up alone. In the nested P row the inner opening ends the
    // outer element without a break, so the first closing tag breaks and the second, with nothing
    // left to close, does not: "abc|de".
    const TextCase cases[] = {
        { "", "" },
        { "plain", "plain" },
        { "<p>a</p>", "a|" }, // closing p breaks, even at the end
        { "<p>a</p><p>b</p>", "a|b|" },
        { "<P ALIGN=\"LEFT\">a</P><P>b</P><P>c</P>", "a|b|c|" },
        { "<p>a</p><p></p><p>b</p>", "a||b|" },
        { "<p>a</p><p></p>", "a||" },
        { "a<br>b", "a|b" },
        { "a<BR/>b<br />c", "a|b|c" },
        { "a<br>", "a|" },
        { "a<p>b</p>c", "ab|c" }, // opening p breaks nothing
        { "<li>one</li><li>two</li>", "one|two|" },
        { "a<li>b</li>", "a|b|" }, // opening li breaks a paragraph with text
        { "<p>a</p>\n<p>b</p>", "a||b|" }, // the line feed is one more break
        { "line1\nline2\r\nline3\rx", "line1|line2|line3x" }, // carriage returns are dropped
        { "<font color='#ff0000'>x</font>y", "xy" },
        { "<textformat leading='2'><p>a</p></textformat>", "a|" },
        { "a<br><li>b</li>c<p>d</p>e<br>", "a|b|cd|e|" },
        { "a<li>b<li>c</li>d</li>e", "a|b|c|d|e" },
        { "a<p>b<p>c</p>d</p>e", "abc|de" }, // a p inside a p ends the outer one
        { "a<p>b", "ab" },
        { "a<tab>b<TAB/>c", "a\tb\tc" },
        { "a<!--->b", "a" }, // an unclosed comment runs to the end
        { "<b>bo</b><i>it</i><u>un</u>", "boitun" },
        { "<a href='x'>link</a>", "link" },
        { "a<!-- hidden <b> -->b", "ab" },
        { "<unknown attr='1'>kept</unknown>", "kept" },
        { "<span class='c'>s</span><img src='x.png'>", "s" },
    };
    for (const TextCase& c : cases) {
        const StyledText t = parse_html(std::string_view(c.html), TextFormat {});
        EXPECT_EQ(plain_of(t), c.text) << c.html;
        expect_runs_valid(t);
    }
}

TEST(HtmlParse, Entities)
{
    // Names match in any letter case, and numbers may be decimal or hexadecimal, but the semicolon
    // is required. What is not recognised stays as typed, ampersand included. Zero, 1114112
    // (0x110000, one past the last code point) and a surrogate each give U+FFFD. Decoded
    // characters are not read again as markup, so an escaped tag stays visible text, while a
    // decoded line feed still makes a break.
    const TextCase cases[] = {
        { "&lt;&gt;&amp;&quot;&apos;", "<>&\"'" },
        { "a&nbsp;b",
            "a\xC2\xA0"
            "b" },
        { "&#65;&#x42;&#X43;&#169;", "ABC\xC2\xA9" },
        { "&LT;&Amp;", "<&" },
        { "&bogus; &lt &#; &#xZZ; & amp;", "&bogus; &lt &#; &#xZZ; & amp;" },
        { "&#0;&#1114112;&#xD800;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        { "&lt;b&gt;not bold&lt;/b&gt;", "<b>not bold</b>" },
        { "a&#10;b", "a|b" },
        { "<a href='?x=1&amp;y=2'>q</a>", "q" },
    };
    for (const TextCase& c : cases) {
        const StyledText t = parse_html(std::string_view(c.html), TextFormat {});
        EXPECT_EQ(plain_of(t), c.text) << c.html;
    }
    // The table compares visible characters only, so entities inside an attribute need a look at
    // the format they end up in.
    const StyledText link = parse_html(std::string_view("<a href=\"?x=1&amp;y=2\">q</a>"), TextFormat {});
    EXPECT_EQ(link.format_at(0).url, "?x=1&y=2");
}

TEST(HtmlParse, BadMarkupIsToleratedAsText)
{
    // Text that only resembles a tag is kept as typed, while a closing tag without an opening one
    // vanishes. The bytes FF and FE cannot begin a UTF-8 sequence, so each becomes a replacement
    // character of its own and the letters after them survive.
    const TextCase cases[] = {
        { "a < b", "a < b" }, { "1<2 and 3>2", "1<2 and 3>2" }, { "<", "<" }, { "<<<<", "<<<<" },
        { "a</b>c", "ac" }, // close without open
        { "<b>never closed", "never closed" }, { "<b><i>x</b>y</i>", "xy" }, // crossed nesting
        { "<font size=\"12>x", "x" }, // unbalanced quote: the first '>' ends the tag
        { "<font size='12'>x<", "x<" }, { "<!-- unterminated", "" }, { "<p align=>a</p>", "a|" },
        { "<font =x face>b</font>", "b" }, { "\xFF\xFEok", "\xEF\xBF\xBD\xEF\xBF\xBDok" }, // malformed UTF-8
    };
    for (const TextCase& c : cases) {
        const StyledText t = parse_html(std::string_view(c.html), TextFormat {});
        EXPECT_EQ(plain_of(t), c.text) << c.html;
        expect_runs_valid(t);
    }
    // Crossed nesting: closing <b> also closes the <i> opened inside it.
    const StyledText crossed = parse_html(std::string_view("<b><i>x</b>y</i>"), TextFormat {});
    EXPECT_TRUE(crossed.format_at(0).bold && crossed.format_at(0).italic);
    EXPECT_FALSE(crossed.format_at(1).bold || crossed.format_at(1).italic);
}

TEST(HtmlParse, HostileInputStaysBoundedAndLinear)
{
    // Deep nesting past the limit, long runs of '<', a huge attribute: all
    // finish quickly and keep their text.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<b>";
    // The text comes after far more open tags than are tracked, and it must still arrive.
    deep += "x";
    EXPECT_EQ(plain_of(parse_html(std::string_view(deep), TextFormat {})), "x");
    // None of these signs starts a tag, so each stays as one character. Looking ahead to the end
    // from each of them would take quadratic time; the test has no clock, so that would show only
    // as a very slow run.
    const std::string lts(200000, '<');
    EXPECT_EQ(parse_html(std::string_view(lts), TextFormat {}).size(), lts.size());
    std::string quotes;
    // The 20000 quote marks pair up, each piece closing what the one before it opened. The '>'
    // added in the second check therefore stands outside quotes and ends a single long tag,
    // leaving only the z. Without it no tag is ever completed, and text remains.
    for (int i = 0; i < 20000; ++i)
        quotes += "<a \"";
    EXPECT_GT(parse_html(std::string_view(quotes), TextFormat {}).size(), 0u);
    EXPECT_EQ(plain_of(parse_html(std::string_view(quotes + ">z"), TextFormat {})), "z");
    std::string comments;
    // The first opener starts a comment that swallows all the later ones. It ends at the one
    // closing mark, or hides everything when there is none.
    for (int i = 0; i < 20000; ++i)
        comments += "<!--";
    EXPECT_EQ(plain_of(parse_html(std::string_view(comments + "-->z"), TextFormat {})), "z");
    EXPECT_EQ(parse_html(std::string_view(comments), TextFormat {}).size(), 0u);
    std::string gts;
    // Two kinds of quotes are mixed here. The double ones close within their piece, while each
    // single one stays open until the next piece. Their number is even, so the final '>' is again
    // outside quotes.
    for (int i = 0; i < 20000; ++i)
        gts += "<a \"x\" '";
    EXPECT_EQ(plain_of(parse_html(std::string_view(gts + ">y"), TextFormat {})), "y");
    // A long value has to be kept whole, not cut to some limit.
    const std::string big_attr = "<font face='" + std::string(100000, 'f') + "'>z</font>";
    EXPECT_EQ(parse_html(std::string_view(big_attr), TextFormat {}).format_at(0).font.size(), 100000u);
}

TEST(HtmlParse, FormatsOfTheBannerLink)
{
    TextFormat base;
    base.font = "standard 07_55";
    base.size_twips = 160;
    const char* html = "<p align=\"left\"><font face=\"standard 07_55\" size=\"8\" color=\"#cc0000\" "
                       "letterSpacing=\"0.000000\" kerning=\"0\"><a href=\"http://example.org/?r8\" "
                       "target=\"_blank\">example.org</a></font></p>";
    const StyledText t = parse_html(std::string_view(html), base);
    ASSERT_EQ(plain_of(t), "example.org|");
    ASSERT_EQ(t.runs().size(), 2u); // the link, then the break with the paragraph's format
    const TextFormat& f = t.runs()[0].format;
    EXPECT_EQ(f.font, "standard 07_55");
    EXPECT_EQ(f.size_twips, 160);
    EXPECT_EQ(f.color, 0xCC0000u);
    EXPECT_EQ(f.letter_spacing, 0);
    EXPECT_FALSE(f.kerning);
    EXPECT_EQ(f.url, "http://example.org/?r8");
    EXPECT_EQ(f.target, "_blank");
    EXPECT_EQ(f.align, Align::Left);
    // The written form is normalised: upper-case names, upper-case colour digits and the shortest
    // number, so 0.000000 comes back as 0. The break has a run of its own but adds no element.
    EXPECT_EQ(to_html(t),
        "<P ALIGN=\"LEFT\"><FONT FACE=\"standard 07_55\" SIZE=\"8\" COLOR=\"#CC0000\" "
        "LETTERSPACING=\"0\" KERNING=\"0\"><A HREF=\"http://example.org/?r8\" "
        "TARGET=\"_blank\">example.org</A></FONT></P>");
}

TEST(HtmlParse, AttributeValues)
{
    // Each row brings its own check as a lambda without captures, which converts to a plain
    // function pointer.
    struct Case {
        const char* html;
        bool (*check)(const TextFormat&);
    };
    // Sizes are kept in twips, 20 to the point, and the default is 12 points or 240. A sign makes
    // the size relative: +4 gives (12 + 4) * 20 = 320. Zero and text that is no number leave 240,
    // and 99999 is capped at 40000, which is 2000 points. A colour name gives 0, and an unknown
    // alignment ends up as left.
    const Case cases[] = {
        { "<font size='20'>x</font>", [](const TextFormat& f) { return f.size_twips == 400; } },
        { "<font size='+4'>x</font>", [](const TextFormat& f) { return f.size_twips == 320; } }, // 12 + 4
        { "<font size='-2'>x</font>", [](const TextFormat& f) { return f.size_twips == 200; } },
        { "<font size='10.5'>x</font>", [](const TextFormat& f) { return f.size_twips == 210; } },
        { "<font size='0'>x</font>", [](const TextFormat& f) { return f.size_twips == 240; } },
        { "<font size='abc'>x</font>", [](const TextFormat& f) { return f.size_twips == 240; } },
        { "<font size='99999'>x</font>", [](const TextFormat& f) { return f.size_twips == 40000; } },
        { "<font color='#00FF7f'>x</font>", [](const TextFormat& f) { return f.color == 0x00FF7F; } },
        { "<font color='0x123456'>x</font>", [](const TextFormat& f) { return f.color == 0x123456; } },
        { "<font color='red'>x</font>", [](const TextFormat& f) { return f.color == 0; } },
        { "<FONT FACE=Arial KERNING=1>x</FONT>",
            [](const TextFormat& f) { return f.font == "Arial" && f.kerning; } },
        { "<font letterspacing='-1.5'>x</font>",
            [](const TextFormat& f) { return f.letter_spacing == -1.5; } },
        { "<p align='CENTER'>x</p>", [](const TextFormat& f) { return f.align == Align::Center; } },
        { "<p align='justify'>x</p>", [](const TextFormat& f) { return f.align == Align::Justify; } },
        { "<p align='middle'>x</p>", [](const TextFormat& f) { return f.align == Align::Left; } },
        { "<li>x</li>", [](const TextFormat& f) { return f.bullet; } },
        { "<textformat leftmargin='4' rightmargin='5' indent='-6' blockindent='7' leading='-2' "
          "tabstops='10, 20,x,30'>x</textformat>",
            [](const TextFormat& f) {
                // Every length is scaled by 20, negative ones included: an indent of -6 gives
                // -120. In the tab list the blank before 20 is accepted and the x is skipped,
                // leaving three stops.
                return f.left_margin == 80 && f.right_margin == 100 && f.indent == -120
                    && f.block_indent == 140 && f.leading == -40
                    && f.tab_stops == std::vector<int> { 200, 400, 600 };
            } },
        { "<b><font size='30'><i>x</i></font></b>",
            [](const TextFormat& f) { return f.bold && f.italic && f.size_twips == 600; } },
    };
    for (const Case& c : cases) {
        const StyledText t = parse_html(std::string_view(c.html), TextFormat {});
        // Makes sure there is a character to ask for its format, and lets the breaks that P and LI
        // add at the end pass.
        ASSERT_EQ(t.text().substr(0, 1), U"x") << c.html;
        EXPECT_TRUE(c.check(t.format_at(0))) << c.html;
    }
}

TEST(HtmlParse, OptionsSingleLineAndCondensedWhite)
{
    const char* html = "<p>a</p><p>b<br>c</p>\nd";
    // Single-line fields take no breaks from markup, but a line feed is still one.
    EXPECT_EQ(plain_of(parse_html(std::string_view(html), TextFormat {}, { .multiline = false })), "abc|d");
    // Blanks, tabs and line ends in a row shrink to one blank, also across tags, and at the start
    // of a paragraph they vanish. In the second row the blanks after "one" leave a single blank
    // before the break, while those between the paragraphs and before "two" are all at a start and
    // go: "one |two|".
    const TextCase condensed[] = {
        { "  a   b \n\n c  ", "a b c " },
        { "<p>  one  </p>\n  <p>\n two</p>", "one |two|" },
        { "x<br>   y", "x|y" },
        { "\n <p>t\ne s\tt </p> \n", "t e s t |" },
        { " <p> </p> ", "|" },
        { "<li>test</li>\n", "test|" },
        { "<b> \n </b>", "" },
        { "test \ntest\n\ntest", "test test test" },
    };
    for (const TextCase& c : condensed)
        EXPECT_EQ(
            plain_of(parse_html(std::string_view(c.html), TextFormat {}, { .condense_white = true })), c.text)
            << c.html;
}

TEST(HtmlParse, OlderMoviesCondenseEachStretchOfTextOnItsOwn)
{
    // Here a stretch ends at each tag. A run of white space inside one loses its tabs and line
    // ends, and one blank more for each of them: two blanks, a tab, a blank, a line feed and two
    // blanks make 5 blanks less 2, so 3 remain. At either end of a stretch the run shrinks to one
    // blank. Blanks on both sides of a tag can therefore stand together, as the two between test1
    // and test2 do.
    const TextCase cases[] = {
        { "\n \tasdf \t  \n", " asdf " }, // a run at either end is one blank
        { "<p>  test  </p>", " test |" },
        { "a b  c    d", "a b  c    d" }, // blanks inside stay
        { "a  \t \n  b", "a   b" }, // ... less one for each tab or line end
        { "a  \r   b", "a    b" },
        { "test \ntest\n\ntest", "test test test" }, // never fewer than one
        { " <b> test1 </b> <i> test2 </i> ", " test1  test2 " }, // white-space-only stretches go
        { "<b>test</b> \n", "test" },
        { " <p> </p> ", "|" },
        { "<li>test\n</li>", "test |" },
    };
    const HtmlOptions options { .multiline = true, .condense_white = true, .condense_by_chunk = true };
    for (const TextCase& c : cases)
        EXPECT_EQ(plain_of(parse_html(std::string_view(c.html), TextFormat {}, options)), c.text) << c.html;
    // Without condenseWhite the rule does nothing.
    EXPECT_EQ(plain_of(parse_html(std::string_view(" a  b"), TextFormat {}, { .condense_by_chunk = true })),
        " a  b");
}

TEST(HtmlWrite, AsTheRuntimeWritesIt)
{
    // What the default format writes: 240 twips appear as size 12. Each paragraph opens this
    // element afresh in full, and only elements nested in it are cut down to the changes.
    const char* kFont
        = "<FONT FACE=\"Times New Roman\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">";
    const std::string f = kFont;
    const std::pair<std::string, std::string> cases[] = {
        { "", "" }, // an empty text writes nothing
        { "a<br>", "<P ALIGN=\"LEFT\">" + f + "a</FONT></P>" }, // nor the empty paragraph after a last break
        { "<br><br>", "<P ALIGN=\"LEFT\">" + f + "</FONT></P><P ALIGN=\"LEFT\">" + f + "</FONT></P>" },
        { "hi", "<P ALIGN=\"LEFT\">" + f + "hi</FONT></P>" },
        { "a<b>b</b>c", "<P ALIGN=\"LEFT\">" + f + "a<B>b</B>c</FONT></P>" },
        { "<b>a<i>b</i></b>", "<P ALIGN=\"LEFT\">" + f + "<B>a<I>b</I></B></FONT></P>" },
        { "<i>a</i><b><i>b</i></b>", "<P ALIGN=\"LEFT\">" + f + "<I>a</I><B><I>b</I></B></FONT></P>" },
        { "a<br>b", "<P ALIGN=\"LEFT\">" + f + "a</FONT></P><P ALIGN=\"LEFT\">" + f + "b</FONT></P>" },
        { "<p align='right'>r</p>", "<P ALIGN=\"RIGHT\">" + f + "r</FONT></P>" },
        { "<li>item</li>", "<LI>" + f + "item</FONT></LI>" },
        { "<p align='center'><li>item</li>", "<LI>" + f + "item</FONT></LI>" }, // LI has no alignment
        { "<textformat leading='2' indent='3'>t</textformat>",
            "<TEXTFORMAT INDENT=\"3\" LEADING=\"2\"><P ALIGN=\"LEFT\">" + f + "t</FONT></P></TEXTFORMAT>" },
        { "<textformat tabstops='5,10'>t</textformat>",
            "<TEXTFORMAT TABSTOPS=\"5,10\"><P ALIGN=\"LEFT\">" + f + "t</FONT></P></TEXTFORMAT>" },
        { "<textformat leftmargin='1.5' rightmargin='2' blockindent='4'>t</textformat>",
            "<TEXTFORMAT LEFTMARGIN=\"1.5\" RIGHTMARGIN=\"2\" BLOCKINDENT=\"4\"><P ALIGN=\"LEFT\">" + f
                + "t</FONT></P></TEXTFORMAT>" },
        { "<u><a href='h?a=1&amp;b=\"2\"'>l</a></u>",
            "<P ALIGN=\"LEFT\">" + f
                + "<A HREF=\"h?a=1&amp;b=&quot;2&quot;\" TARGET=\"\"><U>l</U></A></FONT></P>" },
        { "&lt;&amp;&gt;\"'", "<P ALIGN=\"LEFT\">" + f + "&lt;&amp;&gt;\"'</FONT></P>" },
        { "<font size='8.5' color='#abcdef' letterspacing='0.25' kerning='1'>s</font>",
            "<P ALIGN=\"LEFT\"><FONT FACE=\"Times New Roman\" SIZE=\"8.5\" COLOR=\"#ABCDEF\" "
            "LETTERSPACING=\"0.25\" "
            "KERNING=\"1\">s</FONT></P>" },
        // Inner FONT elements carry only what changes; the runs below are the
        // runtime's own output for this markup.
        { "a<font color='#ff0000'>b</font>c",
            "<P ALIGN=\"LEFT\">" + f + "a<FONT COLOR=\"#FF0000\">b</FONT>c</FONT></P>" },
        { "a<font size='1' color='#ff0000'>b<font size='2' color='#00ff00'>c<font color='#0000ff'>d<u>e",
            "<P ALIGN=\"LEFT\">" + f
                + "a<FONT SIZE=\"1\" COLOR=\"#FF0000\">b<FONT SIZE=\"2\" COLOR=\"#00FF00\">c<FONT "
                  "COLOR=\"#0000FF\">d<U>e</U></FONT></FONT></FONT></FONT></P>" },
        { "a<u>b<b>c</b>d</u>e", "<P ALIGN=\"LEFT\">" + f + "a<U>b</U><B><U>c</U></B><U>d</U>e</FONT></P>" },
        { "a<p>b<font size='10'>c</p>d",
            "<P ALIGN=\"LEFT\">" + f + "ab<FONT SIZE=\"10\">c</FONT></FONT></P><P ALIGN=\"LEFT\">" + f
                + "d</FONT></P>" },
        { "a<p>b<textformat indent='10'>c</p>d",
            "<P ALIGN=\"LEFT\">" + f + "abc</FONT></P><TEXTFORMAT INDENT=\"10\"><P ALIGN=\"LEFT\">" + f
                + "d</FONT></P></TEXTFORMAT>" },
        { "a<br><li>b</li>c<p>d</p>e<br>",
            "<P ALIGN=\"LEFT\">" + f + "a</FONT></P><LI>" + f + "b</FONT></LI><P ALIGN=\"LEFT\">" + f
                + "cd</FONT></P><P ALIGN=\"LEFT\">" + f + "e</FONT></P>" },
    };
    // Each row passes through the reader as well, so a mismatch can come from either side. In the
    // row that opens an indent in the middle of a paragraph, that paragraph is written without it
    // and only the next one gets a TEXTFORMAT: the start of a paragraph decides its paragraph
    // properties.
    for (const auto& [html, written] : cases)
        EXPECT_EQ(to_html(parse_html(std::string_view(html), TextFormat {})), written) << html;
}

// Whatever markup went in, writing it out and reading that back gives the
// same characters in the same formats (the last paragraph gaining the break
// its closing P gives it; a break's own format aside), and writing that again
// gives the same htmlText.
TEST(HtmlWrite, RoundTripKeepsTextAndFormats)
{
    // Openings and closings are drawn separately, next to half a tag, comment marks, lone quotes
    // and line ends, so the documents are often unbalanced or broken.
    const char* pieces[] = { "<p>", "</p>", "<p align='center'>", "<b>", "</b>", "<i>", "</i>", "<u>", "</u>",
        "<font size='20' color='#ff0000'>", "<font face='Mono' letterspacing='2'>", "</font>", "<br>",
        "&amp;", "&bogus;", "<", ">", "a", "b c", " ", "\n", "\t", "\r",
        "<a href='x?y&amp;z' target='_blank'>", "</a>", "<li>", "</li>",
        "<textformat indent='3' tabstops='4,8'>", "</textformat>", "\"", "'", "<!--", "-->", "&#233;",
        "\xE2\x82\xAC", "<i", "/>", "<tab>" };
    // A fixed seed gives the same 300 documents on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::string html;
        // Between 0 and 29 pieces, so empty markup can occur too.
        const int n = int(rng() % 30);
        for (int k = 0; k < n; ++k)
            html += pieces[rng() % std::size(pieces)];
        const StyledText first = parse_html(std::string_view(html), TextFormat {});
        expect_runs_valid(first);
        const std::string written = to_html(first);
        const StyledText second = parse_html(std::string_view(written), TextFormat {});
        std::u32string expected = first.text();
        // A text "ab" is written as one P whose closing tag reads back as a break, so a break is
        // expected at its end. A text that already ends in one gains nothing, and an empty text
        // writes nothing and stays empty.
        if (!expected.empty() && expected.back() != kParagraphBreak) expected.push_back(kParagraphBreak);
        ASSERT_EQ(second.text(), expected) << html << "\n" << written;
        for (std::size_t i = 0; i < first.size(); ++i) {
            // A break's own format is not written (it is what stands outside the P).
            if (first.text()[i] == kParagraphBreak) continue;
            ASSERT_TRUE(second.format_at(i).same_characters(first.format_at(i))) << html << " at " << i;
            // Paragraph properties are compared at the first character only, because the writer
            // takes them from there; one that changes further on in the paragraph is not written.
            // An empty paragraph starts with its own break and was passed over above.
            const bool paragraph_start = i == 0 || first.text()[i - 1] == kParagraphBreak;
            if (paragraph_start) {
                TextFormat want = first.format_at(i);
                // An LI carries no alignment, so a centred list item reads back with the default,
                // left.
                if (want.bullet) want.align = Align::Left; // not written for list items
                ASSERT_TRUE(second.format_at(i).same_paragraph(want)) << html << " at " << i;
            }
        }
        ASSERT_EQ(to_html(second), written) << html;
    }
}

TEST(StyledTextModel, PlainTextAndFormatChanges)
{
    TextFormat base;
    // Every line end is a break: "\r\n" leaves an empty paragraph.
    StyledText t = StyledText::plain(U"ab\r\ncd\nef", base);
    EXPECT_EQ(t.text(), U"ab\r\rcd\ref");
    // Offset 4 is the c, and the range stops before the break at 6, so a paragraph's end does not
    // include its break.
    EXPECT_EQ(t.paragraph_at(4), (std::pair<std::size_t, std::size_t> { 4, 6 }));
    // The end is exclusive. One run over 9 characters is split into 0..1, 1..4 and 4..9, of which
    // only the middle one changes.
    t.change_format(1, 4, [](TextFormat& f) { f.bold = true; });
    ASSERT_EQ(t.runs().size(), 3u);
    EXPECT_FALSE(t.format_at(0).bold);
    EXPECT_TRUE(t.format_at(1).bold && t.format_at(3).bold);
    EXPECT_FALSE(t.format_at(4).bold);
    // The end is clamped to the size of the text. With everything bold the three runs are equal,
    // and they have to become one again.
    t.change_format(0, 100, [](TextFormat& f) { f.bold = true; });
    ASSERT_EQ(t.runs().size(), 1u); // neighbours merged again
    // A begin beyond the end counts as empty; the two are not swapped.
    t.change_format(5, 2, [](TextFormat& f) { f.italic = true; }); // empty range: nothing
    EXPECT_EQ(t.runs().size(), 1u);
}

TEST(StyledTextModel, ReplaceKeepsRunsAroundTheEdit)
{
    TextFormat plain;
    TextFormat bold;
    bold.bold = true;
    struct Case {
        std::size_t begin, end;
        const char32_t* text;
        bool insert_bold;
        const char32_t* result;
        // The expected ends of the merged runs, from 2, 4, 6 before the edit. Deleting 1..5 leaves
        // "a" and "f", both plain, which become one run ending at 2. A bold Z put in at 3
        // lengthens the bold run from 2..4 to 2..5 and shifts the last end to 7. A bold Q at 0
        // touches only the plain run, so it gets a run of its own.
        std::vector<std::size_t> run_ends;
    };
    // Start: "ab" plain, "cd" bold, "ef" plain.
    const Case cases[] = {
        { 2, 4, U"XY", false, U"abXYef", { 6 } }, // replacing the bold run merges the plain ones
        { 3, 3, U"Z", true, U"abcZdef", { 2, 5, 7 } }, // inserted in the bold run, same format
        { 1, 5, U"", false, U"af", { 2 } }, { 0, 0, U"Q", true, U"Qabcdef", { 1, 3, 5, 7 } },
        { 6, 6, U"\nq", false, U"abcdef\rq", { 2, 4, 8 } }, // newlines become breaks
        { 5, 99, U"", false, U"abcde", { 2, 4, 5 } }, // end clamped
        { 99, 99, U"z", false, U"abcdefz", { 2, 4, 7 } }, // begin clamped to the end
    };
    for (const Case& c : cases) {
        // Built anew for each row, since replace changes the text in place.
        StyledText t = StyledText::plain(U"ab", plain);
        t.append(U"cd", bold);
        t.append(U"ef", plain);
        t.replace(c.begin, c.end, c.text, c.insert_bold ? bold : plain);
        // The message is the index of the row in the table.
        EXPECT_EQ(t.text(), c.result) << (&c - cases);
        std::vector<std::size_t> ends;
        for (const TextRun& r : t.runs())
            ends.push_back(r.end);
        EXPECT_EQ(ends, c.run_ends) << (&c - cases);
        expect_runs_valid(t);
    }
}

TEST(StyledTextModel, PatchesApplyAndReadBack)
{
    StyledText t = StyledText::plain(U"one\rtwo\rthree", TextFormat {});
    // Fields that are not set leave the text as it is; the size read back below is still 240.
    TextFormatPatch p;
    p.bold = true;
    p.align = Align::Center;
    t.apply(2, 5, p); // "e\rt": characters 2..4, paragraphs one and two
    EXPECT_FALSE(t.format_at(1).bold);
    EXPECT_TRUE(t.format_at(2).bold && t.format_at(4).bold);
    EXPECT_FALSE(t.format_at(5).bold);
    // Bold covers just the characters 2..4, but alignment belongs to whole paragraphs, so it also
    // reaches character 0, which lies before the range.
    EXPECT_EQ(t.format_at(0).align, Align::Center);
    EXPECT_EQ(t.format_at(4).align, Align::Center);
    EXPECT_EQ(t.format_at(8).align, Align::Left); // "three" untouched

    // Reads back what a range agrees on. Characters 0 and 1 are not bold and 2 to 4 are, so bold
    // stays unset, while the alignment is the same throughout.
    const TextFormatPatch mixed = TextFormatPatch::common(t, 0, 5);
    EXPECT_FALSE(mixed.bold.has_value()); // differs across the range
    EXPECT_EQ(mixed.align, Align::Center);
    EXPECT_EQ(mixed.size_twips, 240);
    const TextFormatPatch across = TextFormatPatch::common(t, 6, 10); // paragraphs two and three
    // Characters 6 and 7 are in the centred second paragraph, 8 and 9 in the left-aligned third,
    // so there is no common alignment.
    EXPECT_FALSE(across.align.has_value());
    EXPECT_EQ(TextFormatPatch::common(t, 2, 3).bold, true);
    // A range ending just after a break does not touch the next paragraph.
    StyledText u = StyledText::plain(U"ab\rcd", TextFormat {});
    TextFormatPatch right;
    right.align = Align::Right;
    // The last character touched is the break at 2, which belongs to the first paragraph. Index 3,
    // the c, is only the exclusive end.
    u.apply(0, 3, right);
    EXPECT_EQ(u.format_at(0).align, Align::Right);
    EXPECT_EQ(u.format_at(3).align, Align::Left);
}

} // namespace
} // namespace engine::text
