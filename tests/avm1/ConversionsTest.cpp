// Number formatting, string-to-number by SWF version, integer wrap-around
// and parseInt/parseFloat, as tables of cases.
#include "engine/avm1/Conversions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine::avm1;

// Expected texts hold at most 15 significant digits with trailing zeros dropped, so 1/3 gives
// fifteen threes. Plain notation still covers 100000000000000 and 0.00001, while 1e15 and
// 7.62939453125e-6 take an exponent. The layout follows the rounded value: 999999999999999.9 lies
// below 1e15 but rounds up to it and prints as 1e+15. Negative zero loses its sign.
TEST(NumberToString, RuntimeDigitsAndExponentRules)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        { 0.0, "0" },
        { -0.0, "0" },
        { 1, "1" },
        { -42, "-42" },
        { 0.1, "0.1" },
        { 1.0 / 3, "0.333333333333333" },
        { 2.0 / 3, "0.666666666666667" },
        { 100000000000000, "100000000000000" },
        { 1e15, "1e+15" },
        { 123456789012345680000.0, "1.23456789012346e+20" },
        { 0.0001, "0.0001" },
        { 0.00001, "0.00001" },
        { 0.000061035156250, "0.00006103515625" },
        { 0.000001, "1e-6" },
        { 7.62939453125e-6, "7.62939453125e-6" },
        { 1e-9, "1e-9" },
        // Subnormals scale without underflow.
        { 4.9406564584124654e-324, "4.94065645841247e-324" },
        { 2.2250738585072014e-308, "2.2250738585072e-308" },
        { 9.223372036854776e18, "9.22337203685478e+18" },
        // Rounded half up on the exact value: exact ties go up, and values
        // just under a tie go down.
        { 4096.000244140625, "4096.00024414063" },
        { 2.384185791015625e-7, "2.38418579101563e-7" },
        { 11 / 3.1415926535, "3.50140874812177" },
        { 2147483647.0 * 4294967295.0, "9.22337203041232e+18" },
        { 42 / 2147483648.0, "1.9557774066925e-8" },
        { 999999999999999.9, "1e+15" },
        { 1.7976931348623157e308, "1.79769313486231e+308" }, // the power's own error
        { NAN, "NaN" },
        { INFINITY, "Infinity" },
        { -INFINITY, "-Infinity" },
        { 1.5, "1.5" },
        { -0.5, "-0.5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_to_string(c.value), c.text) << c.text;
}

// The sign goes in front of the digits of the magnitude, so -255 in base 2 is "-11111111" and not
// a two's complement pattern. The magnitude may reach 4294967295, eleven octal digits; one more
// gives "NaN".
TEST(NumberToString, Radix)
{
    EXPECT_EQ(number_to_radix(255, 16), "ff");
    EXPECT_EQ(number_to_radix(-255, 2), "-11111111");
    EXPECT_EQ(number_to_radix(35, 36), "z");
    EXPECT_EQ(number_to_radix(-4294967295.0, 8), "-37777777777");
    EXPECT_EQ(number_to_radix(4294967296.0, 8), "NaN");
    EXPECT_EQ(number_to_radix(NAN, 16), "NaN");
}

// The same text changes meaning with the version: "010" is 8 in version 7 but 10 in versions 4 and
// 5, and "0x10" is NaN in version 5. A leading space turns octal off (" 010" is 10), and so does a
// digit above 7 ("019" is 19). Hex and octal keep the low 32 bits as a signed number:
// 0x1999999981ffffff leaves 0x81ffffff, which is 2181038079 - 4294967296 = -2113929217. A minus is
// applied after that wrap, so "-037777777777" is -(-1) = 1.
TEST(StringToNumber, VersionRulesAndLiterals)
{
    const struct {
        const char* text;
        int version;
        double value; // NAN for NaN
    } cases[] = {
        { "", 5, NAN },
        { "", 4, 0 },
        { "12", 7, 12 },
        { "  12", 7, 12 },
        { "\n\t12", 7, 12 },
        { "12 ", 7, NAN },
        { "12abc", 7, NAN },
        { "-5.5", 7, -5.5 },
        { "+3", 7, 3 },
        { ".5", 7, 0.5 },
        { "5.", 7, 5 },
        { "1e3", 7, 1000 },
        { "1E-2", 7, 0.01 },
        { "0x1A", 7, 26 },
        { "0XFF", 6, 255 },
        { "0xFFFFFFFF", 7, -1 },
        { "0x1999999981ffffff", 7, -2113929217 },
        { "0x10", 5, NAN },
        { "010", 5, 10 },
        { " 010", 7, 10 },
        { "037777777777", 7, -1 },
        { "-037777777777", 7, 1 },
        { "0xG", 7, NAN },
        { "010", 7, 8 },
        { "-010", 7, -8 },
        { "019", 7, 19 },
        { "Infinity", 7, NAN },
        { "abc", 5, NAN },
        { " ", 7, NAN },
        // SWF 4: the decimal number the text starts with, else 0.
        { "150a", 4, 150 },
        { " 1.5e2x", 4, 150 },
        { "ab", 4, 0 },
        { "0x96", 4, 0 },
        { "010", 4, 10 },
        { "Infinity", 4, 0 },
        { "", 4, 0 },
    };
    for (const auto& c : cases) {
        double v = string_to_number(c.text, c.version);
        // NaN compares unequal even to itself, so EXPECT_EQ could not pass for those rows.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << '"' << c.text << "\" gave " << v;
        else
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    }
}

// The fraction is cut toward zero first, then the value is taken modulo 2^32 and read as signed:
// -4294967297 is -1 after one wrap. 1e300 gives 0 because a double that large is a multiple of
// 2^32. The minimum is written as -2147483647 - 1 since 2147483648 does not fit a 32-bit int.
TEST(ToInt32, WrapsModulo32Bits)
{
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        { 0, 0 },
        { -1.9, -1 },
        { 1.9, 1 },
        { 4294967295.0, -1 },
        { 2147483648.0, -2147483647 - 1 },
        { 4294967296.0 + 5, 5 },
        { -4294967297.0, -1 },
        { NAN, 0 },
        { INFINITY, 0 },
        { 1e300, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_int32(c.in), c.out) << c.in;
    // The unsigned form keeps the same 32 bits, so -1 reads as 2^32 - 1.
    EXPECT_EQ(to_uint32(-1), 4294967295u);
}

// Without a radix the prefix decides: "0x1f" is hex, "077" is octal (7 * 8 + 7 = 63), and "08"
// falls back to decimal because 8 is no octal digit. An explicit radix 16 still accepts the 0x
// prefix, and radix 1 gives NaN.
TEST(ParseNumbers, ParseIntAndParseFloat)
{
    const struct {
        const char* text;
        int radix; // 0: none given
        double value;
    } ints[] = {
        { "12abc", 0, 12 },
        { "  -7", 0, -7 },
        { "0x1f", 0, 31 },
        { "077", 0, 63 },
        { "08", 0, 8 },
        { "101", 2, 5 },
        { "zz", 36, 1295 },
        { "ff", 16, 255 },
        { "0xff", 16, 255 },
        { "abc", 0, NAN },
        { "", 0, NAN },
        { "12", 1, NAN },
    };
    for (const auto& c : ints) {
        // The last argument says whether a radix was given, so this table cannot express an
        // explicit radix of 0.
        double v = parse_int(c.text, c.radix, c.radix != 0);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << c.text;
        else
            EXPECT_EQ(v, c.value) << c.text << " radix " << c.radix;
    }
    EXPECT_EQ(parse_float("3.5e2xyz"), 350);
    EXPECT_EQ(parse_float("  -0.25"), -0.25);
    // An exponent mark without digits is ignored.
    EXPECT_EQ(parse_float("1e"), 1);
    // A second dot is skipped and stops the exponent; exponents wrap at 32 bits.
    EXPECT_EQ(parse_float("1.2345.678"), 1.2345678);
    EXPECT_EQ(parse_float("1.2345.6e50"), 1.23456);
    // 4294967297 is 2^32 + 1, so the exponent wraps to 1.
    EXPECT_EQ(parse_float("1e4294967297"), 10);
    EXPECT_TRUE(std::isnan(parse_float("x1")));
}

TEST(Utf8, DecodeKeepsBadBytesAndRoundTrips)
{
    // One character for each UTF-8 length, from one to four bytes.
    std::string s = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::u32string u = utf8_decode(s);
    // Must stop the test on failure, since the lines below index up to u[3].
    ASSERT_EQ(u.size(), 4u);
    EXPECT_EQ(u[1], U'\u00E4');
    EXPECT_EQ(u[3], U'\U0001F600');
    EXPECT_EQ(utf8_encode(u), s);
    // A cut sequence and a stray continuation byte come through one by one.
    std::u32string bad = utf8_decode("\xE2\x82"
                                     "x\x80");
    // The four elements come from E2, 82, the letter x and 80.
    EXPECT_EQ(bad.size(), 4u);
}

TEST(ChangeCase, ScriptsTheRuntimeMaps)
{
    // Names below SWF 7 and toUpperCase/toLowerCase fold with this table;
    // pairs the runtime leaves apart stay apart.
    const struct {
        const char* in;
        bool upper;
        const char* out;
    } cases[] = {
        { "FoO", false, "foo" },
        { "\u00C4\u00FF", false, "\u00E4\u00FF" },
        { "\u00E4\u00FF", true, "\u00C4\u0178" },
        { "\u0100\u0101", true, "\u0100\u0100" },
        { "\u0391\u0410\u0401", false, "\u03B1\u0430\u0451" },
        // Capital, title case and small digraph: one name.
        { "\u01F1\u01F2\u01F3", false, "\u01F3\u01F3\u01F3" },
        { "\u01C4\u01C5\u01C6", true, "\u01C4\u01C4\u01C4" },
        { "\u01CB", false, "\u01CC" },
        { "\u023A", false, "\u023A" }, // its small form is in another block
        { "\u03F8", true, "\u03F8" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(change_case(c.in, c.upper), c.out) << c.in << (c.upper ? " upper" : " lower");
}
