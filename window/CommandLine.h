// The command-line text and the movie path taken from it.
#pragma once

#include <string>
#include <string_view>

namespace window {

// The arguments after the program's name, joined with single spaces: the
// one command-line string that the startup sequence works from.
std::string command_line_text(int argc, const char* const* argv);

// The text with every double quote removed, wherever it stands; nothing
// else is trimmed or unescaped.
std::string movie_path(std::string_view command_line);

} // namespace window
