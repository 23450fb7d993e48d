// The script value: a one-byte tag plus a union of double, bool, string and
// object. Strings and objects live on the collector's heap (Heap.h); a Value
// never owns them, so copying a Value is copying 16 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::avm1 {

class Object;
struct StringCell;

enum class Type : uint8_t { Undefined, Null, Boolean, Number, String, Object };

struct Value {
    Type type = Type::Undefined;
    union {
        bool b;
        double n;
        StringCell* s;
        Object* o;
    };

    Value()
        : n(0)
    {
    }
    static Value undefined() { return Value(); }
    static Value null()
    {
        Value v;
        v.type = Type::Null;
        return v;
    }
    static Value boolean(bool x)
    {
        Value v;
        v.type = Type::Boolean;
        v.b = x;
        return v;
    }
    static Value number(double x)
    {
        Value v;
        v.type = Type::Number;
        v.n = x;
        return v;
    }
    static Value string(StringCell* x)
    {
        Value v;
        v.type = Type::String;
        v.s = x;
        return v;
    }
    static Value object(Object* x)
    {
        if (!x) return null();
        Value v;
        v.type = Type::Object;
        v.o = x;
        return v;
    }

    bool is_undefined() const { return type == Type::Undefined; }
    bool is_null() const { return type == Type::Null; }
    bool is_nullish() const { return type == Type::Undefined || type == Type::Null; }
    bool is_number() const { return type == Type::Number; }
    bool is_string() const { return type == Type::String; }
    bool is_object() const { return type == Type::Object; }
    bool is_boolean() const { return type == Type::Boolean; }
    Object* object_or_null() const { return type == Type::Object ? o : nullptr; }
};

static_assert(sizeof(Value) == 16, "Value is a tag and an 8-byte union");
static_assert(alignof(Value) == 8);

} // namespace engine::avm1
