// Number and Math.
#include "engine/avm1/Conversions.h"
#include "engine/avm1/Vm.h"

#include <cmath>
#include <limits>

namespace engine::avm1 {

namespace {

// Builds the script-visible Number class and Math object from native functions. Two installers put
// them on vm.global, one making a prototype, a class and its constants, the other a plain object
// full of functions and constants. Both finish by locking what they defined, so anything defined
// after that step would stay unlocked. A Number object keeps its value in its primitive slot:
// make_number fills it, number_ctor overwrites it and this_number reads it for the methods. The
// one-argument Math functions, atan2 and pow fetch arguments through arg, which turns a missing
// one into NaN.
Object* make_number(Vm& vm, Object* proto)
{
    Object* o = vm.heap().make<Object>(proto, ObjectKind::Number);
    o->primitive = Value::number(0);
    return o;
}

Value number_ctor(Vm& vm, Value self, CallArgs a)
{
    // Number() gives 0, but Number(undefined) goes through vm.to_number like any other argument.
    double d = a.size() > 0 ? vm.to_number(a[0]) : 0;
    // With a self of the Number kind the value is stored in that object; a plain call gives the
    // bare number back.
    if (self.is_object() && self.o->kind() == ObjectKind::Number) {
        self.o->primitive = Value::number(d);
        return self;
    }
    return Value::number(d);
}

// Writes d only when it returns true, so callers must test the result before they read d.
bool this_number(Value self, double& d)
{
    if (self.is_number()) {
        d = self.n;
        return true;
    }
    if (self.is_object() && self.o->kind() == ObjectKind::Number) {
        d = self.o->primitive.n;
        return true;
    }
    return false;
}

Value number_to_string_fn(Vm& vm, Value self, CallArgs a)
{
    double d;
    if (!this_number(self, d)) return Value();
    // A missing or undefined radix means 10.
    int radix = a.size() > 0 && !a[0].is_undefined() ? vm.to_int(a[0]) : 10;
    // A radix outside 2 to 36 falls back to decimal: toString(16) goes to number_to_radix,
    // toString(40) prints as toString(10) does.
    if (radix == 10 || radix < 2 || radix > 36) return vm.str(number_to_string(d));
    return vm.str(number_to_radix(d, radix));
}

Value number_value_of(Vm&, Value self, CallArgs)
{
    double d;
    if (!this_number(self, d)) return Value();
    return Value::number(d);
}

// NaN for a missing argument carries through the expressions, so Math.abs() is NaN.
double arg(Vm& vm, CallArgs a, int i)
{
    return i < a.size() ? vm.to_number(a[i]) : NAN;
}

// The one-argument functions still convert a second argument when given
// one (its valueOf runs), and ignore it.
#define ZV_MATH1(name, expr)                                                                                 \
    Value math_##name(Vm& vm, Value, CallArgs a)                                                             \
    {                                                                                                        \
        double x = arg(vm, a, 0);                                                                            \
        if (a.size() > 1) vm.to_number(a[1]);                                                                \
        return Value::number(expr);                                                                          \
    }
// The expression sees the first argument as x. round is floor(x + 0.5), so halves go up: 2.5 gives
// 3 and -2.5 gives -2.
ZV_MATH1(abs, std::fabs(x))
ZV_MATH1(acos, std::acos(x))
ZV_MATH1(asin, std::asin(x))
ZV_MATH1(atan, std::atan(x))
ZV_MATH1(ceil, std::ceil(x))
ZV_MATH1(cos, std::cos(x))
ZV_MATH1(exp, std::exp(x))
ZV_MATH1(floor, std::floor(x))
ZV_MATH1(log, std::log(x))
ZV_MATH1(round, std::floor(x + 0.5))
ZV_MATH1(sin, std::sin(x))
ZV_MATH1(sqrt, std::sqrt(x))
ZV_MATH1(tan, std::tan(x))
#undef ZV_MATH1

Value math_atan2(Vm& vm, Value, CallArgs a)
{
    // Converted in its own statement because C++ does not fix the order in which call arguments
    // are evaluated, and scripts can notice which valueOf runs first.
    double y = arg(vm, a, 0);
    return Value::number(std::atan2(y, arg(vm, a, 1)));
}

Value math_pow(Vm& vm, Value, CallArgs a)
{
    // The base is converted before the exponent, for the same reason as in math_atan2.
    double x = arg(vm, a, 0);
    return Value::number(std::pow(x, arg(vm, a, 1)));
}

Value math_min(Vm& vm, Value, CallArgs a)
{
    if (a.size() == 0) return Value::number(std::numeric_limits<double>::infinity());
    // Runs before the count is checked, so a lone argument is still converted although the answer
    // is NaN.
    double r = vm.to_number(a[0]);
    if (a.size() == 1) return Value::number(NAN); // compared with the missing second argument
    // Only the first two arguments count (and convert).
    double x = vm.to_number(a[1]);
    // Comparisons with NaN are false, so without the test min(3, NaN) would give 3.
    return Value::number(std::isnan(x) || std::isnan(r) ? NAN : x < r ? x : r);
}

Value math_max(Vm& vm, Value, CallArgs a)
{
    if (a.size() == 0) return Value::number(-std::numeric_limits<double>::infinity());
    double r = vm.to_number(a[0]);
    if (a.size() == 1) return Value::number(NAN);
    double x = vm.to_number(a[1]);
    return Value::number(std::isnan(x) || std::isnan(r) ? NAN : x > r ? x : r);
}

Value math_random(Vm& vm, Value, CallArgs a)
{
    // Up to two arguments are converted only for their side effects; the results are dropped.
    for (int i = 0; i < a.size() && i < 2; ++i)
        vm.to_number(a[i]);
    return Value::number(vm.random());
}

} // namespace

namespace {

// Number and Math keep every own property hidden, permanent and read-only,
// their links included.
void lock_all(Object* o)
{
    // The bits are added to each property's flags, so flags set earlier remain.
    o->each_with_proto([](Property& p) { p.flags |= kDontEnum | kDontDelete | kReadOnly; });
}

} // namespace

void install_number_builtins(Vm& vm)
{
    vm.number_proto = vm.heap().make<Object>(vm.object_proto);
    FunctionObject* ctor = vm.make_class(vm.global, "Number", number_ctor, vm.number_proto, make_number);
    vm.define_native(vm.number_proto, "toString", number_to_string_fn);
    vm.define_native(vm.number_proto, "valueOf", number_value_of);
    const uint8_t ro = kDontEnum | kDontDelete | kReadOnly;
    vm.define(ctor, "MAX_VALUE", Value::number(std::numeric_limits<double>::max()), ro);
    // denorm_min is the smallest positive double; numeric_limits::min would be the smallest normal
    // one, which is far larger.
    vm.define(ctor, "MIN_VALUE", Value::number(std::numeric_limits<double>::denorm_min()), ro);
    vm.define(ctor, "NaN", Value::number(NAN), ro);
    vm.define(ctor, "NEGATIVE_INFINITY", Value::number(-std::numeric_limits<double>::infinity()), ro);
    vm.define(ctor, "POSITIVE_INFINITY", Value::number(std::numeric_limits<double>::infinity()), ro);
    lock_all(ctor);
}

void install_math_builtins(Vm& vm)
{
    Object* m = vm.new_object();
    vm.define(vm.global, "Math", Value::object(m), kDontEnum);
    const std::pair<const char*, NativeFn> fns[] = {
        { "abs", math_abs },
        { "acos", math_acos },
        { "asin", math_asin },
        { "atan", math_atan },
        { "atan2", math_atan2 },
        { "ceil", math_ceil },
        { "cos", math_cos },
        { "exp", math_exp },
        { "floor", math_floor },
        { "log", math_log },
        { "max", math_max },
        { "min", math_min },
        { "pow", math_pow },
        { "random", math_random },
        { "round", math_round },
        { "sin", math_sin },
        { "sqrt", math_sqrt },
        { "tan", math_tan },
    };
    for (auto& [name, fn] : fns)
        vm.define_native(m, name, fn);
    const uint8_t ro = kDontEnum | kDontDelete | kReadOnly;
    const std::pair<const char*, double> consts[] = {
        { "E", M_E },
        { "LN10", M_LN10 },
        { "LN2", M_LN2 },
        { "LOG10E", M_LOG10E },
        { "LOG2E", M_LOG2E },
        { "PI", M_PI },
        { "SQRT1_2", M_SQRT1_2 },
        { "SQRT2", M_SQRT2 },
    };
    for (auto& [name, v] : consts)
        vm.define(m, name, Value::number(v), ro);
    // vm.object_ctor is set by install_object_builtins, so that has to run first or Math gets no
    // constructor property here.
    if (vm.object_ctor) vm.define(m, "constructor", Value::object(vm.object_ctor), ro);
    lock_all(m);
}

} // namespace engine::avm1
