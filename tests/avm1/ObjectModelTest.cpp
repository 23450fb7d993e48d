// The object model as scripts probe it: the own __proto__ property, the
// links every function carries, ASSetPropFlags' version bits, ASnative,
// NaN identity, and the caches the interpreter keeps (lookup hints, lazy
// activations) staying right while objects change under them.
#include "tests/avm1/ScriptRunner.h"

#include <gtest/gtest.h>

using namespace engine::format;
using zv_test::run_script;
using zv_test::trace_member;
using zv_test::trace_names;
using C = ActionCode;

namespace {

// obj.method(args...) with the arguments already pushed in reverse.
void call_method(ActionAssembler& a, const char* obj, const char* method, int argc)
{
    a.push({ argc, obj }).op(C::GetVariable).push({ method }).op(C::CallMethod);
}

std::string numbered(int i)
{
    std::string name = "p";
    name += std::to_string(i);
    return name;
}

} // namespace

TEST(ObjectModel, ProtoIsAnOwnHiddenPermanentProperty)
{
    ActionAssembler a;
    a.push({ "p", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "p" }).op(C::GetVariable).push({ "x", "inherited" }).op(C::SetMember);
    a.push({ "o", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "__proto__", "p" }).op(C::GetVariable).op(C::SetMember);
    a.push({ "__proto__" });
    call_method(a, "o", "hasOwnProperty", 1);
    a.op(C::Trace); // true
    trace_member(a, "o", "x"); // inherited
    // Unhidden, it enumerates beside the own names.
    a.push({ 1, 0, PushArg::null(), "o" }).op(C::GetVariable).push({ 4, "ASSetPropFlags" }).op(C::CallFunction);
    a.op(C::Pop);
    trace_names(a, "o"); // the prototype's names first, then the own ones newest first
    // Deleting it fails while it is permanent.
    a.push({ "o" }).op(C::GetVariable).push({ "__proto__" }).op(C::Delete).op(C::Trace); // false
    // A non-object value is kept as it is and cuts the chain.
    a.push({ "o" }).op(C::GetVariable).push({ "__proto__", "text" }).op(C::SetMember);
    trace_member(a, "o", "__proto__"); // text
    trace_member(a, "o", "x"); // undefined
    a.push({ "o" }).op(C::GetVariable).push({ "__proto__", "p" }).op(C::GetVariable).op(C::SetMember);
    trace_member(a, "o", "x"); // inherited
    EXPECT_EQ(run_script(a, 7), "true\ninherited\nx\n__constructor__\n__proto__\nfalse\ntext\nundefined\ninherited\n");
}

TEST(ObjectModel, FunctionsCarryConstructorAndProto)
{
    ActionAssembler a;
    auto end = a.define_function("f", {});
    a.bind(end);
    for (const char* fn : { "f", "parseInt" }) {
        a.push({ "constructor", 1, fn }).op(C::GetVariable).push({ "hasOwnProperty" }).op(C::CallMethod).op(C::Trace);
        a.push({ fn }).op(C::GetVariable).push({ "constructor" }).op(C::GetMember);
        a.push({ "Function" }).op(C::GetVariable).op(C::StrictEquals).op(C::Trace);
        a.push({ fn }).op(C::GetVariable).push({ "__proto__" }).op(C::GetMember);
        a.push({ "Function" }).op(C::GetVariable).push({ "prototype" }).op(C::GetMember).op(C::StrictEquals);
        a.op(C::Trace);
    }
    EXPECT_EQ(run_script(a, 7), "true\ntrue\ntrue\ntrue\ntrue\ntrue\n");
}

TEST(ObjectModel, InstancesGetConstructorOnlyUpToSwf6)
{
    for (uint8_t version : { 6, 7 }) {
        ActionAssembler a;
        a.push({ "o", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
        a.push({ "constructor" });
        call_method(a, "o", "hasOwnProperty", 1);
        a.op(C::Trace);
        a.push({ "__constructor__" });
        call_method(a, "o", "hasOwnProperty", 1);
        a.op(C::Trace);
        EXPECT_EQ(run_script(a, version), version <= 6 ? "true\ntrue\n" : "false\ntrue\n") << int(version);
    }
}

TEST(ObjectModel, VersionFlagsHidePropertiesPerSwfVersion)
{
    const struct {
        int flag;
        const char* visible_in; // versions 5..8
    } cases[] = {
        { 0x80, "-678" },
        { 0x100, "5-78" },
        { 0x400, "--78" },
        { 0x1000, "---8" },
        { 0x2000, "----" },
        { 0x200, "5678" },
    };
    for (const auto& c : cases) {
        std::string seen;
        for (uint8_t version = 5; version <= 8; ++version) {
            ActionAssembler a;
            a.push({ "o", "a", 1, 1 }).op(C::InitObject).op(C::SetVariable);
            a.push({ c.flag, "a", "o" }).op(C::GetVariable).push({ 3, "ASSetPropFlags" }).op(C::CallFunction);
            a.op(C::Pop);
            trace_member(a, "o", "a");
            std::string out = run_script(a, version);
            seen += out == "1\n" ? static_cast<char>('0' + version) : '-';
        }
        EXPECT_EQ(seen, c.visible_in) << c.flag;
    }
}

TEST(ObjectModel, AsNativeMakesANewFunctionEachCall)
{
    ActionAssembler a;
    // hasOwnProperty by number works below SWF 6, where Object.prototype lacks it.
    a.push({ "o", "k", 1, 1 }).op(C::InitObject).op(C::SetVariable);
    a.push({ "o" }).op(C::GetVariable).push({ "has", 5, 101, 2, "ASnative" }).op(C::CallFunction).op(C::SetMember);
    a.push({ "k" });
    call_method(a, "o", "has", 1);
    a.op(C::Trace);
    a.push({ "nope" });
    call_method(a, "o", "has", 1);
    a.op(C::Trace);
    a.push({ 5, 101, 2, "ASnative" }).op(C::CallFunction);
    a.push({ 5, 101, 2, "ASnative" }).op(C::CallFunction);
    a.op(C::Equals2).op(C::Trace);
    // An unknown number still gives a function, one that does nothing.
    a.push({ 9, 9999, 2, "ASnative" }).op(C::CallFunction).op(C::TypeOf).op(C::Trace);
    EXPECT_EQ(run_script(a, 5), "true\nfalse\nfalse\nfunction\n");
}

TEST(ObjectModel, EachNaNResultIsItsOwnValue)
{
    ActionAssembler a;
    a.push({ "x", 0, 0 }).op(C::Divide).op(C::SetVariable);
    a.push({ "x" }).op(C::GetVariable).push({ "x" }).op(C::GetVariable).op(C::Equals2).op(C::Trace); // a copy: equal
    a.push({ 0, 0 }).op(C::Divide).push({ 0, 0 }).op(C::Divide).op(C::Equals2).op(C::Trace); // two results: not
    a.push({ "NaN" }).op(C::GetVariable).push({ "NaN" }).op(C::GetVariable).op(C::StrictEquals).op(C::Trace);
    a.push({ "x" }).op(C::GetVariable).push({ "NaN" }).op(C::GetVariable).op(C::Equals2).op(C::Trace);
    a.push({ "x" }).op(C::GetVariable).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "true\nfalse\ntrue\nfalse\nNaN\n");
}

TEST(ObjectModel, LookupHintsFollowSlotsThatMove)
{
    // The same pushed names read o.last while earlier properties go away
    // (the table compacts) and come back in another order.
    ActionAssembler a;
    a.push({ "o", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    for (int i = 0; i < 20; ++i)
        a.push({ "o" }).op(C::GetVariable).push({ numbered(i), i }).op(C::SetMember);
    a.push({ "o" }).op(C::GetVariable).push({ "last", "end" }).op(C::SetMember);
    auto top = a.new_label(), out = a.new_label();
    a.push({ "n", 0 }).op(C::SetVariable);
    a.bind(top);
    a.push({ "n" }).op(C::GetVariable).push({ 3 }).op(C::Less2).op(C::Not).branch_if(out);
    trace_member(a, "o", "last");
    trace_member(a, "o", "p19");
    for (int i = 0; i < 19; ++i)
        a.push({ "o" }).op(C::GetVariable).push({ numbered(i) }).op(C::Delete).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ "p19" }).op(C::Delete).op(C::Pop);
    a.push({ "o" }).op(C::GetVariable).push({ "p19", "again" }).op(C::SetMember);
    a.push({ "n", "n" }).op(C::GetVariable).op(C::Increment).op(C::SetVariable).jump(top);
    a.bind(out);
    EXPECT_EQ(run_script(a, 7), "end\n19\nend\nagain\nend\nagain\n");
}

TEST(ObjectModel, FunctionsWithoutLocalsStillGetThemWhenNeeded)
{
    // DefineFunction2 that suppresses this/arguments/super and keeps its
    // parameter in a register starts without an activation object; a var,
    // a nested closure and a catch name each need one.
    ActionAssembler a;
    auto end = a.define_function2("f", 3, kSuppressThis | kSuppressArguments | kSuppressSuper, { { 1, "x" } });
    {
        a.push({ "y", PushArg::reg(1), 1 }).op(C::Add2).op(C::DefineLocal);
        auto inner = a.define_function("", {});
        a.push({ "y" }).op(C::GetVariable).op(C::Return);
        a.bind(inner);
        a.store_register(2).op(C::Pop);
        auto t = a.try_block(true, false, "e");
        a.push({ "thrown" }).op(C::Throw);
        a.bind(t.catch_start);
        a.push({ "e" }).op(C::GetVariable).op(C::Trace);
        a.bind(t.finally_start);
        a.bind(t.end);
        a.push({ 0, PushArg::reg(2), PushArg::undefined() }).op(C::CallMethod).op(C::Return);
    }
    a.bind(end);
    a.push({ 41, 1, "f" }).op(C::CallFunction).op(C::Trace);
    // The locals stay out of the timeline.
    a.push({ "y" }).op(C::GetVariable).op(C::Trace);
    a.push({ "e" }).op(C::GetVariable).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "thrown\n42\nundefined\nundefined\n");
}

TEST(ObjectModel, AdditionAsksValueOfRightFirstAndToStringOnlyBesideStrings)
{
    ActionAssembler a;
    // obj.method = function() { trace(note); return <this | value>; }
    auto method = [&](const char* obj, const char* name, const char* note, bool returns_this, PushArg value) {
        a.push({ obj }).op(C::GetVariable).push({ name });
        auto end = a.define_function("", {});
        a.push({ note }).op(C::Trace);
        if (returns_this)
            a.push({ "this" }).op(C::GetVariable).op(C::Return);
        else
            a.push({ value }).op(C::Return);
        a.bind(end);
        a.op(C::SetMember);
    };
    for (const char* name : { "o", "r", "n" })
        a.push({ name, 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    method("o", "valueOf", "o.valueOf", true, 0);
    method("o", "toString", "o.toString", false, "S");
    method("r", "valueOf", "r.valueOf", false, 5);
    a.push({ "n" }).op(C::GetVariable).push({ "__proto__", PushArg::undefined() }).op(C::SetMember);
    auto var = [&](const char* name) { a.push({ name }).op(C::GetVariable); };
    // valueOf gives an object and a string is beside it: toString joins.
    var("o");
    a.push({ "x" }).op(C::Add2).op(C::Trace);
    // No string: valueOf again for the number, NaN.
    var("o");
    a.push({ 1 }).op(C::Add2).op(C::Trace);
    // No valueOf at all: undefined.
    a.push({ "x" });
    var("n");
    a.op(C::Add2).op(C::Trace);
    // The right side is asked first, then the left; o once more as a number.
    var("r");
    var("o");
    a.op(C::Add2).op(C::Trace);
    EXPECT_EQ(run_script(a, 7),
        "o.valueOf\no.toString\nSx\n"
        "o.valueOf\no.valueOf\nNaN\n"
        "xundefined\n"
        "o.valueOf\nr.valueOf\no.valueOf\nNaN\n");
}

TEST(ObjectModel, StringConversionTakesOnlyAStringFromToString)
{
    ActionAssembler a;
    auto to_string_returning = [&](const char* obj, PushArg value) {
        a.push({ obj, 0, "Object" }).op(C::NewObject).op(C::SetVariable);
        a.push({ obj }).op(C::GetVariable).push({ "toString" });
        auto end = a.define_function("", {});
        a.push({ value }).op(C::Return);
        a.bind(end);
        a.op(C::SetMember);
        a.push({ obj }).op(C::GetVariable).op(C::Trace);
    };
    to_string_returning("text", "T");
    to_string_returning("number", 5);
    a.push({ "number" }).op(C::GetVariable).push({ 1, "parseInt" }).op(C::CallFunction).op(C::Trace);
    // No prototype at all: no toString either.
    a.push({ "bare", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "bare" }).op(C::GetVariable).push({ "__proto__", PushArg::undefined() }).op(C::SetMember);
    a.push({ "bare" }).op(C::GetVariable).op(C::Trace);
    // A String object is its own text, whatever toString it is given.
    a.push({ "s", "str", 1, "String" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "s" }).op(C::GetVariable).push({ "toString" });
    auto end = a.define_function("", {});
    a.push({ "other" }).op(C::Return);
    a.bind(end);
    a.op(C::SetMember);
    a.push({ "s" }).op(C::GetVariable).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "T\n[type Object]\nNaN\n[type Object]\nstr\n");
}

TEST(ObjectModel, BareObjectsEqualUndefined)
{
    ActionAssembler a;
    a.push({ "_global" }).op(C::GetVariable).push({ "__proto__" }).op(C::GetMember).op(C::Trace);
    a.push({ "_global" }).op(C::GetVariable).push({ PushArg::undefined() }).op(C::Equals2).op(C::Trace);
    a.push({ "bare", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "bare" }).op(C::GetVariable).push({ "__proto__", PushArg::undefined() }).op(C::SetMember);
    a.push({ "bare" }).op(C::GetVariable).push({ PushArg::null() }).op(C::Equals2).op(C::Trace);
    a.push({ PushArg::undefined(), "bare" }).op(C::GetVariable).op(C::Equals2).op(C::Trace);
    a.push({ "bare" }).op(C::GetVariable).push({ PushArg::undefined() }).op(C::StrictEquals).op(C::Trace);
    // An object with a valueOf does not.
    a.push({ "plain", 0, "Object" }).op(C::NewObject).op(C::SetVariable);
    a.push({ "plain" }).op(C::GetVariable).push({ PushArg::null() }).op(C::Equals2).op(C::Trace);
    EXPECT_EQ(run_script(a, 7), "undefined\ntrue\ntrue\ntrue\nfalse\nfalse\n");
}

TEST(ObjectModel, SortCallsTheComparatorInTheRuntimesOrder)
{
    // The pivot is the range's first element and the first argument;
    // swapped elements are compared again; two-element ranges take one
    // comparison; UNIQUESORT judges neighbours itself afterwards.
    ActionAssembler a;
    auto cmp = a.define_function("cmp", { "x", "y" });
    {
        a.push({ "x" }).op(C::GetVariable).push({ "y" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
        auto less = a.new_label(), more = a.new_label();
        a.push({ "x" }).op(C::GetVariable).push({ "y" }).op(C::GetVariable).op(C::Less2).branch_if(less);
        a.push({ "y" }).op(C::GetVariable).push({ "x" }).op(C::GetVariable).op(C::Less2).branch_if(more);
        a.push({ 0 }).op(C::Return);
        a.bind(less);
        a.push({ -1 }).op(C::Return);
        a.bind(more);
        a.push({ 1 }).op(C::Return);
    }
    a.bind(cmp);
    auto sort = [&](std::vector<PushArg> items, int flags) {
        std::vector<PushArg> pushed(items.rbegin(), items.rend());
        pushed.push_back(static_cast<int>(items.size()));
        a.push({ "arr" }).push(pushed).op(C::InitArray).op(C::SetVariable);
        a.push({ flags, "cmp" }).op(C::GetVariable).push({ 2, "arr" }).op(C::GetVariable).push({ "sort" });
        a.op(C::CallMethod).op(C::Trace);
    };
    sort({ "a", "01", "b", "d", "1" }, 0);
    sort({ "a", "c", "b", "c" }, 4); // UNIQUESORT with a repeat: 0, the array left alone
    a.push({ "arr" }).op(C::GetVariable).op(C::Trace);
    EXPECT_EQ(run_script(a, 7),
        "a01\nab\na1\na1\nad\nab\nad\na1\n101\ndb\n01,1,a,b,d\n"
        "ac\nac\nab\nac\ncb\ncc\ncb\n0\na,c,b,c\n");
}
