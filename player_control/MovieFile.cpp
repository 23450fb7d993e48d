/*
 * Opens the file once, checks the open descriptor and reads it into memory, giving either the
 * bytes or nothing.
 */
#include "player_control/MovieFile.h"

#include "engine/Limits.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace player_control {

std::optional<std::vector<std::uint8_t>> read_movie_file(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    // O_NONBLOCK lets the open of a FIFO with no writer return at once, so the type check below
    // can turn it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    struct stat st { };
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && std::uint64_t(st.st_size) <= engine::limits::kMaxMovieBytes) {
        try {
            std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
            std::size_t done = 0;
            bool ok = true;
            while (done < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0) break; // shrank while reading: play what is there
                done += std::size_t(n);
            }
            bytes.resize(done);
            // A read error drops what was read so far, whereas an empty file gives an empty
            // vector, which still counts as a result.
            if (ok) result = std::move(bytes);
        } catch (const std::bad_alloc&) {
        }
    }
    ::close(fd);
    return result;
}

} // namespace player_control
