// zorvane-render's command line, parsed once, and the modes it dispatches to.
// Each mode lives in its own file.
#pragma once

#include <optional>
#include <string>

namespace zorvane_render {

struct Cli {
    enum class Mode { Render, Info, Trace } mode = Mode::Render;
    bool json = false;
    std::optional<int> frames;  // --frames N
    std::optional<int> frame;   // --frame K (1-based)
    int width = 0, height = 0;  // --size WxH; 0 = stage size
    std::string scale = "showAll";
    std::string quality = "high";
    std::string out = ".";      // --out DIR, or "-" for stdout
    std::string audio;          // --audio FILE: the sound of the frames run, s16le stereo 44100 Hz
    std::string movie;
};

// Each returns the process exit status; errors are one line on stderr.
int run_info(const Cli& cli);
int run_render(const Cli& cli);
int run_trace(const Cli& cli);

}  // namespace zorvane_render
