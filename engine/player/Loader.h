// Files that a movie loads at run time (loadVariables, LoadVars, XML.load,
// loadMovie): where a URL it names may lead, and reading such a file.
// A movie reaches only files in its own folder tree, named relative to it
// or by a file: URL inside it; there is no network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::player {

// The file that `url` names for a movie loaded from `movie_url` (a path or
// a file: URL), or nullopt when the movie may not load it: another scheme
// (http, https, ...), an absolute path or a file: URL outside the movie's
// folder tree, a ".." step, an empty name, or a link that leads out of the
// tree. A query ("?a=1") or fragment is dropped; %XX escapes are decoded.
std::optional<std::string> resolve_load_path(std::string_view movie_url, std::string_view url);

// The bytes of a regular file of at most `max_bytes`; nullopt for anything
// else (missing, a folder, a FIFO or device, too large, unreadable). Hosts
// serve Host::load_file with it.
std::optional<std::vector<std::uint8_t>> read_local_file(const std::string& path, std::size_t max_bytes);

// A movie or image on its way into a clip (loadMovie and friends): read
// when the script asked, put in place on the next frame.
struct PendingMovieLoad {
    std::vector<std::uint8_t> bytes;
    std::uint64_t target = 0; // the clip's serial (0 with level >= 0: a level)
    int level = -1;
    int request = 0; // the script side's name for it (0: none)
    std::string url; // the resolved path (the loaded root's _url)
    std::string query; // "a=1&b=2" after the URL's '?': variables the loaded movie starts with
    int frames_left = 1; // frames until it is all there (see MovieLoadQueue)
};

// The loads on their way, in the order scripts asked for them. A file
// arrives as the runtime reads local files, limits::kLoadBytesPerFrame a
// frame: a small one on the next frame, a large one some frames later.
// Bounded (limits::kMaxPendingLoads): further requests are refused.
class MovieLoadQueue {
public:
    bool push(PendingMovieLoad load);
    // One frame passed: the loads that are now all there, in order.
    std::vector<PendingMovieLoad> take_due();
    bool empty() const { return m_loads.empty(); }

private:
    std::vector<PendingMovieLoad> m_loads;
};

} // namespace engine::player
