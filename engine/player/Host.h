// What the engine asks of the program that hosts it (the Qt widget, or
// zorvane-render). Every call comes on the thread that calls Player.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::player {

class Host {
public:
    virtual ~Host() = default;

    // A movie called trace(). One call per line, without the newline.
    virtual void trace(std::string_view /*line*/) {}

    // The log lines a debugging player writes between the trace lines
    // ("Warning: Uncaught exception, …", "Warning: Failed to place object
    // at depth 1."). Only a host that keeps such a log says so: otherwise
    // the lines are never made (making one may run a script's toString).
    virtual bool logs_warnings() { return false; }
    virtual void warning(std::string_view /*line*/) {}

    // getURL / a clicked text link. The host decides whether to open it:
    // the window opens only http, https and mailto in the desktop browser.
    virtual void open_url(std::string_view /*url*/, std::string_view /*target*/) {}

    // fscommand(command, args) and getURL("FSCommand:...").
    virtual void fscommand(std::string_view /*command*/, std::string_view /*args*/) {}

    // The player's own word on what it can't do (a movie that needs
    // ActionScript 3, a file that is no movie). Never shown as an error by
    // the window; zorvane-render prints it on stderr.
    virtual void status(std::string_view /*message*/) {}

    // Loads a file that the movie asked for (loadMovie, loadVariables, …),
    // already resolved against the movie's folder. nullopt when it can't be
    // read or the sandbox forbids it.
    virtual std::optional<std::vector<std::uint8_t>> load_file(const std::string& /*path*/) { return std::nullopt; }

    // Milliseconds of host time; zorvane-render uses virtual time.
    virtual double now_ms() { return 0.0; }

    // Seed for Math.random and friends; zorvane-render uses a fixed one.
    virtual std::uint64_t random_seed() { return 0x5eed5eedULL; }
};

}  // namespace engine::player
