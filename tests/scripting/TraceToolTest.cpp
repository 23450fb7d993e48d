// zorvane-render --trace on a scripted movie: the trace lines on stdout in
// order, the default of 11 frames, --frames, and the early stop on quit.
#include "tests/scripting/ScriptFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace zorvane::test {
namespace {

#ifdef ZORVANE_RENDER_TOOL
// Runs the renderer as a child process through the shell and compares its standard output and exit
// status with the expected text. write_movie puts a generated movie in the temporary directory,
// run_tool starts the program on it and gathers the result in a ToolRun, and the test deletes the
// movie once the last run that reads it is over. A status of -1 stands for a pipe that could not
// be opened or a command that did not exit normally.
struct ToolRun {
    std::string out;
    int status = -1;
};

ToolRun run_tool(const std::string& args)
{
    ToolRun r;
    // Only the tool's path is quoted here: args reaches the shell as it is, so callers quote their
    // own paths.
    const std::string command = std::string("'") + ZORVANE_RENDER_TOOL + "' " + args + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[256];
    std::size_t n;
    // Reads to the end of the output before pclose, which waits for the child; closing earlier
    // could cut off a child still writing.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    const int st = pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string write_movie(const std::string& name, const fmt::Bytes& bytes)
{
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

TEST(TraceTool, PrintsTraceLinesAsTheMovieRuns)
{
    // Each of 14 frames traces "frame N" (via _currentframe); frame 13 quits.
    fmt::SwfBuilder b(8, 20, 20, 10);
    for (int f = 1; f <= 14; ++f) {
        Asm a;
        // GetProperty takes index 4 and the empty target off the stack, and Add2 joins the result
        // to "frame ": the third frame traces "frame 3".
        a.push({ "frame ", "", 4.0 }).op(ActionCode::GetProperty).op(ActionCode::Add2).op(ActionCode::Trace);
        // The quit follows the trace in the same script, so frame 13 still prints its line and
        // frame 14 does not.
        if (f == 13) a.push({ "FSCommand:quit", "" }).get_url2(0);
        b.do_action(assemble(a)).show_frame();
    }
    const std::string path = write_movie("zv-trace-tool-" + std::to_string(getpid()) + ".swf", b.build());
    auto lines = [](int from, int to) {
        std::string s;
        for (int i = from; i <= to; ++i)
            s += "frame " + std::to_string(i) + "\n";
        return s;
    };
    struct Case {
        std::string args;
        std::string out;
    };
    const Case cases[] = {
        { "--trace '" + path + "'", lines(1, 11) },
        { "--trace --frames 3 '" + path + "'", lines(1, 3) },
        { "--trace --frames 50 '" + path + "'", lines(1, 13) },
    };
    for (const Case& c : cases) {
        const ToolRun r = run_tool(c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    std::filesystem::remove(path);
    const ToolRun missing = run_tool("--trace /nonexistent/movie.swf");
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.out, "");
}
#endif

} // namespace
} // namespace zorvane::test
