// String: every method, counting characters (not bytes), with the runtime's
// handling of negative and missing arguments.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cmath>

namespace engine::avm1 {

namespace {

// Text that a method works on. A String object gives its stored primitive directly, without
// calling a toString that scripts may have replaced; any other receiver goes through the usual
// conversion, so these methods also work on numbers and plain objects.
std::string self_text(Vm& vm, Value self)
{
    if (self.is_object() && self.o->kind() == ObjectKind::String) return vm.to_string(self.o->primitive);
    return vm.to_string(self);
}

// Allocator handed to make_class. The object has the String kind, which string_ctor, self_text and
// string_value_of test for, and holds an empty string until the constructor stores the real one.
Object* make_string(Vm& vm, Object* proto)
{
    Object* o = vm.heap().make<Object>(proto, ObjectKind::String);
    o->primitive = vm.str("");
    return o;
}

// Serves both forms of the call: with a String object as receiver it fills that object in and
// returns it, otherwise it is a conversion that returns a plain string. A missing argument gives
// "", but an explicit undefined is converted like any other value.
Value string_ctor(Vm& vm, Value self, CallArgs a)
{
    Value s = a.size() > 0 ? vm.str(vm.to_string(a[0])) : vm.str("");
    if (self.is_object() && self.o->kind() == ObjectKind::String) {
        self.o->primitive = s;
        // A String object has its length as an own, hidden, permanent (and
        // writable) property.
        vm.define(self.o, "length", vm.get(s, "length"), kDontEnum | kDontDelete);
        return self;
    }
    return s;
}

// Registered as both toString and valueOf. Strings and String objects give back the string they
// hold; other receivers are converted.
Value string_value_of(Vm& vm, Value self, CallArgs)
{
    if (self.is_string()) return self;
    if (self.is_object() && self.o->kind() == ObjectKind::String) return self.o->primitive;
    return vm.str(vm.to_string(self));
}

// Integer arguments go through ToInt32, as the runtime does (Infinity is 0).
double arg_number(Vm& vm, CallArgs a, int i, double fallback)
{
    // An explicit undefined counts as a missing argument, while null is converted.
    if (i >= a.size() || a[i].is_undefined()) return fallback;
    return static_cast<double>(vm.to_int(a[i]));
}

// Limits an index to one thousand million either way, so that adding a string length to it stays
// in range even where long has 32 bits.
long to_long(double d)
{
    if (d > 1e9) return 1000000000L;
    if (d < -1e9) return -1000000000L;
    return static_cast<long>(d);
}

Value char_at(Vm& vm, Value self, CallArgs a)
{
    std::u32string s = utf8_decode(self_text(vm, self));
    double i = arg_number(vm, a, 0, 0);
    // The range test comes before the cast, since a negative index would turn into a huge unsigned
    // one.
    if (i < 0 || i >= static_cast<double>(s.size())) return vm.str("");
    return vm.str(utf8_encode(s.substr(static_cast<std::size_t>(i), 1)));
}

Value char_code_at(Vm& vm, Value self, CallArgs a)
{
    std::u32string s = utf8_decode(self_text(vm, self));
    double i = arg_number(vm, a, 0, 0);
    // SWF 5 reads past the end as 0.
    if (i >= static_cast<double>(s.size()) && vm.version() < 6) return Value::number(0);
    // A negative index gives NaN in every version; past the end it does so only from SWF 6, as SWF
    // 5 has already returned 0.
    if (i < 0 || i >= static_cast<double>(s.size())) return Value::number(NAN);
    return Value::number(static_cast<double>(s[static_cast<std::size_t>(i)]));
}

Value string_concat(Vm& vm, Value self, CallArgs a)
{
    std::string s = self_text(vm, self);
    for (int i = 0; i < a.size(); ++i)
        s += vm.to_string(a[i]);
    return vm.str(s);
}

// indexOf, lastIndexOf, substring and substr want at least one argument.
Value index_of(Vm& vm, Value self, CallArgs a)
{
    if (a.size() == 0) return Value();
    std::u32string s = utf8_decode(self_text(vm, self));
    std::u32string needle = utf8_decode(vm.to_string(a[0]));
    long start = to_long(arg_number(vm, a, 1, 0));
    if (start < 0) start = 0;
    // A start equal to the length is still searched, so an empty needle is found there:
    // "abc".indexOf("", 3) is 3, but with 4 it is -1.
    if (static_cast<std::size_t>(start) > s.size()) return Value::number(-1);
    auto pos = s.find(needle, static_cast<std::size_t>(start));
    return Value::number(pos == std::u32string::npos ? -1 : static_cast<double>(pos));
}

Value last_index_of(Vm& vm, Value self, CallArgs a)
{
    if (a.size() == 0) return Value();
    std::u32string s = utf8_decode(self_text(vm, self));
    std::u32string needle = utf8_decode(vm.to_string(a[0]));
    double from = arg_number(vm, a, 1, static_cast<double>(s.size()));
    // Unlike indexOf, a negative start is not moved to 0 but finds nothing.
    if (from < 0) return Value::number(-1);
    std::size_t f = from >= static_cast<double>(s.size()) ? s.size() : static_cast<std::size_t>(from);
    // The start bounds where a match may begin, not where it ends: "abcabc".lastIndexOf("abc", 2)
    // is 0 and with 3 it is 3.
    auto pos = s.rfind(needle, f);
    return Value::number(pos == std::u32string::npos ? -1 : static_cast<double>(pos));
}

Value string_slice(Vm& vm, Value self, CallArgs a)
{
    if (a.size() == 0) return Value();
    std::u32string s = utf8_decode(self_text(vm, self));
    long len = static_cast<long>(s.size());
    long start = to_long(arg_number(vm, a, 0, 0));
    long end = to_long(arg_number(vm, a, 1, static_cast<double>(len)));
    // Negative positions count from the end, and the clamp must follow: "abcdef".slice(-3, -1)
    // becomes 3 to 5 and gives "de", while -10 becomes -4 and then 0.
    if (start < 0) start += len;
    if (end < 0) end += len;
    start = std::clamp(start, 0L, len);
    end = std::clamp(end, 0L, len);
    if (end <= start) return vm.str("");
    return vm.str(
        utf8_encode(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
}

Value substring(Vm& vm, Value self, CallArgs a)
{
    if (a.size() == 0) return Value();
    std::u32string s = utf8_decode(self_text(vm, self));
    long len = static_cast<long>(s.size());
    long start = to_long(arg_number(vm, a, 0, 0));
    long end = to_long(arg_number(vm, a, 1, static_cast<double>(len)));
    // Tested before the swap below, so "abcd".substring(4, 1) is empty although substring(3, 1)
    // swaps its ends and gives "bc". Negative positions become 0 here instead of counting from the
    // end.
    if (start >= len) return vm.str("");
    start = std::clamp(start, 0L, len);
    end = std::clamp(end, 0L, len);
    if (end < start) std::swap(start, end);
    return vm.str(
        utf8_encode(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))));
}

Value substr(Vm& vm, Value self, CallArgs a)
{
    if (a.size() == 0) return Value();
    std::u32string s = utf8_decode(self_text(vm, self));
    long len = static_cast<long>(s.size());
    long start = to_long(arg_number(vm, a, 0, 0));
    if (start < 0) start += len;
    start = std::clamp(start, 0L, len);
    // The default is what remains after start, so start has to be clamped first.
    long count = to_long(arg_number(vm, a, 1, static_cast<double>(len - start)));
    if (count < 0) {
        // Negative lengths count from the end of the string; one that
        // reaches the end gives nothing.
        count += len;
        // "abcdef".substr(1, -2) makes the count 4 and gives "bcde"; with start 2 the same count
        // reaches the end and gives "". A count still below 0 is clamped to 0 afterwards.
        if (start + count >= len) count = 0;
    }
    count = std::clamp(count, 0L, len - start);
    return vm.str(utf8_encode(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count))));
}

Value split(Vm& vm, Value self, CallArgs a)
{
    std::string s = self_text(vm, self);
    ArrayObject* out = vm.new_array();
    Value keep = Value::object(out);
    // SWF 5 splits on commas when it is given no separator.
    const bool no_sep = a.size() < 1 || a[0].is_undefined();
    if (no_sep && vm.version() >= 6) {
        out->items.push_back(vm.str(s));
        return keep;
    }
    std::string sep = no_sep ? std::string(",") : vm.to_string(a[0]);
    // From SWF 6 the limit is read as an unsigned 32-bit number (-1 is no
    // limit) and the empty string always gives one empty element; SWF 5
    // gives nothing for a limit of 0 or less.
    std::size_t lim = 4294967295u;
    if (a.size() > 1 && !a[1].is_undefined()) {
        double l = vm.to_number(a[1]);
        if (vm.version() >= 6)
            lim = to_uint32(l);
        else
            lim = std::isnan(l) || l <= 0 ? 0 : static_cast<std::size_t>(std::min(l, 4294967295.0));
    }
    // This comes before the limit test, so an empty text gives its one element even for a limit of
    // 0.
    if (s.empty() && !sep.empty() && vm.version() >= 6) {
        out->items.push_back(vm.str(""));
        return keep;
    }
    if (lim == 0) return keep;
    if (sep.empty()) {
        if (vm.version() < 6) {
            // Older players do not split on the empty string.
            out->items.push_back(vm.str(s));
            return keep;
        }
        // Only this path needs decoding, to cut between characters instead of bytes. An empty text
        // gives an empty array here.
        std::u32string u = utf8_decode(s);
        for (std::size_t i = 0; i < u.size() && out->items.size() < lim; ++i)
            out->items.push_back(vm.str(utf8_encode(u.substr(i, 1))));
        return keep;
    }
    if (s.empty()) {
        if (vm.version() >= 6 || true) out->items.push_back(vm.str(""));
        return keep;
    }
    std::size_t start = 0;
    // The separator is not empty at this point, so start advances on each match. "a,b," gives "a",
    // "b" and a last "", and once the limit is reached the rest of the text is dropped, not joined
    // to the last element.
    while (out->items.size() < lim) {
        auto pos = s.find(sep, start);
        if (pos == std::string::npos) {
            out->items.push_back(vm.str(s.substr(start)));
            break;
        }
        out->items.push_back(vm.str(s.substr(start, pos - start)));
        start = pos + sep.size();
    }
    return keep;
}

// The form of split that scripts get. split appends straight to items and returns from several
// places, so the renumbering is done once here for all of them.
Value split_numbered(Vm& vm, Value self, CallArgs a)
{
    Value r = split(vm, self, a);
    if (r.is_object()) static_cast<ArrayObject*>(r.o)->renumber();
    return r;
}

Value to_upper(Vm& vm, Value self, CallArgs)
{
    return vm.str(change_case(self_text(vm, self), true));
}

Value to_lower(Vm& vm, Value self, CallArgs)
{
    return vm.str(change_case(self_text(vm, self), false));
}

Value from_char_code(Vm& vm, Value, CallArgs a)
{
    std::string s;
    for (int i = 0; i < a.size(); ++i) {
        // Codes wrap at 16 bits: 65601 gives the same "A" as 65.
        uint32_t c = to_uint32(vm.to_number(a[i])) & 0xFFFF;
        // A zero code ends the string and later arguments are ignored: codes 72, 0, 73 give "H".
        // 65536 wraps to 0 and does the same.
        if (c == 0) break;
        utf8_append(s, c);
    }
    return vm.str(s);
}

} // namespace

// The prototype has to exist before make_class ties it to the constructor and the allocator.
// Methods go on the prototype, except fromCharCode, which needs no receiver and sits on the
// constructor.
void install_string_builtins(Vm& vm)
{
    vm.string_proto = vm.heap().make<Object>(vm.object_proto);
    FunctionObject* ctor = vm.make_class(vm.global, "String", string_ctor, vm.string_proto, make_string);
    Object* p = vm.string_proto;
    vm.define_native(p, "toString", string_value_of);
    vm.define_native(p, "valueOf", string_value_of);
    vm.define_native(p, "charAt", char_at);
    vm.define_native(p, "charCodeAt", char_code_at);
    vm.define_native(p, "concat", string_concat);
    vm.define_native(p, "indexOf", index_of);
    vm.define_native(p, "lastIndexOf", last_index_of);
    vm.define_native(p, "slice", string_slice);
    vm.define_native(p, "substring", substring);
    vm.define_native(p, "substr", substr);
    vm.define_native(p, "split", split_numbered);
    vm.define_native(p, "toUpperCase", to_upper);
    vm.define_native(p, "toLowerCase", to_lower);
    vm.define_native(ctor, "fromCharCode", from_char_code);
}

} // namespace engine::avm1
