// Writing DefineShape 1-4, DefineMorphShape 1-2 and glyph shapes.
#include "engine/format/Primitives.h"
#include "engine/format/WriteRecords.h"

#include <algorithm>

namespace engine::format::detail {

namespace {

// Packs shapes, morph shapes and glyph outlines into bit-level records. Style arrays are written
// first, and their sizes then help to fix the width of the style index fields in the shape records
// that follow. The shape version travels through all helpers and selects colour format, line style
// layout and count size. Widths are found by scanning the records ahead of writing, since they
// stand in front of the data they describe. When a record brings new styles, the widths are worked
// out again for the records after it.
void write_count(ByteWriter& w, std::size_t n, int shape_version)
{
    // The byte 0xFF is an escape saying that a 16-bit count follows, so a count of exactly 255
    // must take the long form too: 254 is one byte, 255 is FF plus two bytes. Version 1 has no
    // escape and stops at 255.
    if (n >= 0xFF && shape_version >= 2) {
        w.u8(0xFF);
        w.u16(uint16_t(std::min<std::size_t>(n, 0xFFFF)));
    } else {
        w.u8(uint8_t(std::min<std::size_t>(n, 0xFF)));
    }
}

// Alpha is stored from shape version 3 on; earlier versions drop it.
void write_color(ByteWriter& w, const Rgba& c, int shape_version)
{
    if (shape_version >= 3)
        write_rgba(w, c);
    else
        write_rgb(w, c);
}

void write_line_style(TagOutput& out, const LineStyle& ls, int shape_version)
{
    ByteWriter& w = out.w;
    w.u16(ls.width);
    // Before version 4 a line is only a width and a colour; caps, joins and fills are not written.
    if (shape_version < 4) {
        write_color(w, ls.color, shape_version);
        return;
    }
    // From here to the end cap is a 16-bit group: 2+2 bits, four flags, 5 reserved bits, one flag
    // and 2 bits. The miter limit exists only for miter joins, and a fill replaces the colour
    // instead of adding to it.
    w.ub(2, uint32_t(ls.start_cap));
    w.ub(2, uint32_t(ls.join));
    w.flag(ls.fill.has_value());
    w.flag(ls.no_hscale);
    w.flag(ls.no_vscale);
    w.flag(ls.pixel_hinting);
    w.ub(5, 0);
    w.flag(ls.no_close);
    w.ub(2, uint32_t(ls.end_cap));
    if (ls.join == JoinStyle::Miter) w.s16(ls.miter_limit);
    if (ls.fill)
        write_fill_style(out, *ls.fill, shape_version);
    else
        write_rgba(w, ls.color);
}

// Each property appears as a start and end pair. Colours have alpha throughout, so no shape
// version is needed. Types that are neither solid nor gradient are treated as bitmaps.
void write_morph_fill_style(TagOutput& out, const MorphFillStyle& f)
{
    ByteWriter& w = out.w;
    w.u8(uint8_t(f.type));
    if (f.type == FillType::Solid) {
        write_rgba(w, f.start_color);
        write_rgba(w, f.end_color);
    } else if (is_gradient(f.type)) {
        write_matrix(w, f.start_matrix);
        write_matrix(w, f.end_matrix);
        w.ub(2, uint32_t(f.spread));
        w.ub(2, uint32_t(f.interpolation));
        // The count shares a byte with spread and interpolation and has 4 bits, so at most 15
        // stops are kept.
        std::size_t n = std::min<std::size_t>(f.gradient.size(), 15);
        w.ub(4, uint32_t(n));
        for (std::size_t i = 0; i < n; ++i) {
            const auto& g = f.gradient[i];
            w.u8(g.start_ratio);
            write_rgba(w, g.start_color);
            w.u8(g.end_ratio);
            write_rgba(w, g.end_color);
        }
        if (f.type == FillType::FocalRadialGradient) {
            w.s16(f.start_focal_point);
            w.s16(f.end_focal_point);
        }
    } else {
        w.u16(f.bitmap_id);
        write_matrix(w, f.start_matrix);
        write_matrix(w, f.end_matrix);
    }
}

// The version is that of the morph tag: below 2 only widths and colours are written, from 2 on the
// same 16-bit group as in a version 4 line style.
void write_morph_line_style(TagOutput& out, const MorphLineStyle& ls, int version)
{
    ByteWriter& w = out.w;
    w.u16(ls.start_width);
    w.u16(ls.end_width);
    if (version < 2) {
        write_rgba(w, ls.start_color);
        write_rgba(w, ls.end_color);
        return;
    }
    w.ub(2, uint32_t(ls.start_cap));
    w.ub(2, uint32_t(ls.join));
    w.flag(ls.fill.has_value());
    w.flag(ls.no_hscale);
    w.flag(ls.no_vscale);
    w.flag(ls.pixel_hinting);
    w.ub(5, 0);
    w.flag(ls.no_close);
    w.ub(2, uint32_t(ls.end_cap));
    if (ls.join == JoinStyle::Miter) w.s16(ls.miter_limit);
    if (ls.fill) {
        write_morph_fill_style(out, *ls.fill);
    } else {
        write_rgba(w, ls.start_color);
        write_rgba(w, ls.end_color);
    }
}

// Bits for the style indexes of one run of records (up to the next new
// styles). The record that brings new arrays has its index fields read with the
// widths of the run before it, so those count toward that run.
void index_bits(const std::vector<ShapeRecord>& records, std::size_t from, std::size_t fills,
    std::size_t lines, unsigned& fill_bits, unsigned& line_bits)
{
    // Starting from the array sizes makes every valid index fit, and scanning the records also
    // covers indexes beyond the arrays. With 3 fills and a record using index 5, the width is
    // chosen for 5.
    uint32_t max_fill = uint32_t(fills), max_line = uint32_t(lines);
    for (std::size_t i = from; i < records.size(); ++i) {
        auto* sc = std::get_if<StyleChange>(&records[i]);
        if (!sc) continue;
        if (sc->fill0) max_fill = std::max(max_fill, *sc->fill0);
        if (sc->fill1) max_fill = std::max(max_fill, *sc->fill1);
        if (sc->line) max_line = std::max(max_line, *sc->line);
        // Tested after the indexes were counted, so the record that ends the run is still
        // included. The record at `from` may itself bring the styles that open this run and must
        // not stop the scan.
        if (i != from && sc->new_styles) break;
    }
    // The widths are stored in 4-bit fields, so 15 is the limit.
    fill_bits = std::min(15u, ByteWriter::ub_bits(max_fill));
    line_bits = std::min(15u, ByteWriter::ub_bits(max_line));
}

// Finds one width that fits all deltas of an edge. The record stores it minus 2 in 4 bits, which
// allows 2 to 17: a width of 9 is stored as 7, and small values still take 2 bits.
unsigned edge_bits(std::initializer_list<int32_t> values)
{
    unsigned n = 2;
    for (int32_t v : values)
        n = std::max(n, ByteWriter::sb_bits(v));
    return std::min(n, 17u);
}

} // namespace

// Solid fills hold a colour, gradients a matrix and stops, and other types a bitmap id and a
// matrix. The focal point comes after the stops and only for focal gradients.
void write_fill_style(TagOutput& out, const FillStyle& f, int shape_version)
{
    ByteWriter& w = out.w;
    w.u8(uint8_t(f.type));
    if (f.type == FillType::Solid) {
        write_color(w, f.color, shape_version);
    } else if (is_gradient(f.type)) {
        write_matrix(w, f.matrix);
        w.ub(2, uint32_t(f.gradient.spread));
        w.ub(2, uint32_t(f.gradient.interpolation));
        std::size_t n = std::min<std::size_t>(f.gradient.records.size(), 15);
        w.ub(4, uint32_t(n));
        for (std::size_t i = 0; i < n; ++i) {
            w.u8(f.gradient.records[i].ratio);
            write_color(w, f.gradient.records[i].color, shape_version);
        }
        if (f.type == FillType::FocalRadialGradient) w.s16(f.gradient.focal_point);
    } else {
        w.u16(f.bitmap_id);
        write_matrix(w, f.matrix);
    }
}

// Both counts are always present, even for empty arrays, with lines directly after fills.
void write_style_arrays(TagOutput& out, const StyleArrays& s, int shape_version)
{
    write_count(out.w, s.fills.size(), shape_version);
    for (const auto& f : s.fills)
        write_fill_style(out, f, shape_version);
    write_count(out.w, s.lines.size(), shape_version);
    for (const auto& l : s.lines)
        write_line_style(out, l, shape_version);
}

// The styles argument is used only for its array sizes; writing the arrays is up to the caller.
// Output is padded to a whole byte at the end, so callers may measure it or append after it.
void write_shape(
    TagOutput& out, const std::vector<ShapeRecord>& records, const StyleArrays& styles, int shape_version)
{
    ByteWriter& w = out.w;
    unsigned fill_bits = 0, line_bits = 0;
    index_bits(records, 0, styles.fills.size(), styles.lines.size(), fill_bits, line_bits);
    // A run that starts with new styles is sized when it is reached.
    w.flush_bits();
    w.ub(4, fill_bits);
    w.ub(4, line_bits);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ShapeRecord& rec = records[i];
        if (auto* sc = std::get_if<StyleChange>(&rec)) {
            bool has_move = sc->move_x || sc->move_y;
            if (!has_move && !sc->fill0 && !sc->fill1 && !sc->line && !sc->new_styles)
                continue; // would end the shape
            // The first bit marks a non-edge record and the next five say which parts follow. The
            // fields come in a different order from the flags: move, fill0, fill1, line, new
            // styles.
            w.flag(false);
            w.flag(sc->new_styles.has_value());
            w.flag(sc->line.has_value());
            w.flag(sc->fill1.has_value());
            w.flag(sc->fill0.has_value());
            w.flag(has_move);
            // Widths for the coming run are held back here, because this record's own indexes must
            // still use the current ones.
            unsigned fb = fill_bits, lb = line_bits;
            if (sc->new_styles)
                index_bits(records, i, sc->new_styles->fills.size(), sc->new_styles->lines.size(), fb, lb);
            if (has_move) {
                // A move has no separate flags for x and y, so a missing coordinate is written as
                // 0. Both share one width, stored in 5 bits and so limited to 31.
                int32_t x = sc->move_x.value_or(0), y = sc->move_y.value_or(0);
                unsigned n = std::min(31u, std::max(ByteWriter::sb_bits(x), ByteWriter::sb_bits(y)));
                w.ub(5, n);
                w.sb(n, x);
                w.sb(n, y);
            }
            const unsigned ifb = fill_bits, ilb = line_bits;
            if (sc->fill0) w.ub(ifb, *sc->fill0);
            if (sc->fill1) w.ub(ifb, *sc->fill1);
            if (sc->line) w.ub(ilb, *sc->line);
            if (sc->new_styles) {
                write_style_arrays(out, *sc->new_styles, shape_version);
                // The new widths take effect only now and are written right after the arrays,
                // where a reader picks them up for the following records.
                fill_bits = fb;
                line_bits = lb;
                w.ub(4, fill_bits);
                w.ub(4, line_bits);
            }
        } else if (auto* e = std::get_if<StraightEdge>(&rec)) {
            unsigned n = edge_bits({ e->dx, e->dy });
            w.flag(true);
            w.flag(true);
            w.ub(4, n - 2);
            // A general line stores both deltas; otherwise one flag says vertical or horizontal
            // and only one delta is stored. An edge with both at zero goes out as a vertical line
            // of length 0.
            if (e->dx != 0 && e->dy != 0) {
                w.flag(true);
                w.sb(n, e->dx);
                w.sb(n, e->dy);
            } else if (e->dx == 0) {
                w.flag(false);
                w.flag(true);
                w.sb(n, e->dy);
            } else {
                w.flag(false);
                w.flag(false);
                w.sb(n, e->dx);
            }
        } else if (auto* c = std::get_if<CurvedEdge>(&rec)) {
            // Control and anchor deltas share one width, so the largest of the four sets the size
            // of all.
            unsigned n = edge_bits({ c->control_dx, c->control_dy, c->anchor_dx, c->anchor_dy });
            w.flag(true);
            w.flag(false);
            w.ub(4, n - 2);
            w.sb(n, c->control_dx);
            w.sb(n, c->control_dy);
            w.sb(n, c->anchor_dx);
            w.sb(n, c->anchor_dy);
        }
    }
    // Six zero bits are a non-edge record with no parts, which is how the end is recognised.
    w.ub(6, 0); // EndShapeRecord
    w.flush_bits();
}

// Only the size of this one-entry array matters. It gives the index fields room for style 1, and
// no style array is written for a glyph.
void write_glyph_shape(TagOutput& out, const Shape& glyph)
{
    StyleArrays one;
    one.fills.resize(1); // glyphs index fill style 1
    write_shape(out, glyph.records, one, 1);
}

void write_record(TagOutput& out, const DefineShape& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    write_rect(w, r.bounds);
    // Edge bounds and the stroke and winding flags exist from version 4 on, with the flags padded
    // to one byte.
    if (r.version >= 4) {
        write_rect(w, r.edge_bounds);
        w.ub(5, 0);
        w.flag(r.uses_fill_winding_rule);
        w.flag(r.uses_non_scaling_strokes);
        w.flag(r.uses_scaling_strokes);
    }
    write_style_arrays(out, r.shape.styles, r.version);
    write_shape(out, r.shape.records, r.shape.styles, r.version);
}

void write_record(TagOutput& out, const DefineMorphShape& r)
{
    ByteWriter& w = out.w;
    w.u16(r.id);
    write_rect(w, r.start_bounds);
    write_rect(w, r.end_bounds);
    if (r.version >= 2) {
        write_rect(w, r.start_edge_bounds);
        write_rect(w, r.end_edge_bounds);
        w.ub(6, 0);
        w.flag(r.uses_non_scaling_strokes);
        w.flag(r.uses_scaling_strokes);
    }
    // Styles and start edges are gathered apart because their total length comes first, letting a
    // reader jump straight to the end edges.
    TagOutput middle { ByteWriter {}, out.version };
    write_count(middle.w, r.fills.size(), 2);
    for (const auto& f : r.fills)
        write_morph_fill_style(middle, f);
    write_count(middle.w, r.lines.size(), 2);
    for (const auto& l : r.lines)
        write_morph_line_style(middle, l, r.version);
    // Morph styles are of another type than write_shape takes, so default-filled arrays of equal
    // length stand in to size the index fields.
    StyleArrays sizes;
    sizes.fills.resize(r.fills.size());
    sizes.lines.resize(r.lines.size());
    // Morph version 1 pairs with shape version 3 and version 2 with 4, so styles inside the edges
    // get alpha and the matching line layout.
    int shape_version = r.version >= 2 ? 4 : 3;
    write_shape(middle, r.start_edges, sizes, shape_version);
    Bytes& m = middle.w.data();
    w.u32(uint32_t(m.size()));
    w.bytes(m);
    // The end edges bring no styles of their own. With empty arrays the index widths come only
    // from indexes found in the records.
    write_shape(out, r.end_edges, StyleArrays {}, shape_version);
}

void write_record(TagOutput& out, const DefineScalingGrid& r)
{
    out.w.u16(r.character_id);
    write_rect(out.w, r.splitter);
}

} // namespace engine::format::detail
