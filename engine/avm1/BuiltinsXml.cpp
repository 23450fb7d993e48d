// XML, XMLNode and XMLSocket: the document tree scripts parse, walk, edit and
// write back as text.
// Invariant: a node's children vector is its child order, every child's
// `parent` is the node holding it and its `index` is its slot there; a node
// is never its own ancestor. The tree is walked with explicit stacks, so no
// depth of nesting can exhaust the native stack.
#include "engine/Limits.h"
#include "engine/avm1/BuiltinsLoad.h"
#include "engine/avm1/Vm.h"
#include "engine/avm1/XmlParser.h"

#include <algorithm>
#include <utility>

namespace engine::avm1 {

namespace {

// Both numbers are the DOM nodeType values, and scripts read them back unchanged through nodeType.
// Code here tests mainly for kElementNode, so a node with another type number is handled like
// text: its value is written and its name is not.
constexpr int kElementNode = 1;
constexpr int kTextNode = 3;
constexpr uint8_t kBuiltinFlags = kDontEnum | kDontDelete;

// The native side of an XMLNode (or an XML document). A node made by the
// runtime is its own script object; a script subclass instance that called
// the constructor through super() keeps its node in `primitive`, and the
// node's `script` points back at it.
class XmlNode final : public Object {
public:
    // The node starts as its own script object. node_for_constructor redirects `script` when the
    // node is attached to a subclass instance instead.
    explicit XmlNode(Object* proto)
        : Object(proto, ObjectKind::Other)
        , script(this)
    {
    }
    // Every reference the node holds has to be marked here, or the collector could free something
    // still in use. Marking both parent and children means that a script holding one node keeps
    // the whole tree around it alive.
    void trace(Tracer& t) override
    {
        Object::trace(t);
        // For an attached node this is a separate object. Marking it keeps the subclass instance,
        // with its script properties, alive while only the tree refers to the node.
        t.mark(script);
        t.mark(parent);
        for (XmlNode* c : children)
            t.mark(c);
        t.mark(attributes);
        t.mark(child_array);
        t.mark(name);
        t.mark(value);
        t.mark(xml_decl);
        t.mark(doctype);
        t.mark(status);
    }

    // node_from rejects a node while this is 0, so an instance whose constructor refused its
    // arguments answers undefined to the accessors.
    int type = 0; // 0 until a constructor made it a node
    Value name = Value::null(); // elements
    Value value = Value::null(); // text
    Object* script;
    XmlNode* parent = nullptr;
    // Kept so that siblings and detach need no search through the parent. It has meaning only
    // while `parent` is set, and is reset to 0 when the node leaves its parent.
    std::size_t index = 0;
    std::vector<XmlNode*> children;
    Object* attributes = nullptr; // made on first use
    ArrayObject* child_array = nullptr; // childNodes, refreshed after changes
    // Set by each change to `children`; get_child_nodes rebuilds the array and clears it. Code
    // that edits `children` directly must set it too, or scripts will keep seeing the old list.
    bool child_array_stale = true;
    // Documents (XML objects) only.
    bool document = false;
    // Undefined until the source text or a script supplies one; serialise skips it while it is
    // null or undefined.
    Value xml_decl;
    Value doctype;
    Value status = Value::number(0);
};

// Gives the native node behind a script value, or null if there is none. The getters and tree
// operations start here, so wrong receivers and arguments end up as null instead of a bad cast.
XmlNode* node_from(Value v)
{
    Object* o = v.object_or_null();
    if (!o) return nullptr;
    // The `script == o` test makes the link hold in both directions: a node attached to another
    // object is reached through that object, not through its own cell.
    if (auto* n = dynamic_cast<XmlNode*>(o)) return n->type != 0 && n->script == o ? n : nullptr;
    // The attached case. An object whose primitive refers to some node is accepted only if that
    // node points back at it, so borrowing another instance's primitive does not count.
    if (o->kind() == ObjectKind::Plain && o->primitive.is_object()) {
        auto* n = dynamic_cast<XmlNode*>(o->primitive.o);
        if (n && n->script == o && n->type != 0) return n;
    }
    return nullptr;
}

// Scripts must receive the object in `script`, not the native cell, or a subclass instance would
// lose its identity on the way through the tree. A null node becomes script null, which is what
// parentNode gives at a root.
Value script_of(XmlNode* n)
{
    return n ? Value::object(n->script) : Value::null();
}

// The node a constructor initialises: the instance the runtime made, or a
// plain script object (a subclass calling super()) that gets one attached.
XmlNode* node_for_constructor(Vm& vm, Value self)
{
    Object* o = self.object_or_null();
    if (!o) return nullptr;
    // A second constructor call on the same object finds the node made before and initialises it
    // again, so children it already has stay attached.
    if (auto* n = dynamic_cast<XmlNode*>(o)) return n->script == o ? n : nullptr;
    if (o->kind() != ObjectKind::Plain) return nullptr;
    if (o->primitive.is_object()) {
        auto* n = dynamic_cast<XmlNode*>(o->primitive.o);
        return n && n->script == o ? n : nullptr;
    }
    // A primitive that is already in use belongs to something else, so no node is attached over
    // it.
    if (!o->primitive.is_undefined()) return nullptr;
    // No prototype is needed on the attached node, as scripts see the properties and prototype of
    // the object in `script`.
    auto* n = vm.heap().make<XmlNode>(nullptr);
    n->script = o;
    o->primitive = Value::object(n);
    return n;
}

// Source text from an argument: a String object gives its own value without
// calling a script's toString, as the runtime's native conversion does.
std::string arg_text(Vm& vm, Value v)
{
    if (v.is_object() && v.o->kind() == ObjectKind::String && v.o->primitive.is_string())
        return vm.to_string(v.o->primitive);
    return vm.to_string(v);
}

Object* make_node_instance(Vm& vm, Object* proto)
{
    // The type is still 0 here; xmlnode_ctor or xml_ctor sets it and so turns the instance into a
    // usable node.
    return vm.heap().make<XmlNode>(proto);
}

// _global.XMLNode as it is now: nodes the runtime makes take its prototype.
Value node_class(Vm& vm)
{
    return vm.get(Value::object(vm.global), "XMLNode");
}

// Makes a detached node without running the XMLNode constructor, for the parser and for cloning.
// Name or value is left null for the caller to fill in. make_child is the route that does run the
// constructor.
XmlNode* new_node(Vm& vm, int type)
{
    Value ctor = node_class(vm);
    auto* n = vm.heap().make<XmlNode>(vm.get(ctor, "prototype").object_or_null());
    n->type = type;
    // If a script replaced XMLNode with something that is not a function, the node simply gets no
    // constructor property.
    if (vm.is_function(ctor)) vm.define(n, "constructor", ctor, kBuiltinFlags);
    return n;
}

Object* attributes_of(Vm& vm, XmlNode* n)
{
    if (!n->attributes) n->attributes = vm.new_object();
    return n->attributes;
}

struct AttributeEntry {
    std::string name;
    Value value;
};

// Attributes in the order the runtime lists them: newest first, which for
// parsed ones is the order of the source (the parser adds them backwards).
// Copies, since converting a value may run a script that edits the object.
std::vector<AttributeEntry> attribute_list(XmlNode* n)
{
    std::vector<AttributeEntry> out;
    if (!n->attributes) return out;
    // Hidden properties are left out, so they are neither written as attributes nor searched for
    // namespaces.
    n->attributes->each([&](Property& p) {
        if (!(p.flags & kDontEnum)) out.push_back({ p.name, p.value });
    });
    std::reverse(out.begin(), out.end());
    return out;
}

// Restores the index rule after an insertion or removal at `from`. Slots before it did not move,
// so appending to a list of 1000 updates one node while inserting at the front updates them all.
void renumber(XmlNode* p, std::size_t from)
{
    for (std::size_t i = from; i < p->children.size(); ++i)
        p->children[i]->index = i;
    p->child_array_stale = true;
}

// Takes the node out of its parent and leaves its own children attached, so a whole subtree moves
// as one. It does nothing for a node that has no parent.
void detach(XmlNode* c)
{
    XmlNode* p = c->parent;
    if (!p) return;
    std::size_t i = c->index;
    // The slot is checked before erasing, so a sibling is not removed if the index does not lead
    // back to this node.
    if (i < p->children.size() && p->children[i] == c) {
        p->children.erase(p->children.begin() + static_cast<std::ptrdiff_t>(i));
        renumber(p, i);
    }
    c->parent = nullptr;
    c->index = 0;
}

// The child must already be detached: it is not taken out of an earlier parent here, and would
// otherwise sit in two lists. Callers must also have ruled out a cycle. A position past the end
// means append.
void insert_child(XmlNode* p, XmlNode* c, std::size_t at)
{
    at = std::min(at, p->children.size());
    p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(at), c);
    c->parent = p;
    renumber(p, at);
}

// Walks up from n; the walk and the sibling renumbering that follows a move
// are paid for from the action budget, as scripts can build any depth.
bool is_ancestor_or_self(Vm& vm, XmlNode* maybe_ancestor, XmlNode* n)
{
    std::size_t steps = 0;
    bool found = false;
    for (XmlNode* cur = n; cur && !found; cur = cur->parent, ++steps)
        found = cur == maybe_ancestor;
    // The charge joins the length of the walk with the number of children the new parent has,
    // since a move may renumber them. A node with two ancestors and 13 children costs (3 + 13) /
    // 16 = 1 when no match is found; small trees round down to 0.
    vm.charge((steps + n->children.size()) / 16);
    return found;
}

void clear_children(XmlNode* n)
{
    // Each old child becomes the root of its own subtree. A script that still holds one can go on
    // using it, and it no longer reports this node as its parent.
    for (XmlNode* c : n->children) {
        c->parent = nullptr;
        c->index = 0;
    }
    n->children.clear();
    n->child_array_stale = true;
}

// ---------------------------------------------------------------- text out

void append_open_tag(Vm& vm, std::string& out, XmlNode* n)
{
    out += '<';
    out += vm.to_string(n->name);
    for (const AttributeEntry& a : attribute_list(n)) {
        out += ' ';
        out += a.name;
        out += "=\"";
        xml::append_escaped(out, vm.to_string(a.value));
        out += '"';
    }
}

// Writes the subtree depth first. For an element a holding an empty b and the text x, the first
// visit to a writes <a>, b gives <b />, then x is written, and the third return to a finds no more
// children and writes </a>.
std::string serialise(Vm& vm, XmlNode* root)
{
    std::string out;
    // Only the node being written contributes its declarations; a document that sits deeper in the
    // tree is written as an ordinary element.
    if (root->document) {
        if (!root->xml_decl.is_nullish()) out += vm.to_string(root->xml_decl);
        if (!root->doctype.is_nullish()) out += vm.to_string(root->doctype);
    }
    // (node, next child to write); the close tag goes out when all are written.
    std::vector<std::pair<XmlNode*, std::size_t>> stack;
    // A script run by a value's conversion may edit the tree meanwhile:
    // the cells stay alive and every index is checked again before use.
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        // A copy, not a reference: pushing a child below can reallocate the stack.
        auto [n, next] = stack.back();
        // A document has element type but normally no name, so it writes its children without a
        // tag around them.
        bool named = n->type == kElementNode && !n->name.is_nullish();
        // Zero marks the first visit, the one time the open tag or the text is written and the
        // node is charged for.
        if (next == 0) {
            vm.charge(1);
            // Text nodes end here. Any children such a node was given are not written.
            if (n->type != kElementNode) {
                if (!n->value.is_nullish()) xml::append_escaped(out, vm.to_string(n->value));
                stack.pop_back();
                continue;
            }
            if (named) {
                append_open_tag(vm, out, n);
                if (n->children.empty()) {
                    out += " />";
                    stack.pop_back();
                    continue;
                }
                out += '>';
            }
        }
        if (next < n->children.size()) {
            XmlNode* c = n->children[next];
            // The parent's position has to be advanced before the push, because afterwards back()
            // is the child.
            stack.back().second = next + 1;
            stack.emplace_back(c, 0);
            continue;
        }
        if (named) {
            out += "</";
            out += vm.to_string(n->name);
            out += '>';
        }
        stack.pop_back();
    }
    return out;
}

// ---------------------------------------------------------------- parsing

class TreeBuilder final : public xml::ParseSink {
public:
    TreeBuilder(Vm& vm, XmlNode* doc)
        : m_vm(vm)
        , m_doc(doc)
        , m_current(doc)
    {
        // Read once per parse, through the script object, so a value set on the instance wins over
        // the false on the XML prototype. Changing it during the parse has no effect on this
        // builder.
        m_ignore_white = vm.to_boolean(vm.get(Value::object(doc->script), "ignoreWhite"));
    }

    bool start_element(std::string_view name, std::vector<xml::Attribute>& attributes) override
    {
        XmlNode* n = add(kElementNode);
        // The node limit was reached; false reports that to the parser. Nodes added so far stay in
        // the tree.
        if (!n) return false;
        n->name = m_vm.str(name);
        Value id;
        if (!attributes.empty()) {
            Object* attrs = attributes_of(m_vm, n);
            // Going backwards makes attribute_list, which reverses the stored order, give the
            // source order: a then b is stored as b, a and listed as a, b.
            for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
                Value v = m_vm.str(it->value);
                m_vm.define(attrs, it->name, v);
                // As the loop runs backwards, the last assignment comes from the id that stands
                // first in the source.
                if (it->name == "id") id = v;
            }
        }
        // From here on, text and nested elements are added under this one, until end_element moves
        // back to its parent.
        m_current = n;
        if (!id.is_undefined()) register_id(m_vm.to_string(id), n);
        return true;
    }

    void end_element() override
    {
        // Stops at the document, which may itself be a child of another node; climbing past it
        // would add parsed nodes to the surrounding tree. The parent is tested as well, since a
        // setter run by register_id can detach an open element.
        if (m_current->parent && m_current != m_doc) m_current = m_current->parent;
    }

    bool text(std::string&& t, bool cdata) override
    {
        // With ignoreWhite on, a line break and indentation between two tags makes no node. Blank
        // text in a CDATA section is kept, and so is blank space around other characters.
        if (!cdata && m_ignore_white && t.find_first_not_of(" \t\r\n") == std::string::npos) return true;
        m_vm.charge(t.size() / 64);
        XmlNode* n = add(kTextNode);
        if (!n) return false;
        n->value = m_vm.str(std::move(t));
        return true;
    }

    void xml_decl(std::string_view raw) override
    {
        // Several declarations in one source are joined in order. parse_into clears the value
        // first, so text from an earlier parse is not carried over.
        std::string s = m_doc->xml_decl.is_string() ? m_vm.to_string(m_doc->xml_decl) : std::string();
        s.append(raw);
        m_doc->xml_decl = m_vm.str(std::move(s));
    }

    void doctype(std::string_view raw) override { m_doc->doctype = m_vm.str(raw); }

private:
    XmlNode* add(int type)
    {
        // Elements and text nodes count together, and the count starts again for each parse
        // because each one has its own builder.
        if (m_nodes >= limits::kMaxXmlNodesPerParse) return nullptr;
        ++m_nodes;
        m_vm.charge(1);
        XmlNode* n = new_node(m_vm, type);
        insert_child(m_current, n, m_current->children.size());
        return n;
    }

    // Elements with an id are reachable by it: in idMap from SWF 8, on the
    // document itself before. The write goes through setters and flags.
    void register_id(const std::string& id, XmlNode* n)
    {
        Value doc = Value::object(m_doc->script);
        Value map = doc;
        if (m_vm.version() >= 8) {
            map = m_vm.get(doc, "idMap");
            if (map.is_undefined()) {
                // The runtime's own map is a bare object, without a prototype.
                map = Value::object(m_vm.heap().make<Object>(nullptr));
                m_vm.set(doc, "idMap", map);
            }
            // A script may have put something other than an object in idMap; the id is then not
            // registered, and parsing goes on.
            if (!map.is_object()) return;
        }
        m_vm.set(map, id, script_of(n));
    }

    Vm& m_vm;
    XmlNode* m_doc;
    // The innermost open element, or the document when none is open. New nodes are appended to it.
    XmlNode* m_current;
    bool m_ignore_white = false;
    std::size_t m_nodes = 0;
};

void parse_into(Vm& vm, XmlNode* doc, const std::string& src)
{
    // Parsing replaces the old content instead of adding to it. The node's own name and attributes
    // are not touched.
    clear_children(doc);
    doc->xml_decl = Value();
    doc->doctype = Value();
    vm.charge(src.size() / 64);
    TreeBuilder builder(vm, doc);
    xml::Status s = xml::parse(src, builder);
    // Set only when the parser has returned, so a setter that runs during the parse still reads
    // the earlier status. On an error the nodes built up to that point remain, and the status is
    // what tells a script of it.
    doc->status = Value::number(static_cast<double>(static_cast<int>(s)));
}

// ---------------------------------------------------------------- XMLNode

Value get_node_type(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    // The getters share this pattern: undefined means the receiver is not a node, while null means
    // the node has no such value or neighbour.
    return n ? Value::number(n->type) : Value();
}

Value get_node_name(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    return n ? n->name : Value();
}

Value set_node_name(Vm& vm, Value self, CallArgs a)
{
    // undefined leaves the node as it is; null clears it.
    XmlNode* n = node_from(self);
    if (n && !a[0].is_undefined()) n->name = a[0].is_null() ? Value::null() : vm.str(vm.to_string(a[0]));
    return Value();
}

Value get_node_value(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    return n ? n->value : Value();
}

Value set_node_value(Vm& vm, Value self, CallArgs a)
{
    // undefined leaves the node as it is; null clears it.
    XmlNode* n = node_from(self);
    if (n && !a[0].is_undefined()) n->value = a[0].is_null() ? Value::null() : vm.str(vm.to_string(a[0]));
    return Value();
}

Value get_attributes(Vm& vm, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    return n ? Value::object(attributes_of(vm, n)) : Value();
}

Value set_attributes(Vm&, Value self, CallArgs a)
{
    XmlNode* n = node_from(self);
    // The script's object is used directly, not copied, so later changes to it show up in the
    // node, and two nodes given the same object share their attributes. Anything but an object is
    // ignored.
    if (n && a[0].is_object()) n->attributes = a[0].o;
    return Value();
}

Value get_child_nodes(Vm& vm, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    // One array object serves the node for its whole life, so childNodes keeps its identity
    // between reads. An array a script held on to catches up with tree changes only when
    // childNodes is read again.
    if (!n->child_array) n->child_array = vm.new_array();
    if (n->child_array_stale) {
        vm.charge(n->children.size());
        auto& items = n->child_array->items;
        items.clear();
        for (XmlNode* c : n->children)
            items.push_back(script_of(c));
        // The items were changed behind the array's back, so its own numbering is brought into
        // line before a script sees it.
        n->child_array->renumber();
        n->child_array_stale = false;
    }
    return Value::object(n->child_array);
}

Value get_first_child(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    return n->children.empty() ? Value::null() : script_of(n->children.front());
}

Value get_last_child(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    return n->children.empty() ? Value::null() : script_of(n->children.back());
}

Value get_parent_node(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    return n ? script_of(n->parent) : Value();
}

Value get_next_sibling(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    // With three children, the one at index 2 fails the test 3 >= 3 and gives null, and so does a
    // node without a parent.
    if (!n->parent || n->index + 1 >= n->parent->children.size()) return Value::null();
    return script_of(n->parent->children[n->index + 1]);
}

Value get_previous_sibling(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    if (!n->parent || n->index == 0) return Value::null();
    return script_of(n->parent->children[n->index - 1]);
}

// "pre:local" splits at the first colon; a name without one has prefix "".
Value name_part(Vm& vm, Value self, bool want_prefix)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    if (n->type != kElementNode || n->name.is_nullish()) return Value::null();
    std::string name = vm.to_string(n->name);
    // "a:b:c" gives prefix "a" and local name "b:c". A name without a colon gives "" and the full
    // name.
    std::size_t colon = name.find(':');
    if (colon == std::string::npos) return want_prefix ? vm.str("") : vm.str(name);
    return want_prefix ? vm.str(name.substr(0, colon)) : vm.str(name.substr(colon + 1));
}

Value get_prefix(Vm& vm, Value self, CallArgs)
{
    return name_part(vm, self, true);
}

Value get_local_name(Vm& vm, Value self, CallArgs)
{
    return name_part(vm, self, false);
}

// An attribute that declares a namespace: "xmlns" and every name that starts
// with it; the prefix is what follows "xmlns:" ("" for the default).
bool namespace_prefix(std::string_view attr, std::string_view& prefix)
{
    if (attr.substr(0, 5) != "xmlns") return false;
    // "xmlns:foo" gives "foo", while "xmlns" and "xmlnsfoo" both give "". The result is a view
    // into `attr`, so it must not outlive that string.
    prefix = attr.size() > 5 && attr[5] == ':' ? attr.substr(6) : std::string_view();
    return true;
}

Value namespace_for_prefix(Vm& vm, XmlNode* n, std::string_view wanted)
{
    // Searches the node itself first and then its ancestors, so the nearest declaration hides
    // those further out.
    for (XmlNode* cur = n; cur; cur = cur->parent) {
        vm.charge(1);
        for (const AttributeEntry& a : attribute_list(cur)) {
            std::string_view prefix;
            if (namespace_prefix(a.name, prefix) && prefix == wanted) return a.value;
        }
    }
    return Value::null();
}

Value get_namespace_uri(Vm& vm, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    Value prefix = name_part(vm, self, true);
    if (prefix.is_null()) return prefix;
    // A name without a colon has prefix "", which matches a plain xmlns attribute and so finds the
    // default namespace.
    return namespace_for_prefix(vm, n, vm.to_string(prefix));
}

Value get_namespace_for_prefix(Vm& vm, Value self, CallArgs a)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    if (n->type != kElementNode || n->name.is_nullish()) return Value::null();
    return namespace_for_prefix(vm, n, vm.to_string(a[0]));
}

Value get_prefix_for_namespace(Vm& vm, Value self, CallArgs a)
{
    XmlNode* n = node_from(self);
    if (!n) return Value();
    if (n->type != kElementNode || n->name.is_nullish()) return Value::null();
    // Converted before the loops, where `a` names an attribute entry and hides the call's
    // arguments.
    std::string uri = vm.to_string(a[0]);
    for (XmlNode* cur = n; cur; cur = cur->parent) {
        vm.charge(1);
        for (const AttributeEntry& a : attribute_list(cur)) {
            std::string_view prefix;
            if (namespace_prefix(a.name, prefix) && vm.to_string(a.value) == uri) return vm.str(prefix);
        }
    }
    return Value::null();
}

Value append_child(Vm& vm, Value self, CallArgs a)
{
    XmlNode* n = node_from(self);
    XmlNode* c = node_from(a[0]);
    // Checked before anything changes: putting a node under itself or its own descendant would
    // close a loop, and the walks up through `parent` would not end. A refused call leaves the
    // tree as it was.
    if (!n || !c || is_ancestor_or_self(vm, c, n)) return Value();
    detach(c);
    // The size is read after detach. Appending a node that is already a child moves it to the end:
    // [c, x] becomes [x] and then [x, c].
    insert_child(n, c, n->children.size());
    return Value();
}

Value insert_before(Vm& vm, Value self, CallArgs a)
{
    XmlNode* n = node_from(self);
    XmlNode* c = node_from(a[0]);
    XmlNode* before = node_from(a[1]);
    // `before` must be a child of this very node. Inserting a node before itself is refused
    // because detach would clear the parent and index that the next step relies on.
    if (!n || !c || !before || before->parent != n || c == before || is_ancestor_or_self(vm, c, n))
        return Value();
    detach(c);
    // The index must be read after detach, which may have shifted it. In [c, x, before] it is 2 at
    // first and 1 once c is out, so c goes in at slot 1 and the result is [x, c, before].
    insert_child(n, c, before->index);
    return Value();
}

Value remove_node(Vm& vm, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    // Charged first, because detach clears the parent whose children have to be renumbered.
    if (n && n->parent) vm.charge(n->parent->children.size() / 16);
    if (n) detach(n);
    return Value();
}

Value has_child_nodes(Vm&, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    return n ? Value::boolean(!n->children.empty()) : Value();
}

// Copies one node without its children or parent; clone_node builds the links.
XmlNode* copy_node(Vm& vm, XmlNode* src)
{
    vm.charge(1);
    XmlNode* n = new_node(vm, src->type);
    // The copy is its own script object even if the source is attached to a subclass instance, so
    // it takes that instance's prototype to keep the same methods.
    n->set_proto(src->script->proto());
    n->name = src->name;
    n->value = src->value;
    if (src->attributes) {
        // A new attributes object with the same names, values and flags, so adding or replacing an
        // attribute on one node does not affect the other.
        Object* attrs = attributes_of(vm, n);
        src->attributes->each([&](Property& p) { vm.define(attrs, p.name, p.value, p.flags); });
    }
    return n;
}

Value clone_node(Vm& vm, Value self, CallArgs a)
{
    XmlNode* src = node_from(self);
    if (!src) return Value();
    XmlNode* root = copy_node(vm, src);
    // Without a true argument only the node itself is copied. The result has no parent in either
    // case.
    if (vm.to_boolean(a[0])) {
        std::vector<std::pair<XmlNode*, XmlNode*>> work { { src, root } };
        while (!work.empty()) {
            auto [from, to] = work.back();
            work.pop_back();
            // All children of a node are copied in one pass, so their order holds although the
            // work list takes subtrees last in, first out.
            for (XmlNode* c : from->children) {
                XmlNode* copy = copy_node(vm, c);
                insert_child(to, copy, to->children.size());
                if (!c->children.empty()) work.emplace_back(c, copy);
            }
        }
    }
    return script_of(root);
}

Value node_to_string(Vm& vm, Value self, CallArgs)
{
    XmlNode* n = node_from(self);
    if (!n) return vm.str("");
    return vm.str(serialise(vm, n));
}

// The node properties live on the prototype as accessors; the constructor
// puts them back on the prototype of each node it makes, so a prototype that
// a script replaced gets them again.
void install_node_accessors(Vm& vm, Object* proto)
{
    struct Accessor {
        const char* name;
        NativeFn get;
        NativeFn set;
    };
    static const Accessor kAccessors[] = {
        { "attributes", get_attributes, set_attributes },
        { "childNodes", get_child_nodes, nullptr },
        { "firstChild", get_first_child, nullptr },
        { "lastChild", get_last_child, nullptr },
        { "nextSibling", get_next_sibling, nullptr },
        { "nodeName", get_node_name, set_node_name },
        { "nodeType", get_node_type, nullptr },
        { "nodeValue", get_node_value, set_node_value },
        { "parentNode", get_parent_node, nullptr },
        { "previousSibling", get_previous_sibling, nullptr },
        { "localName", get_local_name, nullptr },
        { "namespaceURI", get_namespace_uri, nullptr },
        { "prefix", get_prefix, nullptr },
    };
    for (const Accessor& acc : kAccessors) {
        // Before SWF 8 the three namespace properties are not defined, so a script can use those
        // names for its own data.
        if (vm.version() < 8
            && (std::string_view(acc.name) == "localName" || std::string_view(acc.name) == "namespaceURI"
                || std::string_view(acc.name) == "prefix"))
            continue;
        // The value stays undefined; reads and writes go through the getter and setter below.
        Property& p = proto->put(acc.name, vm.key(acc.name), Value(), kBuiltinFlags);
        p.flags = kBuiltinFlags;
        p.getter = vm.make_native(acc.get, acc.name);
        p.setter = acc.set ? vm.make_native(acc.set, acc.name) : nullptr;
    }
}

Value xmlnode_ctor(Vm& vm, Value self, CallArgs a)
{
    // The runtime makes a node only from a numeric type and a string.
    if (a.size() < 2 || !a[0].is_number() || !a[1].is_string()) return Value();
    XmlNode* n = node_for_constructor(vm, self);
    if (!n) return Value();
    // Type 1 makes the string the name; any other number makes it the value. Type 0 leaves an
    // object that node_from still does not accept.
    n->type = vm.to_int(a[0]);
    if (n->type == kElementNode)
        n->name = a[1];
    else
        n->value = a[1];
    // nodeType stands for the whole set: a prototype that has it is taken to have the others and
    // is left alone.
    if (Object* proto = n->script->proto(); proto && !proto->find(vm.key("nodeType")))
        install_node_accessors(vm, proto);
    return Value();
}

// ---------------------------------------------------------------- XML

XmlNode* document_from(Value self)
{
    XmlNode* n = node_from(self);
    return n && n->document ? n : nullptr;
}

Value xml_ctor(Vm& vm, Value self, CallArgs a)
{
    XmlNode* n = node_for_constructor(vm, self);
    if (!n) return Value();
    // Type and document flag come before parsing, because setters run during the parse may use
    // this object and it has to count as a node by then. The name stays null, which keeps a tag
    // from being written around the content.
    n->type = kElementNode;
    n->document = true;
    if (a.size() >= 1 && !a[0].is_undefined()) parse_into(vm, n, arg_text(vm, a[0]));
    return Value();
}

Value xml_parse(Vm& vm, Value self, CallArgs a)
{
    if (XmlNode* n = node_from(self)) {
        // parseXML works on any node and turns it into a document, so status and the declarations
        // become readable on it.
        n->document = true;
        parse_into(vm, n, arg_text(vm, a[0]));
    }
    return Value();
}

Value make_child(Vm& vm, int type, Value text)
{
    // xmlnode_ctor accepts only a real string, so the argument is converted first:
    // createTextNode(5) passes the string "5".
    Value args[2] = { Value::number(type), vm.str(arg_text(vm, text)) };
    // Goes through the current XMLNode class, so a constructor a script put in its place runs and
    // its result is returned. The new node is not attached to the document.
    return vm.construct(node_class(vm), { args, 2 });
}

Value xml_create_element(Vm& vm, Value, CallArgs a)
{
    return make_child(vm, kElementNode, a[0]);
}

Value xml_create_text_node(Vm& vm, Value, CallArgs a)
{
    return make_child(vm, kTextNode, a[0]);
}

Value get_status(Vm&, Value self, CallArgs)
{
    XmlNode* n = document_from(self);
    return n ? n->status : Value();
}

Value set_status(Vm& vm, Value self, CallArgs a)
{
    // Kept as a number whatever the script assigns, unlike the two declarations below, which are
    // stored as given and converted when the document is written.
    if (XmlNode* n = document_from(self)) n->status = Value::number(vm.to_number(a[0]));
    return Value();
}

Value get_xml_decl(Vm&, Value self, CallArgs)
{
    XmlNode* n = document_from(self);
    return n ? n->xml_decl : Value();
}

Value set_xml_decl(Vm&, Value self, CallArgs a)
{
    if (XmlNode* n = document_from(self)) n->xml_decl = a[0];
    return Value();
}

Value get_doctype(Vm&, Value self, CallArgs)
{
    XmlNode* n = document_from(self);
    return n ? n->doctype : Value();
}

Value set_doctype(Vm&, Value self, CallArgs a)
{
    if (XmlNode* n = document_from(self)) n->doctype = a[0];
    return Value();
}

Value xml_load(Vm& vm, Value self, CallArgs a)
{
    if (a.size() < 1) return Value::boolean(false);
    return Value::boolean(start_load(vm, self, vm.to_string(a[0])));
}

Value xml_send_and_load(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 2) return Value::boolean(false);
    // The load is started on the second argument, so that object takes the reply and the receiver
    // is not used.
    return Value::boolean(start_load(vm, a[1], vm.to_string(a[0])));
}

Value xml_send(Vm& vm, Value self, CallArgs a)
{
    return send_request(vm, node_from(self) != nullptr, a);
}

Value xml_on_data(Vm& vm, Value self, CallArgs a)
{
    deliver_loaded_text(vm, self, a[0], "parseXML");
    return Value();
}

// Does nothing; serves as the default onLoad, for scripts to replace, and as the socket's close.
Value nothing(Vm&, Value, CallArgs)
{
    return Value();
}

// ---------------------------------------------------------------- XMLSocket

Value socket_ctor(Vm&, Value, CallArgs)
{
    return Value();
}

// No socket server is reachable from the player: a connection attempt is
// accepted and then reported as failed through onConnect(false).
Value socket_connect(Vm& vm, Value self, CallArgs a)
{
    // Ports below 1024 are refused at once, as the runtime does.
    double port = vm.to_number(a[1]);
    // Written as a negated range so that NaN is refused as well, since every comparison with it is
    // false. Port 1023 gives false and 1024 gives true.
    if (!self.is_object() || !(port >= 1024 && port <= 65535)) return Value::boolean(false);
    Vm::Timer t;
    t.id = vm.next_timer_id++;
    t.target = self;
    t.method = "onConnect";
    t.args.push_back(Value::boolean(false));
    t.interval = 0;
    // Due at once but queued as a one-shot timer, so onConnect is not called from inside connect
    // and a script can still assign its handler after the call.
    t.due = vm.timer_now;
    t.repeat = false;
    t.live = true;
    vm.timers.push_back(std::move(t));
    return Value::boolean(true);
}

Value socket_send(Vm&, Value, CallArgs)
{
    return Value();
}

Value socket_on_data(Vm& vm, Value self, CallArgs a)
{
    // XML is looked up at each call, so a class a script put in its place is the one that parses
    // the data before onXML gets the document.
    Value ctor = vm.get(Value::object(vm.global), "XML");
    Value doc = vm.construct(ctor, a);
    vm.call_method(self, "onXML", { &doc, 1 });
    return Value();
}

void define_accessor(Vm& vm, Object* o, const char* name, NativeFn get, NativeFn set)
{
    Property& p = o->put(name, vm.key(name), Value(), kBuiltinFlags);
    p.flags = kBuiltinFlags;
    p.getter = vm.make_native(get, name);
    p.setter = set ? vm.make_native(set, name) : nullptr;
}

} // namespace

void install_xml_builtins(Vm& vm)
{
    Object* g = vm.global;

    FunctionObject* node_ctor = vm.make_class(g, "XMLNode", xmlnode_ctor, nullptr, make_node_instance);
    // No prototype was passed to make_class, so it is read back here to receive the accessors and
    // methods.
    Object* node_proto = vm.get(Value::object(node_ctor), "prototype").o;
    install_node_accessors(vm, node_proto);
    vm.define_native(node_proto, "appendChild", append_child, kBuiltinFlags);
    vm.define_native(node_proto, "cloneNode", clone_node, kBuiltinFlags);
    if (vm.version() >= 8) {
        vm.define_native(node_proto, "getNamespaceForPrefix", get_namespace_for_prefix, kBuiltinFlags);
        vm.define_native(node_proto, "getPrefixForNamespace", get_prefix_for_namespace, kBuiltinFlags);
    }
    vm.define_native(node_proto, "hasChildNodes", has_child_nodes, kBuiltinFlags);
    vm.define_native(node_proto, "insertBefore", insert_before, kBuiltinFlags);
    vm.define_native(node_proto, "removeNode", remove_node, kBuiltinFlags);
    vm.define_native(node_proto, "toString", node_to_string, kBuiltinFlags);

    // The XML prototype inherits from the XMLNode one, so the node methods work on documents too.
    // This is why XMLNode has to be set up first.
    Object* xml_proto = vm.heap().make<Object>(node_proto);
    // The same instance maker as for XMLNode: both constructors expect a native node, and only the
    // constructor decides whether it becomes a document.
    vm.make_class(g, "XML", xml_ctor, xml_proto, make_node_instance);
    vm.define_native(xml_proto, "addRequestHeader", add_request_header, kBuiltinFlags);
    vm.define_native(xml_proto, "createElement", xml_create_element, kBuiltinFlags);
    vm.define_native(xml_proto, "createTextNode", xml_create_text_node, kBuiltinFlags);
    vm.define_native(xml_proto, "getBytesLoaded", get_bytes_loaded, kBuiltinFlags);
    vm.define_native(xml_proto, "getBytesTotal", get_bytes_total, kBuiltinFlags);
    vm.define_native(xml_proto, "load", xml_load, kBuiltinFlags);
    vm.define_native(xml_proto, "parseXML", xml_parse, kBuiltinFlags);
    vm.define_native(xml_proto, "send", xml_send, kBuiltinFlags);
    vm.define_native(xml_proto, "sendAndLoad", xml_send_and_load, kBuiltinFlags);
    vm.define_native(xml_proto, "onData", xml_on_data, kBuiltinFlags);
    vm.define_native(xml_proto, "onLoad", nothing, kBuiltinFlags);
    vm.define(xml_proto, "contentType", vm.str("application/x-www-form-urlencoded"), kBuiltinFlags);
    // The default that TreeBuilder finds through the prototype chain when a document has no value
    // of its own.
    vm.define(xml_proto, "ignoreWhite", Value::boolean(false), kBuiltinFlags);
    define_accessor(vm, xml_proto, "docTypeDecl", get_doctype, set_doctype);
    define_accessor(vm, xml_proto, "status", get_status, set_status);
    define_accessor(vm, xml_proto, "xmlDecl", get_xml_decl, set_xml_decl);

    Object* socket_proto = vm.new_object();
    // No instance maker is given, as a socket has no native state; its methods work on the script
    // object alone.
    vm.make_class(g, "XMLSocket", socket_ctor, socket_proto);
    vm.define_native(socket_proto, "close", nothing, kBuiltinFlags);
    vm.define_native(socket_proto, "connect", socket_connect, kBuiltinFlags);
    // onData is an ordinary function there, with a prototype of its own.
    FunctionObject* on_data = vm.define_native(socket_proto, "onData", socket_on_data, kBuiltinFlags);
    Object* on_data_proto = vm.new_object();
    vm.define(on_data_proto, "constructor", Value::object(on_data), kBuiltinFlags);
    vm.define(on_data, "prototype", Value::object(on_data_proto), kBuiltinFlags);
    vm.define_native(socket_proto, "send", socket_send, kBuiltinFlags);

    install_loadvars_builtins(vm);
}

} // namespace engine::avm1
