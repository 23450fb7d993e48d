// flash.geom: Point, Rectangle, Matrix, ColorTransform and Transform.
//
// Point, Rectangle and Matrix keep their numbers in ordinary properties
// (scripts read and replace them freely, and the methods read them back
// through ToNumber); ColorTransform keeps its eight numbers inside and shows
// them through accessors; a Transform names its clip and reads and writes
// the clip's display object on every access, so each read is a fresh copy.
#include "engine/avm1/BuiltinsGeom.h"

#include "engine/avm1/Conversions.h"

#include <cmath>
#include <numbers>

namespace engine::avm1 {

namespace {

// Holds the eight numbers natively instead of in script properties. Methods recognise an instance
// with as_color_transform, so an object that merely has properties of the same names is not
// accepted as one.
class ColorTransformObject final : public Object {
public:
    explicit ColorTransformObject(Object* proto)
        : Object(proto)
    {
    }
    // Index 0 to 3 is red, green, blue, alpha in both mul and add. A new instance keeps the
    // default value until the constructor gets all eight arguments.
    NodeColor c;
};

class TransformObject final : public Object {
public:
    explicit TransformObject(Object* proto)
        : Object(proto)
    {
    }
    // Marks the clip as well as what the base class marks. Without this the collector would not
    // learn of the reference, since clip is a plain C++ field and not a script property.
    void trace(Tracer& t) override
    {
        Object::trace(t);
        t.mark(clip);
    }
    // Stays null until transform_ctor is given a value that resolves to a display node. While it
    // is null the getters return undefined and the setters do nothing.
    Object* clip = nullptr;
};

Object* make_color_transform_instance(Vm& vm, Object* proto)
{
    return vm.heap().make<ColorTransformObject>(proto);
}

Object* make_transform_instance(Vm& vm, Object* proto)
{
    return vm.heap().make<TransformObject>(proto);
}

// Gives null for primitives and for objects of another class, so callers use the result both as
// the receiver check and as the access path.
ColorTransformObject* as_color_transform(Value v)
{
    return dynamic_cast<ColorTransformObject*>(v.object_or_null());
}

// Reads by name through the script property lookup, so a getter defined by a script runs here. The
// value is then converted by the stricter native_number rule and not by plain to_number.
double num(Vm& vm, Value obj, std::string_view name)
{
    return geom::native_number(vm, vm.get(obj, name));
}

// a + b as the script operator has it: strings join, anything else adds.
Value add_values(Vm& vm, Value a, Value b)
{
    // Both operands are reduced to primitives before the choice is made, because an object may
    // turn into a string. With "10" and 5 the result is "105"; with 10 and 5 it is 15.
    const Value pa = vm.to_primitive(a), pb = vm.to_primitive(b);
    if (pa.is_string() || pb.is_string()) return vm.str(vm.to_string(pa) + vm.to_string(pb));
    return Value::number(vm.to_number(pa) + vm.to_number(pb));
}

// Used for the right and bottom edges, so these follow script addition too: an x of "10" and a
// width of 5 give a right edge of "105".
Value sum_of(Vm& vm, Value obj, std::string_view a, std::string_view b)
{
    return add_values(vm, vm.get(obj, a), vm.get(obj, b));
}

Value make_point_raw(Vm& vm, Value x, Value y);

// A property as string concatenation shows it (valueOf before toString).
std::string text(Vm& vm, Value obj, std::string_view name)
{
    return vm.to_string(vm.to_primitive(vm.get(obj, name)));
}

// Equal numbers, NaN matching NaN as the runtime's equality has it.
bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

double length_of(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

void set_num(Vm& vm, Value obj, std::string_view name, double v)
{
    vm.set(obj, name, Value::number(v));
}

// A method the way the runtime's own class code defines one: enumerable,
// with a prototype object of its own.
FunctionObject* method(Vm& vm, Object* on, std::string_view name, NativeFn fn)
{
    FunctionObject* f = vm.make_native(fn, name);
    // The function and its prototype object refer to each other. Both links are hidden from
    // enumeration and protected from deletion, while the method itself is defined with no flags.
    Object* proto = vm.new_object();
    vm.define(proto, "constructor", Value::object(f), kDontEnum | kDontDelete);
    vm.define(f, "prototype", Value::object(proto), kDontEnum | kDontDelete);
    vm.define(on, name, Value::object(f), 0);
    return f;
}

FunctionObject* geom_class(
    Vm& vm, Object* package, std::string_view name, NativeFn ctor, Object* (*make)(Vm&, Object*) = nullptr)
{
    // The make callback decides which native object a construction allocates. Classes that keep
    // their state in C++ fields must pass one, or their methods would not recognise their own
    // instances.
    FunctionObject* c = vm.make_class(nullptr, name, ctor, nullptr, make);
    Object* proto = vm.get(Value::object(c), "prototype").object_or_null();
    if (proto) vm.define(proto, "constructor", Value::object(c), kDontEnum | kDontDelete);
    vm.define(package, name, Value::object(c), 0);
    return c;
}

// Builds an instance through the class currently stored in flash.geom. The lookup happens on each
// call, so a class replaced by a script is the one that gets constructed.
Value construct_from(Vm& vm, std::string_view class_name, std::initializer_list<Value> args)
{
    std::vector<Value> list(args);
    Object* pkg = geom::flash_package(vm, "geom");
    // The package is null only when flash does not exist and the movie is older than version 8;
    // ctor then stays undefined and the fallback below is used.
    Value ctor = pkg ? vm.get(Value::object(pkg), class_name) : Value();
    if (vm.is_function(ctor)) return vm.construct(ctor, { list.data(), static_cast<int>(list.size()) });
    // Callers still get an object when the class is missing or is no longer a function, but it is
    // empty: the arguments are dropped.
    return Value::object(vm.new_object());
}

// Passes the values on unconverted, so a string coordinate is still a string when it reaches the
// Point constructor. geom::make_point is the variant for results that are already numbers.
Value make_point_raw(Vm& vm, Value x, Value y)
{
    return construct_from(vm, "Point", { x, y });
}

// ---- Point ----

Value point_ctor(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    // The argument count decides, not the values: new Point() gives 0 and 0, while new
    // Point(undefined, undefined) stores undefined in both.
    if (a.size() == 0) {
        set_num(vm, self, "x", 0);
        set_num(vm, self, "y", 0);
    } else {
        vm.set(self, "x", a[0]);
        vm.set(self, "y", a[1]);
    }
    return Value();
}

Value point_length(Vm& vm, Value self, CallArgs)
{
    return Value::number(length_of(num(vm, self, "x"), num(vm, self, "y")));
}

Value point_add(Vm& vm, Value self, CallArgs a)
{
    // Script addition applies to each coordinate, so an x of "1" plus an x of 2 gives "12".
    // Subtraction below has no string form and works on numbers throughout.
    return make_point_raw(vm, add_values(vm, vm.get(self, "x"), vm.get(a[0], "x")),
        add_values(vm, vm.get(self, "y"), vm.get(a[0], "y")));
}

Value point_subtract(Vm& vm, Value self, CallArgs a)
{
    return geom::make_point(
        vm, num(vm, self, "x") - num(vm, a[0], "x"), num(vm, self, "y") - num(vm, a[0], "y"));
}

Value point_clone(Vm& vm, Value self, CallArgs)
{
    // The stored values are copied without conversion, so a clone of a point with string
    // coordinates has string coordinates as well.
    return make_point_raw(vm, vm.get(self, "x"), vm.get(self, "y"));
}

Value point_equals(Vm& vm, Value self, CallArgs a)
{
    // The argument needs no particular class: a plain object with equal x and y counts as equal.
    // Rectangle.equals is stricter and compares prototypes as well.
    if (!a[0].is_object()) return Value::boolean(false);
    return Value::boolean(
        same(num(vm, self, "x"), num(vm, a[0], "x")) && same(num(vm, self, "y"), num(vm, a[0], "y")));
}

Value point_normalize(Vm& vm, Value self, CallArgs a)
{
    const double x = num(vm, self, "x"), y = num(vm, self, "y");
    const double len = length_of(x, y);
    // Written as a negated comparison so that a NaN length is caught along with zero. The point is
    // then left unchanged, which also avoids dividing by zero.
    if (!(len > 0)) return Value();
    // For the point (3, 4) and a requested length of 10, len is 5 and k is 2, giving (6, 8). A
    // negative argument turns the direction round.
    const double k = vm.to_number(a[0]) / len;
    set_num(vm, self, "x", x * k);
    set_num(vm, self, "y", y * k);
    return Value();
}

Value point_offset(Vm& vm, Value self, CallArgs a)
{
    // The sum is numeric here, unlike in add: an x of "1" offset by 2 becomes the number 3.
    set_num(vm, self, "x", num(vm, self, "x") + vm.to_number(a[0]));
    set_num(vm, self, "y", num(vm, self, "y") + vm.to_number(a[1]));
    return Value();
}

Value point_to_string(Vm& vm, Value self, CallArgs)
{
    return vm.str("(x=" + text(vm, self, "x") + ", y=" + text(vm, self, "y") + ")");
}

// p1.subtract(p2).length, through the (replaceable) methods.
Value point_distance(Vm& vm, Value, CallArgs a)
{
    const Value rest[] = { a[1] };
    const Value d = vm.call_method(a[0], "subtract", { rest, 1 });
    return vm.get(d, "length");
}

// The point at fraction f of the way from p2 to p1.
Value point_interpolate(Vm& vm, Value, CallArgs a)
{
    const double f = vm.to_number(a[2]);
    const double x2 = num(vm, a[1], "x"), y2 = num(vm, a[1], "y");
    // A fraction of 1 gives the first point and 0 the second. With x values 10 and 0 and f = 0.25
    // the result is 2.5. The fraction is not clamped, so values outside 0 to 1 extrapolate along
    // the line.
    return geom::make_point(vm, x2 + f * (num(vm, a[0], "x") - x2), y2 + f * (num(vm, a[0], "y") - y2));
}

Value point_polar(Vm& vm, Value, CallArgs a)
{
    const double len = vm.to_number(a[0]), angle = vm.to_number(a[1]);
    // The angle is in radians, measured from the positive x axis towards positive y.
    return geom::make_point(vm, len * std::cos(angle), len * std::sin(angle));
}

// ---- Rectangle ----

struct Box {
    // A numeric snapshot of a rectangle, stored as position and size. The right edge is x + w and
    // the bottom edge y + h, so callers that need edges add these up themselves.
    double x, y, w, h;
};

Box read_box(Vm& vm, Value v)
{
    // The braces fix the order of the reads as x, y, width, height, which scripts can observe if
    // any of these properties has a getter.
    return { num(vm, v, "x"), num(vm, v, "y"), num(vm, v, "width"), num(vm, v, "height") };
}

void write_box(Vm& vm, Value self, const Box& b)
{
    set_num(vm, self, "x", b.x);
    set_num(vm, self, "y", b.y);
    set_num(vm, self, "width", b.w);
    set_num(vm, self, "height", b.h);
}

bool box_empty(const Box& b)
{
    // The negated tests make a NaN size count as empty, together with zero and negative sizes.
    return !(b.w > 0) || !(b.h > 0);
}

Value rect_ctor(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    // Without arguments the constructor calls the (replaceable) setEmpty method.
    if (a.size() == 0) {
        // Going through the method lookup means that a subclass or a patched prototype can supply
        // other starting values.
        vm.call_method(self, "setEmpty", {});
    } else {
        vm.set(self, "x", a[0]);
        vm.set(self, "y", a[1]);
        vm.set(self, "width", a[2]);
        vm.set(self, "height", a[3]);
    }
    return Value();
}

Value rect_to_string(Vm& vm, Value self, CallArgs)
{
    return vm.str("(x=" + text(vm, self, "x") + ", y=" + text(vm, self, "y")
        + ", w=" + text(vm, self, "width") + ", h=" + text(vm, self, "height") + ")");
}

Value rect_clone(Vm& vm, Value self, CallArgs)
{
    // The four values are handed over unconverted, so strings or undefined survive the copy.
    return construct_from(vm, "Rectangle",
        { vm.get(self, "x"), vm.get(self, "y"), vm.get(self, "width"), vm.get(self, "height") });
}

Value rect_is_empty(Vm& vm, Value self, CallArgs)
{
    return Value::boolean(box_empty(read_box(vm, self)));
}

Value rect_set_empty(Vm& vm, Value self, CallArgs)
{
    write_box(vm, self, { 0, 0, 0, 0 });
    return Value();
}

Value rect_contains(Vm& vm, Value self, CallArgs a)
{
    const Box b = read_box(vm, self);
    const double x = vm.to_number(a[0]), y = vm.to_number(a[1]);
    // The left and top edges are inside, the right and bottom edges outside. The box (0, 0, 10,
    // 10) contains (0, 0) but not (10, 10), so adjoining boxes do not both claim a shared edge.
    // NaN in a comparison gives false.
    return Value::boolean(x >= b.x && y >= b.y && x < b.x + b.w && y < b.y + b.h);
}

Value rect_contains_point(Vm& vm, Value self, CallArgs a)
{
    const Value args[] = { vm.get(a[0], "x"), vm.get(a[0], "y") };
    // Calls the native test directly, so replacing contains in a script does not affect this
    // method.
    return rect_contains(vm, self, { args, 2 });
}

Value rect_contains_rectangle(Vm& vm, Value self, CallArgs a)
{
    const Box b = read_box(vm, self), o = read_box(vm, a[0]);
    // Edges may coincide here, unlike in contains: (0, 0, 10, 10) contains (5, 5, 5, 5) because 5
    // + 5 <= 10. An empty argument is refused even when it lies inside.
    return Value::boolean(
        o.x >= b.x && o.y >= b.y && o.x + o.w <= b.x + b.w && o.y + o.h <= b.y + b.h && !box_empty(o));
}

Value rect_intersects(Vm& vm, Value self, CallArgs a)
{
    const Box b = read_box(vm, self), o = read_box(vm, a[0]);
    // The comparison is strict, so boxes that only touch do not intersect: for spans 0 to 10 and
    // 10 to 20 it tests 10 < 10. A box without a positive size also fails, with no separate check
    // for emptiness.
    return Value::boolean(std::max(b.x, o.x) < std::min(b.x + b.w, o.x + o.w)
        && std::max(b.y, o.y) < std::min(b.y + b.h, o.y + o.h));
}

Value rect_intersection(Vm& vm, Value self, CallArgs a)
{
    const Box b = read_box(vm, self), o = read_box(vm, a[0]);
    const double x0 = std::max(b.x, o.x), y0 = std::max(b.y, o.y);
    const double x1 = std::min(b.x + b.w, o.x + o.w), y1 = std::min(b.y + b.h, o.y + o.h);
    // Touching or separate boxes give the all-zero rectangle; without this test the subtraction
    // below could produce negative sizes.
    if (!(x0 < x1) || !(y0 < y1)) return geom::make_rectangle(vm, 0, 0, 0, 0);
    // For (0, 0, 10, 10) and (5, 5, 10, 10) the overlap runs from 5 to 10 on both axes, giving (5,
    // 5, 5, 5).
    return geom::make_rectangle(vm, x0, y0, x1 - x0, y1 - y0);
}

Value rect_union(Vm& vm, Value self, CallArgs a)
{
    const Box b = read_box(vm, self), o = read_box(vm, a[0]);
    // An empty side contributes nothing; otherwise an empty rectangle at the origin would stretch
    // the union to reach it. When both are empty the argument's values are returned.
    if (box_empty(b)) return geom::make_rectangle(vm, o.x, o.y, o.w, o.h);
    if (box_empty(o)) return geom::make_rectangle(vm, b.x, b.y, b.w, b.h);
    const double x0 = std::min(b.x, o.x), y0 = std::min(b.y, o.y);
    const double x1 = std::max(b.x + b.w, o.x + o.w), y1 = std::max(b.y + b.h, o.y + o.h);
    // For (0, 0, 10, 10) and (20, 0, 5, 5) the far edges are 25 and 10, giving (0, 0, 25, 10),
    // including the gap between the two.
    return geom::make_rectangle(vm, x0, y0, x1 - x0, y1 - y0);
}

void inflate(Vm& vm, Value self, double dx, double dy)
{
    Box b = read_box(vm, self);
    // The size grows by twice the amount because both opposite edges move, which keeps the centre
    // in place. (10, 10, 20, 20) inflated by 5 and 3 becomes (5, 7, 30, 26). Negative amounts
    // shrink it, with no lower limit on the size.
    write_box(vm, self, { b.x - dx, b.y - dy, b.w + 2 * dx, b.h + 2 * dy });
}

Value rect_inflate(Vm& vm, Value self, CallArgs a)
{
    inflate(vm, self, vm.to_number(a[0]), vm.to_number(a[1]));
    return Value();
}

Value rect_inflate_point(Vm& vm, Value self, CallArgs a)
{
    inflate(vm, self, num(vm, a[0], "x"), num(vm, a[0], "y"));
    return Value();
}

void offset(Vm& vm, Value self, double dx, double dy)
{
    // Only the position changes, and it is written back as a number even if it was stored as a
    // string.
    set_num(vm, self, "x", num(vm, self, "x") + dx);
    set_num(vm, self, "y", num(vm, self, "y") + dy);
}

Value rect_offset(Vm& vm, Value self, CallArgs a)
{
    offset(vm, self, vm.to_number(a[0]), vm.to_number(a[1]));
    return Value();
}

Value rect_offset_point(Vm& vm, Value self, CallArgs a)
{
    offset(vm, self, num(vm, a[0], "x"), num(vm, a[0], "y"));
    return Value();
}

Value rect_equals(Vm& vm, Value self, CallArgs a)
{
    if (!a[0].is_object()) return Value::boolean(false);
    // Both objects must have the very same prototype object. A plain object with the same four
    // values, or an instance of a subclass, is therefore not equal.
    Object* proto = self.is_object() ? self.o->proto() : nullptr;
    if (!proto || a[0].o->proto() != proto) return Value::boolean(false);
    const Box b = read_box(vm, self), o = read_box(vm, a[0]);
    return Value::boolean(same(b.x, o.x) && same(b.y, o.y) && same(b.w, o.w) && same(b.h, o.h));
}

// left/top move the edge and keep the opposite one; right/bottom change the size.
Value rect_get_left(Vm& vm, Value self, CallArgs)
{
    return vm.get(self, "x");
}
Value rect_set_left(Vm& vm, Value self, CallArgs a)
{
    // The old x must be read before it is overwritten below. With x 10 and width 20, setting left
    // to 4 gives moved = 6, width 26 and x 4, so the right edge stays at 30.
    const double moved = num(vm, self, "x") - geom::native_number(vm, a[0]);
    // The width goes through script addition, so a width held as a string gets the distance
    // appended as text.
    vm.set(self, "width", add_values(vm, vm.get(self, "width"), Value::number(moved)));
    // The assigned value is stored as given; only the distance above was computed from its numeric
    // form.
    vm.set(self, "x", a[0]);
    return Value();
}
Value rect_get_top(Vm& vm, Value self, CallArgs)
{
    return vm.get(self, "y");
}
Value rect_set_top(Vm& vm, Value self, CallArgs a)
{
    // Same scheme as for left: with y 10 and height 20, setting top to 15 gives moved = -5, height
    // 15 and y 15, and the bottom stays at 30.
    const double moved = num(vm, self, "y") - geom::native_number(vm, a[0]);
    vm.set(self, "height", add_values(vm, vm.get(self, "height"), Value::number(moved)));
    vm.set(self, "y", a[0]);
    return Value();
}
Value rect_get_right(Vm& vm, Value self, CallArgs)
{
    return sum_of(vm, self, "x", "width");
}
Value rect_set_right(Vm& vm, Value self, CallArgs a)
{
    // The position stays fixed, so an edge placed before x gives a negative width: x 10 and right
    // 4 store -6.
    set_num(vm, self, "width", vm.to_number(a[0]) - num(vm, self, "x"));
    return Value();
}
Value rect_get_bottom(Vm& vm, Value self, CallArgs)
{
    return sum_of(vm, self, "y", "height");
}
Value rect_set_bottom(Vm& vm, Value self, CallArgs a)
{
    set_num(vm, self, "height", vm.to_number(a[0]) - num(vm, self, "y"));
    return Value();
}
Value rect_get_top_left(Vm& vm, Value self, CallArgs)
{
    return make_point_raw(vm, vm.get(self, "x"), vm.get(self, "y"));
}
Value rect_set_top_left(Vm& vm, Value self, CallArgs a)
{
    const Value args[] = { vm.get(a[0], "x") };
    // The native setters are called directly, so accessors redefined by a script are not
    // consulted. The y of the argument is read only after x and width have been updated.
    rect_set_left(vm, self, { args, 1 });
    const Value args_y[] = { vm.get(a[0], "y") };
    rect_set_top(vm, self, { args_y, 1 });
    return Value();
}
Value rect_get_bottom_right(Vm& vm, Value self, CallArgs)
{
    return make_point_raw(vm, sum_of(vm, self, "x", "width"), sum_of(vm, self, "y", "height"));
}
Value rect_set_bottom_right(Vm& vm, Value self, CallArgs a)
{
    // Only the size is written, so the top left corner stays where it is.
    set_num(vm, self, "width", num(vm, a[0], "x") - num(vm, self, "x"));
    set_num(vm, self, "height", num(vm, a[0], "y") - num(vm, self, "y"));
    return Value();
}
Value rect_get_size(Vm& vm, Value self, CallArgs)
{
    // Width and height are carried as the x and y of a separate Point. Changing that point does
    // not resize the rectangle until it is assigned back to size.
    return make_point_raw(vm, vm.get(self, "width"), vm.get(self, "height"));
}
Value rect_set_size(Vm& vm, Value self, CallArgs a)
{
    vm.set(self, "width", vm.get(a[0], "x"));
    vm.set(self, "height", vm.get(a[0], "y"));
    return Value();
}

// ---- Matrix ----

void write_matrix(Vm& vm, Value self, const NodeMatrix& m)
{
    // All six properties become plain numbers, so any operation that ends here replaces strings or
    // objects a script had stored in them.
    set_num(vm, self, "a", m.a);
    set_num(vm, self, "b", m.b);
    set_num(vm, self, "c", m.c);
    set_num(vm, self, "d", m.d);
    set_num(vm, self, "tx", m.tx);
    set_num(vm, self, "ty", m.ty);
}

// m applied first, then n.
NodeMatrix then(const NodeMatrix& m, const NodeMatrix& n)
{
    // A point maps as x' = a*x + c*y + tx and y' = b*x + d*y + ty, and the offsets of m pass
    // through n too. Moving by 10 and then scaling by 2 gives tx = 20, while the opposite order
    // gives tx = 10.
    return { m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d,
        m.tx * n.a + m.ty * n.c + n.tx, m.tx * n.b + m.ty * n.d + n.ty };
}

Value matrix_ctor(Vm& vm, Value self, CallArgs a)
{
    if (!self.is_object()) return Value();
    // Without arguments the constructor calls the (replaceable) identity method.
    if (a.size() == 0) {
        vm.call_method(self, "identity", {});
        return Value();
    }
    static constexpr const char* kNames[] = { "a", "b", "c", "d", "tx", "ty" };
    // Values are stored unconverted; read_matrix turns them into numbers when a method needs them.
    for (int i = 0; i < 6; ++i)
        vm.set(self, kNames[i], a[i]);
    return Value();
}

Value matrix_to_string(Vm& vm, Value self, CallArgs)
{
    std::string s = "(";
    static constexpr const char* kNames[] = { "a", "b", "c", "d", "tx", "ty" };
    for (int i = 0; i < 6; ++i) {
        if (i) s += ", ";
        s += kNames[i];
        s += '=';
        s += text(vm, self, kNames[i]);
    }
    return vm.str(s + ")");
}

Value matrix_clone(Vm& vm, Value self, CallArgs)
{
    // Unlike the clones of Point and Rectangle, this one goes through numbers, so strings in the
    // source come out converted.
    return geom::make_matrix(vm, geom::read_matrix(vm, self));
}

Value matrix_identity(Vm& vm, Value self, CallArgs)
{
    // Relies on a default NodeMatrix being the identity; invert depends on the same default.
    write_matrix(vm, self, NodeMatrix {});
    return Value();
}

Value matrix_concat(Vm& vm, Value self, CallArgs a)
{
    // Both matrices are read completely before anything is written, so a matrix can be
    // concatenated with itself.
    write_matrix(vm, self, then(geom::read_matrix(vm, self), geom::read_matrix(vm, a[0])));
    return Value();
}

Value matrix_invert(Vm& vm, Value self, CallArgs)
{
    const NodeMatrix m = geom::read_matrix(vm, self);
    const double det = m.a * m.d - m.b * m.c;
    // A matrix that flattens the plane has no inverse and is reset to the identity, offsets
    // included. The test is for exact zero, so a very small determinant still goes through the
    // division.
    if (det == 0) {
        write_matrix(vm, self, NodeMatrix {});
        return Value();
    }
    NodeMatrix r { m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0 };
    // The inverse offset is the old offset sent through the inverted linear part and negated, so
    // r.a to r.d must be set first. For scale 2 and tx 10, r.a is 0.5 and r.tx is -5: x = 1 maps
    // to 12, and back to 6 - 5 = 1.
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    write_matrix(vm, self, r);
    return Value();
}

Value matrix_rotate(Vm& vm, Value self, CallArgs a)
{
    const double q = vm.to_number(a[0]);
    const NodeMatrix r { std::cos(q), std::sin(q), -std::sin(q), std::cos(q), 0, 0 };
    // The rotation comes after the existing transform, so the offsets turn about the origin as
    // well: tx 10 and ty 0 after a quarter turn become about 0 and 10. The angle is in radians.
    write_matrix(vm, self, then(geom::read_matrix(vm, self), r));
    return Value();
}

Value matrix_scale(Vm& vm, Value self, CallArgs a)
{
    const NodeMatrix s { vm.to_number(a[0]), 0, 0, vm.to_number(a[1]), 0, 0 };
    // Existing offsets are scaled too: tx 10 scaled by 2 becomes 20.
    write_matrix(vm, self, then(geom::read_matrix(vm, self), s));
    return Value();
}

Value matrix_translate(Vm& vm, Value self, CallArgs a)
{
    NodeMatrix m = geom::read_matrix(vm, self);
    // Adding to the offsets is the same as applying a translation last, so the distance is not
    // affected by any scale already in the matrix.
    m.tx += vm.to_number(a[0]);
    m.ty += vm.to_number(a[1]);
    write_matrix(vm, self, m);
    return Value();
}

// Scale, then rotate, then translate; missing rotation and offsets are 0.
NodeMatrix box_matrix(Vm& vm, CallArgs a, double sx, double sy, double tx, double ty)
{
    // The rotation is argument 2 for both createBox and createGradientBox, which is why the
    // argument list is passed through. The count is tested, so an undefined that was passed
    // explicitly is converted and not replaced by 0.
    const double q = a.size() > 2 ? vm.to_number(a[2]) : 0;
    return { sx * std::cos(q), sy * std::sin(q), -sx * std::sin(q), sy * std::cos(q), tx, ty };
}

Value matrix_create_box(Vm& vm, Value self, CallArgs a)
{
    const double tx = a.size() > 3 ? vm.to_number(a[3]) : 0, ty = a.size() > 4 ? vm.to_number(a[4]) : 0;
    write_matrix(vm, self, box_matrix(vm, a, vm.to_number(a[0]), vm.to_number(a[1]), tx, ty));
    return Value();
}

// Maps the gradient square (-819.2 .. 819.2) onto a box of the given size.
Value matrix_create_gradient_box(Vm& vm, Value self, CallArgs a)
{
    const double w = vm.to_number(a[0]), h = vm.to_number(a[1]);
    const double tx = a.size() > 3 ? vm.to_number(a[3]) : 0, ty = a.size() > 4 ? vm.to_number(a[4]) : 0;
    // The gradient square is 1638.4 wide and centred on the origin, hence the divisor and the
    // added half size. For w = 200 and no rotation, -819.2 maps to -100, and the offset of tx +
    // 100 puts the left edge at tx.
    write_matrix(vm, self, box_matrix(vm, a, w / 1638.4, h / 1638.4, tx + w / 2, ty + h / 2));
    return Value();
}

Value matrix_transform_point(Vm& vm, Value self, CallArgs a)
{
    const NodeMatrix m = geom::read_matrix(vm, self);
    const double x = num(vm, a[0], "x"), y = num(vm, a[0], "y");
    return geom::make_point(vm, m.a * x + m.c * y + m.tx, m.b * x + m.d * y + m.ty);
}

Value matrix_delta_transform_point(Vm& vm, Value self, CallArgs a)
{
    const NodeMatrix m = geom::read_matrix(vm, self);
    const double x = num(vm, a[0], "x"), y = num(vm, a[0], "y");
    // The offsets are left out because the argument is a distance and not a position: moving the
    // matrix does not change the result.
    return geom::make_point(vm, m.a * x + m.c * y, m.b * x + m.d * y);
}

// ---- ColorTransform ----

Value ct_ctor(Vm& vm, Value self, CallArgs a)
{
    auto* ct = as_color_transform(self);
    // Only a full set of eight arguments replaces the identity transform.
    if (!ct || a.size() < 8) return Value();
    // The first four arguments are the multipliers and the next four the offsets, so red takes
    // arguments 0 and 4 and alpha takes 3 and 7.
    for (int i = 0; i < 4; ++i) {
        ct->c.mul[i] = geom::native_number(vm, a[i]);
        ct->c.add[i] = geom::native_number(vm, a[i + 4]);
    }
    return Value();
}

// The eight number accessors, selected by the function's data slot. Movies
// before SWF 8 see them as undefined, as in the runtime.
template <int kIndex> Value ct_get(Vm& vm, Value self, CallArgs)
{
    auto* ct = as_color_transform(self);
    if (!ct || vm.version() < 8) return Value();
    // The template parameter selects the number: 0 to 3 are multipliers and 4 to 7 offsets, so
    // ct_get<5> returns add[1], the green offset.
    return Value::number(kIndex < 4 ? ct->c.mul[kIndex] : ct->c.add[kIndex - 4]);
}

template <int kIndex> Value ct_set(Vm& vm, Value self, CallArgs a)
{
    auto* ct = as_color_transform(self);
    // In older movies the assignment is dropped before the value is converted, so no valueOf of
    // the assigned object runs either.
    if (!ct || vm.version() < 8) return Value();
    (kIndex < 4 ? ct->c.mul[kIndex] : ct->c.add[kIndex - 4]) = geom::native_number(vm, a[0]);
    return Value();
}

Value ct_get_rgb(Vm& vm, Value self, CallArgs)
{
    auto* ct = as_color_transform(self);
    if (!ct || vm.version() < 8) return Value();
    const auto part = [](double v) { return to_int32(v); };
    // Only the offsets take part, with the multipliers ignored: offsets 255, 128 and 0 give
    // 0xFF8000.
    return Value::number((part(ct->c.add[0]) << 16) | (part(ct->c.add[1]) << 8) | part(ct->c.add[2]));
}

Value ct_set_rgb(Vm& vm, Value self, CallArgs a)
{
    auto* ct = as_color_transform(self);
    if (!ct || vm.version() < 8) return Value();
    const uint32_t rgb = to_uint32(vm.to_number(a[0]));
    for (int i = 0; i < 3; ++i) {
        // A zero multiplier removes the original colour, so the offset alone determines the
        // result. Alpha is left as it was, which keeps the clip's transparency.
        ct->c.mul[i] = 0;
        // The shift is 16, 8 and 0 for red, green and blue: 0xFF8040 gives 255, 128 and 64.
        ct->c.add[i] = (rgb >> (16 - 8 * i)) & 0xFF;
    }
    return Value();
}

// `second` is applied first, then this one.
Value ct_concat(Vm&, Value self, CallArgs a)
{
    auto* ct = as_color_transform(self);
    auto* second = as_color_transform(a[0]);
    if (!ct || !second) return Value();
    for (int i = 0; i < 4; ++i) {
        // The offset has to be updated first because it needs the old multiplier. With mul 0.5 and
        // add 10, and a second of mul 2 and add 20, add becomes 10 + 0.5 * 20 = 20 and mul becomes
        // 1. A channel of 100 gives 120 either way.
        ct->c.add[i] += ct->c.mul[i] * second->c.add[i];
        ct->c.mul[i] *= second->c.mul[i];
    }
    return Value();
}

Value ct_to_string(Vm& vm, Value self, CallArgs)
{
    static constexpr const char* kNames[] = { "redMultiplier", "greenMultiplier", "blueMultiplier",
        "alphaMultiplier", "redOffset", "greenOffset", "blueOffset", "alphaOffset" };
    std::string s = "(";
    for (int i = 0; i < 8; ++i) {
        if (i) s += ", ";
        s += kNames[i];
        s += '=';
        // Reads the public properties and not the native fields, so the version check in the
        // getters and any script overrides show up in the text.
        s += text(vm, self, kNames[i]);
    }
    return vm.str(s + ")");
}

// ---- Transform ----

TransformObject* as_transform(Value v)
{
    return dynamic_cast<TransformObject*>(v.object_or_null());
}

// The script object is kept and its display node looked up on each access, so no node pointer is
// held between calls. Null covers a wrong receiver, a missing clip and a clip that no longer
// resolves to a node.
DisplayNode* transform_node(Vm& vm, Value self)
{
    auto* t = as_transform(self);
    return t && t->clip ? vm.node_of(Value::object(t->clip)) : nullptr;
}

Value transform_ctor(Vm& vm, Value self, CallArgs a)
{
    auto* t = as_transform(self);
    // Anything that does not resolve to a display node is ignored without an error, and the object
    // is still created.
    if (t && vm.node_of(a[0])) t->clip = a[0].o;
    return Value();
}

Value transform_get_matrix(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = transform_node(vm, self);
    // Calling a method such as translate on the returned matrix does not move the clip; the matrix
    // has to be assigned back.
    return n ? geom::make_matrix(vm, n->get_matrix()) : Value();
}

Value transform_set_matrix(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = transform_node(vm, self);
    // Any object is accepted, since its six properties are read by name. The colorTransform setter
    // differs and needs a real ColorTransform.
    if (n && a[0].is_object()) n->set_matrix(geom::read_matrix(vm, a[0]));
    return Value();
}

Value transform_get_concatenated_matrix(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = transform_node(vm, self);
    return n ? geom::make_matrix(vm, n->concatenated_matrix()) : Value();
}

Value transform_get_color(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = transform_node(vm, self);
    return n ? geom::make_color_transform(vm, n->get_color_transform()) : Value();
}

Value transform_set_color(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = transform_node(vm, self);
    NodeColor c;
    // c is passed on only when the argument was a ColorTransform, so a wrong value leaves the
    // clip's colours unchanged.
    if (n && geom::read_color_transform(a[0], c)) n->set_color_transform(c);
    return Value();
}

Value transform_get_concatenated_color(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = transform_node(vm, self);
    return n ? geom::make_color_transform(vm, n->concatenated_color_transform()) : Value();
}

Value transform_get_pixel_bounds(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = transform_node(vm, self);
    if (!n) return Value();
    const Rect r = n->pixel_bounds();
    // The node reports edges while the script class wants position and size: x from -10 to 30
    // becomes x -10 and width 40.
    return geom::make_rectangle(vm, r.x_min, r.y_min, r.x_max - r.x_min, r.y_max - r.y_min);
}

// ---- MovieClip.transform and MovieClip.filters ----

Value mc_get_transform(Vm& vm, Value self, CallArgs)
{
    if (!vm.node_of(self)) return Value();
    // The clip is passed as the constructor argument, and transform_ctor stores it as the target.
    // Each read constructs a new Transform.
    return construct_from(vm, "Transform", { self });
}

Value mc_set_transform(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = vm.node_of(self);
    DisplayNode* from = transform_node(vm, a[0]);
    if (!n || !from) return Value();
    // Copies the current state of the clip behind the given Transform, not its state when the
    // Transform was created. The two clips are not linked afterwards.
    n->set_matrix(from->get_matrix());
    n->set_color_transform(from->get_color_transform());
    return Value();
}

Value mc_get_filters(Vm& vm, Value self, CallArgs)
{
    DisplayNode* n = vm.node_of(self);
    return n ? geom::filters_to_array(vm, n->get_filters()) : Value();
}

Value mc_set_filters(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = vm.node_of(self);
    // Only a real array replaces the filters; any other value, null and undefined included, leaves
    // the current ones in place.
    if (!n || !a[0].is_object() || a[0].o->kind() != ObjectKind::Array) return Value();
    n->set_filters(geom::filters_from_array(vm, a[0]));
    return Value();
}

} // namespace

namespace geom {

double native_number(Vm& vm, Value v)
{
    if (!v.is_object()) return vm.to_number(v);
    // Objects give their valueOf(), and nothing else (no toString fallback).
    if (v.o->kind() == ObjectKind::Clip) return NAN;
    // A valueOf that returns "5" gives 5, while one that returns another object, null or undefined
    // gives NaN.
    const Value r = vm.call_method(v, "valueOf", {});
    return r.is_object() || r.is_nullish() ? NAN : vm.to_number(r);
}

void define_accessor(Vm& vm, Object* on, std::string_view name, NativeFn get, NativeFn set, uint8_t flags)
{
    // Both functions are created before the property is added, so nothing else happens between
    // obtaining the reference p and filling it in.
    FunctionObject* g = vm.make_native(get, name);
    // Without a native setter the property keeps a null setter, which is how the read-only
    // accessors are declared.
    FunctionObject* s = set ? vm.make_native(set, name) : nullptr;
    Property& p = on->put(name, vm.key(name), Value(), flags);
    p.flags = flags;
    p.getter = g;
    p.setter = s;
}

Object* flash_package(Vm& vm, std::string_view name)
{
    Value flash = vm.get(Value::object(vm.global), "flash");
    if (!flash.is_object()) {
        // Older movies do not get the package on demand. For them it exists only after
        // reveal_flash_packages, or a script, has set flash to an object.
        if (vm.version() < 8) return nullptr;
        Object* f = vm.new_object();
        vm.define(vm.global, "flash", Value::object(f), kDontEnum);
        flash = Value::object(f);
    }
    Value pkg = vm.get(flash, name);
    // An existing package is reused, so calling this again does not discard classes already
    // installed in it.
    if (pkg.is_object()) return pkg.o;
    Object* p = vm.new_object();
    vm.define(flash.o, name, Value::object(p), 0);
    return p;
}

Value make_point(Vm& vm, double x, double y)
{
    return construct_from(vm, "Point", { Value::number(x), Value::number(y) });
}

Value make_rectangle(Vm& vm, double x, double y, double width, double height)
{
    return construct_from(
        vm, "Rectangle", { Value::number(x), Value::number(y), Value::number(width), Value::number(height) });
}

Value make_matrix(Vm& vm, const NodeMatrix& m)
{
    return construct_from(vm, "Matrix",
        { Value::number(m.a), Value::number(m.b), Value::number(m.c), Value::number(m.d), Value::number(m.tx),
            Value::number(m.ty) });
}

Value make_color_transform(Vm& vm, const NodeColor& c)
{
    Value v = construct_from(vm, "ColorTransform", {});
    // The numbers are written into the native field directly, which avoids the version check in
    // the property setters. If a script has replaced the class, the cast fails and the object is
    // returned as constructed.
    if (auto* ct = as_color_transform(v)) ct->c = c;
    return v;
}

NodeMatrix read_matrix(Vm& vm, Value v)
{
    // Accepts any object with these properties, not only a Matrix, and converts each one with
    // native_number.
    return { num(vm, v, "a"), num(vm, v, "b"), num(vm, v, "c"), num(vm, v, "d"), num(vm, v, "tx"),
        num(vm, v, "ty") };
}

bool read_color_transform(Value v, NodeColor& out)
{
    auto* ct = as_color_transform(v);
    // On failure out is left untouched, so a caller must test the result before using it.
    if (!ct) return false;
    out = ct->c;
    return true;
}

} // namespace geom

void install_geom_builtins(Vm& vm)
{
    Object* pkg = geom::flash_package(vm, "geom");
    // Happens for movies older than version 8 that have no flash object; reveal_flash_packages
    // creates one and calls this again.
    if (!pkg) return;

    FunctionObject* point = geom_class(vm, pkg, "Point", point_ctor);
    Object* pp = vm.get(Value::object(point), "prototype").o;
    // These three go on the constructor and are called as Point.distance and so on; the methods in
    // the table go on the prototype and need an instance.
    method(vm, point, "distance", point_distance);
    method(vm, point, "interpolate", point_interpolate);
    method(vm, point, "polar", point_polar);
    const std::pair<const char*, NativeFn> point_methods[] = {
        { "add", point_add },
        { "clone", point_clone },
        { "equals", point_equals },
        { "normalize", point_normalize },
        { "offset", point_offset },
        { "subtract", point_subtract },
        { "toString", point_to_string },
    };
    for (auto& [name, fn] : point_methods)
        method(vm, pp, name, fn);
    geom::define_accessor(vm, pp, "length", point_length, nullptr);

    FunctionObject* rect = geom_class(vm, pkg, "Rectangle", rect_ctor);
    Object* rp = vm.get(Value::object(rect), "prototype").o;
    const std::pair<const char*, NativeFn> rect_methods[] = {
        { "toString", rect_to_string },
        { "clone", rect_clone },
        { "isEmpty", rect_is_empty },
        { "setEmpty", rect_set_empty },
        { "contains", rect_contains },
        { "containsPoint", rect_contains_point },
        { "containsRectangle", rect_contains_rectangle },
        { "intersects", rect_intersects },
        { "intersection", rect_intersection },
        { "union", rect_union },
        { "inflate", rect_inflate },
        { "inflatePoint", rect_inflate_point },
        { "offset", rect_offset },
        { "offsetPoint", rect_offset_point },
        { "equals", rect_equals },
    };
    for (auto& [name, fn] : rect_methods)
        method(vm, rp, name, fn);
    geom::define_accessor(vm, rp, "left", rect_get_left, rect_set_left);
    geom::define_accessor(vm, rp, "top", rect_get_top, rect_set_top);
    geom::define_accessor(vm, rp, "right", rect_get_right, rect_set_right);
    geom::define_accessor(vm, rp, "bottom", rect_get_bottom, rect_set_bottom);
    geom::define_accessor(vm, rp, "topLeft", rect_get_top_left, rect_set_top_left);
    geom::define_accessor(vm, rp, "bottomRight", rect_get_bottom_right, rect_set_bottom_right);
    geom::define_accessor(vm, rp, "size", rect_get_size, rect_set_size);

    FunctionObject* matrix = geom_class(vm, pkg, "Matrix", matrix_ctor);
    Object* mp = vm.get(Value::object(matrix), "prototype").o;
    const std::pair<const char*, NativeFn> matrix_methods[] = {
        { "toString", matrix_to_string },
        { "clone", matrix_clone },
        { "identity", matrix_identity },
        { "concat", matrix_concat },
        { "invert", matrix_invert },
        { "rotate", matrix_rotate },
        { "scale", matrix_scale },
        { "translate", matrix_translate },
        { "createBox", matrix_create_box },
        { "createGradientBox", matrix_create_gradient_box },
        { "transformPoint", matrix_transform_point },
        { "deltaTransformPoint", matrix_delta_transform_point },
    };
    for (auto& [name, fn] : matrix_methods)
        method(vm, mp, name, fn);

    // The factory is required here: ct_ctor and the accessors work only on the native object that
    // it allocates.
    FunctionObject* ct = geom_class(vm, pkg, "ColorTransform", ct_ctor, make_color_transform_instance);
    Object* cp = vm.get(Value::object(ct), "prototype").o;
    method(vm, cp, "concat", ct_concat);
    method(vm, cp, "toString", ct_to_string);
    geom::define_accessor(vm, cp, "redMultiplier", ct_get<0>, ct_set<0>);
    geom::define_accessor(vm, cp, "greenMultiplier", ct_get<1>, ct_set<1>);
    geom::define_accessor(vm, cp, "blueMultiplier", ct_get<2>, ct_set<2>);
    geom::define_accessor(vm, cp, "alphaMultiplier", ct_get<3>, ct_set<3>);
    geom::define_accessor(vm, cp, "redOffset", ct_get<4>, ct_set<4>);
    geom::define_accessor(vm, cp, "greenOffset", ct_get<5>, ct_set<5>);
    geom::define_accessor(vm, cp, "blueOffset", ct_get<6>, ct_set<6>);
    geom::define_accessor(vm, cp, "alphaOffset", ct_get<7>, ct_set<7>);
    geom::define_accessor(vm, cp, "rgb", ct_get_rgb, ct_set_rgb);

    FunctionObject* transform = geom_class(vm, pkg, "Transform", transform_ctor, make_transform_instance);
    Object* tp = vm.get(Value::object(transform), "prototype").o;
    geom::define_accessor(vm, tp, "matrix", transform_get_matrix, transform_set_matrix);
    geom::define_accessor(vm, tp, "concatenatedMatrix", transform_get_concatenated_matrix, nullptr);
    geom::define_accessor(vm, tp, "colorTransform", transform_get_color, transform_set_color);
    geom::define_accessor(vm, tp, "concatenatedColorTransform", transform_get_concatenated_color, nullptr);
    geom::define_accessor(vm, tp, "pixelBounds", transform_get_pixel_bounds, nullptr);

    if (Object* filters = geom::flash_package(vm, "filters")) geom::install_filter_classes(vm, filters);

    // When the packages are revealed to version 6 or 7 movies, the classes are installed but clips
    // do not gain the two properties below.
    if (vm.version() < 8 || !vm.movieclip_proto) return;
    geom::define_accessor(vm, vm.movieclip_proto, "transform", mc_get_transform, mc_set_transform, kDontEnum);
    geom::define_accessor(vm, vm.movieclip_proto, "filters", mc_get_filters, mc_set_filters, kDontEnum);
}

void reveal_flash_packages(Vm& vm)
{
    // SWF 5 movies never see them.
    if (vm.version() < 6 || vm.version() >= 8 || vm.get(Value::object(vm.global), "flash").is_object())
        return;
    // The object must exist before the install call, because flash_package refuses to create it
    // for these versions. Its presence also makes a second call return early.
    vm.define(vm.global, "flash", Value::object(vm.new_object()), kDontEnum);
    install_geom_builtins(vm);
}

} // namespace engine::avm1
