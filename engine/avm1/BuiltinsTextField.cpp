// TextField and TextFormat, and MovieClip.createTextField. A text field's
// properties are getter/setter pairs on TextField.prototype that reach the
// field through its node (TextFieldAccess); a TextFormat keeps its values
// natively and converts what scripts assign as the runtime does for the
// movie's version.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/TextFieldAccess.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace engine::avm1 {

namespace {

// ---------------------------------------------------------------- TextFormat

// A TextFormat's values; an absent one reads as null.
class TextFormatObject final : public Object {
public:
    explicit TextFormatObject(Object* proto)
        : Object(proto, ObjectKind::Other)
    {
    }
    ScriptTextFormat values;
    // Kept apart from values because ScriptTextFormat is what travels to and from fields, and
    // display is not part of it. new_format therefore sets it by hand, and the field setters never
    // pass it on.
    std::optional<std::string> display;
};

// Tells a TextFormat from other objects by C++ type, since ObjectKind::Other is also the kind of
// Selection and TextSnapshot objects. Callers must expect null, as scripts can pass anything or
// call these methods on another object.
TextFormatObject* as_format(Value v)
{
    return v.is_object() ? dynamic_cast<TextFormatObject*>(v.o) : nullptr;
}

// The factory given to make_class, so the native object already exists when format_ctor runs on
// it. The display default is set here because the constructor's thirteen arguments stop short of
// that row.
Object* make_format_instance(Vm& vm, Object* proto)
{
    auto* f = vm.heap().make<TextFormatObject>(proto);
    f->display = "block";
    return f;
}

// Counted in characters, not bytes, so a name in a non-Latin script may take more than 64 bytes.
constexpr std::size_t kMaxFontNameLength = 64;

// The first `count` characters of UTF-8 text.
std::string utf8_prefix(const std::string& s, std::size_t count)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut always falls
    // on a first byte. For "aéb" and a count of 2, the loop passes a, the two bytes of é, and
    // stops at b with i at 3, which keeps "aé" whole. Text with fewer characters runs to the end
    // and is returned complete.
    std::size_t i = 0;
    for (std::size_t seen = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (seen++ == count) break;
    }
    return s.substr(0, i);
}

// Changes ASCII letters only. Bytes of multi-byte characters lie outside A to Z and pass through,
// so the result stays valid UTF-8.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Matches without regard to ASCII case and returns the lower-case name, so "Center" is stored as
// "center". No value means the name is unknown, and format_set decides what that does to the old
// one.
std::optional<std::string> align_value(Vm& vm, Value v)
{
    const std::string s = lower(vm.to_string(v));
    if (s == "left" || s == "right" || s == "center" || s == "justify") return s;
    return std::nullopt;
}

// Whole numbers for the runtime's integer properties: the constructor and
// SWF 7 truncate, SWF 8 setters round half to even.
double integer_value(Vm& vm, Value v, bool setter)
{
    const double n = vm.to_number(v);
    // NaN and minus infinity both give the lowest 32-bit integer and plus infinity the highest.
    // Finite numbers are not limited to that range.
    if (!std::isfinite(n)) return std::isnan(n) ? -2147483648.0 : (n > 0 ? 2147483647.0 : -2147483648.0);
    // With the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4, where truncation would give 2 and 3.
    if (setter && vm.version() >= 8) return std::nearbyint(n);
    return std::trunc(n);
}

// Goes through a 32-bit integer and reads it as unsigned, so -1 is stored as 4294967295 and a
// colour never reads back negative. Bits above the low 24 are kept.
double colour_value(Vm& vm, Value v)
{
    return static_cast<double>(static_cast<uint32_t>(vm.to_int(v)));
}

// The properties, each with how it converts. Kinds: S string, N integer,
// M margin (never negative), P paragraph length (never negative below SWF
// 8 when set), C colour, B boolean, A align, L letter spacing, T tab stops.
struct FormatField {
    const char* name;
    // Besides the kinds above there is D, the display keyword. N, M and P have no case of their
    // own in format_set and share its default branch.
    char kind;
};
// The position of a row is its identity: the slot functions switch on these indexes as literals,
// format_ctor maps its arguments to the first thirteen rows, and each accessor is instantiated
// with its index. A row put in or moved means changing the slot functions too, and the first
// thirteen must stay in the constructor's argument order.
constexpr FormatField kFormatFields[] = {
    { "font", 'S' },
    { "size", 'N' },
    { "color", 'C' },
    { "bold", 'B' },
    { "italic", 'B' },
    { "underline", 'B' },
    { "url", 'S' },
    { "target", 'S' },
    { "align", 'A' },
    { "leftMargin", 'M' },
    { "rightMargin", 'M' },
    { "indent", 'P' },
    { "leading", 'P' },
    { "blockIndent", 'P' },
    { "bullet", 'B' },
    { "kerning", 'B' },
    { "letterSpacing", 'L' },
    { "tabStops", 'T' },
    { "display", 'D' },
};
constexpr int kFieldCount = int(sizeof kFormatFields / sizeof kFormatFields[0]);

// Returns where row i is stored, or null if the row is not a string. This and the two functions
// below cover separate sets of rows, so at most one of them answers for an index; tabStops, row
// 17, is answered by none. The cases must agree with the kinds in kFormatFields.
std::optional<std::string>* string_slot(TextFormatObject& f, int i)
{
    switch (i) {
    case 0:
        return &f.values.font;
    case 6:
        return &f.values.url;
    case 7:
        return &f.values.target;
    case 8:
        return &f.values.align;
    case 18:
        return &f.display;
    default:
        return nullptr;
    }
}

std::optional<double>* number_slot(TextFormatObject& f, int i)
{
    switch (i) {
    case 1:
        return &f.values.size;
    case 2:
        return &f.values.color;
    case 9:
        return &f.values.left_margin;
    case 10:
        return &f.values.right_margin;
    case 11:
        return &f.values.indent;
    case 12:
        return &f.values.leading;
    case 13:
        return &f.values.block_indent;
    case 16:
        return &f.values.letter_spacing;
    default:
        return nullptr;
    }
}

std::optional<bool>* bool_slot(TextFormatObject& f, int i)
{
    switch (i) {
    case 3:
        return &f.values.bold;
    case 4:
        return &f.values.italic;
    case 5:
        return &f.values.underline;
    case 14:
        return &f.values.bullet;
    case 15:
        return &f.values.kerning;
    default:
        return nullptr;
    }
}

// Tries the three slot functions in turn, and a row that none of them knows is taken to be
// tabStops. A value that was never set reads as null.
Value format_get(Vm& vm, TextFormatObject& f, int i)
{
    if (auto* s = string_slot(f, i)) return *s ? vm.str(**s) : Value::null();
    if (auto* n = number_slot(f, i)) return *n ? Value::number(**n) : Value::null();
    if (auto* b = bool_slot(f, i)) return *b ? Value::boolean(**b) : Value::null();
    if (!f.values.tab_stops) return Value::null();
    // A new array is built for each read, so a script that changes the array it got does not
    // change the format; it has to assign the array back.
    ArrayObject* a = vm.new_array();
    for (double t : *f.values.tab_stops)
        a->items.push_back(Value::number(t));
    a->renumber();
    return Value::object(a);
}

// Shared by the constructor, with setter false, and the property setters, with setter true. The
// flag matters for rounding, for the lower limits and for unknown align names. In SWF 8, a size of
// 12.7 becomes 12 when passed to the constructor and 13 when assigned. Align and display come
// first because they treat null in their own way.
void format_set(Vm& vm, TextFormatObject& f, int i, Value v, bool setter)
{
    const char kind = kFormatFields[i].kind;
    if (kind == 'A') {
        // A name the runtime does not know (null included) leaves a set
        // value alone.
        if (auto a = v.is_nullish() ? std::nullopt : align_value(vm, v))
            f.values.align = a;
        else if (!setter)
            f.values.align.reset();
        return;
    }
    // Only the exact lower-case "inline" and "none" are recognised; anything else, null included,
    // gives "block". Through this path display is thus never absent.
    if (kind == 'D') {
        const std::string s = v.is_nullish() ? std::string() : vm.to_string(v);
        f.display = s == "inline" || s == "none" ? s : "block";
        return;
    }
    // Null or undefined clears a property instead of being converted, so a script can pass null
    // for an argument it wants to skip. At most one slot function returns a pointer, so a single
    // value is reset.
    if (v.is_nullish()) {
        if (auto* s = string_slot(f, i)) s->reset();
        if (auto* n = number_slot(f, i)) n->reset();
        if (auto* b = bool_slot(f, i)) b->reset();
        if (kind == 'T') f.values.tab_stops.reset();
        return;
    }
    // The cases below dereference the slot without a test. That holds as long as each row's kind
    // matches the slot function that knows its index.
    switch (kind) {
    case 'S': {
        std::string s = vm.to_string(v);
        // Font names are cut to the runtime's 64 characters.
        if (i == 0) s = utf8_prefix(s, kMaxFontNameLength);
        *string_slot(f, i) = std::move(s);
        return;
    }
    case 'B':
        *bool_slot(f, i) = vm.to_boolean(v);
        return;
    case 'C':
        *number_slot(f, i) = colour_value(vm, v);
        return;
    // Letter spacing keeps its fraction, so 1.5 stays 1.5, unlike the whole-number properties. NaN
    // and the infinities become 0.
    case 'L': {
        const double n = vm.to_number(v);
        *number_slot(f, i) = std::isfinite(n) ? n : 0;
        return;
    }
    case 'T': {
        Object* o = v.object_or_null();
        // A value that is not an array clears the tab stops; it does not leave the old ones in
        // place.
        if (!o || o->kind() != ObjectKind::Array) {
            f.values.tab_stops.reset();
            return;
        }
        // The list is filled on the side and moved in at the end, so the old stops are replaced in
        // one step. Each item is converted like any whole-number property, by the same setter
        // rule.
        std::vector<double> stops;
        for (const Value& item : static_cast<ArrayObject*>(o)->items)
            stops.push_back(integer_value(vm, item, setter));
        f.values.tab_stops = std::move(stops);
        return;
    }
    default: {
        double n = integer_value(vm, v, setter);
        // Assigning -5 to leftMargin stores 0 in every version, while assigning -5 to indent
        // stores 0 in SWF 7 and -5 in SWF 8. The constructor skips this limit and keeps -5 for
        // both. NaN, which integer_value makes a large negative number, also ends at 0 where the
        // limit applies.
        if (setter && (kind == 'M' || (kind == 'P' && vm.version() < 8))) n = std::max(0.0, n);
        *number_slot(f, i) = n;
        return;
    }
    }
}

// The row index is a template argument, so every property gets a native function of its own and
// needs no lookup by name when called. On an object that is not a TextFormat, such as the
// prototype itself, it returns an empty value.
template <int I> Value format_getter(Vm& vm, Value self, CallArgs)
{
    TextFormatObject* f = as_format(self);
    return f ? format_get(vm, *f, I) : Value();
}

template <int I> Value format_setter(Vm& vm, Value self, CallArgs a)
{
    if (TextFormatObject* f = as_format(self)) format_set(vm, *f, I, a[0], true);
    return Value();
}

template <int... I> void install_format_properties(Vm& vm, Object* proto, std::integer_sequence<int, I...>)
{
    // Created last to first, so that for..in, which lists the newest
    // first, gives them in the runtime's order.
    NativeFn getters[] = { format_getter<I>... };
    NativeFn setters[] = { format_setter<I>... };
    for (int i = kFieldCount - 1; i >= 0; --i) {
        const char* name = kFormatFields[i].name;
        // Kerning and letter spacing came with SWF 8.
        const std::string_view n(name);
        if (vm.version() < 8 && (n == "kerning" || n == "letterSpacing")) continue;
        // The property is first defined as a plain one with no attributes, so it can be listed,
        // and then found again to attach its getter and setter.
        vm.define(proto, name, Value(), 0);
        Property* p = proto->find(vm.key(name));
        p->getter = vm.make_native(getters[i], name);
        p->setter = vm.make_native(setters[i], name);
    }
}

// Declared ahead because the constructor below installs it on every instance, while its body needs
// the text field helpers further down.
Value format_get_text_extent(Vm& vm, Value self, CallArgs a);

Value format_ctor(Vm& vm, Value self, CallArgs a)
{
    // When called on something that is not a native TextFormat, the constructor does nothing at
    // all, the prototype set-up included.
    TextFormatObject* f = as_format(self);
    if (!f) return Value();
    // The runtime gives TextFormat.prototype its getters and setters when
    // the first TextFormat is made.
    Value proto = vm.get(vm.get(Value::object(vm.global), "TextFormat"), "prototype");
    // The presence of "font" marks a prototype that already has its accessors, so they are
    // installed once and later constructions skip this. It must happen before the object is handed
    // to the script, which could not read its values otherwise.
    if (Object* p = proto.object_or_null(); p && !p->find(vm.key("font")))
        install_format_properties(vm, p, std::make_integer_sequence<int, kFieldCount> {});
    // Each instance carries its own getTextExtent, as the runtime's do.
    vm.define(f, "getTextExtent", Value::object(vm.make_native(format_get_text_extent, "getTextExtent")));
    // font, size, color, bold, italic, underline, url, target, align,
    // leftMargin, rightMargin, indent, leading: the first thirteen fields.
    for (int i = 0; i < 13 && i < a.size(); ++i)
        format_set(vm, *f, i, a[i], false);
    return Value();
}

// Builds the object through the script-visible constructor so that it gets the prototype accessors
// and its own getTextExtent, then overwrites the native values in one go. The values are not
// converted again. If the global TextFormat yields some other object, that object is returned
// without them.
Value new_format(Vm& vm, const ScriptTextFormat& values)
{
    Value ctor = vm.get(Value::object(vm.global), "TextFormat");
    Value made = vm.construct(ctor, {});
    if (TextFormatObject* f = as_format(made)) {
        f->values = values;
        f->display = "block";
    }
    return made;
}

// ---------------------------------------------------------------- TextField

TextFieldAccess* field_of(Vm& vm, Value self)
{
    DisplayNode* n = vm.node_of(self);
    return n ? n->text_field() : nullptr;
}

// This table and kFieldNames are expanded from the same list, so one index means the same property
// in both. The accessors also cast that index to FieldProperty, so the list and the enumeration
// must keep the same order.
constexpr FieldType kFieldTypes[] = {
#define ZV_FIELD_TYPE(id, name, type) FieldType::type,
    ZV_TEXT_FIELD_PROPERTIES(ZV_FIELD_TYPE)
#undef ZV_FIELD_TYPE
};
constexpr const char* kFieldNames[] = {
#define ZV_FIELD_NAME(id, name, type) name,
    ZV_TEXT_FIELD_PROPERTIES(ZV_FIELD_NAME)
#undef ZV_FIELD_NAME
};

Value to_value(Vm& vm, const FieldValue& v)
{
    switch (v.kind) {
    case FieldValue::Kind::Null:
        return Value::null();
    case FieldValue::Kind::Bool:
        return Value::boolean(v.boolean);
    case FieldValue::Kind::Number:
        return Value::number(v.number);
    case FieldValue::Kind::String:
        return vm.str(v.text);
    default:
        return Value();
    }
}

// Text for a field: an object whose toString gives no string stands as
// "[type Object]".
std::string field_string(Vm& vm, Value v)
{
    // Clips and plain values take the ordinary conversion. For other objects the result must
    // really be a string: a toString that returns the number 5 gives "[type Object]", not "5".
    if (!v.is_object() || v.o->kind() == ObjectKind::Clip) return vm.to_string(v);
    const Value p = vm.to_primitive(v, true);
    return p.is_string() ? p.s->text : std::string("[type Object]");
}

template <int I> Value field_getter(Vm& vm, Value self, CallArgs)
{
    TextFieldAccess* t = field_of(vm, self);
    return t ? to_value(vm, t->get(FieldProperty(I))) : Value();
}

template <int I> Value field_setter(Vm& vm, Value self, CallArgs a)
{
    TextFieldAccess* t = field_of(vm, self);
    if (!t) return Value();
    const Value v = a[0];
    FieldValue fv;
    // The declared type of the property decides the conversion, so the field receives a value of a
    // kind it expects and never sees a script object.
    switch (kFieldTypes[I]) {
    case FieldType::String:
        fv = FieldValue::of(field_string(vm, v));
        break;
    case FieldType::Bool:
        fv = FieldValue::of(vm.to_boolean(v));
        break;
    case FieldType::Number:
        fv = FieldValue::of(vm.to_number(v));
        break;
    // Null and undefined both become a real null here, so the property can be cleared, whereas the
    // String type would turn them into text.
    case FieldType::NullableString:
        fv = v.is_nullish() ? FieldValue::null() : FieldValue::of(vm.to_string(v));
        break;
    // This property accepts two forms, so a boolean stays a boolean and everything else is passed
    // as text; the field interprets them.
    case FieldType::AutoSize:
        fv = v.is_boolean() ? FieldValue::of(v.b) : FieldValue::of(vm.to_string(v));
        break;
    // Assignments are dropped without an error. The setter is installed for these properties too,
    // so the assignment ends here.
    case FieldType::ReadOnly:
        return Value();
    }
    t->set(FieldProperty(I), fv);
    return Value();
}

// Unlike the TextFormat properties these are hidden from for..in, so the order of creation does
// not show and the loop runs forward.
template <int... I> void install_field_properties(Vm& vm, Object* proto, std::integer_sequence<int, I...>)
{
    NativeFn getters[] = { field_getter<I>... };
    NativeFn setters[] = { field_setter<I>... };
    for (int i = 0; i < int(FieldProperty::Count); ++i) {
        const char* name = kFieldNames[i];
        vm.define(proto, name, Value(), kDontEnum | kDontDelete);
        Property* p = proto->find(vm.key(name));
        p->getter = vm.make_native(getters[i], name);
        p->setter = vm.make_native(setters[i], name);
    }
}

// The result is never negative, which keeps -1 free for callers to mean "not given". For example
// 3.7 gives 3, -2 gives 0 and 1e12 gives 2147483647, but infinity gives 0 like NaN. The upper
// limit is applied before the cast because a double too large for int must not be converted.
int index_arg(Vm& vm, Value v)
{
    const double n = vm.to_number(v);
    if (!std::isfinite(n) || n < 0) return 0;
    return int(std::min(n, 2147483647.0));
}

Value tf_get_text_format(Vm& vm, Value self, CallArgs a)
{
    TextFieldAccess* t = field_of(vm, self);
    if (!t) return Value();
    // -1 tells the field that an index was left out. An explicit undefined counts as left out,
    // while null is converted as a number.
    int begin = -1, end = -1;
    if (a.size() >= 1 && !a[0].is_undefined()) begin = index_arg(vm, a[0]);
    if (a.size() >= 2 && !a[1].is_undefined()) end = index_arg(vm, a[1]);
    return new_format(vm, t->text_format(begin, end));
}

Value tf_set_text_format(Vm& vm, Value self, CallArgs a)
{
    TextFieldAccess* t = field_of(vm, self);
    if (!t || a.size() == 0) return Value();
    // (format), (index, format) or (begin, end, format).
    const int n = std::min(a.size(), 3);
    // The format is the last of at most three arguments, so with (5, format) n is 2, begin is 5
    // and end stays -1. Arguments after the third are ignored, and without a TextFormat in that
    // place nothing happens.
    TextFormatObject* f = as_format(a[n - 1]);
    if (!f) return Value();
    const int begin = n >= 2 ? index_arg(vm, a[0]) : -1;
    const int end = n >= 3 ? index_arg(vm, a[1]) : -1;
    t->set_text_format(begin, end, f->values);
    return Value();
}

Value tf_get_new_text_format(Vm& vm, Value self, CallArgs)
{
    TextFieldAccess* t = field_of(vm, self);
    return t ? new_format(vm, t->new_text_format()) : Value();
}

Value tf_set_new_text_format(Vm& vm, Value self, CallArgs a)
{
    TextFieldAccess* t = field_of(vm, self);
    TextFormatObject* f = as_format(a[0]);
    if (t && f) t->set_new_text_format(f->values);
    return Value();
}

Value tf_replace_sel(Vm& vm, Value self, CallArgs a)
{
    TextFieldAccess* t = field_of(vm, self);
    if (!t || a.size() == 0) return Value();
    const std::string text = vm.to_string(a[0]);
    // The focused field replaces what is selected and the caret ends up
    // after it; a field without a selection takes the text at its start.
    if (FocusAccess* focus = vm.host().focus_access()) {
        const bool focused = focus->focused() == vm.node_of(self);
        const FocusAccess::Range r = focused ? focus->selection() : FocusAccess::Range {};
        // A missing selection has negative indexes; raising both to 0 makes the replacement an
        // insertion at the start that removes nothing.
        const int begin = std::max(r.begin, 0), end = std::max(r.end, 0);
        t->replace_text(begin, end, text);
        // Tests the index as it was before the limit of 0, so the caret moves only if the field
        // really had a selection.
        if (r.begin >= 0) {
            // Selection indexes count characters, so the text is decoded before it is measured.
            // Replacing a selection that begins at 3 with "né" puts the caret at 5, although the
            // text is three bytes long.
            const int after = begin + int(utf8_decode(text).size());
            focus->set_selection(after, after);
        }
        return Value();
    }
    // Reached when the host offers no focus access; the field then works out itself what is
    // replaced.
    t->replace_selection(text);
    return Value();
}

Value tf_replace_text(Vm& vm, Value self, CallArgs a)
{
    TextFieldAccess* t = field_of(vm, self);
    if (!t || a.size() < 3) return Value();
    const double b = vm.to_number(a[0]), e = vm.to_number(a[1]);
    // Written as negated comparisons so that NaN is rejected along with a negative start and an
    // end before the start. The new text is converted only after this test, so a bad range runs no
    // toString.
    if (!(b >= 0) || !(e >= b)) return Value();
    const std::string text = vm.to_string(a[2]);
    // Limited before the cast, as in index_arg. An end beyond the text is passed on as it is, so
    // the field has to deal with it.
    const int begin = int(std::min(b, 2147483647.0));
    // An empty replacement deletes nothing before SWF 8.
    const int end = vm.version() < 8 && text.empty() ? begin : int(std::min(e, 2147483647.0));
    t->replace_text(begin, end, text);
    return Value();
}

Value tf_get_depth(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = vm.node_of(self);
    return n ? Value::number(n->depth()) : Value();
}

// Removes the node only if it is a text field, so calling this method on a movie clip leaves the
// clip in place.
Value tf_remove(Vm& vm, Value self, CallArgs)
{
    if (DisplayNode* n = vm.node_of(self); n && n->text_field()) n->remove();
    return Value();
}

Value tf_get_font_list(Vm& vm, Value, CallArgs)
{
    // The device faces every system has, by the runtime's generic names.
    ArrayObject* a = vm.new_array();
    for (const char* name : { "_sans", "_serif", "_typewriter" })
        a->items.push_back(vm.str(name));
    a->renumber();
    return Value::object(a);
}

Value format_get_text_extent(Vm& vm, Value self, CallArgs a)
{
    TextFormatObject* f = as_format(self);
    if (!f || a.size() == 0) return Value();
    // Measuring needs the text engine, which any field reaches.
    DisplayNode* root = vm.node_of(Value::object(vm.root_object()));
    TextFieldAccess* measurer = root ? root->text_measurer() : nullptr;
    // A bare object: no prototype, so no toString either.
    Object* out = vm.heap().make<Object>(nullptr);
    // Without a root node or a measurer the extent keeps its initial values, and the result still
    // carries all six properties.
    TextExtent e;
    // The second argument is the width to measure against, and 0 stands for none given.
    if (measurer) e = measurer->measure(f->values, vm.to_string(a[0]), a.size() > 1 ? vm.to_number(a[1]) : 0);
    vm.define(out, "ascent", Value::number(e.ascent));
    vm.define(out, "descent", Value::number(e.descent));
    vm.define(out, "width", Value::number(e.width));
    vm.define(out, "height", Value::number(e.height));
    vm.define(out, "textFieldHeight", Value::number(e.field_height));
    vm.define(out, "textFieldWidth", Value::number(e.field_width));
    return Value::object(out);
}

// ---------------------------------------------------------------- Selection

// Selection asks the player for the focus and the selection (FocusAccess).
// Without a player it keeps the focused object in its primitive slot (which
// the collector marks), and as there is no caret then, indexes are -1.
class SelectionObject final : public Object {
public:
    explicit SelectionObject(Object* proto)
        : Object(proto, ObjectKind::Other)
    {
    }
};

// Recognises the native Selection object by its C++ type. It is needed only for the primitive
// slot, which holds the focus when there is no player.
SelectionObject* selection_of(Value self)
{
    return self.is_object() ? dynamic_cast<SelectionObject*>(self.o) : nullptr;
}

Value sel_get_focus(Vm& vm, Value self, CallArgs)
{
    // The player keeps the focus (keys and the mouse move it too).
    if (FocusAccess* focus = vm.host().focus_access()) {
        DisplayNode* n = focus->focused();
        return n ? vm.str(vm.target_path(vm.object_for(n))) : Value::null();
    }
    SelectionObject* s = selection_of(self);
    // The stored object may have lost its display node since it took the focus, for instance by
    // being removed, and then nothing counts as focused.
    if (!s || !s->primitive.is_object() || !vm.node_of(s->primitive)) return Value::null();
    return vm.str(vm.target_path(s->primitive.o));
}

Value sel_set_focus(Vm& vm, Value self, CallArgs a)
{
    SelectionObject* s = selection_of(self);
    if (!s) return Value::boolean(false);
    Value target = a[0];
    if (target.is_string()) target = Value::object(vm.resolve_target(target.s->text, vm.root_object()));
    // Stays empty when the target is null or undefined, which means taking the focus away. Any
    // other target that is not a clip object returns false and changes nothing.
    Value next;
    if (target.is_object() && target.o && target.o->kind() == ObjectKind::Clip) {
        next = target;
    } else if (!target.is_nullish()) {
        return Value::boolean(false);
    }
    if (FocusAccess* focus = vm.host().focus_access()) {
        DisplayNode* node = next.is_object() ? vm.node_of(next) : nullptr;
        if (next.is_object() && !node) return Value::boolean(false);
        // Read before set_focus, because focus_changed needs both the old and the new node and the
        // player forgets the old one.
        DisplayNode* was = focus->focused();
        if (!focus->set_focus(node)) return Value::boolean(false);
        // Told only after the player has accepted the change. Listeners run here and may move the
        // focus again, which is why the focus is checked once more before the text is selected.
        focus_changed(vm, was, node);
        // A field given the focus has all its text selected, once the
        // listeners heard of it.
        if (node && focus->focused() == node) focus->set_selection(0, std::numeric_limits<int>::max());
        return Value::boolean(true);
    }
    const Value old = s->primitive.is_object() ? s->primitive : Value::null();
    // Stored before the broadcast, so a listener that asks for the focus already gets the new one.
    s->primitive = next;
    // Compares object identity, so giving the focus to the object that has it returns true without
    // a message. Listeners get the old and the new object, with null where there is none.
    if ((old.is_object() ? old.o : nullptr) != (next.is_object() ? next.o : nullptr)) {
        Value args[3] = { vm.str("onSetFocus"), old, next.is_object() ? next : Value::null() };
        vm.call_method(self, "broadcastMessage", { args, 3 });
    }
    return Value::boolean(true);
}

Value sel_begin_index(Vm& vm, Value, CallArgs)
{
    FocusAccess* focus = vm.host().focus_access();
    return Value::number(focus ? focus->selection().begin : -1);
}

Value sel_end_index(Vm& vm, Value, CallArgs)
{
    FocusAccess* focus = vm.host().focus_access();
    return Value::number(focus ? focus->selection().end : -1);
}

Value sel_caret_index(Vm& vm, Value, CallArgs)
{
    FocusAccess* focus = vm.host().focus_access();
    return Value::number(focus ? focus->selection().caret : -1);
}

// setSelection(anchor, caret): both are needed; each is kept within the text.
Value sel_set_selection(Vm& vm, Value, CallArgs a)
{
    FocusAccess* focus = vm.host().focus_access();
    if (!focus || a.size() < 2) return Value();
    focus->set_selection(vm.to_int(a[0]), vm.to_int(a[1]));
    return Value();
}

// ---------------------------------------------------------------- TextSnapshot

// A clip's static text; the clip is kept in the primitive slot and its text
// read at each call (a clip that is gone has none).
class SnapshotObject final : public Object {
public:
    explicit SnapshotObject(Object* proto)
        : Object(proto, ObjectKind::Other)
    {
    }
};

Object* make_snapshot_instance(Vm& vm, Object* proto)
{
    return vm.heap().make<SnapshotObject>(proto);
}

// Gives no text if the object is not a snapshot, if it has no live clip, or if the clip reports no
// static text. The result is decoded to whole characters, so the indexes used by the methods below
// count characters, not bytes.
std::optional<std::u32string> snapshot_text(Vm& vm, Value self)
{
    auto* s = self.is_object() ? dynamic_cast<SnapshotObject*>(self.o) : nullptr;
    DisplayNode* n = s ? vm.node_of(s->primitive) : nullptr;
    std::optional<std::string> t = n ? n->static_text() : std::nullopt;
    if (!t) return std::nullopt;
    return utf8_decode(*t);
}

Value snap_get_count(Vm& vm, Value self, CallArgs)
{
    auto t = snapshot_text(vm, self);
    return t ? Value::number(double(t->size())) : Value();
}

Value snap_get_text(Vm& vm, Value self, CallArgs a)
{
    auto t = snapshot_text(vm, self);
    if (!t || a.size() < 2) return Value();
    const double size = double(t->size());
    // Turns an argument into a position from 0 to the text's length: NaN becomes 0, fractions are
    // cut off, and infinity ends at the length.
    auto index = [&](Value v) {
        const double n = vm.to_number(v);
        return std::isnan(n) ? 0.0 : std::clamp(std::trunc(n), 0.0, size);
    };
    const double b = index(a[0]);
    // The end is inclusive and at least one past the start.
    const double e = std::clamp(std::max(index(a[1]) + 1, b + 1), 0.0, size);
    // With ten characters, getText(2, 4) has b 2 and e 5 and returns three characters, and
    // getText(5, 1) has e 6 and returns one. A start at or past the end, such as 20, gives 10 for
    // both and ends here.
    if (b >= e) return vm.str("");
    return vm.str(utf8_encode(std::u32string_view(*t).substr(std::size_t(b), std::size_t(e - b))));
}

// Folds ASCII letters only, so É and é stay different even in a search that ignores case.
char32_t fold(char32_t c)
{
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

Value snap_find_text(Vm& vm, Value self, CallArgs a)
{
    auto t = snapshot_text(vm, self);
    // Exactly three arguments are required; with more or fewer the search is not made.
    if (!t || a.size() != 3) return Value();
    const double start = vm.to_number(a[0]);
    const std::u32string needle = utf8_decode(vm.to_string(a[1]));
    const bool exact = vm.to_boolean(a[2]);
    // The negated comparison also catches NaN. Comparing with the length as a double, before the
    // cast below, keeps a huge start from being converted to an index.
    if (!(start >= 0) || needle.empty() || start >= double(t->size())) return Value::number(-1);
    // The limit is written as a sum because a subtraction would wrap around for a needle longer
    // than the text. In "Hello", looking for "LO" from 0 without exact case fails at 2, where "ll"
    // stands, and returns 3.
    for (std::size_t i = std::size_t(start); i + needle.size() <= t->size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < needle.size() && match; ++k)
            match = exact ? (*t)[i + k] == needle[k] : fold((*t)[i + k]) == fold(needle[k]);
        if (match) return Value::number(double(i));
    }
    return Value::number(-1);
}

Value snap_ctor(Vm& vm, Value self, CallArgs a)
{
    // new TextSnapshot(clip): a snapshot of that clip's static text.
    if (auto* s = self.is_object() ? dynamic_cast<SnapshotObject*>(self.o) : nullptr)
        if (a.size() > 0 && vm.node_of(a[0])) s->primitive = a[0];
    return Value();
}

// Goes through the global TextSnapshot constructor with the clip as the only argument, so the
// result is the same as that of new TextSnapshot(clip).
Value mc_get_text_snapshot(Vm& vm, Value self, CallArgs)
{
    if (!vm.node_of(self)) return Value();
    Value ctor = vm.get(Value::object(vm.global), "TextSnapshot");
    return vm.construct(ctor, { &self, 1 });
}

Value snap_false(Vm&, Value, CallArgs)
{
    return Value::boolean(false);
}

Value snap_empty_text(Vm& vm, Value, CallArgs)
{
    return vm.str("");
}

Value snap_nothing(Vm&, Value, CallArgs)
{
    return Value();
}

Value snap_no_position(Vm&, Value, CallArgs)
{
    return Value::number(-1);
}

Value snap_run_info(Vm& vm, Value, CallArgs)
{
    return Value::object(vm.new_array());
}

// MovieClip.createTextField(name, depth, x, y, width, height).
Value mc_create_text_field(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = vm.node_of(self);
    if (!n || a.size() < 6) return Value();
    // Position and size arguments that are NaN or infinite become 0, so the new field never gets a
    // non-finite geometry.
    auto num = [&](int i) {
        const double v = vm.to_number(a[i]);
        return std::isfinite(v) ? v : 0.0;
    };
    DisplayNode* made
        = n->create_text_field(vm.to_string(a[0]), vm.to_int(a[1]), num(2), num(3), num(4), num(5));
    // The field is returned from SWF 8 on.
    if (!made || vm.version() < 8) return Value();
    return Value::object(vm.object_for(made));
}

} // namespace

// The entry point for native code that also has a display value. It is set after new_format, which
// would otherwise leave "block".
Value make_text_format(Vm& vm, const ScriptTextFormat& values, std::string_view display)
{
    Value made = new_format(vm, values);
    if (TextFormatObject* f = as_format(made)) f->display = std::string(display);
    return made;
}

// Must run after install_textfield_builtins has made the prototype, and does nothing while there
// is none. An existing "text" property marks the work as done, so it can be called repeatedly.
void install_textfield_properties(Vm& vm)
{
    Object* p = vm.textfield_proto;
    if (!p || p->find(vm.key("text"))) return;
    install_field_properties(vm, p, std::make_integer_sequence<int, int(FieldProperty::Count)> {});
    install_tab_index(vm, p, true);
}

void install_textfield_builtins(Vm& vm)
{
    Object* g = vm.global;
    // Starts without the format properties; format_ctor adds them when the first TextFormat is
    // constructed.
    Object* format_proto = vm.heap().make<Object>(vm.object_proto);
    vm.make_class(g, "TextFormat", format_ctor, format_proto, make_format_instance);

    // The MovieClip prototype has to exist by now, otherwise createTextField and getTextSnapshot
    // are left out.
    if (vm.movieclip_proto) vm.define_native(vm.movieclip_proto, "createTextField", mc_create_text_field);

    {
        Object* snap = vm.heap().make<Object>(vm.object_proto);
        vm.make_class(g, "TextSnapshot", snap_ctor, snap, make_snapshot_instance);
        // Its methods are enumerable, as the runtime has them.
        const std::pair<const char*, NativeFn> snapshot_methods[] = {
            { "findText", snap_find_text },
            { "getCount", snap_get_count },
            { "getSelected", snap_false },
            { "getSelectedText", snap_empty_text },
            { "getText", snap_get_text },
            { "getTextRunInfo", snap_run_info },
            { "hitTestTextNearPos", snap_no_position },
            { "setSelectColor", snap_nothing },
            { "setSelected", snap_nothing },
        };
        // Walks the table backwards because for..in lists the newest property first, so scripts
        // see the methods in the order written above.
        for (auto it = std::rbegin(snapshot_methods); it != std::rend(snapshot_methods); ++it)
            vm.define_native(snap, it->first, it->second, 0);
        if (vm.movieclip_proto) vm.define_native(vm.movieclip_proto, "getTextSnapshot", mc_get_text_snapshot);
    }

    // Selection is a single object and not a class, so it is made directly as the native type that
    // selection_of looks for.
    Object* selection = vm.heap().make<SelectionObject>(vm.object_proto);
    vm.define(g, "Selection", Value::object(selection), kDontEnum);
    const std::pair<const char*, NativeFn> selection_methods[] = {
        { "getFocus", sel_get_focus },
        { "setFocus", sel_set_focus },
        { "getBeginIndex", sel_begin_index },
        { "getEndIndex", sel_end_index },
        { "getCaretIndex", sel_caret_index },
        { "setSelection", sel_set_selection },
    };
    for (const auto& [name, fn] : selection_methods)
        vm.define_native(selection, name, fn);
    // AsBroadcaster must already be installed. Its initialize gives Selection the listener
    // methods, among them the broadcastMessage that sel_set_focus calls.
    Value init = vm.get(vm.get(Value::object(g), "AsBroadcaster"), "initialize");
    Value arg = Value::object(selection);
    vm.call(init, Value(), { &arg, 1 });

    // What comes before this line exists in every version, while the TextField class and its
    // prototype are made only from SWF 6 on.
    if (vm.version() < 6) return;
    vm.textfield_proto = vm.heap().make<Object>(vm.object_proto);
    FunctionObject* ctor = vm.make_class(
        g, "TextField", [](Vm&, Value self, CallArgs) { return self; }, vm.textfield_proto);
    vm.define_native(ctor, "getFontList", tf_get_font_list);
    // Style sheets came with the version 7 runtime.
    if (vm.version() >= 7) install_stylesheet_builtins(vm, ctor);
    // The prototype gets only its methods here. The property accessors are added separately by
    // install_textfield_properties.
    Object* p = vm.textfield_proto;
    // replaceText is the one entry that depends on the version: the loop leaves it out below SWF
    // 7.
    const std::pair<const char*, NativeFn> methods[] = {
        { "getTextFormat", tf_get_text_format },
        { "setTextFormat", tf_set_text_format },
        { "getNewTextFormat", tf_get_new_text_format },
        { "setNewTextFormat", tf_set_new_text_format },
        { "replaceSel", tf_replace_sel },
        { "replaceText", tf_replace_text },
        { "getDepth", tf_get_depth },
        { "removeTextField", tf_remove },
    };
    for (const auto& [name, fn] : methods)
        if (vm.version() >= 7 || std::string_view(name) != "replaceText") vm.define_native(p, name, fn);
    // Fields broadcast onChanged and onScroller to their listeners.
    Value bc = vm.get(Value::object(g), "AsBroadcaster");
    // The functions are taken from AsBroadcaster and placed on the prototype, so every field
    // inherits them without being initialized one by one.
    for (const char* name : { "addListener", "removeListener", "broadcastMessage" })
        vm.define(p, name, vm.get(bc, name), kDontEnum);
    vm.define(p, "_listeners", Value::object(vm.new_array()), kDontEnum);
}

} // namespace engine::avm1
