// A minimal headless timeline for running script tests: the main timeline
// only, one root clip that implements DisplayNode, and each frame's
// DoInitAction and DoAction blocks run in order. Sprites are not instanced.
#pragma once

#include "engine/avm1/Vm.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zv_test {

// What a frame does to a timeline: place, move or remove a character by
// depth, and the action blocks it runs.
struct PlaceCommand {
    enum class Kind : uint8_t { Place, Move, Remove } kind = Kind::Place;
    int depth = 0;
    bool replace = false; // move flag with a character: replaces what is at the depth
    int character = -1; // -1: keep the one at the depth (a move)
    std::string name;
    bool has_name = false;
    double x = 0, y = 0;
    bool has_matrix = false;
    // onClipEvent handlers: event bits (load 0x1, enterFrame 0x2, unload 0x4, ...) and actions.
    struct Event {
        uint32_t flags = 0;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
    };
    std::vector<Event> events;
};

struct Timeline {
    struct Block {
        std::shared_ptr<const std::vector<uint8_t>> bytes; // the block's own copy
        bool init = false;
    };
    struct Frame {
        std::vector<Block> blocks;
        std::vector<PlaceCommand> commands;
    };
    std::vector<Frame> frames;
    std::vector<std::pair<std::string, int>> labels; // label -> frame (1-based)
};

struct MovieScripts {
    uint8_t version = 0;
    double frame_rate = 12;
    // The main timeline; frames[i].blocks for tests that build scripts directly.
    std::vector<Timeline::Frame> frames;
    std::vector<std::pair<std::string, int>> labels;
    std::map<int, Timeline> sprites; // DefineSprite by character id
    std::map<std::string, int> exports; // ExportAssets name -> id
    int script_timeout = 0; // ScriptLimits, 0 if none
    bool ok = false;
    std::string error;
};

// Reads a movie file's main timeline. Never throws; a bad file gives ok=false.
MovieScripts load_movie_scripts(const std::vector<uint8_t>& file);

class TraceHost final : public engine::avm1::ScriptHost {
public:
    void trace(std::string_view line) override
    {
        output.append(line);
        output += '\n';
    }
    void fscommand(std::string_view command, std::string_view) override
    {
        if (command == "quit" || command == "QUIT" || command == "Quit") quit = true;
    }
    double now_ms() override { return now; }
    double epoch_ms() override { return 1.0e12 + now; }
    // The debugging player's log lines go into the output, as the corpora
    // made with one have them.
    bool logs_warnings() override { return log_warnings; }
    void warning(std::string_view line) override { trace(line); }
    std::string output;
    double now = 0;
    bool quit = false;
    bool log_warnings = false;
};

struct RunOptions {
    int frames = 1; // ticks to run
    uint64_t action_budget = 5000000; // per action block
    double block_seconds = 5; // wall-clock limit per block
    int jobs_per_tick = 10000; // queued blocks and events one tick may run (gotos re-queue frames)
    std::string url = "file:///test.swf"; // the root's _url
    bool log_warnings = false; // "Warning: " lines in the trace (see TraceHost)
};

// Runs the movie for opts.frames ticks (or until it quits) and returns the trace.
std::string run_movie(const MovieScripts& movie, const RunOptions& opts);

} // namespace zv_test
