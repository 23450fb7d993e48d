#include "engine/avm1/Conversions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine::avm1 {

std::string number_to_string(double d)
{
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    if (d == 0) return "0";
    // Integers below 1e15 print exactly.
    if (d == std::trunc(d) && std::fabs(d) < 1e15) {
        char ibuf[24];
        auto res = std::to_chars(ibuf, ibuf + sizeof ibuf, static_cast<long long>(d));
        return std::string(ibuf, res.ptr);
    }
    // The runtime scales the value to a 15-digit integer with one multiply
    // or divide by a power of ten (made by squaring, so large powers carry
    // its rounding error) and rounds half up, all in the x87's extended
    // precision with the power itself a double; its output follows that
    // arithmetic, so we do the same (long double is that format on x86).
    using Ext = long double;
    const Ext x = std::fabs(static_cast<Ext>(d));
    int exp = static_cast<int>(std::floor(std::log10(std::fabs(d))));
    auto power = [](int e) -> Ext {
        double r = 1, b = 10;
        for (unsigned k = static_cast<unsigned>(e); k; k >>= 1, b *= b)
            if (k & 1) r *= b;
        return r;
    };
    auto scale = [&](int e) {
        int shift = 14 - e;
        if (shift <= 0) return std::floor(x / power(-shift) + 0.5L);
        // Subnormals first move up by 1e300 so the power stays finite.
        if (shift > 300) return std::floor(x * 1e300L * power(shift - 300) + 0.5L);
        return std::floor(x * power(shift) + 0.5L);
    };
    Ext q = scale(exp);
    if (q >= 1e15L) {
        ++exp;
        q = scale(exp);
    } else if (q < 1e14L) {
        --exp;
        q = scale(exp);
    }
    if (q >= 1e15L) {
        // Rounding carried into a 16th digit: 999999999999999.5 and up.
        ++exp;
        q = 1e14L;
    }
    char dbuf[24];
    auto dres = std::to_chars(dbuf, dbuf + sizeof dbuf, static_cast<long long>(q));
    std::string digits(dbuf, dres.ptr);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = d < 0 ? "-" : "";
    if (exp < -5 || exp >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += exp > 0 ? "e+" : "e-";
        out += std::to_string(std::abs(exp));
    } else if (exp >= 0) {
        auto int_len = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
        } else {
            out.append(digits, 0, int_len);
            out += '.';
            out.append(digits, int_len, std::string::npos);
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += digits;
    }
    return out;
}

std::string number_to_radix(double d, int radix)
{
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // The integer part, within 32 bits of magnitude; larger ones are NaN.
    double t = std::trunc(d);
    if (std::fabs(t) > 4294967295.0) return "NaN";
    bool neg = t < 0;
    auto u = static_cast<uint64_t>(std::fabs(t));
    std::string s;
    do {
        int digit = static_cast<int>(u % static_cast<uint64_t>(radix));
        s.insert(s.begin(), static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10));
        u /= static_cast<uint64_t>(radix);
    } while (u);
    if (neg) s.insert(s.begin(), '-');
    return s;
}

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A decimal literal [sign] digits [. digits] [e [sign] digits]; returns the
// number of characters used, 0 if there is no number.
std::size_t scan_decimal(std::string_view s, bool allow_exponent = true)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (!digits) return 0;
    if (allow_exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t ed = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            ++j;
            ++ed;
        }
        if (ed) i = j;
    }
    return i;
}

double to_double(std::string_view s)
{
    std::string tmp(s);
    return std::strtod(tmp.c_str(), nullptr);
}

} // namespace

double string_to_number(std::string_view s, int swf_version)
{
    if (s.empty()) return swf_version >= 5 ? NAN : 0.0;
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    std::string_view rest = s.substr(i);
    if (swf_version < 5) {
        // SWF 4 reads the decimal number the text starts with and ignores
        // the rest; text without one (hexadecimal, words) is 0.
        std::size_t n = scan_decimal(rest);
        return n ? to_double(rest.substr(0, n)) : 0.0;
    }
    if (rest.empty()) return NAN;
    if (swf_version >= 6 && i == 0 && rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        // Hexadecimal literals (SWF 6 on, right at the start; a sign may
        // follow the 0x) wrap to a 32-bit signed integer.
        uint32_t v = 0;
        std::size_t first = 2;
        const bool negative = rest[2] == '-';
        if (rest[2] == '+' || rest[2] == '-') ++first;
        if (first == rest.size()) return NAN;
        for (std::size_t k = first; k < rest.size(); ++k) {
            char c = rest[k];
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = static_cast<uint32_t>(c - 'A' + 10);
            else
                return NAN;
            v = v * 16 + d;
        }
        if (negative) v = 0u - v;
        return static_cast<double>(static_cast<int32_t>(v));
    }
    std::size_t n = scan_decimal(rest);
    if (n == 0 || n != rest.size()) return NAN;
    // From SWF 6 a leading zero (right at the start, after an optional
    // sign) followed only by octal digits is an octal literal, wrapped to
    // 32 bits like the hexadecimal ones.
    if (swf_version >= 6 && i == 0) {
        std::string_view body = rest;
        bool negative = false;
        if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
            negative = body[0] == '-';
            body = body.substr(1);
        }
        if (body.size() > 1 && body[0] == '0'
            && body.find_first_not_of("01234567") == std::string_view::npos) {
            uint32_t v = 0;
            for (char c : body)
                v = v * 8 + static_cast<uint32_t>(c - '0');
            if (negative) v = 0u - v;
            return static_cast<double>(static_cast<int32_t>(v));
        }
    }
    return to_double(rest.substr(0, n));
}

int32_t to_int32(double d)
{
    return static_cast<int32_t>(to_uint32(d));
}

uint32_t to_uint32(double d)
{
    if (!std::isfinite(d)) return 0;
    if (d >= 0 && d < 4294967296.0) return static_cast<uint32_t>(d);
    double t = std::trunc(d);
    double m = std::fmod(t, 4294967296.0);
    if (m < 0) m += 4294967296.0;
    return static_cast<uint32_t>(m);
}

double parse_int(std::string_view s, int radix, bool has_radix)
{
    // The prefixes count only at the very start of the text: "0x" (then a
    // sign may follow, and a radix given still applies to the digits), or a
    // sign and an octal "0"; a sign before "0x" reads as nothing at all.
    auto is_hex_prefix = [&](std::size_t at) {
        return at + 1 < s.size() && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X');
    };
    std::size_t i = 0;
    bool neg = false;
    if (is_hex_prefix(0)) {
        i = 2;
        if (!has_radix) radix = 16;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        has_radix = true; // no octal reading after it
    } else if (!s.empty() && (s[0] == '+' || s[0] == '-') && is_hex_prefix(1)) {
        return NAN;
    }
    const bool at_start = i == 0 && (s.empty() || !is_space(s[0]));
    if (i == 0) {
        while (i < s.size() && is_space(s[i]))
            ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            neg = s[i] == '-';
            ++i;
        }
    }
    if (!has_radix) {
        radix = 10;
        if (at_start && i + 1 < s.size() && s[i] == '0') {
            // A leading zero means octal when every digit is one.
            bool octal = true;
            for (std::size_t k = i; k < s.size() && !is_space(s[k]); ++k)
                if (s[k] < '0' || s[k] > '7') {
                    octal = false;
                    break;
                }
            if (octal) radix = 8;
        }
    }
    if (radix < 2 || radix > 36) return NAN;
    double v = 0;
    std::size_t digits = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            d = c - 'A' + 10;
        else
            break;
        if (d >= radix) break;
        v = v * radix + d;
        ++digits;
    }
    if (!digits) return NAN;
    return neg ? -v : v;
}

double parse_float(std::string_view s)
{
    // The runtime's reading: a dot after the first is skipped ("1.2.3" is
    // 1.23) and the exponent wraps at 32 bits ("1e4294967297" is 10).
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i]))
        ++i;
    std::string lit;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) lit += s[i++];
    bool dot = false, second_dot = false;
    int digits = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            lit += c;
            ++digits;
        } else if (c == '.') {
            if (!dot)
                lit += c;
            else
                second_dot = true;
            dot = true;
        } else {
            break;
        }
    }
    if (!digits) return NAN;
    if (!second_dot && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        bool neg = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
        uint32_t e = 0;
        bool any = false;
        for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) {
            e = e * 10 + static_cast<uint32_t>(s[j] - '0');
            any = true;
        }
        if (any) {
            auto exp = static_cast<int32_t>(e);
            if (neg) exp = -exp;
            lit += 'e';
            lit += std::to_string(exp);
        }
    }
    // Without an exponent the runtime adds the fraction up digit by digit
    // (tenths, hundredths, ...), which need not give the nearest double:
    // ".1499999" reads as 0.14999990000000005.
    if (auto dot_at = lit.find('.'); dot_at != std::string::npos && lit.find('e') == std::string::npos) {
        double v = to_double(lit.substr(0, dot_at));
        if (std::isnan(v)) v = 0; // "." or "-." before the digits
        const bool neg = !lit.empty() && lit[0] == '-';
        double scale = 1;
        double frac = 0;
        for (std::size_t k = dot_at + 1; k < lit.size(); ++k) {
            scale /= 10;
            frac += (lit[k] - '0') * scale;
        }
        return neg ? v - frac : v + frac;
    }
    return to_double(lit);
}

bool is_ascii(std::string_view s)
{
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::u32string utf8_decode(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(c);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

void utf8_append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_encode(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        utf8_append(out, c);
    return out;
}

} // namespace engine::avm1

namespace engine::avm1 {

char32_t change_case(char32_t c, bool upper)
{
    // The digraphs DŽ, LJ, NJ and DZ come in three forms: capital, title case
    // (capital then small) and small; capital and title case are both upper.
    for (char32_t capital : { 0x1C4u, 0x1C7u, 0x1CAu, 0x1F1u })
        if (c >= capital && c <= capital + 2) return upper ? capital : capital + 2;
    if (upper) {
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
        if (c == 0xFF) return 0x178;
        if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
        if (c >= 0x430 && c <= 0x44F) return c - 0x20;
        if (c >= 0x450 && c <= 0x45F) return c - 0x50;
        if (((c >= 0x100 && c <= 0x17F) || (c >= 0x460 && c <= 0x4FF)) && (c & 1) && c != 0x131 && c != 0x138
            && c != 0x149 && c != 0x17F)
            return c - 1;
        return c;
    }
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (((c >= 0x100 && c <= 0x17F) || (c >= 0x460 && c <= 0x4FF)) && !(c & 1) && c != 0x130 && c != 0x138)
        return c + 1;
    return c;
}

std::string change_case(std::string_view s, bool upper)
{
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (!upper && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    std::u32string u = utf8_decode(s);
    for (char32_t& c : u)
        c = change_case(c, upper);
    return utf8_encode(u);
}

} // namespace engine::avm1
