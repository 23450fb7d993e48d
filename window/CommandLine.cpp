/*
 * Joins the arguments into one string and takes the path from all of it, so an unquoted path split
 * at single spaces comes back whole.
 */
#include "window/CommandLine.h"

namespace window {

std::string command_line_text(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    return text;
}

std::string movie_path(std::string_view command_line)
{
    std::string path;
    path.reserve(command_line.size());
    for (char c : command_line)
        if (c != '"') path += c;
    return path;
}

} // namespace window
