// Runs assembled action bytes in a fresh Vm on a headless root clip and
// returns what they traced; the unit tests build their scripts with it.
#pragma once

#include "engine/format/ActionAssembler.h"
#include "tests/avm1/HeadlessMovie.h"

#include <string>

namespace zv_test {

inline std::string run_script(engine::format::ActionAssembler& a, uint8_t version = 8, int frames = 1)
{
    auto bytes = a.finish();
    if (!bytes.ok()) return "<assembler: " + bytes.error().to_string() + ">";
    MovieScripts movie;
    movie.version = version;
    movie.ok = true;
    movie.frames.resize(1);
    movie.frames[0].blocks.push_back(
        { std::make_shared<const std::vector<uint8_t>>(std::move(bytes.value())), false });
    RunOptions opts;
    opts.frames = frames;
    opts.log_warnings = true;
    return run_movie(movie, opts);
}

} // namespace zv_test
