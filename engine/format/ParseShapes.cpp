// DefineShape 1-4, DefineMorphShape 1-2 and glyph shapes.
#include "engine/format/ParseTags.h"
#include "engine/format/Primitives.h"
#include "engine/format/TagInput.h"

namespace engine::format::detail {

namespace {

// A byte count, where 0xFF from shape version 2 on means that the real count follows in 16 bits:
// FF 2C 01 is 300. In version 1 the same byte is simply 255, and reading on would swallow the
// first style.
uint32_t read_count(TagInput& in, int shape_version)
{
    uint32_t n = in.r.u8();
    if (n == 0xFF && shape_version >= 2) n = in.r.u16();
    return n;
}

// Colours have an alpha byte from shape version 3 on. A wrong version here misplaces everything
// after the first colour.
Rgba read_color(TagInput& in, int shape_version)
{
    return shape_version >= 3 ? read_rgba(in.r) : read_rgb(in.r);
}

Gradient read_gradient(TagInput& in, int shape_version, bool focal)
{
    Gradient g;
    // The matrix before the gradient is bit-packed and may end inside a byte, while the gradient
    // starts on a new one. Spread, interpolation and count then share a single byte, so there are
    // at most 15 records.
    in.r.align();
    g.spread = SpreadMode(in.r.ub(2));
    g.interpolation = InterpolationMode(in.r.ub(2));
    unsigned n = in.r.ub(4);
    for (unsigned i = 0; i < n && in.ok(); ++i) {
        GradientRecord rec;
        rec.ratio = in.r.u8();
        rec.color = read_color(in, shape_version);
        g.records.push_back(rec);
    }
    if (focal) g.focal_point = in.r.fixed8();
    return g;
}

// Before version 4 a line is a width and a colour. Version 4 adds two bytes of joined bit fields,
// then a miter limit for the Miter join, and last either a full fill style or a colour.
LineStyle read_line_style(TagInput& in, int shape_version)
{
    LineStyle ls;
    ls.width = in.r.u16();
    if (shape_version < 4) {
        ls.color = read_color(in, shape_version);
        return ls;
    }
    ls.start_cap = CapStyle(in.r.ub(2));
    ls.join = JoinStyle(in.r.ub(2));
    bool has_fill = in.r.flag();
    ls.no_hscale = in.r.flag();
    ls.no_vscale = in.r.flag();
    ls.pixel_hinting = in.r.flag();
    in.r.ub(5);
    ls.no_close = in.r.flag();
    ls.end_cap = CapStyle(in.r.ub(2));
    // The limit is stored for this join alone; for the others the fill or colour follows directly.
    if (ls.join == JoinStyle::Miter) ls.miter_limit = in.r.fixed8();
    if (has_fill)
        ls.fill = read_fill_style(in, shape_version);
    else
        ls.color = read_rgba(in.r);
    return ls;
}

// Like read_fill_style, but the animated values come as pairs, the start value before the end
// value. No version is passed in because the colours here carry alpha in both morph versions.
MorphFillStyle read_morph_fill_style(TagInput& in)
{
    MorphFillStyle f;
    uint8_t type = in.r.u8();
    f.type = FillType(type);
    switch (type) {
    case 0x00:
        f.start_color = read_rgba(in.r);
        f.end_color = read_rgba(in.r);
        break;
    case 0x10:
    case 0x12:
    case 0x13: {
        f.start_matrix = read_matrix(in.r);
        f.end_matrix = read_matrix(in.r);
        in.r.align();
        f.spread = SpreadMode(in.r.ub(2));
        f.interpolation = InterpolationMode(in.r.ub(2));
        unsigned n = in.r.ub(4);
        for (unsigned i = 0; i < n && in.ok(); ++i) {
            MorphGradientRecord rec;
            rec.start_ratio = in.r.u8();
            rec.start_color = read_rgba(in.r);
            rec.end_ratio = in.r.u8();
            rec.end_color = read_rgba(in.r);
            f.gradient.push_back(rec);
        }
        // The two focal points follow the records, and only in the focal type 0x13.
        if (type == 0x13) {
            f.start_focal_point = in.r.fixed8();
            f.end_focal_point = in.r.fixed8();
        }
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        f.bitmap_id = in.r.u16();
        f.start_matrix = read_matrix(in.r);
        f.end_matrix = read_matrix(in.r);
        break;
    default:
        // Without knowing the type there is no way to tell how long the style is, so neither the
        // remaining styles nor the edges could be found.
        in.bad("unknown morph fill style type");
    }
    return f;
}

MorphLineStyle read_morph_line_style(TagInput& in, int morph_version)
{
    MorphLineStyle ls;
    ls.start_width = in.r.u16();
    ls.end_width = in.r.u16();
    // Version 1 lines have two widths and two colours. Version 2 puts the same two bytes of flags
    // as a version 4 shape line between them, and a morph fill may take the place of the colours.
    if (morph_version < 2) {
        ls.start_color = read_rgba(in.r);
        ls.end_color = read_rgba(in.r);
        return ls;
    }
    ls.start_cap = CapStyle(in.r.ub(2));
    ls.join = JoinStyle(in.r.ub(2));
    bool has_fill = in.r.flag();
    ls.no_hscale = in.r.flag();
    ls.no_vscale = in.r.flag();
    ls.pixel_hinting = in.r.flag();
    in.r.ub(5);
    ls.no_close = in.r.flag();
    ls.end_cap = CapStyle(in.r.ub(2));
    if (ls.join == JoinStyle::Miter) ls.miter_limit = in.r.fixed8();
    if (has_fill) {
        ls.fill = read_morph_fill_style(in);
    } else {
        ls.start_color = read_rgba(in.r);
        ls.end_color = read_rgba(in.r);
    }
    return ls;
}

} // namespace

// Type 0x00 is a plain colour, 0x10 to 0x13 are gradients with a matrix, and 0x40 to 0x43 are
// bitmaps with an id and a matrix. Version 4 line styles call this too when they are drawn with a
// fill.
FillStyle read_fill_style(TagInput& in, int shape_version)
{
    FillStyle f;
    uint8_t type = in.r.u8();
    f.type = FillType(type);
    switch (type) {
    case 0x00:
        f.color = read_color(in, shape_version);
        break;
    case 0x10:
    case 0x12:
    case 0x13:
        f.matrix = read_matrix(in.r);
        f.gradient = read_gradient(in, shape_version, type == 0x13);
        break;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        f.bitmap_id = in.r.u16();
        f.matrix = read_matrix(in.r);
        break;
    default:
        in.bad("unknown fill style type");
    }
    return f;
}

// The fill list and the line list, each with its own count. It is called for the styles at the
// head of a shape and again from read_shape when a record replaces them.
StyleArrays read_style_arrays(TagInput& in, int shape_version)
{
    StyleArrays s;
    uint32_t fills = read_count(in, shape_version);
    for (uint32_t i = 0; i < fills && in.ok(); ++i)
        s.fills.push_back(read_fill_style(in, shape_version));
    uint32_t lines = read_count(in, shape_version);
    for (uint32_t i = 0; i < lines && in.ok(); ++i)
        s.lines.push_back(read_line_style(in, shape_version));
    return s;
}

// Appends the records to out until the end record, a failure or an exhausted budget. fill_bits and
// line_bits are the widths of the style indexes; they belong to the current style arrays and
// change together with them.
void read_shape(TagInput& in, int shape_version, std::vector<ShapeRecord>& out)
{
    Reader& r = in.r;
    r.align();
    unsigned fill_bits = r.ub(4);
    unsigned line_bits = r.ub(4);
    // Every record takes at least 6 bits, so the loop ends with the data.
    while (r.ok()) {
        // The budget is shared across the movie and charged for each record, the end record
        // included. Testing for zero first keeps the counter from wrapping.
        if (in.budget->shape_records == 0) {
            in.bad("the movie's shapes have more edges than the largest we accept", ErrorKind::TooLarge);
            break;
        }
        --in.budget->shape_records;
        // The first bit separates edges from the rest. After a 0 come five flags; if those are
        // zero as well, the six bits are the end record.
        if (!r.flag()) {
            bool new_styles = r.flag();
            bool has_line = r.flag();
            bool has_fill1 = r.flag();
            bool has_fill0 = r.flag();
            bool has_move = r.flag();
            if (!new_styles && !has_line && !has_fill1 && !has_fill0 && !has_move) break; // EndShapeRecord
            StyleChange sc;
            if (has_move) {
                unsigned n = r.ub(5);
                sc.move_x = r.sb(n);
                sc.move_y = r.sb(n);
            }
            // The values come as fill0, fill1, line, the reverse of their flags. They are read
            // with the old widths even when this record also brings new styles, so the widths must
            // not be updated before this point.
            if (has_fill0) sc.fill0 = r.ub(fill_bits);
            if (has_fill1) sc.fill1 = r.ub(fill_bits);
            if (has_line) sc.line = r.ub(line_bits);
            if (new_styles) {
                sc.new_styles = read_style_arrays(in, shape_version);
                // The new index widths start on a byte boundary after the new arrays, and apply
                // from the next record on.
                r.align();
                fill_bits = r.ub(4);
                line_bits = r.ub(4);
            }
            // A record cut off by the end of the data is dropped here and does not reach the list
            // half filled.
            if (r.ok()) out.emplace_back(std::in_place_type<StyleChange>, std::move(sc));
        } else if (r.flag()) {
            // The stored width is two less than the real one, giving 2 to 17 bits. A stored 3
            // means 5 bits, or deltas from -16 to 15.
            unsigned n = r.ub(4) + 2;
            StraightEdge e;
            // A set bit means that both deltas follow. Otherwise one more bit picks the axis, 1
            // for vertical and 0 for horizontal, and the other delta keeps its default.
            if (r.flag()) {
                e.dx = r.sb(n);
                e.dy = r.sb(n);
            } else if (r.flag()) {
                e.dy = r.sb(n);
            } else {
                e.dx = r.sb(n);
            }
            if (r.ok()) out.emplace_back(std::in_place_type<StraightEdge>, e);
        } else {
            unsigned n = r.ub(4) + 2;
            CurvedEdge e;
            e.control_dx = r.sb(n);
            e.control_dy = r.sb(n);
            e.anchor_dx = r.sb(n);
            e.anchor_dy = r.sb(n);
            if (r.ok()) out.emplace_back(std::in_place_type<CurvedEdge>, e);
        }
    }
    // Leaves the reader on a whole byte, where the next shape starts and where positions can be
    // compared with byte offsets.
    r.align();
}

Shape read_glyph_shape(TagInput& in)
{
    Shape s;
    // Glyphs have no style arrays of their own, so the records are read directly, under the
    // version 1 rules.
    read_shape(in, 1, s.records);
    return s;
}

DefineShape parse_define_shape(TagInput& in, int version)
{
    DefineShape s;
    s.version = uint8_t(version);
    s.id = in.r.u16();
    s.bounds = read_rect(in.r);
    if (version >= 4) {
        s.edge_bounds = read_rect(in.r);
        in.r.ub(5);
        s.uses_fill_winding_rule = in.r.flag();
        s.uses_non_scaling_strokes = in.r.flag();
        s.uses_scaling_strokes = in.r.flag();
    }
    // The tag version doubles as the shape version, which decides the count escape, the colour
    // format and the line style layout further down.
    s.shape.styles = read_style_arrays(in, version);
    read_shape(in, version, s.shape.records);
    return s;
}

DefineMorphShape parse_define_morph_shape(TagInput& in, int version)
{
    DefineMorphShape m;
    m.version = uint8_t(version);
    m.id = in.r.u16();
    m.start_bounds = read_rect(in.r);
    m.end_bounds = read_rect(in.r);
    if (version >= 2) {
        m.start_edge_bounds = read_rect(in.r);
        m.end_edge_bounds = read_rect(in.r);
        in.r.ub(6);
        m.uses_non_scaling_strokes = in.r.flag();
        m.uses_scaling_strokes = in.r.flag();
    }
    uint32_t offset = in.r.u32();
    // The offset counts from the byte after its own field, so the position must be taken after
    // reading it. If the field ends at byte 30, an offset of 100 puts the end edges at 130.
    std::size_t end_edges_at = in.r.position() + offset;
    uint32_t fills = in.r.u8();
    // The 16-bit escape applies to both morph versions here, unlike in read_count, where version 1
    // lacks it.
    if (fills == 0xFF) fills = in.r.u16();
    for (uint32_t i = 0; i < fills && in.ok(); ++i)
        m.fills.push_back(read_morph_fill_style(in));
    uint32_t lines = in.r.u8();
    if (lines == 0xFF) lines = in.r.u16();
    for (uint32_t i = 0; i < lines && in.ok(); ++i)
        m.lines.push_back(read_morph_line_style(in, version));
    // Morph versions 1 and 2 read their edges under shape versions 3 and 4, which matters if a
    // record brings new styles.
    read_shape(in, version >= 2 ? 4 : 3, m.start_edges);
    if (!in.ok()) return m;
    // The offset says where the end edges start; trust it when it points
    // inside the tag, else they follow the start edges.
    if (offset != 0 && end_edges_at < in.r.data().size() && end_edges_at != in.r.position()) {
        // The end edges are read through a second reader over the tail of the tag. Its base offset
        // is moved by the same amount, so that file offsets still come out right although its
        // positions restart at zero.
        Reader saved = in.r;
        in.r = Reader(saved.data().subspan(end_edges_at), saved.base_offset() + end_edges_at);
        read_shape(in, version >= 2 ? 4 : 3, m.end_edges);
        bool ok = in.r.ok();
        in.r = saved;
        // The saved reader was copied while still good, so a failure in the end edges has to be
        // carried over to it or it would be lost.
        if (!ok) in.r.fail();
    } else {
        read_shape(in, version >= 2 ? 4 : 3, m.end_edges);
    }
    return m;
}

DefineScalingGrid parse_scaling_grid(TagInput& in)
{
    DefineScalingGrid g;
    g.character_id = in.r.u16();
    g.splitter = read_rect(in.r);
    return g;
}

} // namespace engine::format::detail
