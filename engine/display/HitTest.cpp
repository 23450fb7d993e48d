/*
 * Answers which object lies under a point by carrying the point down the display tree, turning it
 * into local space with the inverse of each object's matrix. contains picks the test by character
 * kind and calls list_contains for a clip's children, which calls contains again; the nesting
 * count ends that recursion. Shapes, morphs and text end in geometry_contains, which counts edge
 * crossings per fill and can also measure the distance to strokes. button_at and find_object walk
 * the same tree to return an object instead of a yes or no.
 */
#include "engine/display/HitTest.h"

#include "engine/Limits.h"

#include <algorithm>
#include <map>
#include <vector>

namespace engine::display {

namespace {

// Crossings of the ray from (x, y) towards +x by the segment a-b. A point
// on a top or a right edge is outside, on a bottom or left edge inside.
bool crosses(double ax, double ay, double bx, double by, double x, double y)
{
    // One end counts as on the ray's line and the other does not, so a corner shared by two
    // segments is counted once: at y = 10, a segment from 0 to 10 crosses and the next from 10 to
    // 20 does not. Level segments drop out here too, which keeps the division below from dividing
    // by zero.
    if ((ay >= y) == (by >= y)) return false;
    const double t = (y - ay) / (by - ay);
    return ax + t * (bx - ax) > x;
}

// Answers false, leaving lx and ly alone, when the matrix cannot be inverted, as with a scale of
// zero; callers treat such an object as not hit.
bool local_point(const render::Matrix& m, double x, double y, double& lx, double& ly)
{
    render::Matrix inv;
    if (!m.invert(inv)) return false;
    const render::Point p = inv.apply({ x, y });
    lx = p.x;
    ly = p.y;
    return true;
}

} // namespace

namespace {

// Stays squared to avoid a square root; callers compare it with a squared radius. For the segment
// (0, 0) to (10, 0) and the point (13, 4), t is 1.3, clamped to 1, and the result is 9 + 16 = 25.
double segment_distance2(double ax, double ay, double bx, double by, double x, double y)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // A segment of no length would divide by zero; t = 0 measures to its single point.
    double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = ax + t * dx - x, py = ay + t * dy - y;
    return px * px + py * py;
}

// Tests the distance to the edges alone and ignores caps and joins, so a stroke's ends count as
// round.
bool on_stroke(const render::Shape& layer, double x, double y)
{
    for (const render::Edge& e : layer.edges) {
        if (e.line == 0 || e.line > layer.lines.size()) continue;
        // Line indexes count from 1. Widths below 20 twips, one pixel, are raised to it, so a
        // hairline is hit within 10 twips.
        const double half = std::max(layer.lines[e.line - 1].width, 20.0) / 2;
        const double r2 = half * half;
        if (!e.curved) {
            if (segment_distance2(e.x0, e.y0, e.x1, e.y1, x, y) <= r2) return true;
            continue;
        }
        double px = e.x0, py = e.y0;
        for (int i = 1; i <= 8; ++i) {
            const double t = i / 8.0, u = 1 - t;
            // A point of the quadratic curve: (0, 0), control (50, 100), (100, 0) gives (50, 50)
            // at i = 4. At i = 8 it is exactly the end point, so no gap is left before the next
            // edge.
            const double qx = u * u * e.x0 + 2 * u * t * e.cx + t * t * e.x1;
            const double qy = u * u * e.y0 + 2 * u * t * e.cy + t * t * e.y1;
            if (segment_distance2(px, py, qx, qy, x, y) <= r2) return true;
            px = qx;
            py = qy;
        }
    }
    return false;
}

} // namespace

// A hit in one layer is enough, whatever the layers above it draw.
bool geometry_contains(const Geometry& geometry, double x, double y, bool strokes)
{
    for (const render::Shape& layer : geometry.layers) {
        if (strokes && on_stroke(layer, x, y)) return true;
        // Made anew for each layer, since fill indexes refer to the layer's own array.
        std::map<std::uint32_t, int> crossings; // by fill style
        auto count = [&](const render::Edge& e, double ax, double ay, double bx, double by) {
            if (!crosses(ax, ay, bx, by, x, y)) return;
            // An edge bounds the fills on both its sides. With fill 1 from x = 0 to 10 and fill 2
            // from 10 to 20, the ray from x = 5 meets the shared edge and the far one: fill 1
            // counts one, inside, and fill 2 counts two, outside.
            if (e.fill0) ++crossings[e.fill0];
            if (e.fill1 && e.fill1 != e.fill0) ++crossings[e.fill1];
        };
        for (const render::Edge& e : layer.edges) {
            // Edges that carry a line but no fill bound no area.
            if (!e.fill0 && !e.fill1) continue;
            if (e.fill0 == e.fill1) continue; // the same fill both sides: no boundary
            if (!e.curved) {
                count(e, e.x0, e.y0, e.x1, e.y1);
                continue;
            }
            // Curves as eight segments: plenty for a mouse pointer.
            double px = e.x0, py = e.y0;
            for (int i = 1; i <= 8; ++i) {
                const double t = i / 8.0, u = 1 - t;
                const double qx = u * u * e.x0 + 2 * u * t * e.cx + t * t * e.x1;
                const double qy = u * u * e.y0 + 2 * u * t * e.cy + t * t * e.y1;
                count(e, px, py, qx, qy);
                px = qx;
                py = qy;
            }
        }
        for (const auto& [fill, n] : crossings)
            if (n % 2 == 1) return true;
    }
    return false;
}

namespace {

// Declared ahead because list_contains and contains call each other.
bool contains(const Dictionary& dict, const DisplayObject& o, double x, double y, int nesting, bool strokes);

// Whether an object of the list covers the point: the masks of the list
// (clip depths) only where they cover it too, and never by themselves.
bool list_contains(const Dictionary& dict, const DisplayList& list, double x, double y, int nesting, bool strokes)
{
    struct Open {
        int until; // the last depth it masks
        bool covers; // whether it covers the point
    };
    std::vector<Open> masks;
    // Relies on the list running from low to high depth: a mask has to be met before the objects
    // it covers.
    for (const auto& [depth, child] : list) {
        // A mask at depth 1 with clip depth 5 still applies at depth 5 and is dropped at depth 6.
        while (!masks.empty() && depth > masks.back().until)
            masks.pop_back();
        if (child->clip_depth > 0) {
            // Tested once here and remembered, not again for each object under the mask.
            masks.push_back({ child->clip_depth, contains(dict, *child, x, y, nesting, strokes) });
            continue;
        }
        // All open masks must cover the point; with none open, nothing is masked out.
        const bool masked_out
            = std::any_of(masks.begin(), masks.end(), [](const Open& m) { return !m.covers; });
        if (!masked_out && contains(dict, *child, x, y, nesting, strokes)) return true;
    }
    return false;
}

} // namespace

// Passing false for strokes does two things in contains: outlines do not count, and hidden objects
// are not hit.
bool object_contains(const Dictionary& dict, const DisplayObject& o, double x, double y, int nesting)
{
    return contains(dict, o, x, y, nesting, false);
}

bool object_contains_drawn(const Dictionary& dict, const DisplayObject& o, double x, double y, int nesting)
{
    return contains(dict, o, x, y, nesting, true);
}

bool list_contains_drawn(const Dictionary& dict, const DisplayList& list, double x, double y)
{
    return list_contains(dict, list, x, y, 0, true);
}

namespace {

// Takes the point in the parent's space and does the matrix step itself, so callers must not
// convert it beforehand.
bool contains(const Dictionary& dict, const DisplayObject& o, double x, double y, int nesting, bool strokes)
{
    // A clip that scripts created empty has no character but a timeline.
    // Scripts' hit tests (strokes counting) see hidden objects too.
    if ((!o.character && !o.clip) || (!o.visible && !strokes) || nesting > limits::kMaxSpriteNesting) return false;
    double lx = 0, ly = 0;
    if (!local_point(o.matrix, x, y, lx, ly)) return false;
    // An object without a character got past the check above because it has a clip, so it is
    // handled as a sprite.
    switch (o.character ? o.character->kind : CharacterKind::Sprite) {
    case CharacterKind::Shape: {
        auto g = dict.shape_geometry(static_cast<const ShapeCharacter&>(*o.character));
        return g && geometry_contains(*g, lx, ly, strokes);
    }
    case CharacterKind::Morph: {
        // The object's own ratio selects the geometry, so the test matches the morph stage it is
        // at.
        auto g = dict.morph_geometry(static_cast<const MorphCharacter&>(*o.character), o.ratio);
        return g && geometry_contains(*g, lx, ly, strokes);
    }
    case CharacterKind::Text: {
        auto g = dict.text_geometry(static_cast<const TextCharacter&>(*o.character));
        return g && geometry_contains(*g, lx, ly, strokes);
    }
    case CharacterKind::EditText: {
        // A text field is hit anywhere in its box.
        const auto* field = static_cast<const EditTextCharacter&>(*o.character).record;
        if (!field) return false;
        const format::Rect& r = field->bounds;
        // Lower sides belong to the box and upper sides do not, so two fields that touch do not
        // both claim the border.
        return lx >= r.x_min && lx < r.x_max && ly >= r.y_min && ly < r.y_max;
    }
    case CharacterKind::Bitmap:
        // Pixels become twips at 20 each: a bitmap 100 pixels wide covers 0 up to, but not
        // including, 2000.
        if (auto b = dict.bitmap(o.character_id))
            return lx >= 0 && ly >= 0 && lx < b->width * 20.0 && ly < b->height * 20.0;
        return false;
    case CharacterKind::Button: {
        // The hit-state records decide, whatever state is shown.
        const auto& button = static_cast<const ButtonCharacter&>(*o.character);
        for (const format::ButtonRecord* r : button.records) {
            if (!r->state_hit_test) continue;
            const Character* c = dict.get(r->character_id);
            // Buttons inside a hit area are skipped, which also stops a button that lists itself
            // from recursing.
            if (!c || c->kind == CharacterKind::Button) continue;
            // A temporary object that gives the record's character and matrix to the normal test.
            // It has no clip, and contains answers false for a sprite without one, hence the
            // separate sprite branch below.
            DisplayObject probe;
            probe.character = c;
            probe.character_id = r->character_id;
            const format::Matrix& m = r->matrix;
            probe.matrix = { m.a(), m.b(), m.c(), m.d(), double(m.translate_x), double(m.translate_y) };
            if (c->kind == CharacterKind::Sprite) {
                // A sprite as hit area: its first frame's shapes.
                const Timeline& tl = static_cast<const SpriteCharacter&>(*c).timeline;
                if (const Frame* f = tl.frame(1))
                    for (const format::Tag* t : f->tags)
                        if (const auto* po = t->get<format::PlaceObject>(); po && po->character_id) {
                            DisplayObject inner;
                            inner.character = dict.get(*po->character_id);
                            inner.character_id = *po->character_id;
                            if (po->matrix)
                                inner.matrix
                                    = { po->matrix->a(), po->matrix->b(), po->matrix->c(), po->matrix->d(),
                                          double(po->matrix->translate_x), double(po->matrix->translate_y) };
                            // Two steps: the record's matrix leads into the sprite's space here,
                            // and object_contains then applies the placed object's own matrix.
                            double sx = 0, sy = 0;
                            if (local_point(probe.matrix, lx, ly, sx, sy)
                                && object_contains(dict, inner, sx, sy, nesting + 1))
                                return true;
                        }
                continue;
            }
            // Goes through object_contains, so strokes do not count in a hit area even when the
            // caller asked for them.
            if (object_contains(dict, probe, lx, ly, nesting + 1)) return true;
        }
        return false;
    }
    case CharacterKind::Sprite:
        if (!o.clip) return false;
        // What was drawn into the clip itself lies in its own space, so it takes the local point
        // without a further matrix.
        if (o.clip->drawing && geometry_contains(*o.clip->drawing->geometry(), lx, ly, strokes)) return true;
        return list_contains(dict, o.clip->children, lx, ly, nesting + 1, strokes);
    default:
        return false;
    }
}

} // namespace

// Walks the children from the highest depth down and returns the first button hit. The pointer
// belongs to the display list and is valid as long as the object stays there.
DisplayObject* button_at(const Dictionary& dict, const ClipState& clip, double x, double y, int nesting)
{
    if (nesting > limits::kMaxSpriteNesting) return nullptr;
    for (auto it = clip.children.end(); it != clip.children.begin();) {
        // Stepping back comes first because end() itself cannot be dereferenced.
        --it;
        DisplayObject& o = *it->second;
        // Skipping a hidden clip also skips the buttons inside it.
        if (!o.visible || o.clip_depth > 0) continue;
        if (o.character && o.character->kind == CharacterKind::Button) {
            // The point is passed unconverted, since object_contains applies the button's matrix;
            // the sprite branch below has to convert it itself.
            if (object_contains(dict, o, x, y, nesting)) return &o;
            continue;
        }
        if ((!o.character || o.character->kind == CharacterKind::Sprite) && o.clip) {
            double lx = 0, ly = 0;
            if (!local_point(o.matrix, x, y, lx, ly)) continue;
            // A button found inside this clip wins over siblings at lower depths; finding none
            // lets the search go on below.
            if (DisplayObject* b = button_at(dict, *o.clip, lx, ly, nesting + 1)) return b;
        }
    }
    return nullptr;
}

// Searches depth first, going into buttons' clips as well. Serial 0 stands for the root, which is
// no DisplayObject, so it gives null.
DisplayObject* find_object(const ClipState& clip, std::uint64_t serial, int nesting)
{
    if (serial == 0 || nesting > limits::kMaxSpriteNesting) return nullptr;
    for (const auto& [depth, child] : clip.children) {
        if (child->serial == serial) return child.get();
        if (child->clip)
            if (DisplayObject* o = find_object(*child->clip, serial, nesting + 1)) return o;
    }
    return nullptr;
}

} // namespace engine::display
