// The digit-string conversions and the header reader, on header bytes written
// out exactly as each case needs them.
#include "swf_header/SWFReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the digit conversions against tables, then gives the reader small handmade files and
// looks at the stage size it keeps. ReadHeader hands its result over through static getters, so
// the size outlives a call and is shared by the tests. A failed read therefore shows only as an
// unchanged value, and the tests for failures first store a known 550 x 400 with store_reference.
// The HeaderFiles fixture gives each test a directory for its files and removes it afterwards.
TEST(DecToBin, ConvertsWithLeadingZerosAndFailsWhenTooNarrow)
{
    struct Case {
        std::int64_t n, width;
        const char* digits; // nullptr: must fail
    };
    // The result has exactly width digits: 6 in 8 is padded to 00000110, while 5 in 2 fails
    // instead of losing its top digit. Negative numbers give zeros, and width 0 has room for the
    // number 0 alone.
    const Case cases[] = {
        { 0, 8, "00000000" },
        { 6, 8, "00000110" },
        { 255, 8, "11111111" },
        { 5, 3, "101" },
        { -7, 4, "0000" },
        { 0, 0, "" },
        { 1, 1, "1" },
        { 256, 8, nullptr },
        { 5, 2, nullptr },
        { 1, 0, nullptr },
        { 0, -1, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " width " << c.width);
        auto r = SWFReader::DecToBin(c.n, c.width);
        // A null pointer marks failure because the empty string is a valid result, the one for
        // width 0.
        if (c.digits) {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), c.digits);
        } else {
            EXPECT_FALSE(r.ok());
        }
    }
}

TEST(BinToDec, ReadsDigitsByFaceValueAndRejectsOtherCharacters)
{
    struct Case {
        const char* digits;
        double value;
        bool ok;
    };
    // Each digit is multiplied by its power of two without having to be 0 or 1: "19" is 1 * 2 + 9
    // = 11. An empty string succeeds as 0, but a space, sign, letter or point fails the whole
    // string.
    const Case cases[] = {
        { "", 0, true },
        { "1", 1, true },
        { "01111", 15, true },
        { "00000110", 6, true },
        { "000000111110100", 500, true },
        { "2", 2, true },
        { "19", 11, true },
        { "1 0", 0, false },
        { "-1", 0, false },
        { "1a", 0, false },
        { "0.1", 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        auto r = SWFReader::BinToDec(c.digits);
        ASSERT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.value(), c.value);
        }
    }
}

TEST(BinToDec, RoundTripsEveryByte)
{
    for (int n = 0; n <= 255; ++n) {
        auto digits = SWFReader::DecToBin(n, 8);
        ASSERT_TRUE(digits.ok());
        auto back = SWFReader::BinToDec(digits.value());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back.value(), n);
    }
}

class HeaderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side out of each other's
        // directories.
        m_dir = fs::temp_directory_path() / ("zv-swfreader-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // FWS, version 6, a length, the nine rectangle bytes, rate and count,
    // then `extra` more bytes; cut to `keep` bytes when asked.
    std::string movie(const std::string& name, const std::vector<std::uint8_t>& rect, std::size_t extra = 0,
        std::size_t keep = SIZE_MAX)
    {
        // Signature, version and length take 8 bytes and the rectangle 9, so the rectangle ends at
        // byte 17; with rate and count the file has 21 bytes before any extra.
        std::vector<std::uint8_t> b = { 'F', 'W', 'S', 6, 0, 0, 0, 0 };
        for (std::uint8_t x : rect)
            b.push_back(x);
        // Both fields are little-endian: 00 0C is 12 frames per second in 8.8 fixed point, 01 00
        // is one frame.
        b.insert(b.end(), { 0x00, 0x0C, 0x01, 0x00 });
        b.resize(b.size() + extra, 0x5A);
        if (keep < b.size()) b.resize(keep);
        return write(name, b);
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const fs::path p = m_dir / name;
        // The stream is closed when the function returns, so the bytes are in the file before a
        // caller passes the path on.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    // A read of the 550 x 400 movie, so that later failed reads can be seen
    // to leave the stored size alone.
    void store_reference()
    {
        SWFReader::ReadHeader(movie("ref.swf", kStage550x400));
        ASSERT_EQ(SWFReader::GetWidth(), 550);
        ASSERT_EQ(SWFReader::GetHeight(), 400);
    }

    // The first five bits, 01111, give 15 bits per edge; the edges are then 0, 11000, 0 and 8000
    // twips, and at 20 twips to the pixel that is 550 x 400. The 65 bits used need nine bytes.
    static inline const std::vector<std::uint8_t> kStage550x400
        = { 0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00 };
    fs::path m_dir;
};

TEST_F(HeaderFiles, StageSizeFromTheFixedRectangleWindow)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> rect;
        double width, height;
        std::size_t extra = 0;
        std::size_t keep = SIZE_MAX;
    };
    // The fraction case has Xmax 11010, and 11010 / 20 = 550.5. With Nbits 17 the rectangle needs
    // 5 + 4 * 17 = 73 bits, one more than the nine bytes hold, so a Ymax of 21600 reads as 10800,
    // or 540 pixels.
    const Case cases[] = {
        { "550x400", kStage550x400, 550, 400 },
        { "fraction", { 0x78, 0x00, 0x05, 0x60, 0x40, 0x00, 0x0F, 0xA0, 0x00 }, 550.5, 400 },
        // Nbits 17: Ymax loses its last bit and reads as half its value.
        { "nbits17", { 0x88, 0x00, 0x01, 0x2C, 0x00, 0x00, 0x00, 0x2A, 0x30 }, 1920, 540 },
        // Xmin of -100 twips is read unsigned: 2^15 - 100.
        { "negative xmin", { 0x7F, 0xF9, 0xC5, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00 }, (11000.0 - 32668.0) / 20,
            400 },
        { "nbits0", { 0x00, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, 0 },
        { "large file", kStage550x400, 550, 400, 40000 },
        { "exactly 17 bytes", kStage550x400, 550, 400, 0, 17 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same file. Opening it for output empties it first, so the
        // 17-byte case is not followed by the remains of the large one.
        SWFReader::ReadHeader(movie("m.swf", c.rect, c.extra, c.keep));
        EXPECT_EQ(SWFReader::GetWidth(), c.width);
        EXPECT_EQ(SWFReader::GetHeight(), c.height);
        EXPECT_TRUE(SWFReader::HasStageSize());
    }
}

TEST_F(HeaderFiles, FailedReadsLeaveTheStoredSize)
{
    store_reference();
    // One byte short of the rectangle's end, the counterpart of the 17-byte file that is accepted.
    const std::string sixteen = movie("short.swf", kStage550x400, 0, 16);
    const std::string empty = write("empty.swf", {});
    const std::string dir = (m_dir / "folder.swf").string();
    fs::create_directories(dir);
    const std::string fifo = (m_dir / "fifo.swf").string();
    // Nobody writes to this pipe, so a plain blocking open for reading would wait forever: the
    // test would hang here, not fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = { sixteen, empty, dir, fifo, (m_dir / "missing.swf").string(), "" };
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        SWFReader::ReadHeader(p);
        EXPECT_EQ(SWFReader::GetWidth(), 550);
        EXPECT_EQ(SWFReader::GetHeight(), 400);
    }
}

TEST_F(HeaderFiles, FileHeldExclusivelyIsNotRead)
{
    store_reference();
    // Its width of 550.5 differs from the stored 550, so a read that got through would be noticed.
    const std::string other = movie("held.swf", { 0x78, 0x00, 0x05, 0x60, 0x40, 0x00, 0x0F, 0xA0, 0x00 });
    const int fd = ::open(other.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file, not to the process, so this lock also conflicts with one the
    // reader asks for on its own descriptor. It is advisory: a reader that did not ask for a lock
    // would read the file regardless.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    SWFReader::ReadHeader(other);
    EXPECT_EQ(SWFReader::GetWidth(), 550);
    ::close(fd);
    // Closing the descriptor released the lock, and the same path now reads, which shows that the
    // lock alone stopped the first attempt.
    SWFReader::ReadHeader(other);
    EXPECT_EQ(SWFReader::GetWidth(), 550.5);
}

TEST_F(HeaderFiles, SignatureIsNotExamined)
{
    // A compressed movie's zlib stream starting 78 9C gives Nbits 15 and
    // numbers from whatever follows; the reader stores them all the same.
    std::vector<std::uint8_t> b
        = { 'C', 'W', 'S', 7, 0x20, 0, 0, 0, 0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D };
    SWFReader::ReadHeader(write("c.swf", b));
    // Nbits 15; edges 2500, 23138, 10264 and 4 twips.
    EXPECT_DOUBLE_EQ(SWFReader::GetWidth(), (23138 - 2500) / 20.0);
    // The top edge lies below the bottom one here, so the height is -513; it is stored with its
    // sign.
    EXPECT_DOUBLE_EQ(SWFReader::GetHeight(), (4 - 10264) / 20.0);
}

TEST_F(HeaderFiles, ReadFileTextTakesAtMostTwentyOneBytes)
{
    std::vector<std::uint8_t> bytes(30);
    // The bytes run from 200 to 229, so the last one taken, at index 20, is 220. Where char is
    // signed it would compare as -36 without the cast below.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(200 + i);
    auto text = SWFReader::ReadFileText(write("t.bin", bytes));
    ASSERT_TRUE(text.ok());
    ASSERT_EQ(text.value().size(), 21u);
    EXPECT_EQ(static_cast<unsigned char>(text.value()[20]), 220);
    // A file shorter than the limit is no error and gives the bytes it has; a missing one fails.
    auto short_text = SWFReader::ReadFileText(write("s.bin", { 1, 2, 3 }));
    ASSERT_TRUE(short_text.ok());
    EXPECT_EQ(short_text.value().size(), 3u);
    EXPECT_FALSE(SWFReader::ReadFileText((m_dir / "none").string()).ok());
}

} // namespace
