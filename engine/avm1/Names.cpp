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
    DisplayNode* n = node_of(Value::object(clip));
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
        return Value::object(root_object());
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
    if (name.size() > 6 && same(name.substr(0, 6), "_level")) {
        std::string_view digits = name.substr(6);
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            found = true;
            int lv = std::atoi(std::string(digits).c_str());
            DisplayNode* l = lv == 0 && m_root ? m_root : (m_root ? m_root->level(lv) : nullptr);
            return l ? Value::object(object_for(l)) : Value();
        }
    }
    return Value();
}

bool Vm::set_clip_special(Object* clip, std::string_view name, Value v)
{
    if (name.empty() || name[0] != '_') return false;
    ClipProperty p = clip_property_from_name(name);
    if (p == ClipProperty::Count) return false;
    DisplayNode* n = node_of(Value::object(clip));
    if (!n) return true;
    ClipValue cv;
    if (p == ClipProperty::Name || p == ClipProperty::Quality) {
        cv.is_text = true;
        cv.text = to_string(v);
        if (p == ClipProperty::Name) {
            n->set_name(cv.text);
            return true;
        }
    } else if (p == ClipProperty::Visible) {
        cv.number = to_boolean(v) ? 1 : 0;
    } else {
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

Object* Vm::resolve_target(std::string_view path, Object* base)
{
    if (!base) base = root_object();
    if (path.empty()) return base;
    Object* cur = base;
    std::size_t i = 0;
    if (path[0] == '/') {
        cur = root_object();
        i = 1;
    }
    while (i < path.size() && cur) {
        // ".." is a step up when it stands alone between separators; a
        // single '.' (or '/' or ':') separates names.
        std::size_t j;
        std::string_view seg;
        if (path.substr(i, 2) == ".." && (i + 2 == path.size() || path[i + 2] == '/' || path[i + 2] == ':')) {
            j = i + 2;
            seg = "..";
        } else {
            j = path.find_first_of("/.:", i);
            if (j == std::string_view::npos) j = path.size();
            seg = path.substr(i, j - i);
        }
        if (seg == "..") {
            DisplayNode* n = node_of(Value::object(cur));
            cur = n && n->parent() ? object_for(n->parent()) : nullptr;
        } else if (!seg.empty()) {
            Value v = get(Value::object(cur), seg);
            cur = v.object_or_null();
        }
        i = j + 1;
    }
    return cur;
}

bool Vm::split_path(std::string_view name, std::string_view& path, std::string_view& var)
{
    auto colon = name.rfind(':');
    if (colon != std::string_view::npos) {
        path = name.substr(0, colon);
        var = name.substr(colon + 1);
        return true;
    }
    auto dot = name.rfind('.');
    auto slash = name.find('/');
    if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()
        && name.substr(dot - 1, 2) != "..") {
        path = name.substr(0, dot);
        var = name.substr(dot + 1);
        return true;
    }
    if (slash != std::string_view::npos) {
        // "/a/b" names a clip itself.
        path = name;
        var = {};
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- variables

std::vector<Object*> Vm::scope_objects(Frame& f)
{
    std::vector<Object*> out;
    for (Scope* s = f.scope; s; s = s->parent)
        out.push_back(s->object);
    if (f.top_level) {
        if (f.target) out.push_back(f.target);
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
        if (f.target && has_property(f.target, name)) {
            found = true;
            return f.target;
        }
        if (has_property(global, name)) {
            found = true;
            return global;
        }
    }
    return nullptr;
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
        if (f.top_level && f.target && !plain(f.target) && k != "this" && (k.empty() || k[0] != '_')) {
            Object* t = f.target;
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
        Object* base = f.target ? f.target : f.original_target;
        Object* o = nullptr;
        if (!path.empty() && path[0] != '/' && path.find_first_of("/:") == std::string_view::npos) {
            // Dotted: the first name is a variable. Each object of the scope
            // chain that has it gets a try; one where the rest of the path
            // does not lead to an object gives way to the next.
            auto dot = path.find('.');
            std::string_view first = path.substr(0, dot);
            if (ieq(first, "this") || ieq(first, "_root") || ieq(first, "_parent") || ieq(first, "_global")
                || (first.size() > 6 && ieq(first.substr(0, 6), "_level"))) {
                Value v = get_variable(f, first);
                o = v.object_or_null();
                if (o && dot != std::string_view::npos) o = resolve_target(path.substr(dot + 1), o);
            } else {
                for (Object* s : scope_objects(f)) {
                    if (!has_property(s, first)) continue;
                    Object* cand = get(Value::object(s), first).object_or_null();
                    if (cand && dot != std::string_view::npos)
                        cand = resolve_target(path.substr(dot + 1), cand);
                    if (cand) {
                        o = cand;
                        break;
                    }
                }
            }
        } else {
            o = resolve_target(path, base);
        }
        if (!o) return Value();
        if (var.empty()) return Value::object(o);
        return get(Value::object(o), var);
    }
    if (ieq(name, "this")) {
        if (f.top_level) {
            // `this` can be assigned like any variable.
            Object* t = f.target ? f.target : f.original_target;
            if (Property* p = t ? t->find(key("this")) : nullptr) return p->value;
            return Value::object(t);
        }
        // A function that suppresses `this` sees its timeline instead.
        if (Property* p = f.activation ? f.activation->find("this") : nullptr) return p->value;
        return Value::object(f.original_target);
    }
    bool found = false;
    Object* holder = find_variable_holder(f, name, found);
    if (found) return get(Value::object(holder), name);
    if (ieq(name, "_global") && m_version >= 6) return Value::object(global);
    if (ieq(name, "_root")) return Value::object(root_object());
    // _parent, _level0, _x ... resolve against the timeline.
    Object* base = f.target ? f.target : f.original_target;
    if (!f.top_level) {
        // Functions see the clip they were defined in.
        for (Scope* s = f.scope; s; s = s->parent)
            if (s->object->kind() == ObjectKind::Clip) {
                base = s->object;
                break;
            }
    }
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
    if (maybe_path && split_path(name, path, var) && !var.empty()) {
        Object* o = nullptr;
        if (!path.empty() && path[0] != '/' && path.find_first_of("/:") == std::string_view::npos) {
            auto dot = path.find('.');
            Value first = get_variable(f, path.substr(0, dot));
            o = first.object_or_null();
            if (o && dot != std::string_view::npos) o = resolve_target(path.substr(dot + 1), o);
        } else {
            o = resolve_target(path, f.target ? f.target : f.original_target);
        }
        if (o) set(Value::object(o), var, v);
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
        if (f.target) set(Value::object(f.target), name, v);
        return;
    }
    // Undeclared inside a function: the timeline the function belongs to.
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
    if (f.activation)
        set(Value::object(f.activation), name, v);
    else if (f.target)
        set(Value::object(f.target), name, v);
}

bool Vm::delete_variable(Frame& f, std::string_view name)
{
    bool found = false;
    Object* holder = find_variable_holder(f, name, found);
    if (!found) return false;
    return remove(Value::object(holder), name);
}

} // namespace engine::avm1
