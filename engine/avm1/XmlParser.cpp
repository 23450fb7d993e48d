/*
 * Reads XML text in a single forward pass and turns it into calls on a sink, and holds the entity
 * coding used in both directions. The parse loop looks at the character at its position: anything
 * but '<' is a text run, and otherwise the opening characters pick the kind of markup. Start tags
 * go through a helper that fills a reused attribute list, while text runs and attribute values go
 * through the entity decoder, which writes its results as UTF-8. A stack of open names checks that
 * end tags match. The first error returns at once, leaving the sink with the calls made so far.
 */
#include "engine/avm1/XmlParser.h"

#include <algorithm>
#include <cstdint>

namespace engine::avm1::xml {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Needs pos <= s.size(), since the unsigned subtraction would wrap beyond that. The parse loop
// calls it only with pos < n.
bool starts_with_at(std::string_view s, std::size_t pos, std::string_view prefix)
{
    return s.size() - pos >= prefix.size() && s.compare(pos, prefix.size(), prefix) == 0;
}

// Only the source character is raised to upper case, so prefix must be given in capitals. Folding
// covers ASCII letters only.
bool starts_with_nocase(std::string_view s, std::size_t pos, std::string_view prefix)
{
    if (s.size() - pos < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[pos + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}


// The character an entity body (between '&' and ';') stands for, or -1.
long entity_value(std::string_view body)
{
    // Named entities match in lower case only, so "AMP" falls through to -1 and stays as written.
    if (body == "amp") return '&';
    if (body == "lt") return '<';
    if (body == "gt") return '>';
    if (body == "quot") return '"';
    if (body == "apos") return '\'';
    if (body.size() < 2 || body[0] != '#') return -1;
    bool hex = body[1] == 'x' || body[1] == 'X';
    std::size_t i = hex ? 2 : 1;
    // "&#x;" has a marker but no digits.
    if (i >= body.size()) return -1;
    uint32_t v = 0;
    for (; i < body.size(); ++i) {
        char c = body[i];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return -1;
        v = v * (hex ? 16 : 10) + d;
        // Checking after each digit keeps v at or below 0x10FFFF before the next multiplication,
        // so even v * 16 + 15 fits in 32 bits however many digits follow.
        if (v > 0x10FFFF) return -1;
    }
    // Zero and the surrogate range D800 to DFFF are refused, so the reference stays in the text as
    // literal characters.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    return static_cast<long>(v);
}

// A start tag from just after '<' up to and including its '>'. On success
// `pos` is past the tag and `empty` says whether it closed itself.
Status read_start_tag(std::string_view src, std::size_t& pos, std::string_view& name,
    std::vector<Attribute>& attributes, bool& empty)
{
    // Works on a local p, so pos is unchanged on failure. name is a view into src, while
    // attributes get their own strings.
    const std::size_t n = src.size();
    std::size_t p = pos;
    std::size_t name_start = p;
    // Stopping at '/' lets "<a/>" give the name "a". Stopping at '<' makes "<a<b>" fail below,
    // where an attribute name would have to start.
    while (p < n && !is_space(src[p]) && src[p] != '/' && src[p] != '>' && src[p] != '<')
        ++p;
    if (p == name_start) return Status::ElementMalformed;
    name = src.substr(name_start, p - name_start);
    attributes.clear();
    while (true) {
        while (p < n && is_space(src[p]))
            ++p;
        if (p >= n) return Status::ElementMalformed;
        if (src[p] == '>') {
            empty = false;
            pos = p + 1;
            return Status::Ok;
        }
        // A slash is accepted only directly before '>', so "<a / >" is malformed.
        if (src[p] == '/') {
            if (p + 1 < n && src[p + 1] == '>') {
                empty = true;
                pos = p + 2;
                return Status::Ok;
            }
            return Status::ElementMalformed;
        }
        std::size_t attr_start = p;
        while (p < n && !is_space(src[p]) && src[p] != '=' && src[p] != '>' && src[p] != '/' && src[p] != '<')
            ++p;
        // An empty name means p stands on '=' or '<'; '>' and '/' were handled above.
        if (p == attr_start) return Status::ElementMalformed;
        std::string_view attr_name = src.substr(attr_start, p - attr_start);
        while (p < n && is_space(src[p]))
            ++p;
        if (p >= n || src[p] != '=') return Status::ElementMalformed;
        ++p;
        while (p < n && is_space(src[p]))
            ++p;
        if (p >= n || (src[p] != '"' && src[p] != '\'')) return Status::ElementMalformed;
        char quote = src[p++];
        // The search covers the rest of the source, so a value may hold '>', '<', line breaks and
        // the other kind of quote.
        std::size_t close = src.find(quote, p);
        if (close == std::string_view::npos) return Status::AttributeUnterminated;
        attributes.push_back(Attribute { std::string(attr_name), decode_entities(src.substr(p, close - p)) });
        p = close + 1;
    }
}

} // namespace

// The lead byte carries the high bits and each following byte six more: 0x20AC becomes E2 82 AC.
// cp is not range-checked here; entity_value limits what the decoder passes in.
void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string decode_entities(std::string_view s)
{
    std::string out;
    // A reference is longer than the UTF-8 it yields, so the result fits in s.size() bytes.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        // Entity bodies are short; looking only a few bytes ahead keeps the
        // pass linear on text full of stray ampersands.
        std::size_t limit = std::min(s.size(), amp + 12);
        // With the 12-byte window a body can have at most 10 characters. A second '&' ends the
        // scan early, as it may start an entity of its own.
        std::size_t semi = amp + 1;
        while (semi < limit && s[semi] != ';' && s[semi] != '&')
            ++semi;
        long v = semi < limit && s[semi] == ';' ? entity_value(s.substr(amp + 1, semi - amp - 1)) : -1;
        if (v < 0) {
            out += '&';
            // Resumes just after the ampersand, so "&&lt;" gives "&<". Decoded output is not
            // scanned again: "&amp;lt;" gives "&lt;".
            i = amp + 1;
            continue;
        }
        append_utf8(out, static_cast<uint32_t>(v));
        i = semi + 1;
    }
    return out;
}

// Existing entities are escaped again, "&lt;" becoming "&amp;lt;", so decode_entities restores the
// exact input. Bytes of multi-byte UTF-8 characters pass through unchanged.
void append_escaped(std::string& out, std::string_view s)
{
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
}

Status parse(std::string_view src, ParseSink& sink)
{
    const std::size_t n = src.size();
    // The names are views into src, which must stay alive and unchanged during the parse.
    std::vector<std::string_view> open; // names of the elements not yet closed
    std::vector<Attribute> attributes;
    std::size_t pos = 0;
    while (pos < n) {
        if (src[pos] != '<') {
            std::size_t lt = src.find('<', pos);
            if (lt == std::string_view::npos) lt = n;
            // Whitespace-only runs and text outside any element are reported too; the sink decides
            // what to keep.
            if (!sink.text(decode_entities(src.substr(pos, lt - pos)), false)) return Status::OutOfMemory;
            pos = lt;
            continue;
        }
        // The "<!--" and "<![CDATA[" tests must come before "<!", which is a prefix of both.
        if (starts_with_at(src, pos, "<!--")) {
            std::size_t end = src.find("-->", pos + 4);
            if (end == std::string_view::npos) return Status::CommentUnterminated;
            pos = end + 3;
        } else if (starts_with_at(src, pos, "<![CDATA[")) {
            std::size_t end = src.find("]]>", pos + 9);
            if (end == std::string_view::npos) return Status::CdataUnterminated;
            if (!sink.text(std::string(src.substr(pos + 9, end - pos - 9)), true)) return Status::OutOfMemory;
            pos = end + 3;
        } else if (starts_with_at(src, pos, "<?")) {
            std::size_t end = src.find("?>", pos + 2);
            if (end == std::string_view::npos) return Status::DeclUnterminated;
            sink.xml_decl(src.substr(pos, end + 2 - pos));
            pos = end + 2;
        } else if (starts_with_at(src, pos, "<!")) {
            // A declaration; an internal subset in brackets may hold '>'.
            std::size_t p = pos + 2;
            int brackets = 0;
            // In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the first '>' is passed over because brackets
            // is 1; the last one ends the declaration. A bracket left open runs to the end of the
            // source and gives DoctypeUnterminated.
            while (p < n && (src[p] != '>' || brackets > 0)) {
                if (src[p] == '[') ++brackets;
                if (src[p] == ']' && brackets > 0) --brackets;
                ++p;
            }
            if (p >= n) return Status::DoctypeUnterminated;
            // Other "<!" declarations are skipped without telling the sink.
            if (starts_with_nocase(src, pos, "<!DOCTYPE")) sink.doctype(src.substr(pos, p + 1 - pos));
            pos = p + 1;
        } else if (starts_with_at(src, pos, "</")) {
            std::size_t end = src.find('>', pos + 2);
            if (end == std::string_view::npos) return Status::ElementMalformed;
            std::string_view name = src.substr(pos + 2, end - pos - 2);
            // Only trailing space is dropped: "</b >" closes b, but "</ b>" does not.
            while (!name.empty() && is_space(name.back()))
                name.remove_suffix(1);
            if (open.empty()) return Status::EndWithoutStart;
            // Names compare case-sensitively. "<a><b></a>" gives StartWithoutEnd, "<a></c>"
            // EndWithoutStart.
            if (name != open.back()) {
                // Closing an outer element leaves an inner one unmatched;
                // a name that is not open at all is an end without a start.
                for (auto it = open.rbegin(); it != open.rend(); ++it)
                    if (*it == name) return Status::StartWithoutEnd;
                return Status::EndWithoutStart;
            }
            open.pop_back();
            sink.end_element();
            pos = end + 1;
        } else {
            std::size_t p = pos + 1;
            std::string_view name;
            bool empty = false;
            Status s = read_start_tag(src, p, name, attributes, empty);
            if (s != Status::Ok) return s;
            if (!sink.start_element(name, attributes)) return Status::OutOfMemory;
            // A self-closing tag gets its end call at once and stays off the stack, so the sink
            // sees the same calls as for "<a></a>".
            if (empty)
                sink.end_element();
            else
                open.push_back(name);
            pos = p;
        }
    }
    // Elements still open here get no end_element call, so a sink must cope with unbalanced
    // starts.
    return open.empty() ? Status::Ok : Status::StartWithoutEnd;
}

} // namespace engine::avm1::xml
