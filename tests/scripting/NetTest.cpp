// The classes of a player with no network and no container: the XML forms
// that ExternalInterface converts values to and from, and NetConnection's
// status reports for the local connection and for remote attempts.
#include "engine/avm1/Vm.h"

#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane::test {
namespace {

using engine::avm1::CallArgs;
using engine::avm1::Value;
using engine::avm1::Vm;

// The clock stands still at 0 and traces are dropped, so a test can only move time by handing
// run_timers a time of its own.
struct QuietHost final : engine::avm1::ScriptHost {
    void trace(std::string_view) override { }
    double now_ms() override { return 0; }
    // Serves `file` under its name; nothing else is there.
    std::optional<std::vector<uint8_t>> load_url(std::string_view url) override
    {
        // The match is exact, and std::nullopt is how a load fails; the missing.flv case below
        // relies on that.
        if (url != name) return std::nullopt;
        return file;
    }
    std::string name;
    std::vector<uint8_t> file;
};

// Walks _global.flash.external.ExternalInterface by plain property reads. The tests call the
// methods on the class object itself, never on an instance.
Value external_interface(Vm& vm)
{
    return vm.get(vm.get(vm.get(Value::object(vm.global), "flash"), "external"), "ExternalInterface");
}

TEST(ExternalInterface, EscapingHelpersAsTheContainerBridgeHasThem)
{
    QuietHost host;
    Vm vm(host, 8);
    const Value ei = external_interface(vm);
    ASSERT_TRUE(ei.is_object());
    struct Case {
        const char* method;
        const char* in;
        const char* out; // nullptr: null
    };
    // Escaping is not idempotent: "&amp;" becomes "&amp;amp;". Unescaping does not look at its own
    // output again, so "&amp;lt;" gives "&lt;" and not "<", while "&LT;" and the numeric "&#x20;"
    // pass through untouched. Empty input gives null from all three helpers.
    const Case cases[] = {
        { "_escapeXML", "a<b>&\"'c", "a&lt;b&gt;&amp;&quot;&apos;c" },
        { "_escapeXML", "&amp;", "&amp;amp;" },
        { "_escapeXML", "", nullptr },
        // One pass, exact spelling only.
        { "_unescapeXML", "&amp;lt;&lt;&LT;&#x20;", "&lt;<&LT;&#x20;" },
        { "_unescapeXML", "&quot;&apos;&gt;&", "\"'>&" },
        { "_unescapeXML", "", nullptr },
        // Only double quotes: backslashes stay.
        { "_jsQuoteString", "\\\"x'", "\\\\\"x'" },
        { "_jsQuoteString", "", nullptr },
    };
    for (const Case& c : cases) {
        // Arguments go in as a pointer and a count, so each one needs a named local that lives
        // through the call.
        const Value arg = vm.str(c.in);
        const Value r = vm.call_method(ei, c.method, { &arg, 1 });
        // The null rows must branch off here, because comparing a std::string with a null const
        // char* is undefined behaviour.
        if (!c.out) {
            EXPECT_TRUE(r.is_null()) << c.method << " " << c.in;
        } else {
            EXPECT_EQ(vm.to_string(r), c.out) << c.method << " " << c.in;
        }
    }
    // No argument at all is null too; a value that is no string is converted.
    EXPECT_TRUE(vm.call_method(ei, "_escapeXML", {}).is_null());
    const Value yes = Value::boolean(true);
    EXPECT_EQ(vm.to_string(vm.call_method(ei, "_escapeXML", { &yes, 1 })), "true");
    // No container: nothing to talk to.
    EXPECT_FALSE(vm.to_boolean(vm.get(ei, "available")));
    EXPECT_TRUE(vm.call_method(ei, "call", {}).is_null());
}

TEST(ExternalInterface, ValuesGoToXmlAndBack)
{
    QuietHost host;
    Vm vm(host, 8);
    const Value ei = external_interface(vm);
    // { s: "a<b", n: -2.5, t: true, z: null, list: [1, "x"] } through _toXML,
    // an XML parse, and _toAS of its first node.
    Value o = Value::object(vm.new_object());
    vm.set(o, "s", vm.str("a<b"));
    vm.set(o, "n", Value::number(-2.5));
    vm.set(o, "t", Value::boolean(true));
    vm.set(o, "z", Value::null());
    Value list = Value::object(vm.new_array());
    Value items[] = { Value::number(1), vm.str("x") };
    // Going through the script's own push lets the array assign indexes 0 and 1 and its length,
    // which become the property ids in the XML.
    vm.call_method(list, "push", { items, 2 });
    vm.set(o, "list", list);
    const Value xml_text = vm.call_method(ei, "_toXML", { &o, 1 });
    const std::string text = vm.to_string(xml_text);
    // Only fragments are searched for, so the test does not depend on the order in which the
    // object's properties are written out. This one also shows that string contents are escaped on
    // the way.
    EXPECT_NE(text.find("<property id=\"s\"><string>a&lt;b</string></property>"), std::string::npos) << text;
    EXPECT_NE(text.find("<array><property id=\"0\"><number>1</number></property>"), std::string::npos)
        << text;

    // _toAS takes an element, not the document around it, hence the parse and then firstChild.
    const Value doc = vm.construct(vm.get(Value::object(vm.global), "XML"), { &xml_text, 1 });
    const Value node = vm.get(doc, "firstChild");
    const Value back = vm.call_method(ei, "_toAS", { &node, 1 });
    ASSERT_TRUE(back.is_object());
    EXPECT_EQ(vm.to_string(vm.get(back, "s")), "a<b");
    // -2.5 is exact in binary, so plain equality holds after the trip through decimal text.
    EXPECT_EQ(vm.to_number(vm.get(back, "n")), -2.5);
    // The type has to survive: a string "true" would fail here.
    EXPECT_TRUE(vm.get(back, "t").is_boolean());
    EXPECT_TRUE(vm.get(back, "z").is_null());
    const Value back_list = vm.get(back, "list");
    EXPECT_EQ(vm.to_number(vm.get(back_list, "length")), 2);
    EXPECT_EQ(vm.to_string(vm.get(back_list, "1")), "x");

    // Names are compared exactly, and a non-node is undefined.
    for (const char* name : { "TRUE", "Null", "nothing" }) {
        // A plain object with just a nodeName stands in for an XML node. "Null" differs from the
        // <null/> element only in case and must still not match.
        Value fake = Value::object(vm.new_object());
        vm.set(fake, "nodeName", vm.str(name));
        EXPECT_TRUE(vm.call_method(ei, "_toAS", { &fake, 1 }).is_undefined()) << name;
    }
    const Value four = Value::number(4);
    EXPECT_TRUE(vm.call_method(ei, "_toAS", { &four, 1 }).is_undefined());
}

TEST(ExternalInterface, ASelfReferenceStopsAtTheRecursionLimit)
{
    QuietHost host;
    Vm vm(host, 8);
    const Value ei = external_interface(vm);
    Value o = Value::object(vm.new_object());
    // The object graph is now endless, so _toXML can only finish by giving up at some depth.
    vm.set(o, "me", o);
    const std::string text = vm.to_string(vm.call_method(ei, "_toXML", { &o, 1 }));
    // The level where it gives up is written as <null/>. Each level adds one property, so the text
    // grows in step with the depth and stays under 64 KiB.
    EXPECT_NE(text.find("<null/>"), std::string::npos);
    EXPECT_LT(text.size(), 64u * 1024u);
}

// The native callbacks are plain functions with no state of their own, so they report through this
// global. Tests share it and must clear it before each thing they measure.
std::vector<std::string> g_status;

// A handler called without an argument is logged as "(none)", which keeps it apart from a report
// whose code is missing.
Value record_status(Vm& vm, Value, CallArgs a)
{
    g_status.push_back(a.size() == 0 ? "(none)" : vm.to_string(vm.get(a[0], "code")));
    return Value();
}

TEST(NetConnection, LocalConnectionsReportAtOnceRemoteOnesNeverGetThrough)
{
    QuietHost host;
    Vm vm(host, 8);
    const Value nc = vm.construct(vm.get(Value::object(vm.global), "NetConnection"), {});
    ASSERT_TRUE(nc.is_object());
    vm.set(nc, "onStatus", Value::object(vm.make_native(record_status)));
    const Value null_url = Value::null();
    const Value remote = vm.str("rtmp://example.org/app");
    struct Step {
        const char* what;
        std::vector<std::string> reports;
        bool connected;
    };
    // All steps act on one connection, so their order matters. Connecting again while connected
    // first reports Closed for the old connection, then Success. A remote attempt is silent until
    // close, which reports Closed and then calls the handler once more with no argument; a further
    // close has nothing left to report.
    const Step steps[] = {
        { "close", {}, false },
        { "connect null", { "NetConnection.Connect.Success" }, true },
        { "connect null", { "NetConnection.Connect.Closed", "NetConnection.Connect.Success" }, true },
        { "close", { "NetConnection.Connect.Closed" }, false },
        { "connect remote", {}, false },
        { "close", { "NetConnection.Connect.Closed", "(none)" }, false },
        { "close", {}, false },
    };
    for (const Step& s : steps) {
        g_status.clear();
        const std::string what = s.what;
        if (what == "close")
            vm.call_method(nc, "close", {});
        else
            vm.call_method(nc, "connect", { what == "connect null" ? &null_url : &remote, 1 });
        // Compared straight after the call, with no delivery step between: these reports are made
        // synchronously, unlike NetStream's.
        EXPECT_EQ(g_status, s.reports) << what;
        EXPECT_EQ(vm.to_boolean(vm.get(nc, "isConnected")), s.connected) << what;
    }
}

// AMF0 pieces of an FLV script tag.
void amf_string(std::vector<uint8_t>& out, const std::string& s, bool typed = true)
{
    // Marker 2 means string. Property names inside an AMF0 object or array carry no marker, so
    // they pass typed = false.
    if (typed) out.push_back(2);
    // The length is 16 bits, high byte first: "onMetaData" gives 0, 10. Only strings up to 65535
    // bytes fit.
    out.push_back(uint8_t(s.size() >> 8));
    out.push_back(uint8_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}
void amf_number(std::vector<uint8_t>& out, double v)
{
    uint64_t bits;
    // Copies the bit pattern without breaking aliasing rules. It is then written high byte first
    // after the number marker 0, so 2.5 becomes 40 04 followed by six zero bytes, in hex.
    std::memcpy(&bits, &v, sizeof bits);
    out.push_back(0);
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(bits >> (i * 8)));
}

// An FLV whose first tag is onMetaData { duration: 2.5, encoder: "x" }.
std::vector<uint8_t> flv_with_metadata()
{
    std::vector<uint8_t> body;
    amf_string(body, "onMetaData");
    // 8 opens an ECMA array and the next four bytes are its count, which must agree with the two
    // properties that follow.
    body.insert(body.end(), { 8, 0, 0, 0, 2 });
    amf_string(body, "duration", false);
    amf_number(body, 2.5);
    amf_string(body, "encoder", false);
    amf_string(body, "x");
    // An empty name (length 0) and then marker 9 close the array.
    body.insert(body.end(), { 0, 0, 9 });
    // Signature, version 1, flags, a header size of 9, then the four-byte size of the tag before
    // the first, which is 0.
    std::vector<uint8_t> f { 'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0 };
    const std::size_t n = body.size();
    // Tag type 18 is script data. Its 24-bit size counts the body alone, here 53 bytes, and is
    // followed by a zero timestamp and stream id.
    f.insert(f.end(), { 18, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 0, 0, 0, 0 });
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// Writes to the same list as record_status, so one comparison also checks the order of metadata
// among the status reports.
Value record_metadata(Vm& vm, Value, CallArgs a)
{
    g_status.push_back(
        "meta " + vm.to_string(vm.get(a[0], "duration")) + " " + vm.to_string(vm.get(a[0], "encoder")));
    return Value();
}

TEST(NetStream, AnFlvBesideTheMovieReportsItsStartMetadataAndSeeks)
{
    QuietHost host;
    host.name = "clip.flv";
    host.file = flv_with_metadata();
    Vm vm(host, 8);
    const Value nc = vm.construct(vm.get(Value::object(vm.global), "NetConnection"), {});
    const Value null_url = Value::null();
    vm.call_method(nc, "connect", { &null_url, 1 });
    struct Case {
        const char* url;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        { "clip.flv", { "NetStream.Play.Start", "NetStream.Buffer.Full", "meta 2.5 x" } },
        { "missing.flv", { "NetStream.Play.StreamNotFound", "NetStream.Play.Stop" } },
    };
    // Declared outside the loop so that time keeps rising from case to case: 100, then 200.
    double now = 0;
    for (const Case& c : cases) {
        const Value ns = vm.construct(vm.get(Value::object(vm.global), "NetStream"), { &nc, 1 });
        ASSERT_TRUE(ns.is_object());
        vm.set(ns, "onStatus", Value::object(vm.make_native(record_status)));
        vm.set(ns, "onMetaData", Value::object(vm.make_native(record_metadata)));
        g_status.clear();
        const Value url = vm.str(c.url);
        vm.call_method(ns, "play", { &url, 1 });
        // Nothing is heard inside the script that called play().
        EXPECT_TRUE(g_status.empty()) << c.url;
        // Runs what play() queued, as happens once the calling script has ended.
        engine::avm1::deliver_after_scripts(vm);
        EXPECT_EQ(g_status, c.reports) << c.url;
        g_status.clear();
        const Value at = Value::number(1.5);
        vm.call_method(ns, "seek", { &at, 1 });
        EXPECT_TRUE(g_status.empty());
        // The seek notice waits for a timer rather than for the end of the script, and it comes
        // even for the stream that was not found.
        vm.run_timers(now += 100);
        EXPECT_EQ(g_status, std::vector<std::string> { "NetStream.Seek.Notify" }) << c.url;
    }
}

TEST(NetStream, DamagedMetadataStopsQuietly)
{
    // Each cut of the file: no read past its end, and no metadata that was
    // not all there.
    const std::vector<uint8_t> whole = flv_with_metadata();
    // Stops one byte short of the whole file, since the complete one may report its metadata. Cuts
    // run from 0 to 76 of its 77 bytes, through header, tag header and body alike.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // A new host and Vm for every cut, so nothing loaded or queued for one length reaches the
        // next.
        QuietHost host;
        host.name = "clip.flv";
        host.file.assign(whole.begin(), whole.begin() + std::ptrdiff_t(n));
        Vm vm(host, 8);
        const Value ns = vm.construct(vm.get(Value::object(vm.global), "NetStream"), {});
        vm.set(ns, "onStatus", Value::object(vm.make_native(record_status)));
        vm.set(ns, "onMetaData", Value::object(vm.make_native(record_metadata)));
        g_status.clear();
        const Value url = vm.str("clip.flv");
        vm.call_method(ns, "play", { &url, 1 });
        engine::avm1::deliver_after_scripts(vm);
        for (const std::string& r : g_status)
            EXPECT_NE(r, "meta 2.5 x") << n;
    }
}

} // namespace
} // namespace zorvane::test
