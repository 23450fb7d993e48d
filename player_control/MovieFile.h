// Reads a movie file, or a file a movie asks for, for the player: only
// regular files, only up to the engine's largest movie, never blocking on a
// FIFO or a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace player_control {

std::optional<std::vector<std::uint8_t>> read_movie_file(const std::string& path);

} // namespace player_control
