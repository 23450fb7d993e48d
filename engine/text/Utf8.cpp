/*
 * Decoding walks the bytes by index, sizing each sequence from its lead byte and checking the
 * assembled value before accepting it. Encoding runs each code point through append_utf8, which
 * adds one to four bytes to the caller's string.
 */
#include "engine/text/Utf8.h"

namespace engine::text {

std::u32string utf8_to_u32(std::string_view in)
{
    std::u32string out;
    // Every pass consumes at least one byte and emits one code point, so this capacity is enough.
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        // Smallest value that needs len bytes; C0 80 decodes to 0, below 0x80, and is rejected as
        // overlong.
        char32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacementChar);
            ++i;
            continue;
        }
        // Checked first so the loop can't read past the end.
        bool good = i + std::size_t(len) <= in.size();
        for (int k = 1; good && k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(in[i + std::size_t(k)]);
            if ((b & 0xC0) != 0x80)
                good = false;
            else
                cp = (cp << 6) | (b & 0x3F);
        }
        if (!good || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacementChar);
            // Skipping only the lead byte keeps what follows: E2 41 gives U+FFFD, then 'A'.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += std::size_t(len);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp)
{
    // Must precede the length choice, so the replacement gets its own three bytes.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

std::string u32_to_utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text)
        append_utf8(out, cp);
    return out;
}

} // namespace engine::text
