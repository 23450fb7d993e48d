// The core built-ins at their edges: how many arguments the global, Math
// and String functions read (and convert), the SWF 5 variants, ASnative
// numbering, and the object model seams they share with the Vm (InitObject
// order and enumeration, __resolve, watch on __proto__, getters on arrays,
// elements inherited from an array prototype).
#include "tests/avm1/ScriptRunner.h"

#include <gtest/gtest.h>

#include <vector>

using namespace engine::format;
using zv_test::run_script;
using zv_test::trace_member;
using zv_test::trace_names;
using C = ActionCode;

namespace {

// Pushes `args` in call order (reversed on the stack) and their count.
void push_args(ActionAssembler& a, const std::vector<PushArg>& args)
{
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        a.push({ *it });
    a.push({ static_cast<int>(args.size()) });
}

// holder.method(args) where holder is a variable ("" calls a global function).
void call(ActionAssembler& a, const std::string& holder, const std::string& method,
    const std::vector<PushArg>& args)
{
    push_args(a, args);
    if (holder.empty()) {
        a.push({ method }).op(C::CallFunction);
        return;
    }
    a.push({ holder }).op(C::GetVariable).push({ method }).op(C::CallMethod);
}

// "text".method(args)
void call_on_string(
    ActionAssembler& a, const std::string& text, const std::string& method, const std::vector<PushArg>& args)
{
    push_args(a, args);
    a.push({ text, method }).op(C::CallMethod);
}

// var <name> = { valueOf: function() { trace(<name>); return <value>; } }
void noisy_number(ActionAssembler& a, const std::string& name, int value)
{
    a.push({ name, "valueOf" });
    auto end = a.define_function("", {});
    a.push({ name }).op(C::Trace).push({ value }).op(C::Return);
    a.bind(end);
    a.push({ 1 }).op(C::InitObject).op(C::SetVariable);
}

struct CallCase {
    const char* what;
    uint8_t version;
    std::string holder; // "" global function, "@text" a method of a string
    std::string method;
    std::vector<PushArg> args;
    const char* expected; // the traced result
};

TEST(Builtins, ArgumentRulesOfGlobalMathAndStringFunctions)
{
    const CallCase cases[] = {
        { "isNaN of nothing asks about NaN", 5, "", "isNaN", {}, "true" },
        { "isFinite of nothing", 5, "", "isFinite", {}, "false" },
        { "isFinite(undefined) is 0 in SWF 5", 5, "", "isFinite", { PushArg::undefined() }, "true" },
        { "min of one argument", 8, "Math", "min", { 5 }, "NaN" },
        { "max of nothing", 8, "Math", "max", {}, "-Infinity" },
        { "max reads two arguments only", 8, "Math", "max", { 1, 3, 9 }, "3" },
        { "min reads two arguments only", 8, "Math", "min", { 4, 3, -9 }, "3" },
        { "'+' is a space, bad escapes drop what they took", 8, "", "unescape", { "a+b%41%zz%4z!%u00%" },
            "a bAz!00" },
        { "unescape of a lone %", 8, "", "unescape", { "%" }, "" },
        { "an escaped NUL ends the text", 8, "", "unescape", { "a%00b" }, "a" },
        { "a lone continuation byte is Latin-1", 8, "", "unescape", { "%80" }, "\xc2\x80" },
        { "a lead byte takes the next byte whatever it is", 8, "", "unescape", { "x%C2ey" },
            "x\xef\xbf\xbdy" },
        { "0xFF stops the text", 8, "", "unescape", { "a%FFb" }, "a" },
        { "a sequence cut short stops the text", 8, "", "unescape", { "a%E3%81" }, "a" },
        { "SWF 5: an escaped byte is Latin-1", 5, "", "unescape", { "%E9" }, "\xc3\xa9" },
        { "SWF 5: nothing left is undefined", 5, "", "unescape", { "%" }, "undefined" },
        { "SWF 5: a NUL at once is the empty text", 5, "", "unescape", { "%00" }, "" },
        { "indexOf needs an argument", 8, "@hello", "indexOf", {}, "undefined" },
        { "lastIndexOf needs an argument", 8, "@hello", "lastIndexOf", {}, "undefined" },
        { "substr needs an argument", 8, "@hello", "substr", {}, "undefined" },
        { "substring needs an argument", 8, "@hello", "substring", {}, "undefined" },
        { "charCodeAt past the end in SWF 5", 5, "@abc", "charCodeAt", { 9 }, "0" },
        { "charCodeAt past the end in SWF 6", 6, "@abc", "charCodeAt", { 9 }, "NaN" },
        { "charCodeAt before the start in SWF 5", 5, "@abc", "charCodeAt", { -1 }, "NaN" },
        { "SWF 5 splits on commas without a separator", 5, "@a,b,,c", "split", {}, "a,b,,c" },
        { "SWF 6 keeps the whole string", 6, "@a,b,,c", "split", {}, "a,b,,c" },
        { "ASnative wants exactly two arguments", 8, "", "ASnative", { 100, 0, 0 }, "undefined" },
        { "ASnative wants a number for the table", 8, "", "ASnative", { "one", 0 }, "undefined" },
        { "parseInt: 0x only at the very start", 8, "", "parseInt", { "  0x1A" }, "0" },
        { "parseInt: a sign may follow 0x", 8, "", "parseInt", { "0x-1A" }, "-26" },
        { "parseInt: no sign before 0x", 8, "", "parseInt", { "+0x1A" }, "NaN" },
        { "parseInt: 0x with a radix keeps the radix", 8, "", "parseInt", { "0x123", 5 }, "38" },
        { "parseInt: octal only at the start", 8, "", "parseInt", { " 0123" }, "123" },
        { "parseInt: a sign and octal", 8, "", "parseInt", { "-0123" }, "-83" },
        { "Function(x) is x", 8, "", "Function", { "text" }, "text" },
        { "registerClass wants a function or null", 8, "Object", "registerClass", { "id", 12 }, "false" },
        { "registerClass with null takes it back", 8, "Object", "registerClass", { "id", PushArg::null() },
            "true" },
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        ActionAssembler a;
        if (!c.holder.empty() && c.holder[0] == '@')
            call_on_string(a, c.holder.substr(1), c.method, c.args);
        else
            call(a, c.holder, c.method, c.args);
        a.op(C::Trace);
        EXPECT_EQ(run_script(a, c.version), std::string(c.expected) + "\n");
    }
}

TEST(Builtins, SplitWithoutSeparatorCountsItsPieces)
{
    // The joined text above hides how many pieces there are.
    for (uint8_t version : { 5, 6 }) {
        SCOPED_TRACE(version);
        ActionAssembler a;
        call_on_string(a, "a,b,,c", "split", {});
        a.push({ "length" }).op(C::GetMember).op(C::Trace);
        EXPECT_EQ(run_script(a, version), version == 5 ? "4\n" : "1\n");
    }
}

TEST(Builtins, MathConvertsTheArgumentsItReadsInOrder)
{
    ActionAssembler a;
    noisy_number(a, "p", 2);
    noisy_number(a, "q", 1);
    noisy_number(a, "r", 3);
    const std::vector<PushArg> pqr = { "p", "q", "r" };
    // Arguments as variables: pushed by name, read with GetVariable.
    auto call_math = [&](const char* fn, std::size_t argc, bool trace_result = true) {
        for (std::size_t i = argc; i-- > 0;)
            a.push({ pqr[i] }).op(C::GetVariable);
        a.push({ static_cast<int>(argc), "Math" }).op(C::GetVariable).push({ fn }).op(C::CallMethod);
        a.op(trace_result ? C::Trace : C::Pop);
    };
    call_math("atan2", 2); // p then q, whatever order C++ evaluates in
    call_math("pow", 3); // r is never read
    call_math("abs", 2); // a second argument is converted and ignored
    call_math("min", 1); // converted, then NaN
    call_math("random", 3, false); // two converted
    EXPECT_EQ(run_script(a, 8), "p\nq\n1.10714871779409\np\nq\n2\np\nq\n2\np\nNaN\np\nq\n");
}

TEST(Builtins, AsNativeAndAsSetNativeNumbering)
{
    ActionAssembler a;
    // ASnative(100, 1) is unescape; the index wraps at 32 bits.
    a.push({ "%41", 1, 1, 100, 2, "ASnative" }).op(C::CallFunction).push({ PushArg::undefined() });
    a.op(C::CallMethod).op(C::Trace);
    a.push({ "x", 1, 4294967296.0 + 4, 100, 2, "ASnative" })
        .op(C::CallFunction)
        .push({ PushArg::undefined() });
    a.op(C::CallMethod); // ASnative(100, 4) is trace
    a.op(C::Pop);
    // ASSetNative(d, 103, ",t1,,t2", 15): the names take 15, 16, 17, 18 in
    // turn, empty ones only their number; 103,16 is Date's getTime and
    // 103,18 its getTimezoneOffset.
    a.push({ "d", 1234, 1, "Date" }).op(C::NewObject).op(C::SetVariable);
    a.push({ 15, ",t1,,t2", 103, "d" })
        .op(C::GetVariable)
        .push({ 4, "ASSetNative" })
        .op(C::CallFunction)
        .op(C::Pop);
    call(a, "d", "t1", {});
    a.op(C::Trace);
    call(a, "d", "getTimezoneOffset", {});
    call(a, "d", "t2", {});
    a.op(C::Equals2).op(C::Trace);
    // Past the end of Math's table: NaN.
    a.push({ 0, 50, 200, 2, "ASnative" }).op(C::CallFunction).push({ PushArg::undefined() });
    a.op(C::CallMethod).op(C::Trace);
    EXPECT_EQ(run_script(a, 8), "A\nx\n1234\ntrue\nNaN\n");
}

TEST(Builtins, InitObjectOrderAndPrototypeNamesEnumerateFirst)
{
    // base = { a: 1, b: 2, c: 3 }: InitObject makes c, b, a in that order.
    // o = { __proto__: base }; o.c = 5; o.e = 6.
    // for..in gives the newest first, the prototype's names before the
    // object's own, and a shadowed name once.
    ActionAssembler a;
    a.push({ "base", "a", 1, "b", 2, "c", 3, 3 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "o", "__proto__", "base" }).op(C::GetVariable).push({ 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "c", 5 }).op(C::SetMember);
    a.push({ "o" }).op(C::GetVariable).push({ "e", 6 }).op(C::SetMember);
    trace_names(a, "o");
    trace_member(a, "o", "c");
    EXPECT_EQ(run_script(a, 7), "a\nb\ne\nc\n5\n");
}

TEST(Builtins, ResolveTakesTheNearestObjectValue)
{
    // P.prototype.__resolve answers; an own __resolve that is a number or a
    // clip is passed over, one that is a plain object stops the search.
    ActionAssembler a;
    a.push({ "P" });
    auto ctor = a.define_function("", {});
    a.bind(ctor);
    a.op(C::SetVariable);
    a.push({ "P" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember).push({ "__resolve" });
    auto resolver = a.define_function("", { "name" });
    a.push({ "got " }).push({ "name" }).op(C::GetVariable).op(C::Add2).op(C::Return);
    a.bind(resolver);
    a.op(C::SetMember);
    a.push({ "o", 0, "P" }).op(C::NewObject).op(C::SetVariable);
    trace_member(a, "o", "x");
    a.push({ "o" }).op(C::GetVariable).push({ "__resolve", 42 }).op(C::SetMember);
    trace_member(a, "o", "y");
    a.push({ "o" }).op(C::GetVariable).push({ "__resolve", "_root" }).op(C::GetVariable).op(C::SetMember);
    trace_member(a, "o", "z");
    a.push({ "o" }).op(C::GetVariable).push({ "__resolve", 0 }).op(C::InitObject).op(C::SetMember);
    trace_member(a, "o", "w");
    EXPECT_EQ(run_script(a, 8), "got x\ngot y\ngot z\nundefined\n");
}

TEST(Builtins, WatchSeesProtoAssignments)
{
    // o.watch("__proto__", f) where f traces and returns the new value.
    ActionAssembler a;
    a.push({ "o", 0 }).op(C::InitObject).op(C::SetVariable);
    auto watcher = a.define_function("", { "name", "old", "nv" });
    a.push({ "watched " }).push({ "name" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
    a.push({ "nv" }).op(C::GetVariable).op(C::Return);
    a.bind(watcher);
    a.push({ "__proto__", 2, "o" }).op(C::GetVariable).push({ "watch" }).op(C::CallMethod).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ "__proto__", "foo" }).op(C::SetMember);
    trace_member(a, "o", "__proto__");
    EXPECT_EQ(run_script(a, 8), "watched __proto__\nfoo\n");
}

TEST(Builtins, StringObjectsOwnTheirLength)
{
    // new String("blah").length is an own, hidden, writable and permanent
    // property.
    ActionAssembler a;
    a.push({ "s", "blah", 1, "String" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "length", 1, "s" }).op(C::GetVariable).push({ "hasOwnProperty" }).op(C::CallMethod).op(C::Trace);
    a.push({ "s" }).op(C::GetVariable).push({ "length", "hmm" }).op(C::SetMember);
    trace_names(a, "s");
    a.push({ "s" }).op(C::GetVariable).push({ "length" }).op(C::Delete).op(C::Trace);
    trace_member(a, "s", "length");
    EXPECT_EQ(run_script(a, 8), "true\nfalse\nhmm\n");
}

TEST(Builtins, ArraysWithGettersAndArrayPrototypes)
{
    ActionAssembler a;
    // o = [1, 2, 3]; o.addProperty("1", function() { return 10; }, null):
    // reads (by number too) see the getter, pop still sees the element.
    a.push({ 3, 2, 1, 3 }).op(C::InitArray).push({ "o" }).op(C::StackSwap).op(C::SetVariable);
    a.push({ PushArg::null() });
    auto ten = a.define_function("", {});
    a.push({ 10 }).op(C::Return);
    a.bind(ten);
    a.push({ "1", 3, "o" }).op(C::GetVariable).push({ "addProperty" }).op(C::CallMethod).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ 1 }).op(C::GetMember).op(C::Trace);
    call(a, "o", "pop", {});
    call(a, "o", "pop", {});
    a.op(C::Trace).op(C::Pop);
    // p = { length: 2, __proto__: ["a", "b"] }: elements come from the
    // prototype array; toString joins as many undefined as length says.
    a.push({ "b", "a", 2 }).op(C::InitArray).push({ "base" }).op(C::StackSwap).op(C::SetVariable);
    a.push({ "p", "length", 2, "__proto__", "base" }).op(C::GetVariable).push({ 2 }).op(C::InitObject);
    a.op(C::SetVariable);
    trace_member(a, "p", "1");
    a.push({ "p" }).op(C::GetVariable).op(C::Trace);
    // splice with a negative count does nothing and answers undefined.
    call(a, "base", "splice", { 0, -1 });
    a.op(C::Trace);
    trace_member(a, "base", "length");
    EXPECT_EQ(run_script(a, 8), "10\n2\nb\nundefined,undefined\nundefined\n2\n");
}

TEST(Builtins, ParseFloatAddsTheFractionDigitByDigit)
{
    // The digit-by-digit sum is not the nearest double; with an exponent
    // the number is read exactly.
    ActionAssembler a;
    call(a, "", "parseFloat", { ".1499999" });
    a.push({ 0.14999990000000005 }).op(C::StrictEquals).op(C::Trace);
    call(a, "", "parseFloat", { "-12.5" });
    a.op(C::Trace);
    call(a, "", "parseFloat", { "1499999e-7" });
    a.push({ 0.1499999 }).op(C::StrictEquals).op(C::Trace);
    EXPECT_EQ(run_script(a, 8), "true\n-12.5\ntrue\n");
}

TEST(Builtins, ImeBroadcastsLikeTheOtherListenersHolders)
{
    ActionAssembler a;
    a.push({ "System" })
        .op(C::GetVariable)
        .push({ "IME" })
        .op(C::GetMember)
        .push({ "addListener" })
        .op(C::GetMember);
    a.push({ "AsBroadcaster" }).op(C::GetVariable).push({ "addListener" }).op(C::GetMember);
    a.op(C::StrictEquals).op(C::Trace);
    a.push({ 0, "System" }).op(C::GetVariable).push({ "IME" }).op(C::GetMember).push({ "getEnabled" });
    a.op(C::CallMethod).op(C::Trace);
    EXPECT_EQ(run_script(a, 8), "true\nfalse\n");
}

TEST(Builtins, SortArgumentsAndSortOnFields)
{
    struct Case {
        const char* what;
        std::vector<PushArg> args; // to [2, 3, 1].sort
        const char* expected;
    };
    const Case cases[] = {
        { "no comparator, no flags", {}, "1,2,3" },
        { "a primitive that is no number sorts nothing", { true }, "undefined" },
        { "undefined too, whatever follows", { PushArg::undefined(), 0 }, "undefined" },
        { "an object that is no function: default order", { "o" }, "1,2,3" },
        { "flags", { 2 }, "3,2,1" },
        { "the second flags win", { 2, 16 }, "1,2,3" },
        { "an undefined second leaves the first", { 2, PushArg::undefined() }, "3,2,1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActionAssembler a;
        a.push({ "o", 0 }).op(C::InitObject).op(C::SetVariable);
        for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) {
            a.push({ *it });
            if (it->type == PushArg::Type::String) a.op(C::GetVariable);
        }
        a.push({ static_cast<int>(c.args.size()), 1, 3, 2, 3 })
            .op(C::InitArray)
            .push({ "sort" })
            .op(C::CallMethod);
        a.op(C::Trace);
        EXPECT_EQ(run_script(a, 8), std::string(c.expected) + "\n");
    }
}

TEST(Builtins, SortOnReadsOwnDataFieldsOnly)
{
    // [p, q].sortOn("k", NUMERIC) where p.k is inherited (2 on its
    // prototype) and q.k is a getter (1): neither is read, so the two are
    // equal and keep their order; strings sort as themselves.
    ActionAssembler a;
    a.push({ "base", "k", 2, 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "p", "name", "p", "__proto__", "base" }).op(C::GetVariable).push({ 2 }).op(C::InitObject);
    a.op(C::SetVariable);
    a.push({ "q", "name", "q", 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ PushArg::null() });
    auto one = a.define_function("", {});
    a.push({ "getter ran" }).op(C::Trace).push({ 1 }).op(C::Return);
    a.bind(one);
    a.push({ "k", 3, "q" }).op(C::GetVariable).push({ "addProperty" }).op(C::CallMethod).op(C::Pop);
    a.push({ "q" }).op(C::GetVariable).push({ "p" }).op(C::GetVariable).push({ 2 }).op(C::InitArray);
    a.push({ "arr" }).op(C::StackSwap).op(C::SetVariable);
    call(a, "arr", "sortOn", { "k", 16 });
    a.op(C::Pop);
    a.push({ "arr" })
        .op(C::GetVariable)
        .push({ 0 })
        .op(C::GetMember)
        .push({ "name" })
        .op(C::GetMember)
        .op(C::Trace);
    a.push({ "bb", "a", "ccc", 3 }).op(C::InitArray).push({ "s" }).op(C::StackSwap).op(C::SetVariable);
    call(a, "s", "sortOn", { "length", 16 });
    a.op(C::Trace);
    EXPECT_EQ(run_script(a, 8), "p\na,bb,ccc\n");
}

TEST(Builtins, CaseInsensitiveSortFoldsAccentedCapitals)
{
    // From SWF 6 "Ë" and "ë" are one letter to CASEINSENSITIVE: the pair is
    // equal (UNIQUESORT answers 0), ASCII folding alone would tell them apart.
    ActionAssembler a;
    // [x, y].sort(CASEINSENSITIVE | UNIQUESORT)
    auto unique_sort = [&](const char* x, const char* y) {
        a.push({ 5, 1, y, x, 2 })
            .op(C::InitArray)
            .push({ "sort" })
            .op(C::CallMethod)
            .op(C::TypeOf)
            .op(C::Trace);
    };
    unique_sort("h\xc3\xabllo", "H\xc3\x8bLLO"); // ë, Ë
    unique_sort("\xc5\x82", "\xc5\x81"); // ł, Ł (Latin Extended-A)
    unique_sort("\xc3\xa9", "e"); // é is no e
    EXPECT_EQ(run_script(a, 6), "number\nnumber\nobject\n");
}

TEST(Builtins, TimersNeedAnInterval)
{
    // setInterval(f, undefined) and the method form without one make no
    // timer and use up no number; null is an interval of 0.
    ActionAssembler a;
    auto tick = a.define_function("tick", {});
    a.push({ "tick" }).op(C::Trace);
    a.bind(tick);
    a.push({ "obj", 0 }).op(C::InitObject).op(C::SetVariable);
    auto set_timer = [&](const char* fn, std::vector<PushArg> rest, bool method_form) {
        for (auto it = rest.rbegin(); it != rest.rend(); ++it)
            a.push({ *it });
        a.push({ method_form ? "obj" : "tick" }).op(C::GetVariable);
        a.push({ static_cast<int>(rest.size()) + 1, fn }).op(C::CallFunction).op(C::Trace);
    };
    set_timer("setInterval", { PushArg::undefined() }, false);
    set_timer("setInterval", { "tick", PushArg::undefined() }, true);
    set_timer("setTimeout", { PushArg::null() }, false);
    EXPECT_EQ(run_script(a, 8, 2), "undefined\nundefined\n1\ntick\n");
}

TEST(Builtins, WatchersSeeTheInheritedOldValue)
{
    // o inherits v = 1; o.watch("v", f): f gets the inherited 1 as the old
    // value of the first assignment.
    ActionAssembler a;
    a.push({ "base", "v", 1, 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "o", "__proto__", "base" }).op(C::GetVariable).push({ 1 }).op(C::InitObject).op(C::SetVariable);
    auto watcher = a.define_function("", { "name", "old", "nv" });
    a.push({ "old" }).op(C::GetVariable).op(C::Trace).push({ "nv" }).op(C::GetVariable).op(C::Return);
    a.bind(watcher);
    a.push({ "v", 2, "o" }).op(C::GetVariable).push({ "watch" }).op(C::CallMethod).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ "v", 5 }).op(C::SetMember);
    a.push({ "o" }).op(C::GetVariable).push({ "v", 6 }).op(C::SetMember);
    EXPECT_EQ(run_script(a, 8), "1\n5\n");
}

TEST(Builtins, AbsentDevicesKeepTheirClasses)
{
    struct Case {
        uint8_t version;
        const char* expected;
    };
    // typeof Video, Camera.get(), new PrintJob().start(), and whether the
    // first job gave PrintJob.prototype its page properties.
    for (const Case& c :
        { Case { 5, "undefined\nnull\nfalse\n" }, Case { 8, "function\nnull\nfalse\ntrue\n" } }) {
        SCOPED_TRACE(c.version);
        ActionAssembler a;
        a.push({ "Video" }).op(C::GetVariable).op(C::TypeOf).op(C::Trace);
        call(a, "Camera", "get", {});
        a.op(C::Trace);
        a.push({ "job", 0, "PrintJob" }).op(C::NewObject).op(C::SetVariable);
        call(a, "job", "start", {});
        a.op(C::Trace);
        if (c.version >= 6) { // hasOwnProperty is there from SWF 6
            a.push({ "pageWidth", 1, "PrintJob" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember);
            a.push({ "hasOwnProperty" }).op(C::CallMethod).op(C::Trace);
        }
        EXPECT_EQ(run_script(a, c.version), c.expected);
    }
}

TEST(Builtins, ArrayElementFlagsAndUnshiftOrder)
{
    // a = [1, 2, 3]; element 0 permanent and read-only, element 1 hidden.
    // unshift(42) moves the elements up from the end: each moved one is a
    // new property (for..in gives the newest first), the permanent one stays
    // behind with its value, the hidden one is recreated visible.
    ActionAssembler a;
    a.push({ 3, 2, 1, 3 }).op(C::InitArray).push({ "a" }).op(C::StackSwap).op(C::SetVariable);
    a.push({ 6, "0", "a" }).op(C::GetVariable).push({ 3, "ASSetPropFlags" }).op(C::CallFunction).op(C::Pop);
    a.push({ 1, "1", "a" }).op(C::GetVariable).push({ 3, "ASSetPropFlags" }).op(C::CallFunction).op(C::Pop);
    trace_names(a, "a");
    a.push({ "a" }).op(C::GetVariable).push({ "0" }).op(C::Delete).op(C::Trace);
    call(a, "a", "unshift", { 42 });
    a.op(C::Trace);
    a.push({ "a" }).op(C::GetVariable).op(C::Trace);
    trace_names(a, "a");
    EXPECT_EQ(run_script(a, 8), "2\n0\nfalse\n4\n1,1,2,3\n1\n2\n3\n0\n");
}

TEST(Builtins, Swf5HidesTheSwf6ObjectMethodsUntilAssigned)
{
    // typeof Object.prototype.hasOwnProperty in SWF 5 and 6; in SWF 5 an
    // assignment makes a plain, visible property in its place.
    for (uint8_t version : { 5, 6 }) {
        SCOPED_TRACE(version);
        ActionAssembler a;
        auto trace_type = [&] {
            a.push({ "Object" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember);
            a.push({ "hasOwnProperty" }).op(C::GetMember).op(C::TypeOf).op(C::Trace);
        };
        trace_type();
        a.push({ "Object" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember);
        a.push({ "hasOwnProperty", 5, 101, 2, "ASnative" }).op(C::CallFunction).op(C::SetMember);
        trace_type();
        a.push({ "Function" })
            .op(C::GetVariable)
            .push({ "__proto__" })
            .op(C::GetMember)
            .op(C::TypeOf)
            .op(C::Trace);
        EXPECT_EQ(run_script(a, version),
            version == 5 ? "undefined\nfunction\nundefined\n" : "function\nfunction\nobject\n");
    }
}

TEST(Builtins, SettersUpTheChainAndProtoSetters)
{
    ActionAssembler a;
    // top.addProperty("v", get, set); mid = { v: 1 }; mid.__proto__ = top;
    // o = { __proto__: mid }; o.v = 5 reaches top's setter past mid's plain v.
    a.push({ "top", 0 }).op(C::InitObject).op(C::SetVariable);
    auto setter = a.define_function("", { "x" });
    a.push({ "setter " }).push({ "x" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
    a.bind(setter);
    auto getter = a.define_function("", {});
    a.push({ 0 }).op(C::Return);
    a.bind(getter);
    a.push({ "v", 3, "top" }).op(C::GetVariable).push({ "addProperty" }).op(C::CallMethod).op(C::Pop);
    a.push({ "mid", "v", 1, 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "mid" }).op(C::GetVariable).push({ "__proto__", "top" }).op(C::GetVariable).op(C::SetMember);
    a.push({ "o", "__proto__", "mid" }).op(C::GetVariable).push({ 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "v", 5 }).op(C::SetMember);
    trace_member(a, "o", "v"); // still mid's 1: nothing was made on o
    EXPECT_EQ(run_script(a, 8), "setter 5\n1\n");

    // From SWF 6 an addProperty'd __proto__ takes assignments in its setter
    // and the chain stays; SWF 5 just assigns.
    for (uint8_t version : { 5, 6 }) {
        SCOPED_TRACE(version);
        ActionAssembler b;
        b.push({ "base", "x", 7, 1 }).op(C::InitObject).op(C::SetVariable);
        b.push({ "o", "__proto__", "base" })
            .op(C::GetVariable)
            .push({ 1 })
            .op(C::InitObject)
            .op(C::SetVariable);
        auto set = b.define_function("", {});
        b.push({ "set" }).op(C::Trace);
        b.bind(set);
        auto get = b.define_function("", {});
        b.push({ "base" }).op(C::GetVariable).op(C::Return);
        b.bind(get);
        b.push({ "__proto__", 3, "o" })
            .op(C::GetVariable)
            .push({ "addProperty" })
            .op(C::CallMethod)
            .op(C::Pop);
        b.push({ "o" }).op(C::GetVariable).push({ "__proto__", 0 }).op(C::InitObject).op(C::SetMember);
        trace_member(b, "o", "x");
        // SWF 5 has no addProperty at all (it came with SWF 6).
        EXPECT_EQ(run_script(b, version), version == 5 ? "undefined\n" : "set\n7\n");
    }
}

TEST(Builtins, OldCaseChangesAndFractionalArrayLength)
{
    ActionAssembler a;
    // ASnative(102, 0/1): ASCII-only upper and lower case of this.
    a.push({ "s", "Hello \xc3\xa4!", 1, "String" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "s" })
        .op(C::GetVariable)
        .push({ "u", 0, 102, 2, "ASnative" })
        .op(C::CallFunction)
        .op(C::SetMember);
    a.push({ "s" })
        .op(C::GetVariable)
        .push({ "l", 1, 102, 2, "ASnative" })
        .op(C::CallFunction)
        .op(C::SetMember);
    call(a, "s", "u", {});
    a.op(C::Trace);
    call(a, "s", "l", {});
    a.op(C::Trace);
    // new Array(2.5) has two elements; a negative length none.
    a.push({ 2.5, 1, "Array" }).op(C::NewObject).push({ "length" }).op(C::GetMember).op(C::Trace);
    a.push({ -3, 1, "Array" }).op(C::NewObject).push({ "length" }).op(C::GetMember).op(C::Trace);
    EXPECT_EQ(run_script(a, 8), "HELLO \xc3\xa4!\nhello \xc3\xa4!\n2\n0\n");
}

TEST(Builtins, SelfAssigningWatchersAndSettersNestSixtyFiveDeep)
{
    // o.watch("p", f) where f counts its calls and assigns o.p again: the
    // 66th assignment goes in without a callback, and the script goes on.
    // The same for a setter that assigns its own property: the innermost
    // assignment is a plain store, and the first value assigned is what
    // stays underneath (a getter nested past the limit reads it).
    ActionAssembler a;
    a.push({ "n", 0 }).op(C::SetVariable);
    a.push({ "o", 0 }).op(C::InitObject).op(C::SetVariable);
    auto watcher = a.define_function("", { "name", "old", "nv" });
    a.push({ "n", "n" }).op(C::GetVariable).op(C::Increment).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "p", "again" }).op(C::SetMember);
    a.push({ "nv" }).op(C::GetVariable).op(C::Return);
    a.bind(watcher);
    a.push({ "p", 2, "o" }).op(C::GetVariable).push({ "watch" }).op(C::CallMethod).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ "p", "first" }).op(C::SetMember);
    a.push({ "n" }).op(C::GetVariable).op(C::Trace);
    trace_member(a, "o", "p");

    a.push({ "m", 0 }).op(C::SetVariable);
    a.push({ "q", 0 }).op(C::InitObject).op(C::SetVariable);
    auto setter = a.define_function("", { "v" });
    a.push({ "m", "m" }).op(C::GetVariable).op(C::Increment).op(C::SetVariable);
    a.push({ "q" }).op(C::GetVariable).push({ "p", "inner" }).op(C::SetMember);
    a.bind(setter);
    auto getter = a.define_function("", {});
    a.push({ "q" }).op(C::GetVariable).push({ "p" }).op(C::GetMember).op(C::Return);
    a.bind(getter);
    a.push({ "p", 3, "q" }).op(C::GetVariable).push({ "addProperty" }).op(C::CallMethod).op(C::Pop);
    a.push({ "q" }).op(C::GetVariable).push({ "p", "outer" }).op(C::SetMember);
    a.push({ "m" }).op(C::GetVariable).op(C::Trace);
    trace_member(a, "q", "p");
    EXPECT_EQ(run_script(a, 7), "65\nfirst\n65\nouter\n");
}

} // namespace
