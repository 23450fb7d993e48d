#include "engine/text/Html.h"

#include "engine/Limits.h"
#include "engine/text/Utf8.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace engine::text {

namespace {

constexpr std::size_t kMaxTagScan = 2048; // quote-aware search for a tag's '>'
constexpr std::size_t kMaxEntityLength = 12;

// White space as condensing sees it (a form feed or vertical tab is not).
bool is_space(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}
bool is_alpha(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_digit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}
char32_t lower(char32_t c)
{
    return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

std::string lower_ascii(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        out.push_back(c < 0x80 ? char(lower(c)) : '?');
    return out;
}

int hex_value(char32_t c)
{
    if (c >= U'0' && c <= U'9') return int(c - U'0');
    if (c >= U'a' && c <= U'f') return int(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return int(c - U'A' + 10);
    return -1;
}

// Decodes the entity starting at s[i] == '&'. On success returns the code
// point and sets `length` to the entity's length including ';'.
std::optional<char32_t> decode_entity(std::u32string_view s, std::size_t i, std::size_t& length)
{
    std::size_t semi = i + 1;
    while (semi < s.size() && semi - i <= kMaxEntityLength && s[semi] != U';')
        ++semi;
    if (semi >= s.size() || s[semi] != U';') return std::nullopt;
    const std::u32string_view body = s.substr(i + 1, semi - i - 1);
    length = semi - i + 1;
    if (body.size() >= 2 && body[0] == U'#') {
        std::uint32_t value = 0;
        const bool hex = body[1] == U'x' || body[1] == U'X';
        const std::size_t start = hex ? 2 : 1;
        if (start >= body.size()) return std::nullopt;
        for (std::size_t k = start; k < body.size(); ++k) {
            const int d = hex ? hex_value(body[k]) : (is_digit(body[k]) ? int(body[k] - U'0') : -1);
            if (d < 0) return std::nullopt;
            value = value * (hex ? 16 : 10) + std::uint32_t(d);
            if (value > 0x10FFFF) return kReplacementChar;
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return kReplacementChar;
        return char32_t(value);
    }
    const std::string name = lower_ascii(body);
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name == "nbsp") return char32_t(0xA0);
    return std::nullopt;
}

std::u32string decode_entities(std::u32string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::size_t length = 0;
        if (s[i] == U'&') {
            if (auto cp = decode_entity(s, i, length)) {
                out.push_back(*cp);
                i += length - 1;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// A leading number of an attribute value ("12", " -3.5px"): nothing when the
// value does not start with one.
std::optional<double> parse_number(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    std::size_t j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    bool digits = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9')
        ++j, digits = true;
    if (j < s.size() && s[j] == '.') {
        ++j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9')
            ++j, digits = true;
    }
    if (!digits || j - i > 64) return std::nullopt;
    const std::string number(s.substr(i, j - i));
    const double v = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::uint32_t> parse_color(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && s[i] == '#')
        ++i;
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X'))
        i += 2;
    std::uint32_t value = 0;
    int digits = 0;
    for (; i < s.size() && digits < 8; ++i, ++digits) {
        const int d = hex_value(char32_t(static_cast<unsigned char>(s[i])));
        if (d < 0) break;
        value = (value << 4) | std::uint32_t(d);
    }
    if (digits == 0) return std::nullopt;
    return value & 0xFFFFFF;
}

struct Tag {
    std::string name; // lower case, without '/'
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes; // names lower case, values UTF-8

    const std::string* attribute(std::string_view key) const
    {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

// Parses the inside of "<...>" (without the brackets).
Tag parse_tag(std::u32string_view inner)
{
    Tag tag;
    std::size_t i = 0;
    while (i < inner.size() && is_space(inner[i]))
        ++i;
    if (i < inner.size() && inner[i] == U'/') tag.closing = true, ++i;
    const std::size_t name_start = i;
    while (i < inner.size() && (is_alpha(inner[i]) || is_digit(inner[i])))
        ++i;
    tag.name = lower_ascii(inner.substr(name_start, i - name_start));
    while (i < inner.size()) {
        while (i < inner.size() && (is_space(inner[i]) || inner[i] == U'/'))
            ++i;
        const std::size_t key_start = i;
        while (i < inner.size() && !is_space(inner[i]) && inner[i] != U'=' && inner[i] != U'/')
            ++i;
        if (i == key_start) {
            ++i;
            continue;
        }
        std::string key = lower_ascii(inner.substr(key_start, i - key_start));
        while (i < inner.size() && is_space(inner[i]))
            ++i;
        // The value is [v0, v1) of inner; empty when there is no '='.
        std::size_t v0 = i, v1 = i;
        if (i < inner.size() && inner[i] == U'=') {
            ++i;
            while (i < inner.size() && is_space(inner[i]))
                ++i;
            if (i < inner.size() && (inner[i] == U'"' || inner[i] == U'\'')) {
                const char32_t quote = inner[i++];
                v0 = i;
                while (i < inner.size() && inner[i] != quote)
                    ++i;
                v1 = i;
                if (i < inner.size()) ++i;
            } else {
                v0 = i;
                while (i < inner.size() && !is_space(inner[i]))
                    ++i;
                v1 = i;
            }
        }
        tag.attributes.emplace_back(std::move(key), u32_to_utf8(decode_entities(inner.substr(v0, v1 - v0))));
    }
    return tag;
}

int clamp_int(double v, int lo, int hi)
{
    if (!(v >= lo)) return lo; // also catches NaN
    if (v > hi) return hi;
    return int(std::lround(v));
}

class Parser {
public:
    Parser(std::u32string_view html, const TextFormat& base, const HtmlOptions& options)
        : m_in(html)
        , m_options(options)
        , m_out(base)
    {
        m_stack.push_back({ Tag {}, base });
    }

    StyledText run()
    {
        std::size_t i = 0;
        std::u32string pending_text;
        while (i < m_in.size()) {
            const char32_t c = m_in[i];
            if (c == U'<') {
                const std::size_t end = find_tag_end(i);
                if (end != std::u32string_view::npos) {
                    flush_text(pending_text);
                    handle_markup(m_in.substr(i + 1, end - i - 1));
                    i = end + 1;
                    continue;
                }
            } else if (c == U'&') {
                std::size_t length = 0;
                if (auto cp = decode_entity(m_in, i, length)) {
                    // A decoded character is text, never markup; a decoded
                    // newline is a break like a typed one.
                    flush_text(pending_text);
                    const std::u32string one(1, *cp);
                    add_text(one, *cp == U'\n' || *cp == U'\r');
                    i += length;
                    continue;
                }
            }
            pending_text.push_back(c);
            ++i;
        }
        flush_text(pending_text);
        return std::move(m_out);
    }

private:
    // The position of the '>' closing the tag opened at `open`, or npos when
    // the '<' starts no tag. Quotes are respected for a bounded stretch.
    std::size_t find_tag_end(std::size_t open)
    {
        if (open + 1 >= m_in.size()) return std::u32string_view::npos;
        const char32_t next = m_in[open + 1];
        if (!(is_alpha(next) || next == U'/' || next == U'!' || next == U'?'))
            return std::u32string_view::npos;
        if (m_in.substr(open, 4) == U"<!--") {
            // Searches ahead are cached, so a run of openers stays linear.
            if (m_comment_end == kUnknown
                || (m_comment_end != std::u32string_view::npos && m_comment_end < open + 4))
                m_comment_end = m_in.find(U"-->", open + 4);
            // An unterminated comment runs to the end of the text.
            return m_comment_end == std::u32string_view::npos ? m_in.size() - 1 : m_comment_end + 2;
        }
        if (m_next_gt == std::u32string_view::npos) return m_next_gt; // no '>' left at all
        char32_t quote = 0;
        for (std::size_t j = open + 1; j < m_in.size() && j - open < kMaxTagScan; ++j) {
            const char32_t c = m_in[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == U'"' || c == U'\'') {
                quote = c;
            } else if (c == U'>') {
                return j;
            }
        }
        // Unbalanced quotes or a very long tag: the first '>' ends it.
        if (m_next_gt == kUnknown || (m_next_gt != std::u32string_view::npos && m_next_gt <= open))
            m_next_gt = m_in.find(U'>', open + 1);
        return m_next_gt;
    }

    void handle_markup(std::u32string_view inner)
    {
        if (inner.empty() || inner[0] == U'!' || inner[0] == U'?') return; // comment, doctype
        const Tag tag = parse_tag(inner);
        if (tag.name.empty()) return;
        if (tag.closing)
            close_tag(tag.name);
        else
            open_tag(tag);
    }

    static bool is_paragraph_element(const std::string& n)
    {
        return n == "p" || n == "li" || n == "textformat";
    }

    void open_tag(const Tag& tag)
    {
        const std::string& n = tag.name;
        if (n == "br") {
            if (m_options.multiline) add_break();
            return;
        }
        if (n == "tab") {
            add_text(U"\t", false);
            m_last_was_space = true; // white space after it is condensed away
            return;
        }
        const bool known = n == "p" || n == "li" || n == "font" || n == "a" || n == "b" || n == "i"
            || n == "u" || n == "textformat";
        if (!known) return;
        if (m_stack.size() > std::size_t(limits::kMaxHtmlNesting)) return;
        if (n == "p") {
            // Paragraphs do not nest: a p inside a p ends the outer one (no break).
            for (std::size_t k = m_stack.size(); k-- > 1;)
                if (m_stack[k].tag.name == "p") {
                    remove_element(k);
                    break;
                }
        }
        // A list item starts a new paragraph; a p only ends one (at its close).
        if (n == "li" && m_has_text_in_paragraph && m_options.multiline) add_break();
        TextFormat f = m_stack.back().format;
        apply(tag, f);
        m_stack.push_back({ tag, std::move(f) });
        // An empty paragraph keeps the innermost format written inside it.
        if (!m_has_text_in_paragraph) m_empty_paragraph_format = m_stack.back().format;
    }

    void apply(const Tag& tag, TextFormat& f) const
    {
        const std::string& n = tag.name;
        if (n == "b") f.bold = true;
        if (n == "i") f.italic = true;
        if (n == "u") f.underline = true;
        if (n == "li") f.bullet = true;
        if (n == "p") {
            if (const std::string* a = tag.attribute("align")) {
                const std::string v = lower_ascii(utf8_to_u32(*a));
                if (v == "left") f.align = Align::Left;
                if (v == "right") f.align = Align::Right;
                if (v == "center") f.align = Align::Center;
                if (v == "justify") f.align = Align::Justify;
            }
        }
        if (n == "a") {
            if (const std::string* a = tag.attribute("href")) f.url = *a;
            if (const std::string* a = tag.attribute("target")) f.target = *a;
        }
        if (n == "font") {
            if (const std::string* a = tag.attribute("face")) f.font = *a;
            if (const std::string* a = tag.attribute("size")) {
                if (auto v = parse_number(*a)) {
                    const bool relative = !a->empty()
                        && ((*a)[a->find_first_not_of(' ')] == '+' || (*a)[a->find_first_not_of(' ')] == '-');
                    const double px = relative ? f.size_twips / 20.0 + *v : *v;
                    if (px > 0 || relative)
                        f.size_twips = clamp_int(px * 20, 20, limits::kMaxFontSizePixels * 20);
                }
            }
            if (const std::string* a = tag.attribute("color"))
                if (auto v = parse_color(*a)) f.color = *v;
            if (const std::string* a = tag.attribute("letterspacing"))
                if (auto v = parse_number(*a)) f.letter_spacing = std::clamp(*v, -1000.0, 1000.0);
            if (const std::string* a = tag.attribute("kerning"))
                if (auto v = parse_number(*a)) f.kerning = *v != 0;
        }
        if (n == "textformat") {
            auto number = [&](const char* key, int& field) {
                if (const std::string* a = tag.attribute(key))
                    if (auto v = parse_number(*a)) field = clamp_int(*v * 20, -200000, 200000);
            };
            number("leftmargin", f.left_margin);
            number("rightmargin", f.right_margin);
            number("indent", f.indent);
            number("blockindent", f.block_indent);
            number("leading", f.leading);
            if (const std::string* a = tag.attribute("tabstops")) {
                f.tab_stops.clear();
                std::size_t pos = 0;
                while (pos <= a->size() && f.tab_stops.size() < 256) {
                    const std::size_t comma = std::min(a->find(',', pos), a->size());
                    if (auto v = parse_number(std::string_view(*a).substr(pos, comma - pos)))
                        f.tab_stops.push_back(clamp_int(*v * 20, 0, 2000000));
                    pos = comma + 1;
                }
            }
        }
    }

    void close_tag(const std::string& name)
    {
        // The innermost open element of this name; a close tag without one is
        // ignored. Closing p or li ends the paragraph there.
        for (std::size_t k = m_stack.size(); k-- > 1;) {
            if (m_stack[k].tag.name != name) continue;
            if ((name == "p" || name == "li") && m_options.multiline) {
                // The paragraph's break has the paragraph's own format, without
                // the character elements that close with it.
                remove_character_elements_above(k);
                add_break();
            }
            remove_element(k);
            return;
        }
    }

    void remove_character_elements_above(std::size_t k)
    {
        std::vector<Tag> kept;
        for (std::size_t j = k + 1; j < m_stack.size(); ++j)
            if (is_paragraph_element(m_stack[j].tag.name)) kept.push_back(std::move(m_stack[j].tag));
        m_stack.resize(k + 1);
        reopen(kept);
    }

    void reopen(std::vector<Tag>& tags)
    {
        for (Tag& t : tags) {
            TextFormat f = m_stack.back().format;
            apply(t, f);
            m_stack.push_back({ std::move(t), std::move(f) });
        }
    }

    // Removes the element at k with the character elements opened inside it;
    // paragraph elements opened inside it stay open (a list item or a
    // textformat outlives a p closed around it), their formats rebuilt.
    void remove_element(std::size_t k)
    {
        std::vector<Tag> kept;
        for (std::size_t j = k + 1; j < m_stack.size(); ++j)
            if (is_paragraph_element(m_stack[j].tag.name)) kept.push_back(std::move(m_stack[j].tag));
        m_stack.resize(k);
        reopen(kept);
    }

    void flush_text(std::u32string& text)
    {
        if (!text.empty()) {
            if (m_options.condense_white && m_options.condense_by_chunk)
                add_text(condensed_chunk(text), false);
            else
                add_text(text, true);
        }
        text.clear();
    }

    // See HtmlOptions::condense_by_chunk.
    static std::u32string condensed_chunk(std::u32string_view text)
    {
        std::size_t first = 0, last = text.size();
        while (first < last && is_space(text[first]))
            ++first;
        while (last > first && is_space(text[last - 1]))
            --last;
        std::u32string out;
        if (first == last) return out;
        if (first > 0) out.push_back(U' ');
        for (std::size_t i = first; i < last;) {
            if (!is_space(text[i])) {
                out.push_back(text[i++]);
                continue;
            }
            std::ptrdiff_t blanks = 0, others = 0;
            for (; i < last && is_space(text[i]); ++i)
                (text[i] == U' ' ? blanks : others) += 1;
            out.append(std::size_t(std::max<std::ptrdiff_t>(1, blanks - others)), U' ');
        }
        if (last < text.size()) out.push_back(U' ');
        return out;
    }

    // Source text: a line feed is a break (a blank when condensing white
    // space); a carriage return is dropped (a blank when condensing).
    void add_text(std::u32string_view text, bool source)
    {
        std::u32string chunk;
        for (const char32_t c : text) {
            if (source && m_options.condense_white && is_space(c)) {
                if (m_last_was_space || !m_has_text_in_paragraph) continue;
                chunk.push_back(U' ');
                m_last_was_space = true;
                continue;
            }
            if (source && c == U'\r') continue;
            if (source && c == U'\n') {
                emit(chunk);
                add_break();
                continue;
            }
            chunk.push_back(c);
            m_last_was_space = false;
            m_has_text_in_paragraph = true;
        }
        emit(chunk);
    }

    void emit(std::u32string& chunk)
    {
        if (chunk.empty()) return;
        m_out.append(chunk, m_stack.back().format);
        chunk.clear();
    }

    void add_break()
    {
        const std::u32string br(1, kParagraphBreak);
        // The break ends the paragraph before it, so it carries that format.
        // A break has the format in force where it stands; an empty
        // paragraph's break has the format written inside the paragraph
        // (which is all that is left of it).
        TextFormat format = m_stack.back().format;
        if (!m_has_text_in_paragraph && m_empty_paragraph_format) format = *m_empty_paragraph_format;
        m_empty_paragraph_format.reset();
        m_out.append(br, format);
        m_out.set_empty_format(m_stack.back().format);
        m_has_text_in_paragraph = false;
        m_last_was_space = false;
    }

    struct Open {
        Tag tag;
        TextFormat format;
    };

    std::u32string_view m_in;
    HtmlOptions m_options;
    StyledText m_out;
    std::vector<Open> m_stack;
    std::optional<TextFormat> m_empty_paragraph_format;
    bool m_has_text_in_paragraph = false;
    bool m_last_was_space = false;
    static constexpr std::size_t kUnknown = std::u32string_view::npos - 1;
    std::size_t m_next_gt = kUnknown; // the first '>' after the last search, npos: none
    std::size_t m_comment_end = kUnknown; // likewise for "-->"
};

// ---- writing ----

std::string number_text(double v)
{
    if (!std::isfinite(v)) return "0";
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

void escape_into(std::string& out, std::u32string_view text, bool attribute)
{
    for (char32_t c : text) {
        if (c == U'&')
            out += "&amp;";
        else if (c == U'<')
            out += "&lt;";
        else if (c == U'>')
            out += "&gt;";
        else if (attribute && c == U'"')
            out += "&quot;";
        else
            append_utf8(out, c);
    }
}

std::string attribute_text(std::string_view utf8)
{
    std::string out;
    escape_into(out, utf8_to_u32(utf8), true);
    return out;
}

const char* align_name(Align a)
{
    switch (a) {
    case Align::Left:
        return "LEFT";
    case Align::Right:
        return "RIGHT";
    case Align::Center:
        return "CENTER";
    case Align::Justify:
        return "JUSTIFY";
    }
    return "LEFT";
}

// The elements a run is written inside, outermost first; each is its opening
// tag, and runs that agree on a prefix share those elements.
// The five attributes of FONT, as written.
using FontAttributes = std::array<std::string, 5>;
constexpr const char* kFontAttributeNames[5] = { "FACE", "SIZE", "COLOR", "LETTERSPACING", "KERNING" };

FontAttributes font_attributes(const TextFormat& f)
{
    char color[16];
    std::snprintf(color, sizeof color, "#%06X", unsigned(f.color & 0xFFFFFF));
    return { attribute_text(f.font), number_text(f.size_twips / 20.0), color, number_text(f.letter_spacing),
        f.kerning ? "1" : "0" };
}

// The inline elements a run sits in, inside its FONT elements, outermost first.
std::vector<std::string> inline_elements(const TextFormat& f)
{
    std::vector<std::string> s;
    if (!f.url.empty())
        s.push_back("<A HREF=\"" + attribute_text(f.url) + "\" TARGET=\"" + attribute_text(f.target) + "\">");
    if (f.bold) s.push_back("<B>");
    if (f.italic) s.push_back("<I>");
    if (f.underline) s.push_back("<U>");
    return s;
}

std::string closing_of(const std::string& open)
{
    std::size_t end = 1;
    while (end < open.size() && open[end] != ' ' && open[end] != '>')
        ++end;
    return "</" + open.substr(1, end - 1) + ">";
}

// Writes one paragraph's runs. FONT elements nest: the outermost carries all
// five attributes, each inner one only those that change. A run keeps the
// open FONT elements whose combined attributes differ least from its own
// (the innermost on a tie) and opens one more for what still differs.
class ParagraphWriter {
public:
    explicit ParagraphWriter(std::string& out)
        : m_out(out)
    {
    }

    void run(const TextFormat& f, std::u32string_view chunk)
    {
        const FontAttributes want = font_attributes(f);
        std::size_t keep = 0;
        int best = 6;
        FontAttributes combined;
        for (std::size_t k = 0; k < m_fonts.size(); ++k) {
            for (std::size_t a = 0; a < 5; ++a)
                if (m_fonts[k][a]) combined[a] = *m_fonts[k][a];
            int diff = 0;
            for (std::size_t a = 0; a < 5; ++a)
                diff += combined[a] != want[a];
            if (diff <= best) best = diff, keep = k + 1;
        }
        if (keep < m_fonts.size() || best > 0) close_inline(0);
        while (m_fonts.size() > keep) {
            m_out += "</FONT>";
            m_fonts.pop_back();
        }
        if (m_fonts.empty() || best > 0) {
            FontAttributes have;
            for (const auto& font : m_fonts)
                for (std::size_t a = 0; a < 5; ++a)
                    if (font[a]) have[a] = *font[a];
            std::array<std::optional<std::string>, 5> element;
            m_out += "<FONT";
            for (std::size_t a = 0; a < 5; ++a) {
                if (!m_fonts.empty() && have[a] == want[a]) continue;
                element[a] = want[a];
                m_out += std::string(" ") + kFontAttributeNames[a] + "=\"" + want[a] + "\"";
            }
            m_out += ">";
            m_fonts.push_back(element);
        }
        const std::vector<std::string> inl = inline_elements(f);
        std::size_t common = 0;
        while (common < m_inline.size() && common < inl.size() && m_inline[common] == inl[common])
            ++common;
        close_inline(common);
        for (std::size_t k = common; k < inl.size(); ++k) {
            m_out += inl[k];
            m_inline.push_back(inl[k]);
        }
        escape_into(m_out, chunk, false);
    }

    void finish()
    {
        close_inline(0);
        for (; !m_fonts.empty(); m_fonts.pop_back())
            m_out += "</FONT>";
    }

private:
    void close_inline(std::size_t keep)
    {
        while (m_inline.size() > keep) {
            m_out += closing_of(m_inline.back());
            m_inline.pop_back();
        }
    }

    std::string& m_out;
    std::vector<std::array<std::optional<std::string>, 5>> m_fonts;
    std::vector<std::string> m_inline;
};

std::string textformat_open(const TextFormat& f)
{
    std::string attrs;
    auto px = [](int twips) { return number_text(twips / 20.0); };
    if (f.left_margin) attrs += " LEFTMARGIN=\"" + px(f.left_margin) + "\"";
    if (f.right_margin) attrs += " RIGHTMARGIN=\"" + px(f.right_margin) + "\"";
    if (f.indent) attrs += " INDENT=\"" + px(f.indent) + "\"";
    if (f.block_indent) attrs += " BLOCKINDENT=\"" + px(f.block_indent) + "\"";
    if (f.leading) attrs += " LEADING=\"" + px(f.leading) + "\"";
    if (!f.tab_stops.empty()) {
        std::string stops;
        for (int t : f.tab_stops) {
            if (!stops.empty()) stops.push_back(',');
            stops.append(px(t));
        }
        attrs += " TABSTOPS=\"" + stops + "\"";
    }
    return attrs.empty() ? std::string() : "<TEXTFORMAT" + attrs + ">";
}

} // namespace

StyledText parse_html(std::u32string_view html, const TextFormat& base, const HtmlOptions& options)
{
    return Parser(html, base, options).run();
}

StyledText parse_html(std::string_view html, const TextFormat& base, const HtmlOptions& options)
{
    const std::u32string text = utf8_to_u32(html);
    return parse_html(std::u32string_view(text), base, options);
}

std::string to_html(const StyledText& styled)
{
    // Every paragraph ends at a break or at the end of the text; the empty
    // one after a last break is not written, and an empty text writes nothing.
    std::string out;
    const std::u32string& text = styled.text();
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(kParagraphBreak, begin);
        if (end == std::u32string::npos) end = text.size();
        const TextFormat& para = styled.format_at(begin);
        const std::string tf = textformat_open(para);
        out += tf;
        // A bulleted paragraph is an LI element, which has no alignment.
        out += para.bullet ? "<LI>" : std::string("<P ALIGN=\"") + align_name(para.align) + "\">";
        ParagraphWriter writer(out);
        if (begin == end) {
            writer.run(para, {});
        } else {
            for (const TextRun& run : styled.runs()) {
                const std::size_t b = std::max(run.begin, begin), e = std::min(run.end, end);
                if (b < e) writer.run(run.format, std::u32string_view(text).substr(b, e - b));
            }
        }
        writer.finish();
        out += para.bullet ? "</LI>" : "</P>";
        if (!tf.empty()) out += "</TEXTFORMAT>";
        begin = end + 1;
    }
    return out;
}

} // namespace engine::text
