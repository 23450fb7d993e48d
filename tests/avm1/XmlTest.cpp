// XML and XMLNode through the Vm: parse status codes, entity and CDATA rules,
// serialising, the tree operations and their reparenting rules, accessors
// and their flags, namespaces, idMap per SWF version, hostile input, and the
// loading calls that fail quietly while there is no loader.
#include "tests/avm1/HeadlessMovie.h"
#include "tests/avm1/ScriptRunner.h"

#include "engine/Limits.h"
#include "engine/avm1/Vm.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace engine::avm1;
using engine::format::ActionAssembler;
using C = engine::format::ActionCode;

namespace {

// A Vm with helpers to build documents and walk them from C++. Every object a
// test keeps is stored in a global so that a collection cannot take it.
struct Fixture {
    explicit Fixture(uint8_t version = 8)
        : vm(host, version)
    {
    }
    Value global() { return Value::object(vm.global); }
    Value xml(std::string_view src, const char* keep = "doc")
    {
        Value s = vm.str(src);
        Value d = vm.construct(vm.get(global(), "XML"), { &s, 1 });
        vm.set(global(), keep, d);
        return d;
    }
    Value call(Value self, std::string_view method, std::initializer_list<Value> args = {})
    {
        return vm.call_method(self, method, { args.begin(), static_cast<int>(args.size()) });
    }
    // "firstChild.nextSibling" from `v`.
    Value walk(Value v, std::string_view path)
    {
        while (!path.empty()) {
            std::size_t dot = path.find('.');
            v = vm.get(v, path.substr(0, dot));
            path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
        }
        return v;
    }
    std::string text(Value v) { return vm.to_string(v); }
    std::string text(Value v, std::string_view path) { return vm.to_string(walk(v, path)); }
    double status(Value doc) { return vm.to_number(vm.get(doc, "status")); }

    zv_test::TraceHost host;
    Vm vm;
};

} // namespace

TEST(Xml, ParseStatusAndWhatIsKeptOnError)
{
    const struct {
        const char* src;
        int status;
        const char* tree; // toString after the parse
    } cases[] = {
        { "<a><b x='1'/>t</a>", 0, "<a><b x=\"1\" />t</a>" },
        { "<a><![CDATA[x</a>", -2, "<a />" },
        { "<?xml version='1.0'<a/>", -3, "" },
        { "<!DOCTYPE x [ <!ENTITY y 'z'> ", -4, "" },
        { "<a><!-- open", -5, "<a />" },
        { "<a><b", -6, "<a />" },
        { "<a b></a>", -6, "" },
        { "<a b=1></a>", -6, "" },
        { "<>", -6, "" },
        { "<a b='1></a>", -8, "" },
        { "<a><b></a>", -9, "<a><b /></a>" },
        { "<a>", -9, "<a />" },
        { "</a>", -10, "" },
        { "<a></b>", -10, "<a />" },
        { "text only", 0, "text only" },
        { "", 0, "" },
    };
    for (const auto& c : cases) {
        Fixture f;
        Value d = f.xml(c.src);
        EXPECT_EQ(f.status(d), c.status) << c.src;
        EXPECT_EQ(f.text(d), c.tree) << c.src;
    }
}

TEST(Xml, EntitiesCdataCommentsAndIgnoreWhite)
{
    const struct {
        const char* src;
        bool ignore_white;
        const char* first_value; // firstChild.firstChild.nodeValue
        const char* tree;
    } cases[] = {
        { "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;</a>", false, "<>&\"'AB",
            "<a>&lt;&gt;&amp;&quot;&apos;AB</a>" },
        { "<a>&unknown; &amp &#xZZ; &#0;</a>", false, "&unknown; &amp &#xZZ; &#0;",
            "<a>&amp;unknown; &amp;amp &amp;#xZZ; &amp;#0;</a>" },
        { "<a>&#233;</a>", false, "\xC3\xA9", "<a>\xC3\xA9</a>" },
        { "<a><![CDATA[<b>&amp;]]></a>", false, "<b>&amp;", "<a>&lt;b&gt;&amp;amp;</a>" },
        { "<a><!--c--><b/></a>", false, "null", "<a><b /></a>" },
        { "<a> <b/> </a>", false, " ", "<a> <b /> </a>" },
        { "<a> <b/>\n\t</a>", true, "null", "<a><b /></a>" },
        { "<a> x <![CDATA[ ]]></a>", true, " x ", "<a> x  </a>" },
    };
    for (const auto& c : cases) {
        Fixture f;
        Value d = f.xml("");
        f.vm.set(d, "ignoreWhite", Value::boolean(c.ignore_white));
        Value s = f.vm.str(c.src);
        f.call(d, "parseXML", { s });
        EXPECT_EQ(f.status(d), 0) << c.src;
        EXPECT_EQ(f.text(d, "firstChild.firstChild.nodeValue"), c.first_value) << c.src;
        EXPECT_EQ(f.text(d), c.tree) << c.src;
    }
}

TEST(Xml, SerialisingDeclarationsAttributesAndEscapes)
{
    Fixture f;
    Value d = f.xml("<?xml version=\"1.0\"?><!DOCTYPE r><r b=\"1\" a=\"x&amp;&quot;y\"><e/></r>");
    EXPECT_EQ(f.text(f.vm.get(d, "xmlDecl")), "<?xml version=\"1.0\"?>");
    EXPECT_EQ(f.text(f.vm.get(d, "docTypeDecl")), "<!DOCTYPE r>");
    // Source order of attributes is kept; values are escaped again.
    EXPECT_EQ(f.text(d), "<?xml version=\"1.0\"?><!DOCTYPE r><r b=\"1\" a=\"x&amp;&quot;y\"><e /></r>");
    // Attributes a script adds come out newest first; a node alone has no declarations.
    Value r = f.walk(d, "firstChild");
    Value attrs = f.vm.get(r, "attributes");
    f.vm.set(attrs, "c", Value::number(3));
    EXPECT_EQ(f.text(r), "<r c=\"3\" b=\"1\" a=\"x&amp;&quot;y\"><e /></r>");
    // A reparse replaces children and declarations.
    Value s = f.vm.str("<n/>");
    f.call(d, "parseXML", { s });
    EXPECT_EQ(f.text(d), "<n />");
    EXPECT_TRUE(f.vm.get(d, "xmlDecl").is_undefined());
}

TEST(Xml, ReparentingMovesNodesAndRefusesCycles)
{
    Fixture f;
    Value d = f.xml("<a><b/></a><c/>");
    Value a = f.walk(d, "firstChild");
    Value b = f.walk(a, "firstChild");
    Value c = f.walk(d, "lastChild");
    // Appending a node that has a parent moves it.
    f.call(d, "appendChild", { b });
    EXPECT_EQ(f.text(d), "<a /><c /><b />");
    EXPECT_EQ(f.text(b, "parentNode.lastChild"), "<b />");
    EXPECT_EQ(f.text(b, "previousSibling"), "<c />");
    EXPECT_TRUE(f.walk(b, "nextSibling").is_null());
    // insertBefore into another parent, and a reference node that is not a child is refused.
    f.call(c, "appendChild", { a });
    f.call(c, "insertBefore", { b, a });
    EXPECT_EQ(f.text(d), "<c><b /><a /></c>");
    f.call(d, "insertBefore", { a, d });
    EXPECT_EQ(f.text(d), "<c><b /><a /></c>");
    // A node cannot go inside itself or its own descendant.
    f.call(a, "appendChild", { c });
    f.call(a, "appendChild", { a });
    f.call(b, "insertBefore", { c, b });
    EXPECT_EQ(f.text(d), "<c><b /><a /></c>");
    // removeNode detaches; the sibling links follow.
    f.call(b, "removeNode");
    EXPECT_TRUE(f.walk(b, "parentNode").is_null());
    EXPECT_EQ(f.text(c, "firstChild"), "<a />");
    EXPECT_TRUE(f.walk(a, "previousSibling").is_null());
    // childNodes follows the changes.
    EXPECT_EQ(f.text(c, "childNodes.length"), "1");
    f.call(c, "appendChild", { b });
    EXPECT_EQ(f.text(c, "childNodes"), "<a />,<b />");
}

TEST(Xml, CloneNodeShallowAndDeep)
{
    Fixture f;
    Value d = f.xml("<a k='v'><b>t</b></a>");
    Value a = f.walk(d, "firstChild");
    Value shallow = f.call(a, "cloneNode", { Value::boolean(false) });
    Value deep = f.call(a, "cloneNode", { Value::boolean(true) });
    f.vm.set(f.global(), "s", shallow);
    f.vm.set(f.global(), "dp", deep);
    EXPECT_EQ(f.text(shallow), "<a k=\"v\" />");
    EXPECT_EQ(f.text(deep), "<a k=\"v\"><b>t</b></a>");
    EXPECT_TRUE(f.walk(deep, "parentNode").is_null());
    // The copy is independent of the original.
    f.vm.set(f.walk(deep, "attributes"), "k", f.vm.str("w"));
    f.call(f.walk(deep, "firstChild"), "removeNode");
    EXPECT_EQ(f.text(a), "<a k=\"v\"><b>t</b></a>");
    EXPECT_EQ(f.text(deep), "<a k=\"w\" />");
}

TEST(Xml, AccessorsAreHiddenAndOnlyNamesAndValuesAreWritable)
{
    Fixture f;
    Value d = f.xml("<a><b/>t</a>");
    Value a = f.walk(d, "firstChild");
    f.vm.set(a, "firstChild", Value::null());
    f.vm.set(a, "nodeType", Value::number(3));
    f.vm.set(a, "childNodes", Value::null());
    EXPECT_EQ(f.text(a, "firstChild"), "<b />");
    EXPECT_EQ(f.text(a, "nodeType"), "1");
    EXPECT_EQ(f.text(a, "childNodes.length"), "2");
    f.vm.set(a, "nodeName", f.vm.str("z"));
    f.vm.set(f.walk(a, "lastChild"), "nodeValue", f.vm.str("<u>"));
    EXPECT_EQ(f.text(a), "<z><b />&lt;u&gt;</z>");
    // Nothing of the node shows in for..in but what a script put there.
    Object* node = a.o;
    EXPECT_TRUE(f.vm.enumerate(node).empty());
    f.vm.set(a, "mine", Value::number(1));
    EXPECT_EQ(f.vm.enumerate(node), std::vector<std::string> { "mine" });
    // The accessors cannot be deleted from the prototype.
    Value proto = f.walk(f.global(), "XMLNode.prototype");
    EXPECT_FALSE(f.vm.remove(proto, "firstChild"));
}

TEST(Xml, NodeConstructorArgumentsAndCreateMethods)
{
    Fixture f;
    Value ctor = f.walk(f.global(), "XMLNode");
    const struct {
        std::vector<Value> args;
        const char* type;
        const char* text;
    } cases[] = {
        { { Value::number(1), f.vm.str("e") }, "1", "<e />" },
        { { Value::number(3), f.vm.str("a&b") }, "3", "a&amp;b" },
        { { Value::number(1), Value::number(1) }, "undefined", "" },
        { { f.vm.str("1"), f.vm.str("e") }, "undefined", "" },
        { {}, "undefined", "" },
    };
    for (const auto& c : cases) {
        Value n = f.vm.construct(ctor, { c.args.data(), static_cast<int>(c.args.size()) });
        f.vm.set(f.global(), "n", n);
        EXPECT_EQ(f.text(n, "nodeType"), c.type);
        EXPECT_EQ(f.text(n), c.text);
    }
    Value d = f.xml("");
    Value e = f.call(d, "createElement", { f.vm.str("x") });
    Value t = f.call(d, "createTextNode", { f.vm.str("y") });
    f.call(e, "appendChild", { t });
    f.call(d, "appendChild", { e });
    EXPECT_EQ(f.text(d), "<x>y</x>");
    EXPECT_TRUE(f.vm.to_boolean(f.call(e, "hasChildNodes")));
    EXPECT_FALSE(f.vm.to_boolean(f.call(t, "hasChildNodes")));
}

TEST(Xml, ScriptSubclassGetsItsOwnNode)
{
    // class Doc extends XML { function Doc(s) { super(s); } }: the instance is
    // a plain object that the XML constructor runs on.
    Fixture f;
    Value xml_ctor = f.walk(f.global(), "XML");
    Object* obj = f.vm.new_object();
    obj->set_proto(f.walk(xml_ctor, "prototype").o);
    Value self = Value::object(obj);
    f.vm.set(f.global(), "sub", self);
    Value src = f.vm.str("<n a='1'/>");
    f.vm.call(xml_ctor, self, { &src, 1 });
    EXPECT_EQ(f.text(self), "<n a=\"1\" />");
    EXPECT_EQ(f.text(self, "firstChild.parentNode"), "<n a=\"1\" />");
    EXPECT_EQ(f.walk(self, "firstChild.parentNode").o, obj);
    EXPECT_EQ(f.text(self, "status"), "0");
    // A clip (or any non-plain object) is never turned into a node.
    Value clip_like = Value::object(f.vm.new_array());
    f.vm.call(xml_ctor, clip_like, { &src, 1 });
    EXPECT_TRUE(f.vm.get(clip_like, "firstChild").is_undefined());
}

TEST(Xml, NamespacesResolveThroughAncestors)
{
    Fixture f;
    Value d = f.xml("<p:r xmlns:p='urn:p' xmlns='urn:d'><c/><p:x xmlns:q='urn:q'/></p:r>");
    Value r = f.walk(d, "firstChild");
    Value c = f.walk(r, "firstChild");
    Value x = f.walk(r, "lastChild");
    EXPECT_EQ(f.text(r, "prefix"), "p");
    EXPECT_EQ(f.text(r, "localName"), "r");
    EXPECT_EQ(f.text(r, "namespaceURI"), "urn:p");
    EXPECT_EQ(f.text(c, "prefix"), "");
    EXPECT_EQ(f.text(c, "namespaceURI"), "urn:d");
    EXPECT_EQ(f.text(f.call(x, "getNamespaceForPrefix", { f.vm.str("q") })), "urn:q");
    EXPECT_EQ(f.text(f.call(x, "getPrefixForNamespace", { f.vm.str("urn:p") })), "p");
    EXPECT_TRUE(f.call(c, "getNamespaceForPrefix", { f.vm.str("q") }).is_null());
    EXPECT_TRUE(f.walk(d, "prefix").is_null());
    // Before SWF 8 there are no namespace accessors or methods.
    Fixture old(7);
    Value od = old.xml("<p:r xmlns:p='urn:p'/>");
    EXPECT_TRUE(old.walk(od, "firstChild.prefix").is_undefined());
    EXPECT_TRUE(old.walk(od, "firstChild.getNamespaceForPrefix").is_undefined());
}

TEST(Xml, IdsGoToIdMapFromSwf8AndOnTheDocumentBefore)
{
    for (uint8_t version : { 6, 7, 8 }) {
        Fixture f(version);
        Value d = f.xml("<a id='k'><b id='2'/></a>");
        Value map = version >= 8 ? f.vm.get(d, "idMap") : d;
        EXPECT_EQ(f.text(f.vm.get(map, "k")), "<a id=\"k\"><b id=\"2\" /></a>") << int(version);
        EXPECT_EQ(f.text(f.vm.get(map, "2")), "<b id=\"2\" />") << int(version);
        EXPECT_EQ(f.vm.get(d, "idMap").is_undefined(), version < 8) << int(version);
    }
    // A read-only entry is left alone; an idMap that is not an object takes nothing.
    Fixture f;
    Value d = f.xml("");
    Object* map = f.vm.new_object();
    f.vm.define(map, "1", f.vm.str("kept"), kReadOnly);
    f.vm.set(d, "idMap", Value::object(map));
    f.call(d, "parseXML", { f.vm.str("<a id='1'/><b id='2'/>") });
    EXPECT_EQ(f.text(f.vm.get(Value::object(map), "1")), "kept");
    EXPECT_EQ(f.text(f.vm.get(Value::object(map), "2")), "<b id=\"2\" />");
    f.vm.set(d, "idMap", Value::number(2));
    f.call(d, "parseXML", { f.vm.str("<a id='1'/>") });
    EXPECT_EQ(f.text(f.vm.get(d, "idMap")), "2");
}

TEST(Xml, HostileInputStaysBounded)
{
    Fixture f;
    f.vm.set_action_budget(0);
    // A million nested elements: the parse stops at the node limit with the
    // out-of-memory status; nothing recurses on the native stack.
    std::string deep;
    for (int i = 0; i < 1000000; ++i)
        deep += "<a>";
    Value d = f.xml(deep);
    EXPECT_EQ(f.status(d), -7);
    // Serialising and deep-cloning the deepest tree built stays iterative.
    std::string out = f.text(d);
    // Each of the nodes opens and closes, the innermost as "<a />".
    EXPECT_EQ(out.size(), (engine::limits::kMaxXmlNodesPerParse - 1) * 7 + 5);
    Value copy = f.call(d, "cloneNode", { Value::boolean(true) });
    f.vm.set(f.global(), "copy", copy);
    EXPECT_EQ(f.text(copy).size(), out.size());
    f.vm.set(f.global(), "doc", Value());
    f.vm.set(f.global(), "copy", Value());
    f.vm.collect();

    // Every prefix of a document with every construct parses to some status.
    const std::string doc
        = "<?xml v?><!DOCTYPE d [<!E>]><r a='&amp;' b=\"2\"><!--c--><![CDATA[x]]>t&#65;<e/></r>";
    for (std::size_t n = 0; n <= doc.size(); ++n) {
        Value p = f.xml(doc.substr(0, n), "prefix");
        double s = f.status(p);
        EXPECT_TRUE(s <= 0 && s >= -10) << n;
    }
}

TEST(Xml, LoadFailsQuietlyThroughOnDataAndOnLoad)
{
    // x.onLoad = function(ok) { trace("onLoad " + ok + " " + this.loaded); }
    // trace(x.load("missing.xml"));
    ActionAssembler a;
    a.push({ "x", 0, "XML" });
    a.op(C::NewObject);
    a.op(C::DefineLocal);
    a.push({ "x" });
    a.op(C::GetVariable);
    a.push({ "onLoad" });
    auto end = a.define_function("", { "ok" });
    a.push({ "onLoad " }).push({ "ok" }).op(C::GetVariable).op(C::Add2);
    a.push({ " " }).op(C::Add2);
    a.push({ "this" }).op(C::GetVariable).push({ "loaded" }).op(C::GetMember).op(C::Add2).op(C::Trace);
    a.bind(end);
    a.op(C::SetMember);
    a.push({ "missing.xml", 1, "x" });
    a.op(C::GetVariable);
    a.push({ "load" });
    a.op(C::CallMethod);
    a.op(C::Trace);
    EXPECT_EQ(zv_test::run_script(a, 8, 3), "true\nonLoad false false\n");
}

TEST(Xml, AddRequestHeaderCollectsStringPairs)
{
    Fixture f;
    Value d = f.xml("");
    f.call(d, "addRequestHeader", { f.vm.str("K"), f.vm.str("V") });
    f.call(d, "addRequestHeader", { f.vm.str("K1"), Value::number(1) });
    f.call(d, "addRequestHeader", { f.vm.str("lonely") });
    ArrayObject* pairs = f.vm.new_array();
    for (const char* s : { "A", "1", "B", "2", "odd" })
        pairs->items.push_back(f.vm.str(s));
    f.call(d, "addRequestHeader", { Value::object(pairs) });
    EXPECT_EQ(f.text(d, "_customHeaders"), "K,V,A,1,B,2");
}

TEST(LoadVars, DecodeAndToString)
{
    Fixture f;
    Value lv = f.vm.construct(f.walk(f.global(), "LoadVars"), {});
    f.vm.set(f.global(), "lv", lv);
    f.call(lv, "decode", { f.vm.str("a=1&b=x%20y&novalue&=dropped&c=d=e&a=2&") });
    const struct {
        const char* name;
        const char* value;
    } cases[] = { { "a", "2" }, { "b", "x y" }, { "novalue", "" }, { "c", "d=e" } };
    for (const auto& c : cases)
        EXPECT_EQ(f.text(lv, c.name), c.value) << c.name;
    EXPECT_TRUE(f.vm.get(lv, "").is_undefined());
    // toString lists the properties as for..in visits them, escaped.
    Value fresh = f.vm.construct(f.walk(f.global(), "LoadVars"), {});
    f.vm.set(f.global(), "fresh", fresh);
    f.vm.set(fresh, "k", f.vm.str("v w"));
    f.vm.set(fresh, "n&m", Value::number(1));
    EXPECT_EQ(f.text(f.call(fresh, "toString")), "n%26m=1&k=v%20w");
    EXPECT_EQ(f.text(fresh, "contentType"), "application/x-www-form-urlencoded");
    // A load marks the object with hidden properties only.
    EXPECT_TRUE(f.vm.to_boolean(f.call(fresh, "load", { f.vm.str("missing.txt") })));
    EXPECT_EQ(f.text(fresh, "loaded"), "false");
    EXPECT_EQ(f.text(f.call(fresh, "getBytesLoaded")), "0");
    EXPECT_EQ(f.text(f.call(fresh, "toString")), "n%26m=1&k=v%20w");
    EXPECT_FALSE(f.vm.to_boolean(f.call(fresh, "load")));
    // SWF 5 movies have no LoadVars.
    Fixture old(5);
    EXPECT_TRUE(old.walk(old.global(), "LoadVars").is_undefined());
}

TEST(XmlSocket, ConnectReportsFailureAndOnDataParses)
{
    // s = new XMLSocket();
    // s.onConnect = function(ok) { trace("connect " + ok); };
    // s.onXML = function(d) { trace(d.firstChild.nodeName); };
    // trace(s.connect("localhost", 1024)); s.onData("<m/>");
    ActionAssembler a;
    a.push({ "s", 0, "XMLSocket" }).op(C::NewObject).op(C::DefineLocal);
    a.push({ "s" }).op(C::GetVariable).push({ "onConnect" });
    auto end1 = a.define_function("", { "ok" });
    a.push({ "connect " }).push({ "ok" }).op(C::GetVariable).op(C::Add2).op(C::Trace);
    a.bind(end1);
    a.op(C::SetMember);
    a.push({ "s" }).op(C::GetVariable).push({ "onXML" });
    auto end2 = a.define_function("", { "d" });
    a.push({ "d" }).op(C::GetVariable).push({ "firstChild" }).op(C::GetMember);
    a.push({ "nodeName" }).op(C::GetMember).op(C::Trace);
    a.bind(end2);
    a.op(C::SetMember);
    a.push({ 1024, "localhost", 2, "s" })
        .op(C::GetVariable)
        .push({ "connect" })
        .op(C::CallMethod)
        .op(C::Trace);
    a.push({ "<m/>", 1, "s" }).op(C::GetVariable).push({ "onData" }).op(C::CallMethod).op(C::Pop);
    // trace(s.connect("localhost", 80)): refused without a callback.
    a.push({ 80, "localhost", 2, "s" }).op(C::GetVariable).push({ "connect" }).op(C::CallMethod).op(C::Trace);
    EXPECT_EQ(zv_test::run_script(a, 8, 3), "true\nm\nfalse\nconnect false\n");
}

TEST(Xml, ConstructorPutsAccessorsOnAReplacedPrototype)
{
    // After XMLNode.prototype is replaced, only nodes made by the XMLNode
    // constructor from a number and a string bring the accessors back.
    Fixture f;
    Value ctor = f.walk(f.global(), "XMLNode");
    Value has_own = f.walk(f.global(), "Object.prototype.hasOwnProperty");
    Value name = f.vm.str("nodeType");
    auto proto_has_accessors = [&]() {
        return f.vm.to_boolean(f.vm.call(has_own, f.vm.get(ctor, "prototype"), { &name, 1 }));
    };
    auto reset = [&]() { f.vm.set(ctor, "prototype", Value::object(f.vm.new_object())); };
    EXPECT_TRUE(proto_has_accessors());
    const struct {
        std::vector<Value> args;
        bool installs;
    } cases[] = {
        { { Value::number(1), f.vm.str("e") }, true },
        { { Value::number(1), Value::number(1) }, false },
        { { Value(), f.vm.str("e") }, false },
        { {}, false },
    };
    for (const auto& c : cases) {
        reset();
        f.vm.set(f.global(), "n", f.vm.construct(ctor, { c.args.data(), static_cast<int>(c.args.size()) }));
        EXPECT_EQ(proto_has_accessors(), c.installs);
    }
    reset();
    Value d = f.xml("<p/>t");
    EXPECT_FALSE(proto_has_accessors());
    f.vm.set(f.global(), "e", f.call(d, "createElement", { f.vm.str("x") }));
    EXPECT_TRUE(proto_has_accessors());
    EXPECT_EQ(f.text(f.walk(f.global(), "e"), "nodeName"), "x");
}
