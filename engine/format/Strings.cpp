/*
 * Converts text between Windows-1252 and UTF-8 through one table for bytes 0x80 to 0x9F, indexed
 * directly one way and searched the other. Bytes outside that range equal their code point, so
 * they skip the table.
 */
#include "engine/format/Strings.h"

namespace engine::format {

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; the rest equal their byte value.
constexpr uint16_t kHigh[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

// Three bytes are enough because the callers pass only table entries and byte values, all below
// 0x10000. For example 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string windows1252_to_utf8(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t b : bytes) {
        if (b < 0x80)
            out += char(b);
        else if (b < 0xA0)
            append_utf8(out, kHigh[b - 0x80]);
        else
            append_utf8(out, b);
    }
    return out;
}

std::string utf8_to_windows1252(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        uint32_t cp = 0;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            // One past the last Unicode code point, so it matches no table entry. Taking all four
            // bytes yields a single '?'.
            cp = 0x110000; // outside the code page
            len = 4;
        } else {
            // A stray byte or a sequence cut off by the end of the text advances by one byte,
            // giving a '?' for each such byte.
            cp = 0x110000;
        }
        i += len;
        // Code points 0x80 to 0x9F are held back for the table: 0x81 is found there and kept,
        // while 0x80 is not and becomes '?'.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += char(cp);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] == cp) {
                // The position in the table gives the byte: 0x20AC sits at 0 and becomes 0x80.
                mapped = char(0x80 + k);
                break;
            }
        out += mapped;
    }
    return out;
}

} // namespace engine::format
