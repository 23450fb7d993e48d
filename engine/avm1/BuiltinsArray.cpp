// Array: every method of the version-8 runtime, with sort flags and sortOn.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace engine::avm1 {

namespace {

enum SortFlags {
    kCaseInsensitive = 1,
    kDescending = 2,
    kUniqueSort = 4,
    kReturnIndexedArray = 8,
    kNumeric = 16
};

ArrayObject* as_array(Value v)
{
    if (v.is_object() && v.o->kind() == ObjectKind::Array) return static_cast<ArrayObject*>(v.o);
    return nullptr;
}

Object* make_array(Vm& vm, Object* proto)
{
    return vm.heap().make<ArrayObject>(proto);
}

Value array_ctor(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (!arr) arr = vm.new_array();
    arr->items.clear();
    if (a.size() == 1 && a[0].is_number()) {
        // A fractional length is cut to a whole one (5.5 makes 5 elements).
        double n = std::trunc(a[0].n);
        if (n >= 0 && n < 1000000) {
            vm.charge(static_cast<std::size_t>(n));
            arr->items.resize(static_cast<std::size_t>(n));
        }
    } else {
        arr->items.assign(a.v, a.v + a.n);
        arr->renumber();
    }
    arr->item_seq.resize(arr->items.size());
    return Value::object(arr);
}

std::string join(Vm& vm, ArrayObject* arr, const std::string& sep, int depth = 0)
{
    vm.charge(arr->items.size());
    std::string out;
    for (std::size_t i = 0; i < arr->items.size() && !vm.aborting(); ++i) {
        if (i) out += sep;
        Value v = arr->items[i];
        if (depth > 64 && v.is_object()) continue;
        out += vm.to_string(v);
    }
    return out;
}

// Joining an object that is no array: it has as many elements as its
// length says, and none of them is read (each is undefined).
Value join_non_array(Vm& vm, Value self, const std::string& sep)
{
    double n = vm.to_number(vm.get(self, "length"));
    if (!(n >= 1)) return vm.str("");
    auto count = static_cast<std::size_t>(std::min(n, 1e6));
    vm.charge(count);
    const std::string item = vm.to_string(Value());
    std::string out;
    for (std::size_t i = 0; i < count && !vm.aborting(); ++i) {
        if (i) out += sep;
        out += item;
    }
    return vm.str(out);
}

Value array_join(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    std::string sep = a.size() > 0 && !a[0].is_undefined() ? vm.to_string(a[0]) : ",";
    if (!arr) return self.is_object() ? join_non_array(vm, self, sep) : Value();
    return vm.str(join(vm, arr, sep));
}

Value array_to_string(Vm& vm, Value self, CallArgs)
{
    ArrayObject* arr = as_array(self);
    if (!arr) return self.is_object() ? join_non_array(vm, self, ",") : vm.str("[object Object]");
    static int depth = 0;
    if (depth > 32) return vm.str("");
    ++depth;
    std::string s = join(vm, arr, ",");
    --depth;
    return vm.str(s);
}

Value array_push(Vm&, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (!arr) return Value();
    arr->items.insert(arr->items.end(), a.v, a.v + a.n);
    arr->item_seq.resize(arr->items.size());
    for (std::size_t i = arr->items.size() - static_cast<std::size_t>(a.n); i < arr->items.size(); ++i)
        arr->item_seq[i] = arr->next_seq();
    return Value::number(static_cast<double>(arr->items.size()));
}

Value array_pop(Vm&, Value self, CallArgs)
{
    ArrayObject* arr = as_array(self);
    if (!arr || arr->items.empty()) return Value();
    Value v = arr->items.back();
    arr->items.pop_back();
    arr->item_seq.resize(arr->items.size());
    if (arr->item_flags.size() > arr->items.size()) arr->item_flags.resize(arr->items.size());
    return v;
}

Value array_shift(Vm&, Value self, CallArgs)
{
    ArrayObject* arr = as_array(self);
    if (!arr || arr->items.empty()) return Value();
    Value v = arr->items.front();
    arr->items.erase(arr->items.begin());
    arr->renumber();
    return v;
}

// unshift moves the elements up one by one from the end, each written at
// its new index and deleted from its old one, then writes the new ones at
// the front. Element flags and for..in order show it: a moved element is a
// new property (unless its new index held one that stayed), a permanent
// one stays where it was, a read-only one keeps its value.
Value array_unshift(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (!arr) return Value();
    const std::size_t len = arr->items.size(), n = static_cast<std::size_t>(a.n);
    if (n == 0) return Value::number(static_cast<double>(len));
    vm.charge(len + n);
    arr->items.resize(len + n);
    arr->item_seq.resize(len + n);
    auto write = [&](std::size_t j, Value v) {
        if (!arr->item_seq[j]) {
            arr->item_seq[j] = arr->next_seq();
            arr->set_flags_at(j, 0);
        } else if (arr->flags_at(j) & kReadOnly) {
            return;
        }
        arr->items[j] = v;
    };
    for (std::size_t i = len; i-- > 0;) {
        write(i + n, arr->item_seq[i] ? arr->items[i] : Value());
        if (arr->item_seq[i] && !(arr->flags_at(i) & kDontDelete)) {
            arr->items[i] = Value();
            arr->item_seq[i] = 0;
            arr->set_flags_at(i, 0);
        }
    }
    for (std::size_t k = 0; k < n; ++k)
        write(k, a[static_cast<int>(k)]);
    return Value::number(static_cast<double>(arr->items.size()));
}

Value array_reverse(Vm&, Value self, CallArgs)
{
    ArrayObject* arr = as_array(self);
    if (arr) {
        std::reverse(arr->items.begin(), arr->items.end());
        arr->renumber();
    }
    return self;
}

long clamp_index(Vm& vm, Value v, long len, long fallback)
{
    if (v.is_undefined()) return fallback;
    double d = vm.to_number(v);
    if (std::isnan(d)) d = 0;
    long i = d < -1e9 ? -1000000000L : d > 1e9 ? 1000000000L : static_cast<long>(d);
    if (i < 0) i += len;
    return std::clamp(i, 0L, len);
}

Value array_slice(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (!arr) return Value();
    vm.charge(arr->items.size());
    long len = static_cast<long>(arr->items.size());
    long start = clamp_index(vm, a[0], len, 0);
    long end = clamp_index(vm, a[1], len, len);
    ArrayObject* out = vm.new_array();
    if (end > start) out->items.assign(arr->items.begin() + start, arr->items.begin() + end);
    out->renumber();
    return Value::object(out);
}

Value array_splice(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (!arr || a.size() < 1 || a[0].is_undefined()) return Value();
    long len = static_cast<long>(arr->items.size());
    long start = clamp_index(vm, a[0], len, 0);
    long count = len - start;
    if (a.size() > 1) {
        // A count that is negative or no number splices nothing at all.
        double d = vm.to_number(a[1]);
        if (std::isnan(d) || d < 0) return Value();
        count = static_cast<long>(std::min<double>(d, static_cast<double>(len - start)));
    }
    ArrayObject* removed = vm.new_array();
    removed->items.assign(arr->items.begin() + start, arr->items.begin() + start + count);
    arr->items.erase(arr->items.begin() + start, arr->items.begin() + start + count);
    if (a.size() > 2) arr->items.insert(arr->items.begin() + start, a.v + 2, a.v + a.n);
    arr->renumber();
    removed->renumber();
    return Value::object(removed);
}

Value array_concat(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (arr) vm.charge(arr->items.size());
    ArrayObject* out = vm.new_array();
    if (arr) out->items = arr->items;
    for (int i = 0; i < a.size(); ++i) {
        if (ArrayObject* other = as_array(a[i]))
            out->items.insert(out->items.end(), other->items.begin(), other->items.end());
        else
            out->items.push_back(a[i]);
    }
    out->renumber();
    return Value::object(out);
}

// Lower case for CASEINSENSITIVE: ASCII, and from SWF 6 (UTF-8 text) the
// capitals of Latin-1, Latin Extended-A, Greek and Cyrillic too.
char32_t lower_char(char32_t c)
{
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        || (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Pairs of capital and small letter; the run from U+0139 to U+0148
        // and from U+0179 pairs odd capitals with even small letters.
        const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (odd_pairs ? (c & 1) : !(c & 1)) return c + 1;
        return c;
    }
    if (c == 0x178) return 0xFF;
    return c;
}

std::string lower(Vm& vm, std::string s)
{
    bool ascii = true;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    }
    if (ascii || vm.version() < 6) return s;
    std::u32string u = utf8_decode(s);
    for (char32_t& c : u)
        c = lower_char(c);
    return utf8_encode(u);
}

// Compares two values as the sort flags ask; <0, 0, >0.
int compare_values(Vm& vm, Value x, Value y, int flags, Value comparator)
{
    if (vm.is_function(comparator)) {
        Value args[2] = { x, y };
        double r = vm.to_number(vm.call(comparator, Value(), { args, 2 }));
        if (std::isnan(r)) return 0;
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    if (flags & kNumeric) {
        if (x.is_number() && y.is_number()) {
            double a = x.n, b = y.n;
            if (std::isnan(a) && std::isnan(b)) return 0;
            if (std::isnan(a)) return 1;
            if (std::isnan(b)) return -1;
            return a < b ? -1 : a > b ? 1 : 0;
        }
    }
    std::string a = vm.to_string(x), b = vm.to_string(y);
    if (flags & kCaseInsensitive) {
        a = lower(vm, a);
        b = lower(vm, b);
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

// `same` tells equal neighbours apart for UNIQUESORT once the order is set:
// the runtime judges them with its own comparison, not the script's.
Value sort_impl(Vm& vm, ArrayObject* arr, int flags, const std::function<int(Value, Value)>& cmp,
    const std::function<int(Value, Value)>& same)
{
    vm.charge(arr->items.size() * 8);
    std::vector<std::size_t> order(arr->items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    bool equal_seen = false;
    // The runtime's quicksort, whose comparator calls scripts can see: the
    // first element is the pivot and always the first argument; the left
    // scan stops at an element not below it, the right scan at one below
    // it, swapped elements are looked at again, and two-element ranges take
    // one comparison. Ranges run left first, from a stack of our own (no
    // recursion). Its worst case is quadratic (sorted input), so long
    // arrays sort with a merge sort instead, and a comparison cap stops a
    // comparator that never lets the scans meet.
    std::size_t compares = 0;
    const std::size_t max_compares = 4'000'000;
    auto compare = [&](std::size_t i, std::size_t j) {
        ++compares;
        int c = cmp(arr->items[i], arr->items[j]);
        if (c == 0) equal_seen = true;
        return (flags & kDescending) ? -c : c;
    };
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (order.size() > 1024)
        std::stable_sort(
            order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return compare(i, j) < 0; });
    else if (order.size() > 1)
        ranges.emplace_back(0, order.size() - 1);
    while (!ranges.empty() && compares < max_compares && !vm.throwing()) {
        auto [lo, hi] = ranges.back();
        ranges.pop_back();
        if (hi <= lo) continue;
        if (hi == lo + 1) {
            if (compare(order[lo], order[hi]) > 0) std::swap(order[lo], order[hi]);
            continue;
        }
        std::size_t pivot = order[lo], i = lo + 1, j = hi;
        while (compares < max_compares) {
            while (i < j && compare(pivot, order[i]) > 0)
                ++i;
            while (j > lo && compare(pivot, order[j]) <= 0)
                --j;
            if (i >= j) break;
            std::swap(order[i], order[j]);
        }
        std::swap(order[lo], order[j]);
        if (j + 1 < hi)
            ranges.emplace_back(j + 1, hi);
        else if (j + 1 == hi)
            ranges.emplace_back(hi, hi);
        if (j > lo + 1) ranges.emplace_back(lo, j - 1);
    }
    vm.charge(compares);
    if (flags & kUniqueSort) {
        equal_seen = false;
        for (std::size_t k = 1; k < order.size() && !equal_seen; ++k)
            equal_seen = same(arr->items[order[k - 1]], arr->items[order[k]]) == 0;
    }
    if ((flags & kUniqueSort) && equal_seen) return Value::number(0);
    if (flags & kReturnIndexedArray) {
        ArrayObject* out = vm.new_array();
        for (auto i : order)
            out->items.push_back(Value::number(static_cast<double>(i)));
        out->renumber();
        return Value::object(out);
    }
    std::vector<Value> sorted;
    sorted.reserve(order.size());
    for (auto i : order)
        sorted.push_back(arr->items[i]);
    arr->items = std::move(sorted);
    arr->renumber();
    return Value::object(arr);
}

Value array_sort(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (!arr) return Value();
    Value comparator;
    int flags = 0;
    if (vm.is_function(a[0])) {
        comparator = a[0];
        flags = a.size() > 1 ? vm.to_int(a[1]) : 0;
    } else if (a.size() > 0) {
        // No comparator: a first argument that is neither a number nor an
        // object sorts nothing; the flags are the second argument when
        // there is one, the first otherwise.
        if (!a[0].is_number() && !a[0].is_object()) return Value();
        flags = vm.to_int(a.size() > 1 && !a[1].is_undefined() ? a[1] : a[0]);
    }
    return sort_impl(
        vm, arr, flags, [&](Value x, Value y) { return compare_values(vm, x, y, flags, comparator); },
        [&](Value x, Value y) { return compare_values(vm, x, y, flags, Value()); });
}

Value array_sort_on(Vm& vm, Value self, CallArgs a)
{
    ArrayObject* arr = as_array(self);
    if (!arr || a.size() < 1) return Value();
    std::vector<std::string> fields;
    std::vector<int> field_flags;
    // Options: a number (or a string of one), or an array of one entry per
    // field; anything else, or an array of another length, counts as none.
    int flags = a.size() > 1 && (a[1].is_number() || a[1].is_string()) ? vm.to_int(a[1]) : 0;
    if (ArrayObject* f = as_array(a[0])) {
        for (auto& v : f->items)
            fields.push_back(vm.to_string(v));
    } else {
        fields.push_back(vm.to_string(a[0]));
    }
    if (ArrayObject* ff = as_array(a[1]); ff && ff->items.size() == fields.size()) {
        for (auto& v : ff->items)
            field_flags.push_back(vm.to_int(v));
        // Per-field flags order each field; what the whole sort returns
        // (unique, indices) comes from the first.
        if (!field_flags.empty()) flags = field_flags[0] & (kUniqueSort | kReturnIndexedArray);
    }
    // A field is an own data property: nothing inherited, no getter runs.
    // An element that is no object is compared as itself.
    std::vector<std::string> keys;
    for (auto& f : fields)
        keys.push_back(vm.key(f));
    auto field = [&](Value v, std::size_t i) {
        if (!v.is_object()) return v;
        if (v.o->kind() == ObjectKind::Clip || v.o->kind() == ObjectKind::Array) return vm.get(v, fields[i]);
        Property* p = v.o->find(keys[i]);
        return p && !p->getter && !hidden_in_version(p->flags, vm.version()) ? p->value : Value();
    };
    auto by_fields = [&](Value x, Value y) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            int fl = i < field_flags.size() ? field_flags[i] : flags;
            int c = compare_values(vm, field(x, i), field(y, i), fl, Value());
            if (i < field_flags.size() && (fl & kDescending)) c = -c;
            if (c) return c;
        }
        return 0;
    };
    return sort_impl(vm, arr, flags, by_fields, by_fields);
}

} // namespace

void install_array_builtins(Vm& vm)
{
    vm.array_proto = vm.heap().make<ArrayObject>(vm.object_proto);
    FunctionObject* ctor = vm.make_class(vm.global, "Array", array_ctor, vm.array_proto, make_array);
    vm.array_ctor = ctor;
    Object* p = vm.array_proto;
    vm.define_native(p, "push", array_push);
    vm.define_native(p, "pop", array_pop);
    vm.define_native(p, "shift", array_shift);
    vm.define_native(p, "unshift", array_unshift);
    vm.define_native(p, "slice", array_slice);
    vm.define_native(p, "splice", array_splice);
    vm.define_native(p, "concat", array_concat);
    vm.define_native(p, "join", array_join);
    vm.define_native(p, "reverse", array_reverse);
    vm.define_native(p, "sort", array_sort);
    vm.define_native(p, "sortOn", array_sort_on);
    vm.define_native(p, "toString", array_to_string);
    const std::pair<const char*, int> constants[] = { { "CASEINSENSITIVE", 1 }, { "DESCENDING", 2 },
        { "UNIQUESORT", 4 }, { "RETURNINDEXEDARRAY", 8 }, { "NUMERIC", 16 } };
    for (auto& [name, v] : constants)
        vm.define(ctor, name, Value::number(v), kDontEnum | kDontDelete | kReadOnly);
}

} // namespace engine::avm1
