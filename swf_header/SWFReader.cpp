#include "swf_header/SWFReader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SWFReader {

using engine::Error;
using engine::ErrorKind;
using engine::Result;

namespace {

// How many leading bytes of the file ReadHeader looks at, and the fixed
// window (bytes 8 to 16) that it takes the frame rectangle from.
constexpr std::size_t kHeaderChars = 21;
constexpr std::size_t kRectFirst = 8;
constexpr std::size_t kRectBytes = 9;
constexpr std::size_t kRectDigits = kRectBytes * 8; // 72

// Module state: the stage size of the last read that got to the end.
std::optional<double> g_stage_height;
std::optional<double> g_stage_width;

// Substring with 1-based start, cut at the end of `s`; a start past the end
// gives the empty string.
std::string mid(const std::string& s, std::size_t start, std::size_t length)
{
    if (start < 1 || start > s.size()) return {};
    return s.substr(start - 1, length);
}

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

Result<std::string> DecToBin(std::int64_t n, std::int64_t width)
{
    std::string s;
    while (n >= 1) {
        s += char('0' + n % 2);
        n /= 2;
    }
    const std::int64_t pad = width - std::int64_t(s.size());
    if (pad < 0)
        return Error::plain(ErrorKind::TooLarge,
            "invalid argument: the number needs more than " + std::to_string(width) + " digits");
    s.append(std::size_t(pad), '0');
    std::reverse(s.begin(), s.end());
    return s;
}

Result<double> BinToDec(std::string_view digits)
{
    double total = 0;
    double weight = 1;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const char c = digits[i];
        if (c < '0' || c > '9') return Error::at(ErrorKind::Corrupted, "type mismatch: not a digit", i);
        total += double(c - '0') * weight;
        weight *= 2;
        if (!std::isfinite(total) || !std::isfinite(weight))
            return Error::plain(ErrorKind::TooLarge, "overflow: digit string too long");
    }
    return total;
}

Result<std::string> ReadFileText(const std::string& path)
{
    if (path.empty()) return Error::plain(ErrorKind::Io, "empty path");
    // O_NONBLOCK keeps a FIFO at the path from stalling the open; anything that
    // is not a regular file is refused below.
    Fd f { ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) };
    if (f.fd < 0) return Error::plain(ErrorKind::Io, "cannot open " + path);
    struct stat st { };
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Error::plain(ErrorKind::Io, "not a regular file: " + path);
    // Another holder with an exclusive hold (the version patch of another
    // copy, say) keeps readers out, as an open without sharing would.
    if (::flock(f.fd, LOCK_SH | LOCK_NB) != 0) return Error::plain(ErrorKind::Io, "file is held: " + path);
    std::string text(kHeaderChars, '\0');
    std::size_t got = 0;
    while (got < kHeaderChars) {
        const ssize_t n = ::read(f.fd, text.data() + got, kHeaderChars - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::plain(ErrorKind::Io, "read failed: " + path);
        if (n == 0) break;
        got += std::size_t(n);
    }
    text.resize(got);
    return text;
}

namespace {

// The body of ReadHeader: every failure comes back as an error, and the
// stage size is stored only when nothing failed.
Result<void> read_header(const std::string& path)
{
    const std::string header = TRY(ReadFileText(path));
    if (header.size() < kRectFirst + kRectBytes)
        return Error::plain(ErrorKind::Truncated, "fewer than 17 bytes");

    std::string digits;
    for (std::size_t i = 0; i < kRectBytes; ++i)
        digits += TRY(DecToBin(static_cast<unsigned char>(header[kRectFirst + i]), 8));

    const double nbits_value = TRY(BinToDec(mid(digits, 1, 5)));
    const std::size_t nbits = std::size_t(nbits_value);
    double edge[4] = {}; // Xmin, Xmax, Ymin, Ymax in twips, read unsigned
    for (std::size_t k = 0; k < 4; ++k) {
        // Fields are cut at the end of the 72-digit window; one that starts
        // beyond it is empty and counts 0.
        const std::string field = mid(digits, 6 + k * nbits, nbits);
        edge[k] = TRY(BinToDec(field));
    }
    static_assert(kRectDigits == 72);

    g_stage_height = (edge[3] - edge[2]) / 20.0;
    g_stage_width = (edge[1] - edge[0]) / 20.0;
    return {};
}

} // namespace

void ReadHeader(const std::string& path)
{
    try {
        (void)read_header(path);
    } catch (...) {
        // Out of memory building a few strings: the read just ends, as any
        // other failure does.
    }
}

double GetHeight()
{
    return g_stage_height.value_or(0.0);
}
double GetWidth()
{
    return g_stage_width.value_or(0.0);
}
bool HasStageSize()
{
    return g_stage_height.has_value();
}

void ResetStageSize()
{
    g_stage_height.reset();
    g_stage_width.reset();
}

} // namespace SWFReader
