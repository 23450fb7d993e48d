// Runs assembled action bytes in a fresh Vm on a headless root clip and
// returns what they traced; the unit tests build their scripts with it
// (and with the small script pieces below).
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

// trace(obj.member)
inline void trace_member(engine::format::ActionAssembler& a, const char* obj, const char* member)
{
    using C = engine::format::ActionCode;
    a.push({ obj }).op(C::GetVariable).push({ member }).op(C::GetMember).op(C::Trace);
}

// for (k in obj) trace(k)
inline void trace_names(engine::format::ActionAssembler& a, const char* obj)
{
    using C = engine::format::ActionCode;
    using engine::format::PushArg;
    auto loop = a.new_label(), done = a.new_label();
    a.push({ obj }).op(C::Enumerate);
    a.bind(loop);
    a.store_register(0).push({ PushArg::null() }).op(C::Equals2).branch_if(done);
    a.push({ PushArg::reg(0) }).op(C::Trace).jump(loop);
    a.bind(done);
}

} // namespace zv_test
