// The command-line text and the movie path made from it.
#include "window/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, ArgumentsJoinWithSingleSpacesAndQuotesGo)
{
    struct Case {
        std::vector<const char*> args; // after the program's name
        const char* text;
        const char* path;
    };
    // Joining puts a space between arguments even when they are empty, so two empty ones give " "
    // and a single one gives "". The path loses its quotes wherever they stand, but keeps spaces
    // at the ends.
    const Case cases[] = {
        { {}, "", "" },
        { { "/m/a.swf" }, "/m/a.swf", "/m/a.swf" },
        { { "\"/m/my movie.swf\"" }, "\"/m/my movie.swf\"", "/m/my movie.swf" },
        { { "/m/my\"movie.swf" }, "/m/my\"movie.swf", "/m/mymovie.swf" },
        { { "\"\"" }, "\"\"", "" },
        { { "\"/m/a.swf\"", "\"/m/b.swf\"" }, "\"/m/a.swf\" \"/m/b.swf\"", "/m/a.swf /m/b.swf" },
        { { "/m/my", "movie.swf" }, "/m/my movie.swf", "/m/my movie.swf" },
        { { " lead", "trail " }, " lead trail ", " lead trail " },
        { { "" }, "", "" },
        { { "", "" }, " ", " " },
    };
    for (const Case& c : cases) {
        // The program's name fills slot 0 and must not reach the text. No null pointer closes the
        // array, unlike main's argv, so the count alone marks the end.
        std::vector<const char*> argv = { "zorvane" };
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string text = window::command_line_text(int(argv.size()), argv.data());
        SCOPED_TRACE(text);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(window::movie_path(text), c.path);
    }
}

} // namespace
