// The byte and bit reader: field decoding against hand-assembled bytes, the
// sticky error, and string decoding by SWF version.
#include "engine/format/Reader.h"
#include "engine/format/ByteWriter.h"
#include "engine/format/Primitives.h"
#include "engine/format/Strings.h"

#include <gtest/gtest.h>

using namespace engine::format;

TEST(Reader, LittleEndianIntegersAndFixedPoint)
{
    const uint8_t b[] = { 0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xC0, 0x3F };
    Reader r(b);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u8(), 0x03);
    EXPECT_EQ(r.s8(), 4);
    EXPECT_EQ(r.s16(), -2);
    EXPECT_EQ(r.fixed8(), int16_t(0x8000)); // -128.0
    EXPECT_FLOAT_EQ(r.f32(), 1.5f); // 00 00 C0 3F
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.at_end());
}

TEST(Reader, BitFieldsAreMostSignificantFirstAndSignExtend)
{
    struct Case {
        std::vector<uint8_t> bytes;
        unsigned bits;
        bool is_signed;
        int64_t expect;
    } cases[] = {
        { { 0b10110000 }, 3, false, 0b101 },
        { { 0b10110000 }, 3, true, -3 },
        { { 0b01110000 }, 3, true, 3 },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, 32, false, 0xFFFFFFFF },
        { { 0xFF, 0xFF, 0xFF, 0xFF }, 32, true, -1 },
        { { 0x80, 0x00, 0x00, 0x00 }, 32, true, INT32_MIN },
        { { 0x00 }, 0, true, 0 },
        { { 0b11000000, 0b00000000 }, 9, true, -128 }, // spans a byte boundary
        { { 0x00, 0x01, 0x00 }, 16, false, 1 },
    };
    for (const auto& c : cases) {
        Reader r(c.bytes);
        int64_t got = c.is_signed ? int64_t(r.sb(c.bits)) : int64_t(r.ub(c.bits));
        EXPECT_EQ(got, c.expect) << c.bits << " bits, signed " << c.is_signed;
        EXPECT_TRUE(r.ok());
    }
}

TEST(Reader, ByteReadsDropPartialBitsAndErrorsStick)
{
    const uint8_t b[] = { 0xA0, 0x42, 0x07 };
    Reader r(b);
    EXPECT_EQ(r.ub(3), 0b101u);
    EXPECT_EQ(r.u8(), 0x42); // the rest of 0xA0 is skipped
    EXPECT_EQ(r.u16(), 0); // only one byte left: zero and the error
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0); // stays bad even though a byte could be read
    EXPECT_EQ(r.ub(1), 0u);
    EXPECT_TRUE(r.bytes(1).empty());
    Reader wide(b);
    wide.ub(33); // more than a field can hold
    EXPECT_FALSE(wide.ok());
}

TEST(Reader, EncodedU32)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t expect;
        std::size_t used;
    } cases[] = {
        { { 0x00 }, 0, 1 }, { { 0x7F, 0xFF }, 127, 1 }, { { 0x80, 0x01 }, 128, 2 },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }, 0xFFFFFFFF, 5 },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01 }, 0xFFFFFFFF, 5 }, // never more than five bytes
    };
    for (const auto& c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(r.encoded_u32(), c.expect);
        EXPECT_EQ(r.position(), c.used);
        EXPECT_TRUE(r.ok());
    }
    const uint8_t cut[] = { 0x80, 0x80 };
    Reader r(cut);
    r.encoded_u32();
    EXPECT_FALSE(r.ok());
}

TEST(Reader, StringsDecodeByVersion)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint8_t version;
        std::string expect;
    } cases[] = {
        { { 'a', 'b', 0 }, 5, "ab" },
        { { 0xE9, 0x80, 0x9F, 0 }, 5, "\xC3\xA9\xE2\x82\xAC\xC5\xB8" }, // é € Ÿ in Windows-1252
        { { 0x81, 0 }, 5, "\xC2\x81" }, // undefined byte: the C1 control
        { { 0xC3, 0xA9, 0 }, 6, "\xC3\xA9" }, // UTF-8 kept as it is
        { { 0 }, 8, "" },
    };
    for (const auto& c : cases) {
        Reader r(c.bytes);
        EXPECT_EQ(r.string(c.version), c.expect);
        EXPECT_TRUE(r.at_end());
    }
    const uint8_t unterminated[] = { 'a', 'b' };
    Reader r(unterminated);
    EXPECT_EQ(r.string(8), "");
    EXPECT_FALSE(r.ok());
}

TEST(Reader, CodePageRoundTripsWhatItCanAndMarksTheRest)
{
    EXPECT_EQ(utf8_to_windows1252("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
    EXPECT_EQ(utf8_to_windows1252("\xE4\xB8\xAD"
                                  "x"),
        "?x"); // CJK is not in the code page
    for (int b = 1; b < 256; ++b) {
        uint8_t byte = uint8_t(b);
        EXPECT_EQ(utf8_to_windows1252(windows1252_to_utf8({ &byte, 1 })), std::string(1, char(byte))) << b;
    }
}

TEST(Primitives, KnownEncodings)
{
    // The 550 x 400 px stage RECT as nearly every SWF header has it.
    const uint8_t rect[] = { 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00 };
    Reader r(rect);
    EXPECT_EQ(read_rect(r), (Rect { 0, 11000, 0, 8000 }));
    EXPECT_TRUE(r.at_end());
    // MATRIX with scale 2.0/0.5 (17 bits), no rotation, translate (-20, 40) in 7 bits.
    ByteWriter w;
    w.flag(true);
    w.ub(5, 19);
    w.sb(19, 0x20000);
    w.sb(19, 0x8000);
    w.flag(false);
    w.ub(5, 7);
    w.sb(7, -20);
    w.sb(7, 40);
    Reader mr(w.data());
    Matrix m = read_matrix(mr);
    EXPECT_EQ(m.scale_x, 0x20000);
    EXPECT_EQ(m.scale_y, 0x8000);
    EXPECT_EQ(m.rotate_skew0, 0);
    EXPECT_EQ(m.translate_x, -20);
    EXPECT_EQ(m.translate_y, 40);
    // CXFORMWITHALPHA with only add terms: HasAdd=1, HasMult=0, 9 bits.
    ByteWriter cw;
    cw.flag(true);
    cw.flag(false);
    cw.ub(4, 9);
    for (int v : { 255, -255, 1, -1 })
        cw.sb(9, v);
    Reader cr(cw.data());
    CxForm c = read_cxform(cr, true);
    EXPECT_EQ(c, (CxForm { 256, 256, 256, 256, 255, -255, 1, -1 }));
    // RGB / RGBA / ARGB byte orders.
    const uint8_t colours[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    Reader cc(colours);
    EXPECT_EQ(read_rgb(cc), (Rgba { 1, 2, 3, 255 }));
    EXPECT_EQ(read_rgba(cc), (Rgba { 4, 5, 6, 7 }));
    EXPECT_EQ(read_argb(cc), (Rgba { 9, 10, 11, 8 }));
}

TEST(Primitives, WriterPicksBitWidthsThatHoldEveryValue)
{
    struct Case {
        Rect rect;
    } cases[]
        = { { { 0, 0, 0, 0 } }, { { -1, 1, -1, 1 } }, { { INT32_MIN / 2, INT32_MAX / 2, -70000, 70000 } } };
    for (const auto& c : cases) {
        ByteWriter w;
        write_rect(w, c.rect);
        Reader r(w.data());
        EXPECT_EQ(read_rect(r), c.rect);
        EXPECT_TRUE(r.at_end());
    }
    EXPECT_EQ(ByteWriter::sb_bits(-1), 1u);
    EXPECT_EQ(ByteWriter::sb_bits(1), 2u);
    EXPECT_EQ(ByteWriter::sb_bits(-129), 9u);
    EXPECT_EQ(ByteWriter::ub_bits(255), 8u);
}
