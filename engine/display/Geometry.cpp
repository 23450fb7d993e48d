/*
 * Builds the renderer's layers of edges and styles from parsed shape records. Style helpers
 * translate fills and lines, and EdgeBuilder holds the pen, the selected style indexes and the
 * layer being filled. build_geometry walks one record list, opening a new layer when a record
 * brings new style arrays; build_morph_geometry walks a start and an end list in step and blends
 * them by ratio into a single layer. Both must call finish_layer, which stores the last layer,
 * before finish_geometry, which reads the stored layers to make the bounds proxy.
 */
#include "engine/display/Geometry.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace engine::display {

namespace {

// Values without a case of their own, unknown ones included, fall back to Pad, so a bad record
// still gives a usable gradient.
render::SpreadMode to_spread(format::SpreadMode s)
{
    switch (s) {
    case format::SpreadMode::Reflect:
        return render::SpreadMode::Reflect;
    case format::SpreadMode::Repeat:
        return render::SpreadMode::Repeat;
    default:
        return render::SpreadMode::Pad;
    }
}

// Round is the fallback for values not listed here, as it is in to_join.
render::CapStyle to_cap(format::CapStyle c)
{
    switch (c) {
    case format::CapStyle::None:
        return render::CapStyle::None;
    case format::CapStyle::Square:
        return render::CapStyle::Square;
    default:
        return render::CapStyle::Round;
    }
}

render::JoinStyle to_join(format::JoinStyle j)
{
    switch (j) {
    case format::JoinStyle::Bevel:
        return render::JoinStyle::Bevel;
    case format::JoinStyle::Miter:
        return render::JoinStyle::Miter;
    default:
        return render::JoinStyle::Round;
    }
}

// The matrix comes in ready made, so that to_fill can pass a stored one and morph_fill an
// interpolated one.
void set_bitmap_fill(render::FillStyle& f, format::FillType type, std::uint16_t id, const render::Matrix& m,
    const BitmapLookup& bitmaps)
{
    f.kind = render::FillKind::Bitmap;
    f.matrix = m;
    // An empty lookup is tolerated: calling an empty std::function would throw. The fill keeps its
    // Bitmap kind with a null bitmap.
    f.bitmap = bitmaps ? bitmaps(id) : nullptr;
    // Repeat and smooth are independent: RepeatingBitmap sets both, NonSmoothedRepeatingBitmap
    // repeat alone, ClippedBitmap smooth alone, and a remaining bitmap type neither.
    f.bitmap_repeat
        = type == format::FillType::RepeatingBitmap || type == format::FillType::NonSmoothedRepeatingBitmap;
    f.bitmap_smooth = type == format::FillType::RepeatingBitmap || type == format::FillType::ClippedBitmap;
}

// Sorts a fill into bitmap, gradient or plain colour. A type that is neither of the first two
// takes s.color and keeps the kind a new FillStyle starts with.
render::FillStyle to_fill(const format::FillStyle& s, const BitmapLookup& bitmaps)
{
    render::FillStyle f;
    if (format::is_bitmap(s.type)) {
        set_bitmap_fill(f, s.type, s.bitmap_id, to_render_matrix(s.matrix), bitmaps);
    } else if (format::is_gradient(s.type)) {
        f.kind = render::FillKind::Gradient;
        f.matrix = to_render_matrix(s.matrix);
        // Focal is what is left once linear and radial are ruled out, so a further gradient type
        // would end up here too.
        f.gradient.kind = s.type == format::FillType::LinearGradient ? render::GradientKind::Linear
            : s.type == format::FillType::RadialGradient             ? render::GradientKind::Radial
                                                                     : render::GradientKind::Focal;
        f.gradient.spread = to_spread(s.gradient.spread);
        f.gradient.interpolation = s.gradient.interpolation == format::InterpolationMode::Linear
            ? render::Interpolation::LinearRgb
            : render::Interpolation::Normal;
        // Keeps the focal point within the range -1 to 1; a stored 1.5 becomes 1.0.
        f.gradient.focal = std::clamp(format::fixed8_to_double(s.gradient.focal_point), -1.0, 1.0);
        for (const auto& r : s.gradient.records)
            f.gradient.stops.push_back({ r.ratio, to_render_color(r.color) });
        // A gradient without stops paints solid black in the runtime.
        if (f.gradient.stops.empty()) f = render::FillStyle::solid({ 0, 0, 0, 255 });
    } else {
        f.color = to_render_color(s.color);
    }
    return f;
}

// The colour is set even when the line has a fill of its own; has_fill tells the two cases apart.
render::LineStyle to_line(const format::LineStyle& s, const BitmapLookup& bitmaps)
{
    render::LineStyle l;
    l.width = s.width;
    l.color = to_render_color(s.color);
    if (s.fill) {
        l.has_fill = true;
        l.fill = to_fill(*s.fill, bitmaps);
    }
    l.start_cap = to_cap(s.start_cap);
    l.end_cap = to_cap(s.end_cap);
    l.join = to_join(s.join);
    const double miter = format::fixed8_to_double(s.miter_limit);
    // Limits below 1 are raised to 1: 0.5 becomes 1, while 3 stays 3. morph_line applies the same
    // floor.
    l.miter_limit = miter >= 1.0 ? miter : 1.0;
    l.no_close = s.no_close;
    l.no_hscale = s.no_hscale;
    l.no_vscale = s.no_vscale;
    l.pixel_hinting = s.pixel_hinting;
    return l;
}

// Walks shape records and emits edges into layers; `point` maps a record
// position (start and end coordinates for morphs) to the final one.
class EdgeBuilder {
public:
    // Keeps a reference, so the Geometry has to outlive the builder.
    explicit EdgeBuilder(Geometry& out)
        : m_out(out)
    {
    }

    // Opens a layer with new style arrays. The selected indexes go back to 0 because they pointed
    // into the old arrays; the pen stays where it is, so an outline can continue across the
    // change.
    void start_layer(std::vector<render::FillStyle> fills, std::vector<render::LineStyle> lines)
    {
        // Has to come first: the finished edges must leave together with the styles they index,
        // before those are overwritten.
        finish_layer();
        m_current.fills = std::move(fills);
        m_current.lines = std::move(lines);
        m_fill0 = m_fill1 = m_line = 0;
    }
    // Style indexes count from 1, and 0 means no style. With three fills, 3 is kept and 4 becomes
    // 0, so an emitted edge does not index past its layer's arrays. The setters below follow the
    // same rule.
    void set_fill0(std::uint32_t i) { m_fill0 = i <= m_current.fills.size() ? i : 0; }
    void set_fill1(std::uint32_t i) { m_fill1 = i <= m_current.fills.size() ? i : 0; }
    void set_line(std::uint32_t i) { m_line = i <= m_current.lines.size() ? i : 0; }
    void move_to(double x, double y)
    {
        m_x = x;
        m_y = y;
    }
    // An edge with no fill and no line is dropped, yet the pen still moves; otherwise the next
    // visible edge would start at the wrong place. Positions stay in double and are narrowed to
    // float when an edge is stored, so rounding does not build up along the path.
    void line_to(double x, double y)
    {
        if (m_fill0 || m_fill1 || m_line)
            m_current.edges.push_back(
                render::Edge::line_to(float(m_x), float(m_y), float(x), float(y), m_fill0, m_fill1, m_line));
        m_x = x;
        m_y = y;
    }
    // Takes absolute control and end points of a quadratic curve, and drops unstyled edges as
    // line_to does.
    void curve_to(double cx, double cy, double x, double y)
    {
        if (m_fill0 || m_fill1 || m_line)
            m_current.edges.push_back(render::Edge::curve_to(
                float(m_x), float(m_y), float(cx), float(cy), float(x), float(y), m_fill0, m_fill1, m_line));
        m_x = x;
        m_y = y;
    }
    // Stores the current layer if it has edges; one with styles alone is discarded. The reset
    // gives m_current a known state after the move, which makes a second call harmless.
    void finish_layer()
    {
        if (!m_current.edges.empty()) m_out.layers.push_back(std::move(m_current));
        m_current = render::Shape {};
    }

private:
    Geometry& m_out;
    render::Shape m_current;
    std::uint32_t m_fill0 = 0, m_fill1 = 0, m_line = 0;
    double m_x = 0, m_y = 0;
};

// Gives exactly a at t = 0; at t = 1 the result can differ from b by floating-point rounding.
double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

render::Rgba lerp(const format::Rgba& a, const format::Rgba& b, double t)
{
    auto ch = [t](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::lround(lerp(x, y, t))); };
    return { ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a) };
}

// Blends the six components one by one, not as angles and scales: an a of 1 going to -1 passes
// through 0 halfway.
render::Matrix lerp(const format::Matrix& a, const format::Matrix& b, double t)
{
    const render::Matrix ma = to_render_matrix(a), mb = to_render_matrix(b);
    return { lerp(ma.a, mb.a, t), lerp(ma.b, mb.b, t), lerp(ma.c, mb.c, t), lerp(ma.d, mb.d, t),
        lerp(ma.tx, mb.tx, t), lerp(ma.ty, mb.ty, t) };
}

// The counterpart of to_fill for morphs: the type, spread and interpolation mode are shared by
// both ends, while matrices, colours and gradient stops are blended.
render::FillStyle morph_fill(const format::MorphFillStyle& s, double t, const BitmapLookup& bitmaps)
{
    render::FillStyle f;
    if (format::is_bitmap(s.type)) {
        set_bitmap_fill(f, s.type, s.bitmap_id, lerp(s.start_matrix, s.end_matrix, t), bitmaps);
    } else if (format::is_gradient(s.type)) {
        f.kind = render::FillKind::Gradient;
        f.matrix = lerp(s.start_matrix, s.end_matrix, t);
        f.gradient.kind = s.type == format::FillType::LinearGradient ? render::GradientKind::Linear
            : s.type == format::FillType::RadialGradient             ? render::GradientKind::Radial
                                                                     : render::GradientKind::Focal;
        f.gradient.spread = to_spread(s.spread);
        f.gradient.interpolation = s.interpolation == format::InterpolationMode::Linear
            ? render::Interpolation::LinearRgb
            : render::Interpolation::Normal;
        // A stop moves as well as changing colour: a ratio going from 0 to 255 stands at 64 when t
        // is a quarter (63.75 rounded).
        for (const auto& r : s.gradient)
            f.gradient.stops.push_back({ std::uint8_t(std::lround(lerp(r.start_ratio, r.end_ratio, t))),
                lerp(r.start_color, r.end_color, t) });
        // Replaces the whole fill, matrix and kind included, just as to_fill does for a gradient
        // without stops.
        if (f.gradient.stops.empty()) f = render::FillStyle::solid({ 0, 0, 0, 255 });
    } else {
        f.color = lerp(s.start_color, s.end_color, t);
    }
    return f;
}

// Width, colour and fill are blended, so a width of 20 going to 60 is 40 halfway. Caps, join,
// miter limit and flags have one value for both ends and are taken as they are.
render::LineStyle morph_line(const format::MorphLineStyle& s, double t, const BitmapLookup& bitmaps)
{
    render::LineStyle l;
    l.width = lerp(s.start_width, s.end_width, t);
    l.color = lerp(s.start_color, s.end_color, t);
    if (s.fill) {
        l.has_fill = true;
        l.fill = morph_fill(*s.fill, t, bitmaps);
    }
    l.start_cap = to_cap(s.start_cap);
    l.end_cap = to_cap(s.end_cap);
    l.join = to_join(s.join);
    const double miter = format::fixed8_to_double(s.miter_limit);
    l.miter_limit = miter >= 1.0 ? miter : 1.0;
    l.no_close = s.no_close;
    l.no_hscale = s.no_hscale;
    l.no_vscale = s.no_vscale;
    l.pixel_hinting = s.pixel_hinting;
    return l;
}

// An edge of a morph shape as absolute points; straight edges get their
// midpoint as control so a straight edge can morph into a curved one.
struct AbsEdge {
    // Start, control and end point, in that order; the brace initialisers below depend on it.
    double x0, y0, cx, cy, x1, y1;
    bool curved;
};

} // namespace

// Gathers the box of all edge points and the line style that reaches furthest, then writes a
// rectangle carrying that style. The result depends on the layers alone, so it must run again
// after they change.
void finish_geometry(Geometry& g)
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    // Points into g.layers, which must not be altered until the style has been copied into the
    // proxy.
    const render::LineStyle* widest = nullptr;
    // A miter join can stick out by its limit, so it counts as wider: width 40 with limit 3 scores
    // 120 and beats a round join of width 100.
    auto reach = [](const render::LineStyle& l) {
        return l.width * (l.join == render::JoinStyle::Miter ? std::max(1.0, l.miter_limit) : 1.0);
    };
    // The first point sets all four sides. Starting from the zeros instead would stretch the box
    // to the origin for a shape that lies far from it.
    auto add = [&](float x, float y) {
        if (!any) {
            x0 = x1 = x, y0 = y1 = y, any = true;
            return;
        }
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    for (const render::Shape& layer : g.layers) {
        for (const render::Edge& e : layer.edges) {
            add(e.x0, e.y0);
            add(e.x1, e.y1);
            if (e.curved) add(e.cx, e.cy); // a curve stays inside its control triangle
        }
        // Looks at every line style of the layer, whether or not an edge uses it, so the box can
        // come out too large for the strokes drawn but not too small. On a tie the first one
        // stays.
        for (const render::LineStyle& l : layer.lines)
            if (!widest || reach(l) > reach(*widest)) widest = &l;
    }
    // Cleared before the early return, so a geometry without edges ends up with an empty proxy,
    // not an old one.
    g.bounds_proxy = render::Shape {};
    if (!any) return;
    // A 1-based index into the proxy's own lines, or 0 when no layer has a line style.
    const std::uint32_t line = widest ? 1 : 0;
    if (widest) g.bounds_proxy.lines.push_back(*widest);
    // This fill is there to be fill 1 of the four edges, which makes the rectangle a filled shape
    // even without a stroke.
    g.bounds_proxy.fills.push_back(render::FillStyle::solid({ 0, 0, 0, 255 }));
    // Runs from (x0, y0) along the box to (x1, y0), (x1, y1), (x0, y1) and back, closing the
    // outline.
    g.bounds_proxy.edges = { render::Edge::line_to(x0, y0, x1, y0, 0, 1, line),
        render::Edge::line_to(x1, y0, x1, y1, 0, 1, line), render::Edge::line_to(x1, y1, x0, y1, 0, 1, line),
        render::Edge::line_to(x0, y1, x0, y0, 0, 1, line) };
}

// The translation is converted to double without scaling, so it stays in the stored units, the
// same as the edge coordinates.
render::Matrix to_render_matrix(const format::Matrix& m)
{
    return { m.a(), m.b(), m.c(), m.d(), double(m.translate_x), double(m.translate_y) };
}

render::Rgba to_render_color(const format::Rgba& c)
{
    return { c.r, c.g, c.b, c.a };
}

// Edge records hold offsets, so the loop keeps a running absolute position and hands absolute
// points to the builder.
Geometry build_geometry(
    const format::Shape& shape, const BitmapLookup& bitmaps, const render::FillStyle* glyph_fill)
{
    Geometry g;
    EdgeBuilder b(g);
    auto start_styles = [&](const format::StyleArrays& styles) {
        std::vector<render::FillStyle> fills;
        std::vector<render::LineStyle> lines;
        fills.reserve(styles.fills.size());
        for (const auto& f : styles.fills)
            fills.push_back(to_fill(f, bitmaps));
        for (const auto& l : styles.lines)
            lines.push_back(to_line(l, bitmaps));
        b.start_layer(std::move(fills), std::move(lines));
    };
    // A glyph gets one fill and no lines. The builder's range check then turns fill indexes above
    // 1, and all line indexes, into 0.
    if (glyph_fill)
        b.start_layer({ *glyph_fill }, {});
    else
        start_styles(shape.styles);
    double x = 0, y = 0;
    for (const auto& rec : shape.records) {
        if (const auto* sc = std::get_if<format::StyleChange>(&rec)) {
            // Must come before the index selections: start_layer resets them, and the indexes in
            // this record refer to the new arrays. A glyph ignores new arrays so that its given
            // fill stays in force.
            if (sc->new_styles && !glyph_fill) start_styles(*sc->new_styles);
            // An absent index keeps the current selection, while a present 0 switches that style
            // off.
            if (sc->fill0) b.set_fill0(*sc->fill0);
            if (sc->fill1) b.set_fill1(*sc->fill1);
            if (sc->line) b.set_line(*sc->line);
            // Moves are absolute, unlike edges. If one coordinate is given, the missing one
            // becomes 0 and does not keep its old value: move_x 100 alone leads to (100, 0).
            if (sc->move_x || sc->move_y) {
                x = sc->move_x.value_or(0);
                y = sc->move_y.value_or(0);
                b.move_to(x, y);
            }
        } else if (const auto* se = std::get_if<format::StraightEdge>(&rec)) {
            x += se->dx;
            y += se->dy;
            b.line_to(x, y);
        } else if (const auto* ce = std::get_if<format::CurvedEdge>(&rec)) {
            // The control point is relative to the pen and the anchor to the control point. From
            // (10, 10), a control of (5, 0) and an anchor of (5, 10) give control (15, 10) and end
            // (20, 20).
            const double cx = x + ce->control_dx, cy = y + ce->control_dy;
            x = cx + ce->anchor_dx;
            y = cy + ce->anchor_dy;
            b.curve_to(cx, cy, x, y);
        }
    }
    // No later style change closes the last layer, so without this call its edges would be lost.
    b.finish_layer();
    finish_geometry(g);
    return g;
}

// The start edges lead: each takes the next end edge as its partner, and end edges left over are
// ignored. Styles and selections come from the start side.
Geometry build_morph_geometry(
    const format::DefineMorphShape& morph, std::uint16_t ratio, const BitmapLookup& bitmaps)
{
    // Dividing by 65535, not 65536, lets the highest ratio reach exactly 1, the pure end shape.
    const double t = ratio / 65535.0;
    Geometry g;
    EdgeBuilder b(g);
    {
        std::vector<render::FillStyle> fills;
        std::vector<render::LineStyle> lines;
        for (const auto& f : morph.fills)
            fills.push_back(morph_fill(f, t, bitmaps));
        for (const auto& l : morph.lines)
            lines.push_back(morph_line(l, t, bitmaps));
        // This is the sole layer of a morph; the indexes in the start edges' style changes refer
        // to these arrays.
        b.start_layer(std::move(fills), std::move(lines));
    }
    // Two separate pens, start and end, because the lists hold their own offsets and moves. ei
    // remembers how far the end list has been used between calls.
    double sx = 0, sy = 0, ex = 0, ey = 0;
    std::size_t ei = 0;
    const auto& end = morph.end_edges;
    // The end shape's style changes carry only moves; apply those that come
    // before its next edge.
    auto next_end_edge = [&](AbsEdge& out) -> bool {
        while (ei < end.size()) {
            const auto& rec = end[ei++];
            if (const auto* sc = std::get_if<format::StyleChange>(&rec)) {
                if (sc->move_x || sc->move_y) {
                    ex = sc->move_x.value_or(0);
                    ey = sc->move_y.value_or(0);
                }
                continue;
            }
            if (const auto* se = std::get_if<format::StraightEdge>(&rec)) {
                out = { ex, ey, ex + se->dx / 2.0, ey + se->dy / 2.0, ex + se->dx, ey + se->dy, false };
            } else {
                // std::get throws if the record is of yet another type.
                const auto& ce = std::get<format::CurvedEdge>(rec);
                const double cx = ex + ce.control_dx, cy = ey + ce.control_dy;
                out = { ex, ey, cx, cy, cx + ce.anchor_dx, cy + ce.anchor_dy, true };
            }
            ex = out.x1;
            ey = out.y1;
            return true;
        }
        // The list is used up; out is left untouched.
        return false;
    };
    for (const auto& rec : morph.start_edges) {
        AbsEdge s {};
        if (const auto* sc = std::get_if<format::StyleChange>(&rec)) {
            if (sc->fill0) b.set_fill0(*sc->fill0);
            if (sc->fill1) b.set_fill1(*sc->fill1);
            if (sc->line) b.set_line(*sc->line);
            // Moves the start pen alone. The builder's pen is set before each edge further down,
            // so it needs no move here.
            if (sc->move_x || sc->move_y) {
                sx = sc->move_x.value_or(0);
                sy = sc->move_y.value_or(0);
            }
            // A style change has no partner, so no end edge is used up for it.
            continue;
        }
        if (const auto* se = std::get_if<format::StraightEdge>(&rec)) {
            // A straight edge from (0, 0) by (100, 0) gets its control at (50, 0); as a curve it
            // would trace the same line.
            s = { sx, sy, sx + se->dx / 2.0, sy + se->dy / 2.0, sx + se->dx, sy + se->dy, false };
        } else {
            const auto& ce = std::get<format::CurvedEdge>(rec);
            const double cx = sx + ce.control_dx, cy = sy + ce.control_dy;
            s = { sx, sy, cx, cy, cx + ce.anchor_dx, cy + ce.anchor_dy, true };
        }
        sx = s.x1;
        sy = s.y1;
        AbsEdge e = s;
        if (!next_end_edge(e)) e = s; // an end shape short of edges keeps the start's
        // Each edge starts at its own interpolated start: the end shape may
        // move its pen where the start shape does not, and the other way round.
        b.move_to(lerp(s.x0, e.x0, t), lerp(s.y0, e.y0, t));
        // Stays a line if both partners are straight. Otherwise the midpoint serves as the
        // straight one's control: (50, 0) against a curve's (50, 40) gives (50, 20) halfway.
        if (!s.curved && !e.curved)
            b.line_to(lerp(s.x1, e.x1, t), lerp(s.y1, e.y1, t));
        else
            b.curve_to(lerp(s.cx, e.cx, t), lerp(s.cy, e.cy, t), lerp(s.x1, e.x1, t), lerp(s.y1, e.y1, t));
    }
    b.finish_layer();
    finish_geometry(g);
    return g;
}

} // namespace engine::display
