#include "file_access/FileAPI.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileAPI {

namespace {

// Opens for reading and writing and takes the exclusive hold at once; -1
// when either fails (the hold is never waited for). Only regular files are
// accepted: a FIFO or a device at the path must not stall or swallow the call.
int open_held(const std::string& path, bool create)
{
    if (path.empty()) return -1;
    int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (create) flags |= O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return -1;
    struct stat st { };
    // A file with no write permission bit at all is read-only for everybody,
    // the super-user included: root could open it for writing, and the
    // version patch would then change a file its owner marked read-only.
    const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (!usable || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_all(int fd, std::uint8_t* out, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, out + done, length - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, data + done, length - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

ByteArray ReadFileBytes(const std::string& path)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto length = std::size_t(st.st_size);

    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(length + 1, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }

    // The file existed a moment ago; if it has gone since, don't create an
    // empty one in its place just to find that it holds nothing.
    const int fd = open_held(path, /*create=*/false);
    if (fd < 0) return std::nullopt;
    const bool ok = read_all(fd, buffer.data(), length);
    ::close(fd);
    // A short or failed read leaves the buffer unlike the file: never hand it
    // out, so it can't be written back over the file.
    if (!ok) return std::nullopt;
    return buffer;
}

bool WriteFileBytes(const std::string& path, const ByteArray& bytes, bool failIfExists)
{
    if (failIfExists) {
        struct stat st { };
        if (::lstat(path.c_str(), &st) == 0) return false;
    }
    if (!bytes || bytes->empty()) return false;
    const std::size_t count = bytes->size() - 1;

    const int fd = open_held(path, /*create=*/true);
    if (fd < 0) return false;
    if (!write_all(fd, bytes->data(), count)) {
        ::close(fd);
        return false;
    }
    // A failed flush means the bytes may not be on disk: that is a failed write.
    const bool flushed = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return flushed && closed;
}

} // namespace FileAPI
