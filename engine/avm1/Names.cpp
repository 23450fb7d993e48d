// Names and paths: the clip properties by name, tell-target paths with
// slashes, dots and colons, and variable lookup through the scope chain.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Frame.h"
#include "engine/avm1/TextFieldAccess.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cstdlib>

namespace engine::avm1 {

// ---------------------------------------------------------------- clips

const char* clip_property_name(ClipProperty p)
{
    static const char* names[]
        = { "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible", "_width",
              "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
              "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse" };
    auto i = static_cast<std::size_t>(p);
    return i < sizeof names / sizeof names[0] ? names[i] : nullptr;
}

ClipProperty clip_property_from_name(std::string_view name)
{
    if (name.size() < 2 || name[0] != '_') return ClipProperty::Count;
    for (int i = 0; i < static_cast<int>(ClipProperty::Count); ++i) {
        const char* n = clip_property_name(static_cast<ClipProperty>(i));
        std::string_view nv(n);
        if (nv.size() != name.size()) continue;
        bool eq = true;
        for (std::size_t k = 0; k < nv.size(); ++k) {
            char c = name[k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != nv[k]) {
                eq = false;
                break;
            }
        }
        if (eq) return static_cast<ClipProperty>(i);
    }
    return ClipProperty::Count;
}

bool ieq(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Value Vm::get_clip_special(Object* clip, std::string_view name, bool& found)
{
    found = false;
    if (name.empty() || name[0] != '_') return Value();
    // A clip that has left the stage has none of these, unless one was made
    // again at its path.
    Object* live = clip && clip->kind() == ObjectKind::Clip ? live_clip(clip) : nullptr;
    DisplayNode* n = live ? live->node : nullptr;
    if (!n) return Value();
    ClipProperty p = clip_property_from_name(name);
    if (p != ClipProperty::Count) {
        found = true;
        // A text field's _width and _height are its box's.
        if (p == ClipProperty::Width || p == ClipProperty::Height)
            if (TextFieldAccess* t = n->text_field())
                return Value::number(p == ClipProperty::Width ? t->box_width() : t->box_height());
        ClipValue cv = n->get_property(p);
        if (p == ClipProperty::Visible) return Value::boolean(cv.number != 0);
        if (cv.is_text) return str(cv.text);
        return Value::number(cv.number);
    }
    // From SWF 7 these names are case-sensitive like all others.
    auto same = [&](std::string_view a, std::string_view b) { return m_version >= 7 ? a == b : ieq(a, b); };
    if (same(name, "_root")) {
        found = true;
        return Value::object(root_for(live));
    }
    if (same(name, "_parent")) {
        found = true;
        DisplayNode* parent = n->parent();
        return parent ? Value::object(object_for(parent)) : Value();
    }
    if (same(name, "_global") && m_version >= 6) {
        found = true;
        return Value::object(global);
    }
    // "_level" and a number; what follows the number's digits is ignored.
    if (name.size() > 6 && same(name.substr(0, 6), "_level") && name[6] >= '0' && name[6] <= '9') {
        found = true;
        int lv = 0;
        for (std::size_t i = 6; i < name.size() && name[i] >= '0' && name[i] <= '9' && lv < 100000000; ++i)
            lv = lv * 10 + (name[i] - '0');
        DisplayNode* l = lv == 0 && m_root ? m_root : (m_root ? m_root->level(lv) : nullptr);
        return l ? Value::object(object_for(l)) : Value();
    }
    return Value();
}

bool Vm::set_clip_special(Object* clip, std::string_view name, Value v)
{
    if (name.empty() || name[0] != '_') return false;
    ClipProperty p = clip_property_from_name(name);
    if (p == ClipProperty::Count) return false;
    Object* live = clip && clip->kind() == ObjectKind::Clip ? live_clip(clip) : nullptr;
    DisplayNode* n = live ? live->node : nullptr;
    if (!n) return true;
    ClipValue cv;
    if (p == ClipProperty::Name || p == ClipProperty::Quality) {
        cv.is_text = true;
        cv.text = to_string(v);
        if (p == ClipProperty::Name) {
            n->set_name(cv.text);
            return true;
        }
    } else {
        // Before SWF 7 undefined and null leave these properties as they are
        // (later they convert to NaN, which does the same for most of them).
        if (m_version <= 6 && v.is_nullish() && p != ClipProperty::FocusRect) return true;
        // _visible takes a number too: "false" is NaN and changes nothing.
        cv.number = to_number(v);
        // A text field's _width and _height size its box, not its scale.
        if (p == ClipProperty::Width || p == ClipProperty::Height)
            if (TextFieldAccess* t = n->text_field()) {
                if (p == ClipProperty::Width)
                    t->set_box_width(cv.number);
                else
                    t->set_box_height(cv.number);
                return true;
            }
    }
    n->set_property(p, cv);
    return true;
}

namespace {

// One name of a path from `cur`: a clip's child of that name comes before
// its variables.
Object* path_step(Vm& vm, Object* cur, std::string_view name)
{
    if (DisplayNode* n = vm.node_of(Value::object(cur)))
        if (DisplayNode* child = n->child_by_name(name, vm.case_sensitive())) return vm.object_for(child);
    return vm.get(Value::object(cur), name).object_or_null();
}

// Walks a target path from `cur`: names separated by '/' or ':' (empty
// names between colons are skipped), or by '.' until the path has used a
// '/' or ".." (after that a '.' is part of a name); a leading '/' for the
// root, ".." for the parent. A '/' follows a name (or starts the path), and the path
// ends in one separator at most. `after_name`: the path goes on from a name
// already taken. nullptr when the path names nothing.
Object* walk_path(Vm& vm, std::string_view path, Object* cur, bool after_name)
{
    const std::size_t n = path.size();
    std::size_t i = 0;
    bool slash = false;
    bool named = after_name; // a name (or "..") has been taken
    int separators = 0; // in a row since the last name
    if (!after_name && n > 0 && path[0] == '/') {
        cur = vm.root_object();
        slash = named = true;
        i = 1;
        if (n == 1) return cur;
        if (path[1] == '/') return nullptr;
        separators = 1;
    }
    while (cur && i < n) {
        const char c = path[i];
        if (c == '/' || c == ':') {
            if (c == '/' && !after_name) return nullptr;
            slash = slash || c == '/';
            after_name = false;
            ++separators;
            ++i;
            continue;
        }
        if (path.substr(i, 2) == ".." && !after_name
            && (i + 2 == n || path[i + 2] == '/' || path[i + 2] == ':')) {
            DisplayNode* node = vm.node_of(Value::object(cur));
            DisplayNode* up = node ? node->parent() : nullptr;
            cur = up ? vm.object_for(up) : nullptr;
            // ".." is of the slash syntax: a '.' after it is part of a name.
            slash = after_name = named = true;
            separators = 0;
            i += 2;
            continue;
        }
        if (c == '.' && !slash) {
            // Between names; ':' may follow it, another '.' or '/' not.
            if (!after_name || (i + 1 < n && (path[i + 1] == '.' || path[i + 1] == '/'))) return nullptr;
            after_name = false;
            ++separators;
            ++i;
            continue;
        }
        std::size_t j = path.find_first_of(slash ? "/:" : "/:.", i);
        if (j == std::string_view::npos) j = n;
        cur = path_step(vm, cur, path.substr(i, j - i));
        after_name = named = true;
        separators = 0;
        i = j;
    }
    return named && separators < 2 ? cur : nullptr;
}

} // namespace

Object* Vm::resolve_target(std::string_view path, Object* base)
{
    if (!base) base = root_object();
    if (!base || path.empty()) return base;
    return walk_path(*this, path, base, false);
}

bool Vm::split_path(std::string_view name, std::string_view& path, std::string_view& var)
{
    // The variable follows the last ':' or '.'; a name with neither is a
    // plain name (slashes and all) to the caller.
    auto at = name.find_last_of(":.");
    if (at == std::string_view::npos) return false;
    path = name.substr(0, at);
    var = name.substr(at + 1);
    return true;
}

// ---------------------------------------------------------------- variables

Object* Vm::live_clip(Object* o)
{
    // Objects that are not clips stand as they are.
    if (!o || o->kind() != ObjectKind::Clip || (o->node && !o->node->removed())) return o;
    DisplayNode* again = o->clip_path.empty() ? nullptr : node_at_path(o->clip_path);
    return again ? object_for(again) : nullptr;
}

Object* Vm::root_for(Object* clip)
{
    Object* live = live_clip(clip);
    if (live && live->kind() == ObjectKind::Clip && live->node)
        if (DisplayNode* holder = live->node->lock_root_holder()) return object_for(holder);
    return root_object();
}

Object* Vm::live_target(Frame& f)
{
    // A tell-target that named no clip leaves timeline code reading from
    // the root (writes to new variables go nowhere: set_variable), and a
    // function with no clip to act on.
    if (!f.target) return f.top_level ? root_object() : nullptr;
    // A clip that has left the stage gives way to the clip the code belongs
    // to, and when that one has gone too, to the root.
    Object* t = f.target;
    if (Object* o = live_clip(t)) return o;
    if (t != f.original_target)
        if (Object* o = live_clip(f.original_target)) return o;
    Object* root = root_object();
    return root ? root : t;
}

void Vm::set_tell_target(Frame& f, Value t)
{
    // A clip given by reference is found again by its path (the first clip
    // of that name wins).
    if (t.is_object() && t.o->kind() == ObjectKind::Clip) {
        if (!live_clip(t.o)) {
            f.target = nullptr;
            return;
        }
        t = str(target_path(t.o));
    }
    // Up to SWF 6 undefined ends the tell-target like an empty path; later
    // it names no clip.
    if (t.is_undefined() && f.version < 7) {
        f.target = f.original_target;
        return;
    }
    std::string path = t.is_undefined() ? std::string("undefined") : to_string(t);
    if (path.empty()) {
        f.target = f.original_target;
        return;
    }
    Object* o = resolve_target(path, f.original_target);
    f.target = o && o->kind() == ObjectKind::Clip ? o : nullptr;
}

std::vector<Object*> Vm::scope_objects(Frame& f)
{
    std::vector<Object*> out;
    for (Scope* s = f.scope; s; s = s->parent)
        out.push_back(s->object);
    if (f.top_level) {
        if (Object* t = live_target(f)) out.push_back(t);
        out.push_back(global);
    }
    return out;
}

Object* Vm::find_variable_holder(Frame& f, std::string_view name, bool& found)
{
    found = false;
    for (Scope* s = f.scope; s; s = s->parent) {
        if (has_property(s->object, name)) {
            found = true;
            return s->object;
        }
    }
    if (f.top_level) {
        Object* t = live_target(f);
        if (t && has_property(t, name)) {
            found = true;
            return t;
        }
        if (has_property(global, name)) {
            found = true;
            return global;
        }
    }
    return nullptr;
}

Object* Vm::with_holder(Frame& f, std::string_view name)
{
    // Each open with() block put one object on top of the chain.
    std::size_t withs = 0;
    for (const Block& b : f.blocks)
        if (b.kind == Block::Kind::With) ++withs;
    std::string k = key(name);
    Scope* s = f.scope;
    for (std::size_t i = 0; i < withs && s; ++i, s = s->parent)
        if (s->object->find(k)) return s->object;
    return nullptr;
}

Object* Vm::path_object(Frame& f, std::string_view path, std::string_view var, bool writing)
{
    Object* base = live_target(f);
    // "a" is split from nothing in ":a" and ".a": no target.
    if (path.empty()) return nullptr;
    auto end = path.find_first_of("/:.");
    std::string_view first = path.substr(0, end);
    std::string_view rest = end == std::string_view::npos ? std::string_view() : path.substr(end);
    if (first.empty()) return resolve_target(path, base);
    // The first name is a variable. Each object of the scope chain that has
    // it gets a try; one where the rest of the path leads to no object gives
    // way to the next, and so does one whose object lacks the variable read
    // (the first that leads anywhere is the answer when none has it). A
    // write goes to the first that leads to an object.
    if (ieq(first, "this") || ieq(first, "_root") || ieq(first, "_parent") || ieq(first, "_global")
        || (first.size() > 6 && ieq(first.substr(0, 6), "_level"))) {
        Object* o = get_variable(f, first, false).object_or_null();
        return o ? walk_path(*this, rest, o, true) : nullptr;
    }
    Object* fallback = nullptr;
    for (Object* s : scope_objects(f)) {
        if (!has_property(s, first)) continue;
        Object* cand = path_step(*this, s, first);
        if (cand) cand = walk_path(*this, rest, cand, true);
        if (!cand) continue;
        if (writing || var.empty() || has_property(cand, var)) return cand;
        if (!fallback) fallback = cand;
    }
    return fallback;
}

Value Vm::get_variable(Frame& f, std::string_view name, bool maybe_path)
{
    std::string_view path, var;
    if (!maybe_path) {
        // Plain names: one lookup per scope object, no second pass for get().
        std::string key_buf;
        std::string_view k = key_view(name, key_buf);
        auto plain = [](Object* o) {
            return o->kind() != ObjectKind::Array && o->kind() != ObjectKind::Clip
                && o->kind() != ObjectKind::String;
        };
        for (Scope* s = f.scope; s; s = s->parent) {
            if (!plain(s->object)) goto slow;
            if (Property* p = lookup(s->object, k, nullptr))
                return p->getter ? call(Value::object(p->getter), Value::object(s->object), {}) : p->value;
        }
        Object* t = f.top_level ? live_target(f) : nullptr;
        if (t && !plain(t) && k != "this" && (k.empty() || k[0] != '_')) {
            if (t->kind() == ObjectKind::Clip) {
                if (Property* p = lookup(t, k, nullptr))
                    return p->getter ? call(Value::object(p->getter), Value::object(t), {}) : p->value;
                if (!(t->node && t->node->child_by_name(name, case_sensitive()))
                    && !lookup(global, k, nullptr))
                    goto slow;
            }
        }
    }
slow:
    if (maybe_path && split_path(name, path, var)) {
        Object* o = path_object(f, path, var, false);
        return o ? get(Value::object(o), var) : Value();
    }
    if (maybe_path && name.find('/') != std::string_view::npos) {
        // Slashes alone: a variable of that very name, else the clip the
        // path names.
        bool found = false;
        if (Object* holder = find_variable_holder(f, name, found); found) return get(Value::object(holder), name);
        Object* o = path_object(f, name, {}, false);
        return o ? Value::object(o) : Value();
    }
    if (ieq(name, "this")) {
        if (f.top_level) {
            // `this` can be assigned like any variable. It stays the clip
            // the code belongs to inside a tell-target.
            Object* t = live_clip(f.original_target);
            if (!t) t = root_object();
            if (Property* p = t ? t->find(key("this")) : nullptr) return p->value;
            return Value::object(t);
        }
        // A function that suppresses `this` sees its timeline instead.
        if (Property* p = f.activation ? f.activation->find("this") : nullptr) return p->value;
        return Value::object(f.original_target);
    }
    // From SWF 6 a tell-target inside a function answers for the clip
    // properties (_x, _target, ...) ahead of the scope chain.
    if (!f.top_level && f.version >= 6 && f.target && f.target != f.original_target
        && clip_property_from_name(name) != ClipProperty::Count)
        if (Object* t = live_target(f); t && t->kind() == ObjectKind::Clip) {
            bool special = false;
            Value v = get_clip_special(t, name, special);
            if (special) return v;
        }
    bool found = false;
    Object* holder = find_variable_holder(f, name, found);
    if (found) return get(Value::object(holder), name);
    if (ieq(name, "_global") && m_version >= 6) return Value::object(global);
    // _root, _parent, _level0, _x ... resolve against the timeline.
    Object* base = live_target(f);
    if (!f.top_level) {
        // Functions see the clip they were defined in.
        for (Scope* s = f.scope; s; s = s->parent)
            if (s->object->kind() == ObjectKind::Clip) {
                base = s->object;
                break;
            }
    }
    if (ieq(name, "_root")) return Value::object(root_for(base));
    if (base && name.size() > 1 && name[0] == '_') {
        bool special = false;
        Value v = get_clip_special(base, name, special);
        if (special) return v;
    }
    return Value();
}

void Vm::set_variable(Frame& f, std::string_view name, Value v, bool maybe_path)
{
    std::string_view path, var;
    if (maybe_path && split_path(name, path, var)) {
        if (Object* o = path_object(f, path, var, true)) set(Value::object(o), var, v);
        return;
    }
    bool found = false;
    Object* holder = find_variable_holder(f, name, found);
    if (found && holder != global) {
        set(Value::object(holder), name, v);
        return;
    }
    if (found && holder == global && !f.top_level) {
        set(Value::object(global), name, v);
        return;
    }
    if (f.top_level) {
        if (f.target)
            if (Object* t = live_target(f)) set(Value::object(t), name, v);
        return;
    }
    // Undeclared inside a function: from SWF 6 the tell-target the function
    // set, else the timeline the function belongs to.
    if (f.version >= 6 && f.target && f.target != f.original_target) {
        if (Object* t = live_target(f)) set(Value::object(t), name, v);
        return;
    }
    Object* timeline = nullptr;
    for (Scope* s = f.scope; s; s = s->parent)
        if (s->object->kind() == ObjectKind::Clip) {
            timeline = s->object;
            break;
        }
    if (!timeline) {
        ensure_activation(f, m_heap);
        timeline = f.activation;
    }
    if (timeline) set(Value::object(timeline), name, v);
}

void Vm::define_local(Frame& f, std::string_view name, Value v)
{
    // In timeline code a path says where the variable goes ("var /:x");
    // a function keeps the whole name as a local of its own.
    std::string_view path, var;
    if (f.top_level && split_path(name, path, var)) {
        set_variable(f, name, v);
        return;
    }
    // A with() object that has the name keeps it.
    if (Object* w = with_holder(f, name)) {
        set(Value::object(w), name, v);
        return;
    }
    if (f.activation)
        set(Value::object(f.activation), name, v);
    else if (Object* t = live_target(f))
        set(Value::object(t), name, v);
}

void Vm::declare_local(Frame& f, std::string_view name)
{
    std::string_view path, var;
    Object* where = nullptr;
    if (f.top_level && split_path(name, path, var)) {
        where = path_object(f, path, var, true);
        name = var;
    } else {
        if (with_holder(f, name)) return;
        where = f.activation ? f.activation : live_target(f);
    }
    // Already there, even on a prototype: left as it is.
    std::string k = key(name);
    if (where && !lookup(where, k, nullptr)) set(Value::object(where), name, Value());
}

bool Vm::delete_variable(Frame& f, std::string_view name)
{
    std::string_view path, var;
    if (split_path(name, path, var)) {
        Object* o = path_object(f, path, var, false);
        if (!o) {
            // A path through a string, number or boolean: the runtime says
            // so in the log.
            Value at = get_variable(f, path);
            if (at.is_string() || at.type == Type::Number || at.type == Type::Boolean)
                host().trace("Parameters of primitive types are no longer coerced into the required type - Object.");
            return false;
        }
        return remove(Value::object(o), var);
    }
    bool found = false;
    Object* holder = find_variable_holder(f, name, found);
    if (!found) return false;
    return remove(Value::object(holder), name);
}

} // namespace engine::avm1
