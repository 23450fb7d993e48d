// Whole-file reads and write-backs: the spare element, no truncation, and
// every way the exclusive open can be refused.
#include "file_access/FileAPI.h"
#include "tests/file_access/OtherProcess.h"
#include "tests/file_access/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using zorvane_test::read_bytes;
using zorvane_test::TempDir;

namespace {

// Checks whole-file reads and writes against real files in a scratch folder. ReadFileBytes returns
// the content plus one extra zero element, and WriteFileBytes writes everything but the last
// element, so a read result can be passed straight back. Failure shows as an empty optional from a
// read and false from a write. Expected content is checked through read_bytes, which does not go
// through FileAPI. Refusals that depend on permissions or locks use a second process.
TEST(ReadFileBytes, ReturnsTheFileWithOneSpareElement)
{
    TempDir dir;
    struct Case {
        std::vector<std::uint8_t> content;
    };
    // An empty file, a short one and one of 70000 bytes; the empty file must give an array of one
    // element, not an empty optional.
    const Case cases[] = { { {} }, { { 1, 2, 3, 4, 5 } }, { std::vector<std::uint8_t>(70000, 0xAB) } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.size());
        const std::string p = dir.write("f.bin", c.content);
        const FileAPI::ByteArray bytes = FileAPI::ReadFileBytes(p);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), c.content.size() + 1);
        EXPECT_TRUE(std::equal(c.content.begin(), c.content.end(), bytes->begin()));
        EXPECT_EQ(bytes->back(), 0);
        // Writing the array back writes exactly the file's bytes again.
        ASSERT_TRUE(FileAPI::WriteFileBytes(p, bytes, false));
        EXPECT_EQ(read_bytes(p), c.content);
    }
}

TEST(ReadFileBytes, EmptyResultWithoutTouchingTheFileSystem)
{
    TempDir dir;
    fs::create_directories(dir.path() / "folder");
    const std::string fifo = dir.file("fifo");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading alone would wait
    // forever and hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = { dir.file("missing.bin"), dir.file("folder"), fifo, "" };
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(FileAPI::ReadFileBytes(p).has_value());
    }
    EXPECT_FALSE(fs::exists(dir.file("missing.bin"))) << "a read must never create the file";
}

TEST(ReadFileBytes, RefusedForReadOnlyAndHeldFiles)
{
    TempDir dir;
    const std::string ro = dir.write("ro.bin", { 1, 2, 3 });
    fs::permissions(ro, fs::perms(0444));
    // The check is negated, so 1 means the child was refused; 0 would mean the read worked and -1
    // that the child itself failed.
    EXPECT_EQ(zorvane_test::run_unprivileged([&] { return !FileAPI::ReadFileBytes(ro).has_value(); }), 1);
    // Read-only holds for the super-user too (the tests may run as root).
    EXPECT_FALSE(FileAPI::ReadFileBytes(ro).has_value());

    const std::string held = dir.write("held.bin", { 1, 2, 3 });
    {
        zorvane_test::HeldByOtherProcess other(held);
        // Without the lock in place the refusals below would prove nothing, so the test stops here
        // if the child did not get it.
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(FileAPI::ReadFileBytes(held).has_value());
        EXPECT_FALSE(FileAPI::WriteFileBytes(held, std::vector<std::uint8_t> { 9, 9, 9, 0 }, false));
        // read_bytes opens the file without asking for the lock, and flock is advisory, so it can
        // look while the other process holds it.
        EXPECT_EQ(read_bytes(held), (std::vector<std::uint8_t> { 1, 2, 3 }));
    }
    // Has to stay outside the block: the helper's destructor lets the child exit and waits for it,
    // which releases the lock.
    EXPECT_TRUE(FileAPI::ReadFileBytes(held).has_value()) << "the hold ends with the other process";
}

TEST(WriteFileBytes, WritesAllButTheLastElementInPlace)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> before; // empty: no file yet
        FileAPI::ByteArray bytes;
        bool fail_if_exists;
        bool result;
        std::vector<std::uint8_t> after; // empty with !exists_after: no file
        bool exists_after;
    };
    // Three elements write two bytes: 9 and 8 replace 1 and 2, the 7 is dropped as the spare, and
    // 3 to 6 stay because the file is not truncated.
    const Case cases[] = {
        { "longer file keeps its tail", { 1, 2, 3, 4, 5, 6 }, std::vector<std::uint8_t> { 9, 8, 7 }, false,
            true, { 9, 8, 3, 4, 5, 6 }, true },
        { "new file", {}, std::vector<std::uint8_t> { 7, 7, 0 }, false, true, { 7, 7 }, true },
        { "existing with failIfExists", { 1, 2 }, std::vector<std::uint8_t> { 5, 5, 5 }, true, false,
            { 1, 2 }, true },
        { "new with failIfExists", {}, std::vector<std::uint8_t> { 4, 0 }, true, true, { 4 }, true },
        { "empty result", { 1, 2 }, std::nullopt, false, false, { 1, 2 }, true },
        { "zero elements", { 1, 2 }, std::vector<std::uint8_t> {}, false, false, { 1, 2 }, true },
        { "empty result, no file", {}, std::nullopt, false, false, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = dir.file("w.bin");
        // All cases share one file name, so what the previous case left has to go first; removing
        // a missing file is not an error.
        fs::remove(p);
        if (!c.before.empty()) dir.write("w.bin", c.before);
        EXPECT_EQ(FileAPI::WriteFileBytes(p, c.bytes, c.fail_if_exists), c.result);
        EXPECT_EQ(fs::exists(p), c.exists_after);
        // read_bytes gives an empty vector for a missing file too, so content is compared only
        // where a file is expected.
        if (c.exists_after) {
            EXPECT_EQ(read_bytes(p), c.after);
        }
    }
}

TEST(WriteFileBytes, FailsOnReadOnlyFilesAndNonFiles)
{
    TempDir dir;
    const std::string ro = dir.write("ro.bin", { 1, 2, 3 });
    fs::permissions(ro, fs::perms(0444));
    const FileAPI::ByteArray bytes = std::vector<std::uint8_t> { 9, 9, 9, 0 };
    EXPECT_EQ(zorvane_test::run_unprivileged([&] { return !FileAPI::WriteFileBytes(ro, bytes, false); }), 1);
    EXPECT_FALSE(FileAPI::WriteFileBytes(ro, bytes, false));
    // The refused write would have put three 9s over these three bytes, so unchanged values show
    // that nothing was written.
    EXPECT_EQ(read_bytes(ro), (std::vector<std::uint8_t> { 1, 2, 3 }));

    fs::create_directories(dir.path() / "folder");
    EXPECT_FALSE(FileAPI::WriteFileBytes(dir.file("folder"), bytes, false));
    // The parent folders do not exist, and a write is expected to fail rather than create them.
    EXPECT_FALSE(FileAPI::WriteFileBytes(dir.file("no/such/dir.bin"), bytes, false));
}

} // namespace
