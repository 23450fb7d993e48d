// The container: each signature, the length cap, streams that end early and
// files that are not SWF at all.
#include "engine/format/Container.h"
#include "engine/Limits.h"
#include "engine/format/Movie.h"
#include "engine/format/Writer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace engine;
using namespace engine::format;

namespace {

// Builds the uncompressed movie that most of these tests wrap with write_container and read back
// with open_container, comparing the result with the original bytes. Several tests change the
// packed file in between: they cut its tail, overwrite the declared length in bytes 4 to 7, or
// flip bits in its second half. Those files still open, with truncation set when data fell short;
// a bad signature, header or property block gives an error instead.
Bytes small_movie()
{
    SwfBuilder b(8, 100, 50, 30);
    b.background({ 0x10, 0x20, 0x30, 255 });
    uint16_t id = b.define_rect({ 0, 400, 0, 400 }, { 255, 0, 0, 255 });
    // Each round removes the object again so that depth 1 is free for the next place. Twenty
    // rounds give enough tags that a file cut to two thirds still holds more than five whole ones.
    for (int i = 0; i < 20; ++i)
        b.place(1, id, Matrix::translate(i * 20, 0)).show_frame().remove(1);
    return b.build();
}

} // namespace

TEST(Container, EachCompressionGivesTheSamePlainMovie)
{
    Bytes plain = small_movie();
    for (Compression c : { Compression::None, Compression::Zlib, Compression::Lzma }) {
        auto file = write_container(plain, c);
        ASSERT_TRUE(file.ok());
        auto opened = open_container(*file);
        ASSERT_TRUE(opened.ok()) << opened.error().to_string();
        EXPECT_EQ(opened->compression, c);
        EXPECT_EQ(opened->version, 8);
        // The declared length counts the plain movie with its 8-byte header, not the packed file.
        EXPECT_EQ(opened->declared_length, plain.size());
        EXPECT_FALSE(opened->truncation.has_value());
        // The comparison covers the header too, so the opened data must start with the same
        // signature whichever compression the file used.
        EXPECT_EQ(opened->data, plain) << compression_signature(c);
    }
}

TEST(Container, ZwsUsesTheSwfHeaderLayout)
{
    Bytes plain = small_movie();
    auto file = write_container(plain, Compression::Lzma);
    ASSERT_TRUE(file.ok());
    // "ZWS", version, UI32 plain length, UI32 compressed length, 5 property bytes, data.
    ASSERT_GT(file->size(), 17u);
    // Little-endian. Each byte is widened before its shift, since a byte of 0x80 or more shifted
    // by 24 would overflow a signed int.
    uint32_t packed = uint32_t((*file)[8]) | uint32_t((*file)[9]) << 8 | uint32_t((*file)[10]) << 16
        | uint32_t((*file)[11]) << 24;
    // The header takes 3 + 1 + 4 + 4 + 5 = 17 bytes. The compressed length leaves out the property
    // bytes as well.
    EXPECT_EQ(packed, file->size() - 17);
    // The byte packs (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3 = 93 = 0x5D.
    EXPECT_EQ((*file)[12], 0x5D); // lc=3 lp=0 pb=2, the usual properties
}

TEST(Container, BadSignaturesAndShortFilesAreClearErrors)
{
    struct Case {
        std::vector<uint8_t> bytes;
        ErrorKind kind;
        // Must occur somewhere in the error message, case included; the rest of the wording is
        // free to change.
        const char* says;
    } cases[] = {
        { {}, ErrorKind::Truncated, "not a SWF" },
        { { 'F', 'W' }, ErrorKind::Truncated, "not a SWF" },
        { { 'G', 'I', 'F', '8', '9', 'a', 0, 0 }, ErrorKind::Corrupted, "signature" },
        { { 'f', 'w', 's', 8, 20, 0, 0, 0 }, ErrorKind::Corrupted, "signature" },
        { { 'F', 'W', 'S', 8, 20 }, ErrorKind::Truncated, "header" },
        { { 'F', 'W', 'S', 8, 4, 0, 0, 0 }, ErrorKind::Corrupted, "length" },
        { { 'Z', 'W', 'S', 8, 100, 0, 0, 0, 1, 0, 0, 0 }, ErrorKind::Truncated, "LZMA" },
        { { 'Z', 'W', 'S', 8, 100, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0 },
            ErrorKind::Corrupted, "LZMA" },
    };
    for (const auto& c : cases) {
        auto r = open_container(c.bytes);
        ASSERT_FALSE(r.ok()) << c.says;
        EXPECT_EQ(r.error().kind, c.kind) << r.error().to_string();
        EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().to_string();
    }
}

TEST(Container, StreamsThatEndEarlyYieldWhatDecoded)
{
    Bytes plain = small_movie();
    for (Compression c : { Compression::None, Compression::Zlib, Compression::Lzma }) {
        auto file = write_container(plain, c);
        ASSERT_TRUE(file.ok());
        // For the uncompressed file this cuts the movie itself; for the other two it cuts the
        // packed stream, so the decoded size depends on the decoder.
        Bytes cut(file->begin(), file->begin() + std::ptrdiff_t(file->size() * 2 / 3));
        auto opened = open_container(cut);
        ASSERT_TRUE(opened.ok()) << compression_signature(c);
        ASSERT_TRUE(opened->truncation.has_value()) << compression_signature(c);
        EXPECT_EQ(opened->truncation->kind, ErrorKind::Truncated);
        ASSERT_GT(opened->data.size(), 8u);
        // Also guards the comparison below, which reads as many bytes from plain as data holds and
        // would run past its end if data were longer.
        ASSERT_LT(opened->data.size(), plain.size());
        // What decoded is a true prefix of the movie.
        EXPECT_TRUE(std::equal(opened->data.begin() + 8, opened->data.end(), plain.begin() + 8))
            << compression_signature(c);
        // And the movie keeps the tags that were whole.
        auto movie = parse_movie(cut);
        // parse_movie takes the packed file and opens the container itself, so the early end has
        // to surface again in the movie's own flag and error list.
        ASSERT_TRUE(movie.ok());
        EXPECT_TRUE(movie->truncated);
        EXPECT_GT(movie->tags.size(), 5u);
        EXPECT_FALSE(movie->errors.empty());
    }
}

TEST(Container, DecompressedSizeIsCappedByTheDeclaredLength)
{
    Bytes plain = small_movie();
    // Declare fewer bytes than the stream holds: the rest is not decompressed.
    for (Compression c : { Compression::None, Compression::Zlib, Compression::Lzma }) {
        auto file = write_container(plain, c);
        ASSERT_TRUE(file.ok());
        // 40 includes the header, so 8 + 32 bytes of body come out. Stopping at the declared
        // length is a normal end, hence no truncation.
        uint32_t declared = 40;
        std::memcpy(file->data() + 4, &declared, 4);
        auto opened = open_container(*file);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened->data.size(), 40u) << compression_signature(c);
        EXPECT_FALSE(opened->truncation.has_value());
    }
    // A tiny file declaring 4 GiB: the cap applies, nothing near that is allocated,
    // and the shortfall is reported.
    auto file = write_container(plain, Compression::Zlib);
    uint32_t huge = 0xFFFFFFFF;
    std::memcpy(file->data() + 4, &huge, 4);
    auto opened = open_container(*file);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->data.size(), plain.size());
    // Capacity is checked because size alone would not show a large reservation made from the
    // declared length.
    EXPECT_LE(opened->data.capacity(), limits::kMaxMovieBytes);
    ASSERT_TRUE(opened->truncation.has_value());
}

TEST(Container, DamagedZlibStreamKeepsTheGoodPrefix)
{
    Bytes plain = small_movie();
    auto file = write_container(plain, Compression::Zlib);
    ASSERT_TRUE(file.ok());
    // XOR with a non-zero value changes every byte it touches, so the whole second half is wrong
    // while the header and the start of the stream stay intact.
    for (std::size_t i = file->size() / 2; i < file->size(); ++i)
        (*file)[i] ^= 0x5A;
    auto opened = open_container(*file);
    ASSERT_TRUE(opened.ok());
    ASSERT_TRUE(opened->truncation.has_value());
    EXPECT_NE(opened->truncation->message.find("damaged"), std::string::npos)
        << opened->truncation->to_string();
    ASSERT_GE(opened->data.size(), 8u);
    auto movie = parse_movie(*file);
    ASSERT_TRUE(movie.ok());
    EXPECT_TRUE(movie->truncated);
}
