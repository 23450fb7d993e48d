// Five small programs (arithmetic, string building, property reads and
// writes, function calls, array work), each assembled for our interpreter and
// written in JavaScript for Duktape and in Lua 5.4, timed in the same run:
// BM_<program>/ours, /duktape and /lua sit side by side in the output.
#include "engine/avm1/Vm.h"
#include "engine/format/ActionAssembler.h"

#include <benchmark/benchmark.h>
#include <duktape.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <functional>
#include <memory>

using namespace engine::format;
using C = ActionCode;

namespace {

// The assembled programs loop kN times, except strings, which loops kN / 10 = 10000 times. The
// JavaScript and Lua texts and the answers in expected() carry these counts as literals, so a
// change here must be repeated in all three.
constexpr int kN = 100000;

// Holds the newest traced line. Each program traces once, after its loops, so after a run this is
// the program's answer.
class QuietHost final : public engine::avm1::ScriptHost {
public:
    // The copy into an owned string lets ours() read the line after the run has ended, whatever
    // buffer the view pointed to.
    void trace(std::string_view line) override { last = std::string(line); }
    double now_ms() override { return 0; }
    std::string last;
};

// The timeline the programs' variables live on.
class Root final : public engine::avm1::DisplayNode {
public:
    DisplayNode* parent() override { return nullptr; }
    // No lookup ever finds a child, so names such as "i" or "s" cannot resolve to a clip below the
    // root.
    DisplayNode* child_by_name(std::string_view, bool) override { return nullptr; }
    engine::avm1::ClipValue get_property(engine::avm1::ClipProperty) override { return {}; }
    void set_property(engine::avm1::ClipProperty, const engine::avm1::ClipValue&) override { }
    std::string name() override { return ""; }
    void set_name(const std::string&) override { }
    std::string slash_path() override { return "/"; }
    std::string dot_path() override { return "_level0"; }
};

// The arith answer follows from i * 2 % 7 repeating 0 2 4 6 1 3 5, sum 21: 14285 full rounds give
// 299985 and the last five terms add 13. The last line serves arrays: 99999 * 100000 / 2.
const char* expected(const std::string& which)
{
    if (which == "arith") return "299998";
    if (which == "strings") return "20000";
    if (which == "props") return "100000";
    if (which == "calls") return "100000";
    return "4999950000";
}

// for (i = 0; i < n; i++) { body }
void loop(ActionAssembler& a, int n, const std::function<void()>& body)
{
    // Both labels exist before either is bound because the exit branch jumps forward to a place
    // not yet assembled.
    auto top = a.new_label(), out = a.new_label();
    a.push({ "i", 0 }).op(C::SetVariable);
    a.bind(top);
    // The test stands ahead of the body, so n = 0 would run nothing. Not turns "i < n" into the
    // condition for leaving.
    a.push({ "i" }).op(C::GetVariable).push({ n }).op(C::Less2).op(C::Not).branch_if(out);
    // The body must leave the stack as it found it, or the stack would grow or shrink on each
    // pass.
    body();
    // The name is pushed twice: GetVariable uses up the top one and the lower one waits for
    // SetVariable. With i = 4 the stack goes "i" "i", "i" 4, "i" 5, and then 5 is stored.
    a.push({ "i", "i" }).op(C::GetVariable).op(C::Increment).op(C::SetVariable).jump(top);
    a.bind(out);
}

// Assembles the named program. The assembler works on a stack machine, so operands are pushed
// first, and a variable's name lies under the value to be stored in it.
std::shared_ptr<const std::vector<uint8_t>> program(const std::string& which)
{
    ActionAssembler a;
    if (which == "arith") {
        a.push({ "s", 0 }).op(C::SetVariable);
        loop(a, kN, [&] {
            // Leaves "s", the old sum and i * 2 on the stack. The next line reduces the product
            // modulo 7, adds and stores; i = 5 adds 10 % 7 = 3.
            a.push({ "s", "s" })
                .op(C::GetVariable)
                .push({ "i" })
                .op(C::GetVariable)
                .push({ 2 })
                .op(C::Multiply);
            a.push({ 7 }).op(C::Modulo).op(C::Add2).op(C::SetVariable);
        });
        a.push({ "s" }).op(C::GetVariable).op(C::Trace);
    } else if (which == "strings") {
        a.push({ "s", "" }).op(C::SetVariable);
        loop(a, kN / 10, [&] {
            a.push({ "s", "s" }).op(C::GetVariable).push({ "ab" }).op(C::Add2).op(C::SetVariable);
        });
        a.push({ "s" }).op(C::GetVariable).push({ "length" }).op(C::GetMember).op(C::Trace);
    } else if (which == "props") {
        // The 0 is the number of name and value pairs for InitObject to take, so the object starts
        // empty.
        a.push({ "o", 0 }).op(C::InitObject).op(C::SetVariable);
        loop(a, kN, [&] {
            // SetMember takes object, member name and value, pushed in that order.
            a.push({ "o" }).op(C::GetVariable).push({ "x", "i" }).op(C::GetVariable).op(C::SetMember);
            // The target object and "y" stay at the bottom while o.x is read above them, so the
            // sum lands in the right place for SetMember.
            a.push({ "o" })
                .op(C::GetVariable)
                .push({ "y", "o" })
                .op(C::GetVariable)
                .push({ "x" })
                .op(C::GetMember);
            a.push({ 1 }).op(C::Add2).op(C::SetMember);
        });
        a.push({ "o" }).op(C::GetVariable).push({ "y" }).op(C::GetMember).op(C::Trace);
    } else if (which == "calls") {
        // The parameter x arrives in register 1, and the flags keep this, arguments and super from
        // being set up for each call. The returned label marks the end of the body and has to be
        // bound right after it.
        auto end
            = a.define_function2("f", 2, kSuppressThis | kSuppressArguments | kSuppressSuper, { { 1, "x" } });
        a.push({ PushArg::reg(1), 1 }).op(C::Add2).op(C::Return);
        a.bind(end);
        a.push({ "s", 0 }).op(C::SetVariable);
        loop(a, kN, [&] {
            // The argument goes first, then the argument count 1, then the function's name. The
            // result replaces all three, just above the waiting "s".
            a.push({ "s", "s" }).op(C::GetVariable).push({ 1, "f" }).op(C::CallFunction).op(C::SetVariable);
        });
        a.push({ "s" }).op(C::GetVariable).op(C::Trace);
    } else if (which == "arrays") {
        a.push({ "a", 0 }).op(C::InitArray).op(C::SetVariable);
        loop(a, kN, [&] {
            // CallMethod wants the arguments, their count, the object and the method name, in that
            // order. push returns the new length, which Pop drops to keep the stack level.
            a.push({ "i" })
                .op(C::GetVariable)
                .push({ 1, "a" })
                .op(C::GetVariable)
                .push({ "push" })
                .op(C::CallMethod)
                .op(C::Pop);
        });
        a.push({ "s", 0 }).op(C::SetVariable);
        loop(a, kN, [&] {
            a.push({ "s", "s" })
                .op(C::GetVariable)
                .push({ "a" })
                .op(C::GetVariable)
                .push({ "i" })
                .op(C::GetVariable);
            // a[i] is read with the number i as the member name, then added to the old sum lying
            // below it.
            a.op(C::GetMember).op(C::Add2).op(C::SetVariable);
        });
        a.push({ "s" }).op(C::GetVariable).op(C::Trace);
    }
    return std::make_shared<const std::vector<uint8_t>>(*a.finish());
}

// The last expression statement of each text is its result, which duktape() finds on top of the
// stack after the eval.
const char* js(const std::string& which)
{
    if (which == "arith") return "var s = 0; for (var i = 0; i < 100000; i++) s = s + i * 2 % 7; s;";
    if (which == "strings") return "var s = ''; for (var i = 0; i < 10000; i++) s = s + 'ab'; s.length;";
    if (which == "props")
        return "var o = {}; for (var i = 0; i < 100000; i++) { o.x = i; o.y = o.x + 1; } o.y;";
    if (which == "calls")
        return "function f(x) { return x + 1; } var s = 0; for (var i = 0; i < 100000; i++) s = f(s); s;";
    return "var a = []; for (var i = 0; i < 100000; i++) a.push(i); var s = 0;"
           "for (var i = 0; i < 100000; i++) s = s + a[i]; s;";
}

// Lua's for includes its upper bound, hence 99999. table.insert puts the first value at index 1,
// so the summing loop of the arrays program runs from 1 to 100000.
const char* lua(const std::string& which)
{
    if (which == "arith") return "local s = 0 for i = 0, 99999 do s = s + i * 2 % 7 end return s";
    if (which == "strings") return "local s = '' for i = 0, 9999 do s = s .. 'ab' end return #s";
    if (which == "props") return "local o = {} for i = 0, 99999 do o.x = i o.y = o.x + 1 end return o.y";
    if (which == "calls")
        return "local function f(x) return x + 1 end local s = 0 for i = 0, 99999 do s = f(s) end return s";
    return "local a = {} for i = 0, 99999 do table.insert(a, i) end local s = 0 "
           "for i = 1, 100000 do s = s + a[i] end return s";
}

void ours(benchmark::State& state, const std::string& which)
{
    // Assembled once, outside the timed loop. The other two engines compile their source text in
    // every iteration, so their times include that.
    auto code = program(which);
    for (auto _ : state) {
        // Host and root are declared ahead of the VM and so outlive it, since locals are destroyed
        // in reverse order.
        QuietHost host;
        Root root;
        engine::avm1::Vm vm(host, 7);
        vm.set_root(&root);
        vm.run_actions(code, 0, code->size(), &root);
        // A wrong answer ends the benchmark with an error, so no time is reported for a
        // miscalculating run.
        if (host.last != expected(which)) {
            state.SkipWithError(("wrong result " + host.last).c_str());
            break;
        }
        vm.node_removed(&root);
    }
}

void duktape(benchmark::State& state, const std::string& which)
{
    for (auto _ : state) {
        // A new heap for each iteration keeps globals and garbage of one run out of the next; its
        // creation and destruction are timed too.
        duk_context* ctx = duk_create_heap_default();
        duk_eval_string(ctx, js(which));
        benchmark::DoNotOptimize(duk_get_number(ctx, -1));
        duk_destroy_heap(ctx);
    }
}

void lua_run(benchmark::State& state, const std::string& which)
{
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        // The arrays program needs this for table.insert.
        luaL_openlibs(L);
        luaL_dostring(L, lua(which));
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_close(L);
    }
}

} // namespace

// The name is used bare for the capture and as text for the program: arith becomes "arith" and
// BM_arith/ours. A new program needs a branch in program(), expected(), js() and lua().
#define ZV_BENCH(name)                                                                                       \
    BENCHMARK_CAPTURE(ours, name, #name)->Name("BM_" #name "/ours")->Unit(benchmark::kMillisecond);          \
    BENCHMARK_CAPTURE(duktape, name, #name)->Name("BM_" #name "/duktape")->Unit(benchmark::kMillisecond);    \
    BENCHMARK_CAPTURE(lua_run, name, #name)->Name("BM_" #name "/lua")->Unit(benchmark::kMillisecond);
ZV_BENCH(arith)
ZV_BENCH(strings)
ZV_BENCH(props)
ZV_BENCH(calls)
ZV_BENCH(arrays)
