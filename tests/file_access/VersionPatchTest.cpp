// The version patch on movie files and on everything else.
#include "file_access/VersionPatch.h"
#include "tests/file_access/OtherProcess.h"
#include "tests/file_access/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using file_access::PatchOutcome;
using zorvane_test::read_bytes;

namespace {

// Takes the vector by value and changes that copy, so the caller's data stays as it was. A vector
// of three bytes or fewer comes back unchanged because it has no index 3.
std::vector<std::uint8_t> with_version(std::vector<std::uint8_t> b, std::uint8_t v)
{
    if (b.size() > 3) b[3] = v;
    return b;
}

// A movie header followed by a body of every byte value, so that any stray
// write shows up.
std::vector<std::uint8_t> movie(char first, std::uint8_t version)
{
    // These 21 bytes come before the body, with the version at index 3, the one offset the patch
    // may change.
    std::vector<std::uint8_t> b = { std::uint8_t(first), 'W', 'S', version, 0, 1, 0, 0, 0x78, 0x00, 0x05,
        0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0x00, 0x0C, 0x01, 0x00 };
    // 7 shares no factor with 256, so every 256 steps of i * 7 yield each byte value once, and 600
    // steps go round more than twice.
    for (int i = 0; i < 600; ++i)
        b.push_back(std::uint8_t(i * 7));
    return b;
}

TEST(VersionPatch, SetsByteThreeOfMoviesAndNothingElse)
{
    zorvane_test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> before;
        PatchOutcome outcome;
        std::vector<std::uint8_t> after;
    };
    // Three bytes are enough to recognise a movie, so "FWS" counts as Written although it has no
    // byte 3, and the file must not grow to get one. Shorter files are TooShort whatever they
    // hold.
    const Case cases[] = {
        { "uncompressed version 6", movie('F', 6), PatchOutcome::Written, with_version(movie('F', 6), 8) },
        { "compressed version 7", movie('C', 7), PatchOutcome::Written, with_version(movie('C', 7), 8) },
        { "already version 8", movie('F', 8), PatchOutcome::Written, movie('F', 8) },
        { "LZMA movie is not patched", movie('Z', 13), PatchOutcome::NotAMovie, movie('Z', 13) },
        { "not a movie", { 'G', 'I', 'F', '8', '9', 'a', 1, 2 }, PatchOutcome::NotAMovie,
            { 'G', 'I', 'F', '8', '9', 'a', 1, 2 } },
        { "two bytes", { 'F', 'W' }, PatchOutcome::TooShort, { 'F', 'W' } },
        { "three bytes", { 'F', 'W', 'S' }, PatchOutcome::Written, { 'F', 'W', 'S' } },
        { "three bytes, no movie", { 'a', 'b', 'c' }, PatchOutcome::NotAMovie, { 'a', 'b', 'c' } },
        { "empty", {}, PatchOutcome::TooShort, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.write("m.swf", c.before);
        EXPECT_EQ(file_access::patch_version(p), c.outcome);
        EXPECT_EQ(read_bytes(p), c.after);
    }
}

TEST(VersionPatch, SkipsFilesThatCannotBeHeld)
{
    zorvane_test::TempDir dir;
    const std::string missing = dir.file("missing.swf");
    EXPECT_EQ(file_access::patch_version(missing), PatchOutcome::NotReadable);
    // Opening a missing path must not create an empty file there.
    EXPECT_FALSE(fs::exists(missing));

    const std::string ro = dir.write("ro.swf", movie('F', 6));
    fs::permissions(ro, fs::perms(0444));
    // Root ignores mode bits, so the 0444 check needs an unprivileged caller. The expected 1 is
    // the lambda's true.
    EXPECT_EQ(zorvane_test::run_unprivileged(
                  [&] { return file_access::patch_version(ro) == PatchOutcome::NotReadable; }),
        1);
    EXPECT_EQ(read_bytes(ro), movie('F', 6));

    const std::string held = dir.write("held.swf", movie('F', 6));
    zorvane_test::HeldByOtherProcess other(held);
    // Stops here if the other process has no hold, since the outcome below would then prove
    // nothing.
    ASSERT_TRUE(other.held());
    EXPECT_EQ(file_access::patch_version(held), PatchOutcome::NotReadable);
    EXPECT_EQ(read_bytes(held), movie('F', 6));
}

} // namespace
