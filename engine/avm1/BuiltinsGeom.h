// What the flash.geom, Color, flash.filters and MovieClip transform built-ins
// share: argument conversion, native accessors, the flash packages, and
// building and reading geometry objects and filter lists.
#pragma once

#include "engine/avm1/Vm.h"

#include <string_view>
#include <vector>

namespace engine::avm1::geom {

// A number the way the native classes read their arguments: objects give
// their valueOf() (NaN when that is not a primitive; toString is never
// asked), everything else as ToNumber.
double native_number(Vm& vm, Value v);

// A getter/setter pair on `on` (setter may be null: writes are ignored).
void define_accessor(
    Vm& vm, Object* on, std::string_view name, NativeFn get, NativeFn set, uint8_t flags = 0);

// flash.<name> (created on first use, with flash itself), nullptr in movies
// that do not have the flash packages.
Object* flash_package(Vm& vm, std::string_view name);

// New flash.geom objects (plain objects with the same properties when the
// movie has no flash package).
Value make_point(Vm& vm, double x, double y);
Value make_rectangle(Vm& vm, double x, double y, double width, double height);
Value make_matrix(Vm& vm, const NodeMatrix& m);
Value make_color_transform(Vm& vm, const NodeColor& c);
// The numbers of a matrix-like object (a, b, c, d, tx, ty).
NodeMatrix read_matrix(Vm& vm, Value v);
// False when v is not a ColorTransform.
bool read_color_transform(Value v, NodeColor& out);

// MovieClip.filters: a fresh filter object per record, and the records of
// an array's filter objects (other entries are dropped).
Value filters_to_array(Vm& vm, const std::vector<format::Filter>& filters);
std::vector<format::Filter> filters_from_array(Vm& vm, Value array);

// Called by install_geom_builtins.
void install_filter_classes(Vm& vm, Object* filters_package);

} // namespace engine::avm1::geom

namespace engine::avm1 {

// Movies before SWF 8 have the flash packages too, hidden until a script
// reveals them (ASSetPropFlags(_global, "flash", 0, 4096)); this installs
// them then. Does nothing when they are there already.
void reveal_flash_packages(Vm& vm);

} // namespace engine::avm1
