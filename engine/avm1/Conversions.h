// Number and string conversions as the runtime performs them: 15 significant
// digits, exponent form from 1e15 and below 1e-5, hexadecimal string literals,
// 32-bit integer wrap-around for the bit operators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::avm1 {

// "NaN", "Infinity", "-Infinity", "0" for -0, else %.15g without zero padding
// in the exponent ("1e-7", "1.5e+20").
std::string number_to_string(double d);
// Number.prototype.toString(radix) for radix 2..36 other than 10.
std::string number_to_radix(double d, int radix);
// String to number as ToNumber does for the given SWF version: leading
// whitespace skipped, "0x" hexadecimal, anything else left over gives NaN;
// the empty string is NaN from SWF 5. SWF 4 takes the decimal number at
// the start of the text and ignores what follows, 0 when there is none.
double string_to_number(std::string_view s, int swf_version);
// ECMAScript ToInt32: modulo 2^32, NaN and infinities to 0.
int32_t to_int32(double d);
// A frame number, depth or count from a script: NaN is 0, the rest is
// truncated and clamped to int (a plain cast of 1e300 is undefined).
inline int clamp_to_int(double d)
{
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(d);
}
uint32_t to_uint32(double d);
// parseInt / parseFloat
double parse_int(std::string_view s, int radix, bool has_radix);
double parse_float(std::string_view s);

// UTF-8 helpers for the string methods, which count characters (UTF-16 units
// stay whole code points here).
std::u32string utf8_decode(std::string_view s);
std::string utf8_encode(std::u32string_view s);
void utf8_append(std::string& out, char32_t c);
bool is_ascii(std::string_view s);
// ASCII case-insensitive comparison (action names, clip properties, paths).
bool ieq(std::string_view a, std::string_view b);
// Upper or lower case for the scripts that the runtime maps: ASCII, Latin-1,
// Latin Extended-A, the Latin digraphs (DŽ, LJ, NJ, DZ), Greek and Cyrillic.
char32_t change_case(char32_t c, bool upper);
std::string change_case(std::string_view s, bool upper);

} // namespace engine::avm1
