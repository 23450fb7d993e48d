// Resolving the URLs a movie loads from, inside its own folder tree, and
// reading what they name.
#include "engine/player/Loader.h"

#include "engine/Limits.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace engine::player {

namespace fs = std::filesystem;

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; a malformed escape stays as written.
std::string percent_decode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool ieq_prefix(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The length of a URL scheme ("http" in "http://..."), 0 when there is none.
std::size_t scheme_length(std::string_view url)
{
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return 0;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && !(i > 0 && other)) return 0;
    }
    return colon;
}

// The path part of a file: URL ("file:///a/b", "file://localhost/a/b",
// "file:/a/b"), decoded; empty when it names another host.
std::string file_url_path(std::string_view url)
{
    std::string_view rest = url.substr(5); // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return {};
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && ieq_prefix(host, "localhost"))) return {};
        rest.remove_prefix(slash);
    }
    return percent_decode(rest);
}

// True when `inner` (lexically normal, absolute) is `outer` or inside it.
bool inside(const fs::path& outer, const fs::path& inner)
{
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue; // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// No step of `p` goes up.
bool has_parent_step(const fs::path& p)
{
    for (const fs::path& part : p)
        if (part == "..") return true;
    return false;
}

} // namespace

std::optional<std::string> resolve_load_path(std::string_view movie_url, std::string_view url)
{
    // The query and fragment say nothing about which file is meant.
    const std::size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    if (url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;

    std::string movie = ieq_prefix(movie_url, "file:") ? file_url_path(movie_url) : std::string(movie_url);
    if (movie.empty()) return std::nullopt;
    std::error_code ec;
    fs::path folder = fs::path(movie).parent_path();
    if (folder.empty()) folder = ".";
    folder = fs::absolute(folder, ec).lexically_normal();
    if (ec) return std::nullopt;

    std::string name;
    const std::size_t scheme = scheme_length(url);
    if (scheme > 0) {
        // A one-letter scheme is a drive letter: an absolute path elsewhere.
        if (scheme < 2 || !ieq_prefix(url, "file:")) return std::nullopt;
        name = file_url_path(url);
        if (name.empty() || name[0] != '/') return std::nullopt;
    } else {
        name = percent_decode(url);
    }
    // An escaped NUL ends the name, as it ends a string in the runtime.
    name.resize(std::min(name.size(), name.find('\0')));
    if (name.empty()) return std::nullopt;
    // Movies written on Windows name folders with backslashes.
    for (char& c : name)
        if (c == '\\') c = '/';
    const fs::path named(name);
    if (has_parent_step(named)) return std::nullopt;
    const fs::path target = (named.is_absolute() ? named : folder / named).lexically_normal();
    // The folder itself (".", "sub/") is no file.
    if (!target.has_filename() || !inside(folder, target) || target == folder) return std::nullopt;
    // A link inside the tree may not lead out of it.
    const fs::path real_folder = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    const fs::path real_target = fs::weakly_canonical(target, ec);
    if (ec || !inside(real_folder, real_target)) return std::nullopt;
    return target.string();
}

std::optional<std::vector<std::uint8_t>> read_local_file(const std::string& path, std::size_t max_bytes)
{
    // Only a regular file: a FIFO would block and a device could be read forever.
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > max_bytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (in.bad()) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

bool MovieLoadQueue::push(PendingMovieLoad load)
{
    if (m_loads.size() >= limits::kMaxPendingLoads) return false;
    load.frames_left = 1 + int(load.bytes.size() / limits::kLoadBytesPerFrame);
    m_loads.push_back(std::move(load));
    return true;
}

std::vector<PendingMovieLoad> MovieLoadQueue::take_due()
{
    std::vector<PendingMovieLoad> due;
    std::vector<PendingMovieLoad> waiting;
    for (PendingMovieLoad& l : m_loads)
        (--l.frames_left <= 0 ? due : waiting).push_back(std::move(l));
    m_loads = std::move(waiting);
    return due;
}

} // namespace engine::player
