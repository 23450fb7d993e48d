// Which display object is under a point: shape hit tests (the fill of a
// shape contains the point) and the search for the button under the mouse.
#pragma once

#include "engine/display/Dictionary.h"
#include "engine/display/DisplayList.h"

namespace engine::display {

// Whether a fill of the geometry contains (x, y), in the geometry's twips.
// Each fill follows the even-odd rule along its own edges; strokes count
// only with `strokes` (within half their width of the point; a hairline
// as one pixel wide at the geometry's scale).
bool geometry_contains(const Geometry& geometry, double x, double y, bool strokes = false);

// As object_contains, with the strokes of shapes counting too: what
// MovieClip.hitTest with its shape flag asks.
bool object_contains_drawn(
    const Dictionary& dictionary, const DisplayObject& object, double x, double y, int nesting = 0);
// The same for the objects of a list (a timeline's children, (x, y) in its
// space): the masks among them clip what they mask and count for nothing
// themselves.
bool list_contains_drawn(const Dictionary& dictionary, const DisplayList& list, double x, double y);

// Whether the object's drawing covers the point (x, y), given in the space
// of the object's parent (twips). Buttons test their hit-state records.
bool object_contains(
    const Dictionary& dictionary, const DisplayObject& object, double x, double y, int nesting = 0);

// The topmost button under (x, y) in the clip's space (twips), or null.
DisplayObject* button_at(
    const Dictionary& dictionary, const ClipState& clip, double x, double y, int nesting = 0);

// The object with this serial anywhere under the clip, or null.
DisplayObject* find_object(const ClipState& clip, std::uint64_t serial, int nesting = 0);

} // namespace engine::display
