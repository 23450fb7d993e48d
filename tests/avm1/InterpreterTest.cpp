// The interpreter on assembled code: operators per SWF version, names and
// case rules, functions and registers, try/catch/finally, with, property
// flags, getters and watchers, limits and hostile control flow.
#include "tests/avm1/ScriptRunner.h"

#include "engine/avm1/Vm.h"
#include "engine/format/ActionDecoder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace engine::format;
using zv_test::run_script;
using C = ActionCode;

namespace {

// trace(<values pushed> <ops>)
std::string eval(uint8_t version, const std::vector<PushArg>& values, const std::vector<C>& ops)
{
    ActionAssembler a;
    a.push(values);
    for (C op : ops)
        a.op(op);
    a.op(C::Trace);
    return run_script(a, version);
}

} // namespace

TEST(Interpreter, OperatorsPerVersion)
{
    const struct {
        uint8_t version;
        std::vector<PushArg> values;
        std::vector<C> ops;
        const char* expect;
    } cases[] = {
        { 4, { 1, 2 }, { C::Add }, "3\n" },
        { 4, { "3", "4" }, { C::Add }, "7\n" },
        { 4, { 1, 1 }, { C::Equals }, "1\n" }, // SWF 4 code prints booleans as numbers
        // SWF 4 reads the number a text starts with; no number is 0.
        { 4, { "ab", "cd" }, { C::Add }, "0\n" },
        { 4, { "300", "150a" }, { C::Add }, "450\n" },
        { 4, { "0x10", "16" }, { C::Equals }, "0\n" },
        { 4, { "true", "0x1" }, { C::Equals }, "1\n" },
        { 4, { "Infinity", 1 }, { C::Less }, "1\n" },
        { 5, { 1, 1 }, { C::Equals }, "true\n" },
        { 4, { 1, 0 }, { C::Divide }, "#ERROR#\n" },
        { 5, { 1, 0 }, { C::Divide }, "Infinity\n" },
        { 5, { 7, 3 }, { C::Modulo }, "1\n" },
        { 5, { "a", 1 }, { C::Add2 }, "a1\n" },
        { 5, { 1, 2 }, { C::Add2 }, "3\n" },
        { 5, { 1, true }, { C::Add2 }, "2\n" },
        { 6, { "x", PushArg::undefined() }, { C::Add2 }, "x\n" },
        { 7, { "x", PushArg::undefined() }, { C::Add2 }, "xundefined\n" },
        { 6, { PushArg::undefined(), 1 }, { C::Add2 }, "1\n" },
        { 7, { PushArg::undefined(), 1 }, { C::Add2 }, "NaN\n" },
        { 5, { 1, "1" }, { C::Equals2 }, "true\n" },
        { 6, { 1, "1" }, { C::StrictEquals }, "false\n" },
        { 5, { PushArg::null(), PushArg::undefined() }, { C::Equals2 }, "true\n" },
        { 5, { PushArg::null(), 0 }, { C::Equals2 }, "false\n" },
        { 6, { 2, 1 }, { C::Greater }, "true\n" },
        { 5, { 1, 2 }, { C::Less2 }, "true\n" },
        { 5, { "b", "a" }, { C::Less2 }, "false\n" },
        { 4, { "hello", 2, 3 }, { C::StringExtract }, "ell\n" },
        { 4, { "hello", 0, -1 }, { C::StringExtract }, "hello\n" },
        { 4, { "abc", "abd" }, { C::StringLess }, "1\n" },
        { 5, { 4294967295.0 }, { C::ToInteger }, "-1\n" },
        { 5, { -1, 0 }, { C::BitURShift }, "-1\n" }, // read back signed up to SWF 8
        { 5, { -8, 1 }, { C::BitRShift }, "-4\n" },
        { 5, { 1, 31 }, { C::BitLShift }, "-2147483648\n" },
        { 5, { 6, 3 }, { C::BitXor }, "5\n" },
        { 5, { PushArg::null() }, { C::TypeOf }, "null\n" },
        { 5, { "s" }, { C::TypeOf }, "string\n" },
        { 5, { "0x10" }, { C::ToNumber }, "NaN\n" }, // hexadecimal strings from SWF 6
        { 6, { "0x10" }, { C::ToNumber }, "16\n" },
        { 5, { 65 }, { C::AsciiToChar }, "A\n" },
        { 5, { "A" }, { C::CharToAscii }, "65\n" },
        { 5, { 1.5 }, { C::Increment }, "2.5\n" },
        { 5, { "2", "3" }, { C::Multiply }, "6\n" },
        { 5, { true }, { C::Not }, "false\n" },
        // Dividing by zero ignores the zero's sign.
        { 5, { 1, -0.0 }, { C::Divide }, "Infinity\n" },
        { 5, { -1, 0 }, { C::Divide }, "-Infinity\n" },
        { 5, { 0, -0.0 }, { C::Divide }, "NaN\n" },
        // Function is a global name from SWF 6; _global.o is null.
        { 5, { "Function" }, { C::GetVariable, C::TypeOf }, "undefined\n" },
        { 6, { "Function" }, { C::GetVariable, C::TypeOf }, "function\n" },
        { 8, { "o" }, { C::GetVariable }, "null\n" },
        // Text that is no number gives a NaN of its own, unequal to the constant.
        { 7, { "x", "NaN" }, { C::GetVariable, C::StackSwap, C::ToNumber, C::Equals2 }, "false\n" },
        { 7, { "NaN", "NaN" }, { C::GetVariable, C::StackSwap, C::GetVariable, C::Equals2 }, "true\n" },
        // A count no 32-bit length holds makes no array and leaves the values.
        { 8, { "a", "b", "c", 4294967297.0 }, { C::InitArray, C::Trace }, "undefined\nc\n" },
        { 8, { "a", "b", 2 }, { C::InitArray }, "b,a\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.version, c.values, c.ops), c.expect)
            << "case expecting " << c.expect << " v" << int(c.version);
}

TEST(Interpreter, IdentifiersAreCaseInsensitiveBelowSwf7)
{
    for (uint8_t version : { 5, 6, 7, 8 }) {
        ActionAssembler a;
        a.push({ "Foo", 1 }).op(C::SetVariable);
        a.push({ "foo" }).op(C::GetVariable).op(C::Trace);
        a.push({ "o", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
        a.push({ "o" }).op(C::GetVariable).push({ "Key", "v" }).op(C::SetMember);
        a.push({ "o" }).op(C::GetVariable).push({ "KEY" }).op(C::GetMember).op(C::Trace);
        std::string expect = version < 7 ? "1\nv\n" : "undefined\nundefined\n";
        EXPECT_EQ(run_script(a, version), expect) << "SWF " << int(version);
    }
}

TEST(Interpreter, ConstantPoolRegistersAndStack)
{
    ActionAssembler a;
    a.constant_pool({ "first", "second" });
    a.push({ PushArg::constant(1) }).store_register(2).op(C::Pop);
    a.push({ PushArg::reg(2) }).op(C::Trace);
    // A constant past the pool and a register past the set are undefined,
    // and popping an empty stack gives undefined too.
    a.push({ PushArg::constant(9) }).op(C::Trace);
    a.push({ PushArg::reg(200) }).op(C::Trace);
    a.op(C::Trace);
    a.push({ 1, 2 }).op(C::StackSwap).op(C::Trace).op(C::PushDuplicate).op(C::Add2).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "second\nundefined\nundefined\nundefined\n1\n4\n");
}

TEST(Interpreter, FunctionsRecursionAndDefineFunction2Registers)
{
    ActionAssembler a;
    // function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); }
    auto end
        = a.define_function2("fact", 3, kSuppressThis | kSuppressArguments | kSuppressSuper, { { 1, "n" } });
    auto recurse = a.new_label();
    a.push({ PushArg::reg(1), 1 }).op(C::Greater).branch_if(recurse);
    a.push({ 1 }).op(C::Return);
    a.bind(recurse);
    a.push({ PushArg::reg(1), PushArg::reg(1), 1 }).op(C::Subtract).push({ 1, "fact" }).op(C::CallFunction);
    a.op(C::Multiply).op(C::Return);
    a.bind(end);
    a.push({ 10, 1, "fact" }).op(C::CallFunction).op(C::Trace);
    // DefineFunction (version 1): parameters are locals, extra arguments
    // show in `arguments`.
    auto end2 = a.define_function("g", { "x" });
    a.push({ "x" }).op(C::GetVariable).push({ "arguments" }).op(C::GetVariable).op(C::Add2).op(C::Return);
    a.bind(end2);
    a.push({ "b", "a", 2, "g" }).op(C::CallFunction).op(C::Trace);
    // Preloaded this in register 1.
    a.push({ "o", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "name", "obj" }).op(C::SetMember);
    a.push({ "o" }).op(C::GetVariable).push({ "m" });
    auto end3 = a.define_function2("", 2, kPreloadThis, {});
    a.push({ PushArg::reg(1), "name" }).op(C::GetMember).op(C::Return);
    a.bind(end3);
    a.op(C::SetMember);
    a.push({ 0, "o" }).op(C::GetVariable).push({ "m" }).op(C::CallMethod).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "3628800\naa,b\nobj\n");
}

TEST(Interpreter, TryCatchFinallyOrder)
{
    ActionAssembler a;
    auto t = a.try_block(true, true, "e");
    a.push({ "in try" }).op(C::Trace).push({ "boom" }).op(C::Throw).push({ "not reached" }).op(C::Trace);
    a.bind(t.catch_start);
    a.push({ "caught " }).push({ "e" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
    a.bind(t.finally_start);
    a.push({ "finally" }).op(C::Trace);
    a.bind(t.end);
    // A throw from a called function reaches the caller's catch (in a register).
    auto f = a.define_function("thrower", {});
    a.push({ "from f" }).op(C::Throw);
    a.bind(f);
    auto t2 = a.try_block_register(true, false, 1);
    a.push({ 0, "thrower" }).op(C::CallFunction).op(C::Pop);
    a.bind(t2.catch_start);
    a.push({ PushArg::reg(1) }).op(C::Trace);
    a.bind(t2.finally_start).bind(t2.end);
    // Uncaught: the rest of the block is skipped, and the player logs it.
    a.push({ "x" }).op(C::Throw).push({ "after" }).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "in try\ncaught boom\nfinally\nfrom f\nWarning: Uncaught exception, x\n");
}

TEST(Interpreter, ReturnInsideTryKeepsItsValueThroughFinally)
{
    ActionAssembler a;
    // function f() { try { return "kept"; } finally { trace("finally"); } }
    auto f = a.define_function("f", {});
    auto t = a.try_block(false, true, "");
    a.push({ "kept" }).op(C::Return);
    a.bind(t.catch_start).bind(t.finally_start);
    a.push({ "finally" }).op(C::Trace);
    a.bind(t.end);
    a.push({ "fell through" }).op(C::Return);
    a.bind(f);
    a.push({ 0, "f" }).op(C::CallFunction).op(C::Trace);
    // The same from a catch block, with a finally that returns its own value.
    auto g = a.define_function("g", {});
    auto t2 = a.try_block(true, true, "e");
    a.push({ "boom" }).op(C::Throw);
    a.bind(t2.catch_start);
    a.push({ "from catch" }).op(C::Return);
    a.bind(t2.finally_start);
    a.push({ "from finally" }).op(C::Return);
    a.bind(t2.end);
    a.bind(g);
    a.push({ 0, "g" }).op(C::CallFunction).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "finally\nkept\nfrom finally\n");
}

TEST(Interpreter, UncaughtThrowLogsTheValueAsText)
{
    ActionAssembler a;
    // throw { toString: function() { return "custom"; } }
    a.push({ "toString" });
    auto ts = a.define_function("", {});
    a.push({ "custom" }).op(C::Return);
    a.bind(ts);
    a.push({ 1 }).op(C::InitObject).op(C::Throw);
    EXPECT_EQ(run_script(a, 7), "Warning: Uncaught exception, custom\n");
    // A throw caught in a called function's caller logs nothing.
    ActionAssembler b;
    auto f = b.define_function("f", {});
    b.push({ "inner" }).op(C::Throw);
    b.bind(f);
    auto t = b.try_block(true, false, "e");
    b.push({ 0, "f" }).op(C::CallFunction).op(C::Pop);
    b.bind(t.catch_start);
    b.push({ "e" }).op(C::GetVariable).op(C::Trace);
    b.bind(t.finally_start).bind(t.end);
    EXPECT_EQ(run_script(b, 7), "inner\n");
}

TEST(Interpreter, Swf4MovieFunctionBodiesFollowSwf5Rules)
{
    // A SWF 4 movie with a function in it (as tools that write SWF 5
    // actions into SWF 4 files make): the timeline code keeps SWF 4's
    // results, the function body has SWF 5's.
    ActionAssembler a;
    a.push({ 1, 1 }).op(C::Equals).op(C::Trace);
    a.push({ 4, 0 }).op(C::Divide).op(C::Trace);
    auto f = a.define_function("f", {});
    a.push({ 1, 1 }).op(C::Equals).op(C::Trace);
    a.push({ 4, 0 }).op(C::Divide).op(C::Trace);
    a.bind(f);
    a.push({ 0, "f" }).op(C::CallFunction).op(C::Pop);
    EXPECT_EQ(run_script(a, 4), "1\n#ERROR#\ntrue\nInfinity\n");
}

namespace {

// name = { valueOf: function() { trace(name); return value; } }
void object_with_noisy_value_of(ActionAssembler& a, const char* name, PushArg value)
{
    a.push({ name, "valueOf" });
    auto end = a.define_function("", {});
    a.push({ name }).op(C::Trace).push({ value }).op(C::Return);
    a.bind(end);
    a.push({ 1 }).op(C::InitObject).op(C::SetVariable);
}

} // namespace

TEST(Interpreter, OperandConversionOrder)
{
    // Add and Less convert the lower operand first, the others the top one.
    const struct {
        C op;
        const char* expect;
    } cases[] = {
        { C::Add, "o1\no2\n3\n" },
        { C::Less, "o1\no2\ntrue\n" },
        { C::Equals, "o2\no1\nfalse\n" },
        { C::Subtract, "o2\no1\n-1\n" },
        { C::Multiply, "o2\no1\n2\n" },
        { C::Divide, "o2\no1\n0.5\n" },
        { C::Modulo, "o2\no1\n1\n" },
        { C::Add2, "o2\no1\n3\n" },
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        object_with_noisy_value_of(a, "o1", 1);
        object_with_noisy_value_of(a, "o2", 2);
        a.push({ "o1" }).op(C::GetVariable).push({ "o2" }).op(C::GetVariable).op(c.op).op(C::Trace);
        EXPECT_EQ(run_script(a, 5), c.expect) << c.expect;
    }
}

TEST(Interpreter, Swf5ComparesBoxedPrimitivesByValue)
{
    const struct {
        uint8_t version;
        const char* ctor;
        int argc; // new ctor(1) or new ctor()
        const char* expect;
    } cases[] = {
        { 5, "Number", 1, "true\n" },
        { 6, "Number", 1, "false\n" },
        { 5, "String", 1, "true\n" },
        { 5, "Object", 0, "false\n" }, // its valueOf is the object itself
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        for (int i = 0; i < 2; ++i) {
            if (c.argc) a.push({ 1 });
            a.push({ c.argc, c.ctor }).op(C::NewObject);
        }
        a.op(C::Equals2).op(C::Trace);
        EXPECT_EQ(run_script(a, c.version), c.expect) << c.ctor << " v" << int(c.version);
    }
    // Two SWF 5 functions have no valueOf at all: both convert to undefined
    // and so are equal. From SWF 6 they are objects with identities.
    for (uint8_t version : { 5, 6 }) {
        ActionAssembler a;
        for (int i = 0; i < 2; ++i) {
            auto end = a.define_function("", {});
            a.bind(end);
        }
        a.op(C::Equals2).op(C::Trace);
        EXPECT_EQ(run_script(a, version), version == 5 ? "true\n" : "false\n") << "functions v" << int(version);
    }
}

TEST(Interpreter, EqualityOfObjects)
{
    ActionAssembler a;
    // [1, 2, 3] == "1,2,3": an object meets text by its valueOf only.
    a.push({ 3, 2, 1, 3 }).op(C::InitArray).push({ "1,2,3" }).op(C::Equals2).op(C::Trace);
    // o = { valueOf: function() { return _root; } }; o == _root
    a.push({ "o", "valueOf" });
    auto v = a.define_function("", {});
    a.push({ "_root" }).op(C::GetVariable).op(C::Return);
    a.bind(v);
    a.push({ 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "_root" }).op(C::GetVariable).op(C::Equals2).op(C::Trace);
    a.push({ "_root" }).op(C::GetVariable).push({ 0, "Object" }).op(C::NewObject).op(C::Equals2).op(C::Trace);
    // Number(new Number(NaN)) is a NaN of its own: unequal to NaN itself.
    a.push({ "NaN" }).op(C::GetVariable).push({ 1, "Number" }).op(C::NewObject).op(C::ToNumber);
    a.push({ "NaN" }).op(C::GetVariable).op(C::Equals2).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "false\ntrue\nfalse\nfalse\n");
}

TEST(Interpreter, ConversionsDoNotAskResolve)
{
    ActionAssembler a;
    // o = { __resolve: function(n) { trace("resolve " + n); return "r"; } }; o.__proto__ = null;
    a.push({ "o", "__resolve" });
    auto res = a.define_function("", { "n" });
    a.push({ "resolve " }).push({ "n" }).op(C::GetVariable).op(C::Add2).op(C::Trace).push({ "r" }).op(C::Return);
    a.bind(res);
    a.push({ 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "__proto__", PushArg::null() }).op(C::SetMember);
    // Without valueOf and toString on its chain it adds as NaN and prints
    // as the placeholder; __resolve answers ordinary reads afterwards.
    a.push({ 0, "o" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
    a.push({ "o" }).op(C::GetVariable).op(C::Trace);
    a.push({ "o" }).op(C::GetVariable).push({ "x" }).op(C::GetMember).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "NaN\n[type Object]\nresolve x\nr\n");
}

TEST(Interpreter, WaitForFrame2OnALoadedMovie)
{
    // Every frame up to the timeline limit counts as loaded once the movie
    // is; numbers that name no frame have nothing to wait for.
    const struct {
        PushArg frame;
        bool loaded;
    } cases[] = {
        { 1, true },
        { 0, true },
        { -43, true },
        { 16001, true },
        { 16002, false },
        { 16002.5, true },
        { PushArg::undefined(), true },
        { "abc", true },
        { 2147483647.0, false },
        { 2147483648.0, false },
        { 2147483649.0, true }, // wraps below zero
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        a.push({ c.frame }).wait_for_frame2(2).push({ "loaded" }).op(C::Trace);
        a.push({ "end" }).op(C::Trace);
        EXPECT_EQ(run_script(a, 8), c.loaded ? "loaded\nend\n" : "end\n") << (c.loaded ? "loaded" : "not loaded");
    }
}

TEST(Interpreter, GotoFrame2ByNumberOrByText)
{
    // Whole numbers are frames (wrapped to 32 bits); other numbers and
    // other values go by their text, as a frame number or a label.
    const struct {
        PushArg frame;
        int expect;
    } cases[] = {
        { 2, 2 },
        { 4294967299.0, 3 },
        { 2.5, 1 }, // no label "2.5"
        { PushArg::undefined(), 3 },
        { false, 4 },
        { "5", 5 },
        { "FALSE", 4 },
        { "nowhere", 1 },
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        a.push({ c.frame }).goto_frame2(false);
        a.push({ "", 4 }).op(C::GetProperty).op(C::Trace);
        auto bytes = a.finish();
        ASSERT_TRUE(bytes.ok());
        zv_test::MovieScripts movie;
        movie.version = 7;
        movie.ok = true;
        movie.frames.resize(5);
        movie.frames[0].blocks.push_back({ std::make_shared<const std::vector<uint8_t>>(std::move(bytes.value())), false });
        movie.labels = { { "undefined", 3 }, { "false", 4 } };
        zv_test::RunOptions opts;
        EXPECT_EQ(zv_test::run_movie(movie, opts), std::to_string(c.expect) + "\n") << "frame " << c.expect;
    }
}

TEST(Interpreter, GotoFrame2SceneBiasAddsToLabels)
{
    // gotoAndStop("Scene 2", x): the scene's first frame is added to a
    // frame number and to the frame a label names alike.
    const struct {
        PushArg frame;
        int expect;
    } cases[] = {
        { 2, 5 },
        { "2", 5 },
        { "mark", 7 },
        { "MARK", 7 }, // labels are found whatever their case
        { "nowhere", 1 },
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        a.push({ c.frame }).goto_frame2(false, 3);
        a.push({ "", 4 }).op(C::GetProperty).op(C::Trace);
        auto bytes = a.finish();
        ASSERT_TRUE(bytes.ok());
        zv_test::MovieScripts movie;
        movie.version = 8;
        movie.ok = true;
        movie.frames.resize(10);
        movie.frames[0].blocks.push_back({ std::make_shared<const std::vector<uint8_t>>(std::move(bytes.value())), false });
        movie.labels = { { "mark", 4 } };
        zv_test::RunOptions opts;
        EXPECT_EQ(zv_test::run_movie(movie, opts), std::to_string(c.expect) + "\n") << "frame " << c.expect;
    }
}

namespace {

std::shared_ptr<const std::vector<uint8_t>> block_of(ActionAssembler& a)
{
    auto bytes = a.finish();
    EXPECT_TRUE(bytes.ok());
    return std::make_shared<const std::vector<uint8_t>>(bytes.ok() ? std::move(bytes.value()) : std::vector<uint8_t>());
}

zv_test::PlaceCommand place(int depth, int character, const std::string& name)
{
    zv_test::PlaceCommand p;
    p.depth = depth;
    p.character = character;
    p.name = name;
    p.has_name = true;
    return p;
}

} // namespace

TEST(Interpreter, CallFunctionFromSwf5CodeActsOnTheCallersClip)
{
    // The root defines f and a variable v; clip c has a v of its own and
    // calls f by name (g = _root.f; g()) and as a method (this.m = f;
    // this.m()). Called by name from SWF 5 code, f acts on c and reads
    // c's v; from SWF 6 on it keeps the root it was defined on. A method
    // call keeps the defining clip in every version.
    const struct {
        uint8_t version;
        const char* expect;
    } cases[] = {
        { 5, "/c root-f clip\n/ root-f root\n" },
        { 6, "/ root-f root\n/ root-f root\n" },
    };
    for (const auto& c : cases) {
        ActionAssembler root;
        root.push({ "v", "root" }).op(C::SetVariable);
        auto end = root.define_function("f", {});
        root.push({ "", 11 }).op(C::GetProperty).push({ " root-f " }).op(C::Add2);
        root.push({ "v" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
        root.bind(end);
        ActionAssembler clip;
        clip.push({ "v", "clip" }).op(C::SetVariable);
        clip.push({ "g", "_root" }).op(C::GetVariable).push({ "f" }).op(C::GetMember).op(C::SetVariable);
        clip.push({ 0, "g" }).op(C::CallFunction).op(C::Pop);
        clip.push({ "this" }).op(C::GetVariable).push({ "m", "_root" }).op(C::GetVariable).push({ "f" });
        clip.op(C::GetMember).op(C::SetMember);
        clip.push({ 0, "this" }).op(C::GetVariable).push({ "m" }).op(C::CallMethod).op(C::Pop);
        zv_test::MovieScripts movie;
        movie.version = c.version;
        movie.ok = true;
        movie.frames.resize(2);
        movie.frames[0].blocks.push_back({ block_of(root), false });
        movie.frames[1].commands.push_back(place(1, 1, "c"));
        movie.sprites[1].frames.resize(1);
        movie.sprites[1].frames[0].blocks.push_back({ block_of(clip), false });
        zv_test::RunOptions opts;
        opts.frames = 2;
        EXPECT_EQ(zv_test::run_movie(movie, opts), c.expect) << "SWF " << int(c.version);
    }
}

TEST(Interpreter, FunctionFoundAmongLocalsGetsThemAsThis)
{
    // function outer() { var mark = "locals"; var h = inner; h(); }
    // function inner() { trace(this.mark); }
    for (uint8_t version : { 5, 7 }) {
        ActionAssembler a;
        auto end = a.define_function("inner", {});
        a.push({ "this" }).op(C::GetVariable).push({ "mark" }).op(C::GetMember).op(C::Trace);
        a.bind(end);
        end = a.define_function("outer", {});
        a.push({ "mark", "locals" }).op(C::DefineLocal);
        a.push({ "h", "inner" }).op(C::GetVariable).op(C::DefineLocal);
        a.push({ 0, "h" }).op(C::CallFunction).op(C::Pop);
        a.bind(end);
        a.push({ 0, "outer" }).op(C::CallFunction).op(C::Pop);
        EXPECT_EQ(run_script(a, version), "locals\n") << "SWF " << int(version);
    }
}

TEST(Interpreter, ClipReferencesWithOneTargetPathAreEqual)
{
    // Two clips at different depths; each stores `this` on the root. With
    // the same name, both references name one path and compare equal (==
    // and ===); with different names they do not.
    const struct {
        const char* second_name;
        const char* expect;
    } cases[] = {
        { "c", "true\ntrue\n" },
        { "d", "false\nfalse\n" },
    };
    for (const auto& c : cases) {
        auto store_this = [](const char* var) {
            ActionAssembler a;
            a.push({ "_root" }).op(C::GetVariable).push({ var, "this" }).op(C::GetVariable).op(C::SetMember);
            return block_of(a);
        };
        ActionAssembler root;
        root.push({ "r1" }).op(C::GetVariable).push({ "r2" }).op(C::GetVariable).op(C::StrictEquals).op(C::Trace);
        root.push({ "r1" }).op(C::GetVariable).push({ "r2" }).op(C::GetVariable).op(C::Equals2).op(C::Trace);
        root.op(C::Stop);
        zv_test::MovieScripts movie;
        movie.version = 8;
        movie.ok = true;
        movie.frames.resize(2);
        movie.frames[0].commands.push_back(place(1, 1, "c"));
        movie.frames[0].commands.push_back(place(2, 2, c.second_name));
        movie.frames[1].blocks.push_back({ block_of(root), false });
        for (int id : { 1, 2 }) {
            movie.sprites[id].frames.resize(1);
            movie.sprites[id].frames[0].blocks.push_back({ store_this(id == 1 ? "r1" : "r2"), false });
        }
        zv_test::RunOptions opts;
        opts.frames = 2;
        EXPECT_EQ(zv_test::run_movie(movie, opts), c.expect) << c.second_name;
    }
}

TEST(Interpreter, ActionBlocksOfAFrameShareTheStack)
{
    // Frame 1: one block leaves a value, the next pops it (and a function
    // call in between does not see it). Frame 2 starts with an empty stack.
    auto block = [](const std::function<void(ActionAssembler&)>& body) {
        ActionAssembler a;
        body(a);
        auto bytes = a.finish();
        EXPECT_TRUE(bytes.ok());
        return zv_test::Timeline::Block { std::make_shared<const std::vector<uint8_t>>(std::move(bytes.value())), false };
    };
    zv_test::MovieScripts movie;
    movie.version = 8;
    movie.ok = true;
    movie.frames.resize(2);
    movie.frames[0].blocks.push_back(block([](ActionAssembler& a) {
        auto f = a.define_function("f", {});
        a.op(C::Trace); // an empty stack of its own
        a.bind(f);
        a.push({ "left over" });
    }));
    movie.frames[0].blocks.push_back(block([](ActionAssembler& a) {
        a.push({ 0, "f" }).op(C::CallFunction).op(C::Pop);
        a.op(C::Trace);
        a.push({ "left for frame 2" });
    }));
    movie.frames[1].blocks.push_back(block([](ActionAssembler& a) { a.op(C::Trace).op(C::Stop); }));
    zv_test::RunOptions opts;
    opts.frames = 2;
    EXPECT_EQ(zv_test::run_movie(movie, opts), "undefined\nleft over\nundefined\n");
}

TEST(Interpreter, WithPutsObjectOnScopeChain)
{
    ActionAssembler a;
    a.push({ "v", "outer" }).op(C::SetVariable);
    a.push({ "v", "inner", 1 }).op(C::InitObject);
    auto end = a.with_block();
    a.push({ "v" }).op(C::GetVariable).op(C::Trace);
    a.push({ "v", "changed" }).op(C::SetVariable);
    a.bind(end);
    a.push({ "v" }).op(C::GetVariable).op(C::Trace);
    EXPECT_EQ(run_script(a, 6), "inner\nouter\n");
}

TEST(Interpreter, WithBlockLastsThroughTheActionAtItsEnd)
{
    // with (o) { top: trace(x); x = x + 1; if (x < 12) goto end; goto after; }
    // end: goto top   -- right at the block's end, so still inside it
    // after: trace(x) -- past it: the timeline's x
    ActionAssembler a;
    a.push({ "x", 10, 1 }).op(C::InitObject);
    auto end = a.with_block();
    auto top = a.new_label(), after = a.new_label();
    a.bind(top);
    a.push({ "x" }).op(C::GetVariable).op(C::Trace);
    a.push({ "x", "x" }).op(C::GetVariable).op(C::Increment).op(C::SetVariable);
    a.push({ "x" }).op(C::GetVariable).push({ 12 }).op(C::Less2).branch_if(end);
    a.jump(after);
    a.bind(end);
    a.jump(top);
    a.bind(after);
    a.push({ "x" }).op(C::GetVariable).op(C::Trace);
    EXPECT_EQ(run_script(a, 8), "10\n11\nundefined\n");
}

TEST(Interpreter, Swf5FunctionsHaveNoPrototypeChain)
{
    // Function and Function.prototype came with SWF 6.
    const struct {
        uint8_t version;
        const char* expect;
    } cases[] = { { 5, "undefined\n" }, { 6, "object\n" } };
    for (const auto& c : cases) {
        ActionAssembler a;
        auto f = a.define_function("f", {});
        a.bind(f);
        a.push({ "f" }).op(C::GetVariable).push({ "__proto__" }).op(C::GetMember).op(C::TypeOf).op(C::Trace);
        EXPECT_EQ(run_script(a, c.version), c.expect) << "v" << int(c.version);
    }
}

TEST(Interpreter, Swf5FunctionsCloseOverNothing)
{
    // function outer() { var a = "local"; var g = function () { trace(a); }; g(); }
    // with ({ b: "with" }) { h = function () { trace(b); }; } h();
    // SWF 5 functions see only their timeline and _global; from SWF 6 on
    // they keep the chain they were defined in.
    const struct {
        uint8_t version;
        const char* expect;
    } cases[] = {
        { 5, "undefined\nundefined\n" },
        { 6, "local\nwith\n" },
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        auto end = a.define_function("outer", {});
        a.push({ "a", "local" }).op(C::DefineLocal);
        a.push({ "g" });
        auto inner = a.define_function("", {});
        a.push({ "a" }).op(C::GetVariable).op(C::Trace);
        a.bind(inner);
        a.op(C::DefineLocal);
        a.push({ 0, "g" }).op(C::CallFunction).op(C::Pop);
        a.bind(end);
        a.push({ 0, "outer" }).op(C::CallFunction).op(C::Pop);
        a.push({ "b", "with", 1 }).op(C::InitObject);
        auto with_end = a.with_block();
        a.push({ "h" });
        auto body = a.define_function("", {});
        a.push({ "b" }).op(C::GetVariable).op(C::Trace);
        a.bind(body);
        a.op(C::SetVariable);
        a.bind(with_end);
        a.push({ 0, "h" }).op(C::CallFunction).op(C::Pop);
        EXPECT_EQ(run_script(a, c.version), c.expect) << "SWF " << int(c.version);
    }
}

TEST(Interpreter, Swf5MethodsHaveNoSuper)
{
    // o = new Object(); o.m = function () { trace(typeof super); super(); trace("after"); }; o.m();
    const struct {
        uint8_t version;
        const char* expect;
    } cases[] = {
        { 5, "undefined\nafter\n" },
        { 6, "object\nafter\n" },
    };
    for (const auto& c : cases) {
        ActionAssembler a;
        a.push({ "o", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
        a.push({ "o" }).op(C::GetVariable).push({ "m" });
        auto end = a.define_function("", {});
        a.push({ "super" }).op(C::GetVariable).op(C::TypeOf).op(C::Trace);
        a.push({ 0, "super" }).op(C::CallFunction).op(C::Pop);
        a.push({ "after" }).op(C::Trace);
        a.bind(end);
        a.op(C::SetMember);
        a.push({ 0, "o" }).op(C::GetVariable).push({ "m" }).op(C::CallMethod).op(C::Pop);
        EXPECT_EQ(run_script(a, c.version), c.expect) << "SWF " << int(c.version);
    }
}

TEST(Interpreter, PropertyFlagsGettersAndWatchers)
{
    ActionAssembler a;
    a.push({ "o", "a", 1, "b", 2, "c", 3, 3 }).op(C::InitObject).op(C::SetVariable);
    // ASSetPropFlags(o, "b", 1 /* DontEnum */ | 2 /* DontDelete */ | 4 /* ReadOnly */)
    a.push({ 7, "b", "o" }).op(C::GetVariable).push({ 3, "ASSetPropFlags" }).op(C::CallFunction).op(C::Pop);
    // for (k in o) trace(k): InitObject makes the members in the order it
    // pops them (c first), and for..in gives the newest first.
    auto loop = a.new_label(), done = a.new_label();
    a.push({ "o" }).op(C::Enumerate);
    a.bind(loop);
    a.store_register(0).push({ PushArg::null() }).op(C::Equals2).branch_if(done);
    a.push({ PushArg::reg(0) }).op(C::Trace).jump(loop);
    a.bind(done);
    a.push({ "o" }).op(C::GetVariable).push({ "b" }).op(C::Delete).op(C::Trace);
    a.push({ "o" }).op(C::GetVariable).push({ "b", 99 }).op(C::SetMember);
    a.push({ "o" }).op(C::GetVariable).push({ "b" }).op(C::GetMember).op(C::Trace);
    // addProperty("p", getter, setter)
    auto getter = a.define_function("", {});
    a.push({ "got" }).op(C::Return);
    a.bind(getter);
    a.push({ "getter" }).op(C::StackSwap).op(C::SetVariable);
    auto setter = a.define_function("", { "v" });
    a.push({ "set " }).push({ "v" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
    a.bind(setter);
    a.push({ "setter" }).op(C::StackSwap).op(C::SetVariable);
    a.push({ "setter" })
        .op(C::GetVariable)
        .push({ "getter" })
        .op(C::GetVariable)
        .push({ "p", 3, "o" })
        .op(C::GetVariable);
    a.push({ "addProperty" }).op(C::CallMethod).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ "p" }).op(C::GetMember).op(C::Trace);
    a.push({ "o" }).op(C::GetVariable).push({ "p", 5 }).op(C::SetMember);
    // watch("a", function(name, old, nv) { return nv * 10; })
    auto watcher = a.define_function("", { "name", "old", "nv" });
    a.push({ "nv" }).op(C::GetVariable).push({ 10 }).op(C::Multiply).op(C::Return);
    a.bind(watcher);
    a.push({ "a", 2, "o" }).op(C::GetVariable).push({ "watch" }).op(C::CallMethod).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ "a", 4 }).op(C::SetMember);
    a.push({ "o" }).op(C::GetVariable).push({ "a" }).op(C::GetMember).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "a\nc\nfalse\n2\ngot\nset 5\n40\n");
}

TEST(Interpreter, PrototypeChainResolveAndInstanceOf)
{
    ActionAssembler a;
    // function A() {}  A.prototype.x = "inherited"; b = new A();
    auto end = a.define_function("A", {});
    a.bind(end);
    a.push({ "A" })
        .op(C::GetVariable)
        .push({ "prototype" })
        .op(C::GetMember)
        .push({ "x", "inherited" })
        .op(C::SetMember);
    a.push({ "b", 0, "A" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "b" }).op(C::GetVariable).push({ "x" }).op(C::GetMember).op(C::Trace);
    a.push({ "b" }).op(C::GetVariable).push({ "A" }).op(C::GetVariable).op(C::InstanceOf).op(C::Trace);
    // __resolve answers for missing names.
    auto res = a.define_function("", { "n" });
    a.push({ "resolved " }).push({ "n" }).op(C::GetVariable).op(C::Add2).op(C::Return);
    a.bind(res);
    a.push({ "r" }).op(C::StackSwap).op(C::SetVariable);
    a.push({ "b" })
        .op(C::GetVariable)
        .push({ "__resolve" })
        .push({ "r" })
        .op(C::GetVariable)
        .op(C::SetMember);
    a.push({ "b" }).op(C::GetVariable).push({ "missing" }).op(C::GetMember).op(C::Trace);
    // CastOp gives null for a non-instance.
    a.push({ "A" }).op(C::GetVariable).push({ "o", 0, "Object" }).op(C::NewObject).op(C::CastOp).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "inherited\ntrue\nresolved missing\nnull\n");
}

TEST(Interpreter, ExtendsAndSuperCallTheBaseClass)
{
    ActionAssembler a;
    // function Base(v) { trace("base " + v); }  Base.prototype.hello = function() { return "hello"; }
    auto b = a.define_function("Base", { "v" });
    a.push({ "base " }).push({ "v" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
    a.bind(b);
    a.push({ "Base" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember).push({ "hello" });
    auto h = a.define_function("", {});
    a.push({ "hello" }).op(C::Return);
    a.bind(h);
    a.op(C::SetMember);
    // function Sub() { super(42); }  Sub extends Base
    auto s = a.define_function2("Sub", 2, kPreloadSuper | kSuppressThis, {});
    a.push({ 42, 1, PushArg::reg(1), PushArg::undefined() }).op(C::CallMethod).op(C::Pop);
    a.bind(s);
    a.push({ "Sub" }).op(C::GetVariable).push({ "Base" }).op(C::GetVariable).op(C::Extends);
    a.push({ "x", 0, "Sub" }).op(C::NewObject).op(C::SetVariable);
    a.push({ 0, "x" }).op(C::GetVariable).push({ "hello" }).op(C::CallMethod).op(C::Trace);
    a.push({ "x" }).op(C::GetVariable).push({ "Base" }).op(C::GetVariable).op(C::InstanceOf).op(C::Trace);
    // Sub.prototype.up = function() { return super.__proto__ === Object.prototype; }:
    // super is Base.prototype, whose own __proto__ is Object's.
    a.push({ "Sub" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember).push({ "up" });
    auto up = a.define_function2("", 2, kPreloadSuper | kSuppressThis, {});
    a.push({ PushArg::reg(1), "__proto__" }).op(C::GetMember);
    a.push({ "Object" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember);
    a.op(C::StrictEquals).op(C::Return);
    a.bind(up);
    a.op(C::SetMember);
    a.push({ 0, "x" }).op(C::GetVariable).push({ "up" }).op(C::CallMethod).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "base 42\nhello\ntrue\ntrue\n");
}

TEST(Interpreter, BuiltinsThroughCalls)
{
    ActionAssembler a;
    // "a,b,c".split(",").join("-")
    a.push({ "-", 1, ",", 1, "a,b,c" })
        .push({ "split" })
        .op(C::CallMethod)
        .push({ "join" })
        .op(C::CallMethod)
        .op(C::Trace);
    a.push({ 7, 3, 2, "Math" }).op(C::GetVariable).push({ "max" }).op(C::CallMethod).op(C::Trace);
    a.push({ 3, 1, "Math" }).op(C::GetVariable).push({ "min" }).op(C::CallMethod).op(C::Trace);
    a.push({ -3, 1, "abcdef" }).push({ "substr" }).op(C::CallMethod).op(C::Trace);
    a.push({ 2, 1, "abcdef" }).push({ "charAt" }).op(C::CallMethod).op(C::Trace);
    // [3, 1, 2].sort().toString() and numeric sort of [10, 9, 1]
    a.push({ 0, 2, 1, 3, 3 }).op(C::InitArray).push({ "sort" }).op(C::CallMethod).op(C::Trace);
    a.push({ 16, 1, 1, 9, 10, 3 }).op(C::InitArray).push({ "sort" }).op(C::CallMethod).op(C::Trace);
    a.push({ 0, 1, 9, 10, 3 }).op(C::InitArray).push({ "sort" }).op(C::CallMethod).op(C::Trace);
    a.push({ 0, 1.5, 1, "Number" }).op(C::NewObject).push({ "toString" }).op(C::CallMethod).op(C::Trace);
    a.push({ 16, 1, 255, 1, "Number" }).op(C::NewObject).push({ "toString" }).op(C::CallMethod).op(C::Trace);
    a.push({ 0, "b", "a", 2, "Array" }).op(C::NewObject).push({ "reverse" }).op(C::CallMethod).op(C::Trace);
    // A bad escape drops the '%' and the character that is no hex digit.
    a.push({ "%41%zz", 1, "unescape" }).op(C::CallFunction).op(C::Trace);
    a.push({ "a b", 1, "escape" }).op(C::CallFunction).op(C::Trace);
    a.push({ 0, "System" })
        .op(C::GetVariable)
        .push({ "capabilities" })
        .op(C::GetMember)
        .push({ "manufacturer" })
        .op(C::GetMember)
        .op(C::Trace);
    a.push({ "$version" }).op(C::GetVariable).op(C::Trace);
    EXPECT_EQ(run_script(a, 7),
        "a-b-c\n7\nNaN\ndef\nc\n1,2,3\n1,9,10\n1,10,9\n1.5\nff\nb,a\nAz\na%20b\nQelt Windows\nWIN "
        "8,0,0,500\n");
}

TEST(Interpreter, DateUsesUtcWhenTzIsUtc)
{
    ActionAssembler a;
    // new Date(2009, 0, 1, 12, 0, 0, 0): arguments are pushed last first.
    a.push({ 0, 0, 0, 12, 1, 0, 2009, 7, "Date" }).op(C::NewObject).op(C::Trace);
    a.push({ 0, 86400000, 1, "Date" }).op(C::NewObject).push({ "getUTCDay" }).op(C::CallMethod).op(C::Trace);
    a.push({ 0, 1, 0, 2000, 3, "Date" }).op(C::GetVariable).push({ "UTC" }).op(C::CallMethod).op(C::Trace);
    // TZ=UTC in the test environment (CTest sets it).
    EXPECT_EQ(run_script(a, 7), "Thu Jan 1 12:00:00 GMT+0000 2009\n5\n946684800000\n");
}

TEST(Interpreter, LimitsStopRunawayScriptsWithoutCrashing)
{
    // Unbounded recursion stops at the call depth limit and the rest of the
    // action list is abandoned.
    {
        ActionAssembler a;
        auto f = a.define_function("f", {});
        a.push({ 0, "f" }).op(C::CallFunction).op(C::Return);
        a.bind(f);
        a.push({ 0, "f" }).op(C::CallFunction).op(C::Pop).push({ "after" }).op(C::Trace);
        EXPECT_EQ(run_script(a, 7), "");
    }
    // An endless loop ends at the action budget, and the next frame runs.
    {
        ActionAssembler a;
        auto top = a.new_label();
        a.push({ "frame 1" }).op(C::Trace);
        a.bind(top);
        a.jump(top);
        ActionAssembler b;
        b.push({ "frame 2" }).op(C::Trace);
        zv_test::MovieScripts movie;
        movie.version = 7;
        movie.ok = true;
        movie.frames.resize(2);
        movie.frames[0].blocks.push_back(
            { std::make_shared<const std::vector<uint8_t>>(*a.finish()), false });
        movie.frames[1].blocks.push_back(
            { std::make_shared<const std::vector<uint8_t>>(*b.finish()), false });
        zv_test::RunOptions opts;
        opts.frames = 2;
        opts.action_budget = 100000;
        EXPECT_EQ(zv_test::run_movie(movie, opts), "frame 1\nframe 2\n");
    }
    // Actions that do work in proportion to a count they pop (InitObject,
    // InitArray) charge that count, so a few of them with huge counts end
    // at the budget too (found by the fuzzer: 5000 of them took seconds).
    for (C op : { C::InitObject, C::InitArray }) {
        ActionAssembler a;
        a.push({ "start" }).op(C::Trace);
        for (int i = 0; i < 4; ++i)
            a.push({ 65535 }).op(op).op(C::Pop);
        a.push({ "after" }).op(C::Trace);
        zv_test::MovieScripts movie;
        movie.version = 7;
        movie.ok = true;
        movie.frames.resize(1);
        movie.frames[0].blocks.push_back({ std::make_shared<const std::vector<uint8_t>>(*a.finish()), false });
        zv_test::RunOptions opts;
        opts.action_budget = 100000;
        EXPECT_EQ(zv_test::run_movie(movie, opts), "start\n") << static_cast<int>(op);
    }
}

TEST(Interpreter, HostileControlFlowStaysInBounds)
{
    // Jumps into the middle of a Push payload, past the end, before the
    // start, a With and a function body longer than the block, a truncated
    // action at the end; each program must end (the test's time-out catches
    // a hang) and trace a bounded amount.
    std::vector<std::vector<uint8_t>> programs = {
        { 0x99, 2, 0, 0xFC, 0xFF, 0x96, 4, 0, 0, 'a', 0, 0x26 },
        { 0x99, 2, 0, 0x10, 0x00 },
        { 0x99, 2, 0, 0x00, 0x80 },
        { 0x96, 2, 0, 2, 2, 0x94, 2, 0, 0xFF, 0xFF, 0x26 },
        { 0x9B, 7, 0, 'f', 0, 0, 0, 0xFF, 0xFF, 0, 0x26 },
        { 0x8E, 3, 0, 'f', 0, 0 },
        { 0x8F, 20, 0, 7, 1, 0, 1, 0, 1, 0 },
        { 0x96, 0xFF, 0xFF, 0 },
        { 0x96, 3, 0, 0x63, 1, 2, 0x26 },
        // Found by fuzz/avm1: WaitForFrame2 and GotoFrame2 with NaN or huge
        // frame numbers (a plain cast to int is undefined).
        { 0x96, 1, 0, 3, 0x8D, 1, 0, 1, 0x26 },
        { 0x96, 9, 0, 6, 0x7F, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x9F, 1, 0, 1 },
        // Found by fuzz/avm1: actions that pop 65535 arguments each used to
        // run unchecked until the next budget check.
        { 0x13, 0x43, 0x43, 0x4c, 0x10, 0x2d, 0x37, 0x01, 0x04, 0x36, 0x2d, 0x37, 0x01, 0x36, 0x36, 0x06,
            0x43, 0x0a, 0x01, 0x04, 0x25, 0x05, 0x29, 0x13, 0x43, 0x10, 0x2d, 0x0a },
        // Found by fuzz/avm1: for..in over huge arrays and joins, each one
        // action, that outran the budget check.
        { 0x31, 0x44, 0x5d, 0x32, 0x46, 0x21, 0x34, 0x42, 0x04, 0x01, 0x19, 0x23, 0x06, 0x3d, 0x47, 0x21,
            0x42, 0x30, 0x32, 0x42, 0x42, 0x30, 0x43, 0x42, 0x03, 0x42, 0x30, 0x22, 0x04, 0x05, 0x42, 0x42,
            0x30, 0x32, 0x46, 0x21, 0x34, 0x42, 0x04, 0x01, 0x55, 0x19, 0x23, 0x06, 0x3d, 0x47, 0x21, 0x34,
            0x42, 0x04, 0x01, 0x19, 0x23, 0x06, 0x01, 0x00, 0x00, 0x11, 0x3d, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c,
            0x7c, 0x7c, 0x7c, 0x7c, 0x7c },
    };
    for (const auto& p : programs) {
        zv_test::MovieScripts movie;
        movie.version = 8;
        movie.ok = true;
        movie.frames.resize(1);
        movie.frames[0].blocks.push_back({ std::make_shared<const std::vector<uint8_t>>(p), false });
        zv_test::RunOptions opts;
        opts.action_budget = 10000;
        std::string out = zv_test::run_movie(movie, opts);
        EXPECT_LE(out.size(), 10000u * 16);
    }
}

TEST(Interpreter, NativesCallingNativesStopAtTheBudget)
{
    // Found by fuzz/avm1: an array that holds itself eight times converts to
    // text through joins that call joins, running no action at all; without
    // the budget checked inside the natives it ran for hours.
    ActionAssembler a;
    a.push({ "a", 0, "Array" }).op(C::NewObject).op(C::SetVariable);
    for (int i = 0; i < 8; ++i)
        a.push({ "a" }).op(C::GetVariable).push({ 1, "a" }).op(C::GetVariable).push({ "push" }).op(C::CallMethod).op(C::Pop);
    a.push({ "a" }).op(C::GetVariable).op(C::Trace).push({ "done" }).op(C::Trace);
    zv_test::MovieScripts movie;
    movie.version = 8;
    movie.ok = true;
    movie.frames.resize(1);
    movie.frames[0].blocks.push_back({ std::make_shared<const std::vector<uint8_t>>(*a.finish()), false });
    zv_test::RunOptions opts;
    opts.action_budget = 10000;
    // The block is stopped where the budget ran out: "done" never comes.
    EXPECT_EQ(zv_test::run_movie(movie, opts).find("done"), std::string::npos);
}

namespace {

class NullHost final : public engine::avm1::ScriptHost {
public:
    void trace(std::string_view) override { }
    double now_ms() override { return 0; }
};

} // namespace

TEST(Collector, FreesUnreachableObjectsAndKeepsGlobals)
{
    NullHost host;
    engine::avm1::Vm vm(host, 7);
    vm.collect();
    std::size_t baseline = vm.live_cells();
    // for (i = 0; i < 2000; i++) { tmp = new Object(); } _global.kept = new Array();
    ActionAssembler a;
    auto top = a.new_label(), out = a.new_label();
    a.push({ "i", 0 }).op(C::SetVariable);
    a.bind(top);
    a.push({ "i" }).op(C::GetVariable).push({ 2000 }).op(C::Less2).op(C::Not).branch_if(out);
    a.push({ "tmp", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "i", "i" }).op(C::GetVariable).op(C::Increment).op(C::SetVariable).jump(top);
    a.bind(out);
    a.push({ "_global" }).op(C::GetVariable).push({ "kept", 0, "Array" }).op(C::NewObject).op(C::SetMember);
    auto code = std::make_shared<const std::vector<uint8_t>>(*a.finish());
    vm.run_actions(code, 0, code->size(), nullptr);
    vm.collect();
    // The 2000 temporaries are gone; the array on _global stayed.
    EXPECT_LT(vm.live_cells(), baseline + 50);
    engine::avm1::Value kept = vm.get(engine::avm1::Value::object(vm.global), "kept");
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(kept.o->kind(), engine::avm1::ObjectKind::Array);
}
