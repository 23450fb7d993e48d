// Bad tags: each is an error naming its tag code and byte offset, the parse
// goes on with the next tag, nothing reads outside the input. Inputs the
// fuzzer found are kept in regressions/ and replayed here.
#include "engine/format/Movie.h"
#include "engine/format/Writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace engine;
using namespace engine::format;

namespace {

// A movie: a good rectangle, then the tag under test, then a good frame.
Bytes movie_around(uint16_t code, const Bytes& body, uint8_t version = 8)
{
    SwfBuilder b(version);
    uint16_t id = b.define_rect({ 0, 100, 0, 100 }, { 1, 2, 3, 255 });
    b.raw(code, body);
    b.place(1, id).show_frame();
    return b.build();
}

std::size_t offset_of_second_tag(const Bytes& file)
{
    auto movie = parse_movie(file);
    return movie.ok() && movie->tags.size() > 1 ? movie->tags[1].offset : 0;
}

} // namespace

TEST(Malformed, BadTagBodiesAreNamedAndSkipped)
{
    struct Case {
        const char* what;
        uint16_t code;
        Bytes body;
        ErrorKind kind;
    } cases[] = {
        { "shape cut inside its styles", 32, { 1, 0, 0x00, 3, 0x00 }, ErrorKind::Truncated },
        { "unknown fill type", 2, { 1, 0, 0x00, 1, 0x33, 0, 0 }, ErrorKind::Corrupted },
        { "PlaceObject2 without its depth", 26, { 0x02 }, ErrorKind::Truncated },
        { "unknown filter", 70, { 0x00, 0x01, 1, 0, 1, 99 }, ErrorKind::Corrupted },
        { "clip action longer than the tag", 26, { 0x80, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0, 0, 0 },
            ErrorKind::Corrupted },
        { "lossless format 9", 20, { 1, 0, 9, 1, 0, 1, 0, 0 }, ErrorKind::Corrupted },
        { "lossless bitmap of 60000 x 60000", 36, { 1, 0, 5, 0x60, 0xEA, 0x60, 0xEA }, ErrorKind::TooLarge },
        { "font code table outside the tag", 48, { 1, 0, 0, 0, 0, 1, 0, 4, 0, 0xFF, 0x00 },
            ErrorKind::Corrupted },
        { "text with 40-bit glyph indexes", 11, { 1, 0, 0, 0, 40, 8, 0 }, ErrorKind::Corrupted },
        { "button action offset outside the tag", 34, { 1, 0, 0, 0x40, 0, 0 }, ErrorKind::Corrupted },
        { "string without its terminator", 43, { 'a', 'b' }, ErrorKind::Truncated },
        { "morph fill of type 7", 46, { 1, 0, 0, 0, 0, 0, 0, 0, 1, 7 }, ErrorKind::Corrupted },
        { "empty FileAttributes", 69, {}, ErrorKind::Truncated },
    };
    for (const auto& c : cases) {
        Bytes file = movie_around(c.code, c.body);
        auto movie = parse_movie(file);
        ASSERT_TRUE(movie.ok()) << c.what;
        ASSERT_EQ(movie->errors.size(), 1u) << c.what;
        const Error& e = movie->errors[0];
        EXPECT_EQ(e.kind, c.kind) << c.what << ": " << e.to_string();
        EXPECT_EQ(e.tag_code, c.code) << c.what;
        EXPECT_TRUE(e.has_offset);
        EXPECT_EQ(e.offset, offset_of_second_tag(file)) << c.what;
        EXPECT_NE(e.to_string().find(tag_name(c.code)), std::string::npos) << e.to_string();
        // The bad tag stays as its bytes and the tags after it still parse.
        ASSERT_EQ(movie->tags.size(), 4u) << c.what;
        auto* raw = movie->tags[1].get<RawTag>();
        ASSERT_NE(raw, nullptr) << c.what;
        EXPECT_EQ(raw->data, c.body);
        EXPECT_NE(movie->tags[2].get<PlaceObject>(), nullptr) << c.what;
        EXPECT_FALSE(movie->truncated);
    }
}

TEST(Malformed, TagRunningPastTheEndStopsTheWalk)
{
    SwfBuilder b;
    b.background({ 0, 0, 0, 255 }).show_frame();
    Bytes file = b.build();
    // Drop End and claim a long DoAction that is not there.
    file.pop_back();
    file.pop_back();
    const uint8_t header[] = { 0x3F, 0x03, 0x00, 0x10, 0x00, 0x00, 1, 2, 3 };
    file.insert(file.end(), std::begin(header), std::end(header));
    uint32_t len = uint32_t(file.size());
    std::memcpy(file.data() + 4, &len, 4);
    auto movie = parse_movie(file);
    ASSERT_TRUE(movie.ok());
    EXPECT_TRUE(movie->truncated);
    ASSERT_EQ(movie->tags.size(), 2u);
    ASSERT_EQ(movie->errors.size(), 1u);
    EXPECT_EQ(movie->errors[0].tag_code, 12);
    EXPECT_EQ(movie->errors[0].kind, ErrorKind::Truncated);
    EXPECT_EQ(movie->errors[0].offset, file.size() - sizeof header);
}

TEST(Malformed, BadTagInsideASpriteIsReportedAndTheSpriteKept)
{
    DefineSprite sprite;
    sprite.id = 5;
    sprite.frame_count = 1;
    sprite.tags = { Tag { 26, 0, RawTag { 26, { 0x02 } } }, Tag { 1, 0, ShowFrame {} } };
    SwfBuilder b;
    b.add(sprite).show_frame();
    auto movie = parse_movie(b.build());
    ASSERT_TRUE(movie.ok());
    ASSERT_EQ(movie->errors.size(), 1u);
    EXPECT_EQ(movie->errors[0].tag_code, 26);
    auto* s = movie->find<DefineSprite>();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->tags.size(), 2u);
    EXPECT_NE(s->tags[0].get<RawTag>(), nullptr);
    // Inner offsets are movie offsets: past the sprite's own header.
    EXPECT_EQ(s->tags[0].offset, movie->tags[0].offset + 2 + 4);
    EXPECT_EQ(movie->errors[0].offset, s->tags[0].offset);
}

TEST(Malformed, SpritesNestedPastTheLimitAreRefusedWithoutRecursingFurther)
{
    DefineSprite s;
    s.id = 1;
    s.tags = { Tag { 1, 0, ShowFrame {} } };
    for (int i = 0; i < 40; ++i) {
        DefineSprite outer;
        outer.id = uint16_t(i + 2);
        outer.tags = { Tag { 39, 0, s } };
        s = outer;
    }
    SwfBuilder b;
    b.add(s);
    auto movie = parse_movie(b.build());
    ASSERT_TRUE(movie.ok());
    ASSERT_FALSE(movie->errors.empty());
    EXPECT_EQ(movie->errors[0].kind, ErrorKind::TooLarge);
    EXPECT_EQ(movie->errors[0].tag_code, 39);
}

TEST(Malformed, TruncatedBodiesOfEveryParsedTagAreErrorsNotCrashes)
{
    // Each parsed code with a body of 0..11 bytes of 0xFF: every parser meets
    // its end of data at every early field.
    for (uint16_t code = 0; code < 100; ++code) {
        if (!is_parsed_tag(code)) continue;
        for (std::size_t n = 0; n < 12; ++n) {
            Bytes body(n, 0xFF);
            auto r = parse_tag_body(code, body, 8, 100);
            if (!r.ok()) {
                EXPECT_EQ(r.error().tag_code, code);
                EXPECT_TRUE(r.error().has_offset);
            }
        }
    }
}

TEST(Malformed, FuzzerFindingsStayFixed)
{
    namespace fs = std::filesystem;
    fs::path dir(ZORVANE_FORMAT_REGRESSIONS);
    if (!fs::is_directory(dir)) GTEST_SKIP() << "no regression inputs at " << dir;
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        // The same three paths the fuzzer takes.
        auto movie = parse_movie(bytes);
        if (movie.ok()) {
            auto again = write_movie(movie->header, movie->tags);
            ASSERT_TRUE(again.ok()) << e.path();
            EXPECT_TRUE(parse_movie(*again).ok()) << e.path();
        }
        if (bytes.size() >= 3) {
            uint16_t code = uint16_t(bytes[0] % 96);
            uint8_t version = uint8_t(1 + bytes[1] % 10);
            auto body = parse_tag_body(code, std::span(bytes).subspan(2), version, 2);
            if (body.ok()) {
                EXPECT_TRUE(parse_tag_body(code, write_tag_body(body.value(), version), version).ok())
                    << e.path();
            }
        }
        ++n;
    }
    std::printf("replayed %d fuzzer inputs\n", n);
}

TEST(Malformed, BitmapInflationIsBoundedPerMovie)
{
    // Three 256 x 256 lossless bitmaps and a JPEG alpha plane, each a small
    // zlib stream of a large image; the budget lets only the first two through.
    SwfBuilder b;
    for (uint16_t id = 1; id <= 3; ++id) {
        DefineBitsLossless bmp;
        bmp.version = 2;
        bmp.id = id;
        bmp.width = bmp.height = 256;
        bmp.pixels.assign(bmp.expected_size(), 0xAB);
        b.add(bmp);
    }
    // A JPEG frame header of 16 x 16: the alpha plane stops at 256 bytes.
    Bytes jpeg = { 0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00,
        0xFF, 0xD9 };
    b.add(DefineBitsJpeg3 { 4, jpeg, Bytes(100000, 0x80), false });
    Bytes file = b.build();

    ParseOptions options;
    options.budget.inflated_bytes = 2 * 256 * 256 * 4 + 300;
    auto movie = parse_movie(file, options);
    ASSERT_TRUE(movie.ok());
    ASSERT_EQ(movie->errors.size(), 1u);
    EXPECT_EQ(movie->errors[0].kind, ErrorKind::TooLarge);
    EXPECT_EQ(movie->errors[0].tag_code, 36);
    EXPECT_NE(movie->tags[0].get<DefineBitsLossless>(), nullptr);
    EXPECT_NE(movie->tags[1].get<DefineBitsLossless>(), nullptr);
    EXPECT_NE(movie->tags[2].get<RawTag>(), nullptr);
    auto* jpeg3 = movie->tags[3].get<DefineBitsJpeg3>();
    ASSERT_NE(jpeg3, nullptr);
    EXPECT_EQ(jpeg3->alpha.size(), 256u);
    EXPECT_FALSE(jpeg3->alpha_truncated);
}

TEST(Malformed, ShapeEdgesAreBoundedPerMovie)
{
    // Edges of shapes and of font glyphs draw on one budget.
    auto square = [] {
        ShapeBuilder b;
        b.fill0(b.add_fill(FillStyle::solid({}))).rect({ 0, 100, 0, 100 }); // 5 records
        return b.build();
    };
    SwfBuilder b;
    b.define_shape(square(), { 0, 100, 0, 100 });
    b.add(DefineFont { 2, { Shape { {}, square().records } } });  // a glyph: the same edges, no styles
    b.define_shape(square(), { 0, 100, 0, 100 });
    Bytes file = b.build();
    ParseOptions options;
    options.budget.shape_records = 12; // the shape and the glyph fit; the second shape does not
    auto movie = parse_movie(file, options);
    ASSERT_TRUE(movie.ok());
    ASSERT_EQ(movie->errors.size(), 1u);
    EXPECT_EQ(movie->errors[0].kind, ErrorKind::TooLarge);
    EXPECT_EQ(movie->errors[0].tag_code, 32);
    EXPECT_NE(movie->tags[0].get<DefineShape>(), nullptr);
    EXPECT_NE(movie->tags[1].get<DefineFont>(), nullptr);
    EXPECT_NE(movie->tags[2].get<RawTag>(), nullptr);
    // With the default budget all three parse.
    EXPECT_TRUE(parse_movie(file)->errors.empty());
}
