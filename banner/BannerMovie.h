// The banner movie that the banner strip plays, carried inside the program.
#pragma once

#include <cstdint>
#include <vector>

namespace banner {

// The movie's bytes: an uncompressed version-8 movie, 600 x 20 px.
std::vector<std::uint8_t> movie_bytes();

} // namespace banner
