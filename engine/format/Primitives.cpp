/*
 * Converts colours, rectangles, matrices and colour transforms between packed SWF data and plain
 * structs, with a writer to mirror each reader. Packed records store a bit width and then signed
 * values of that width, so writers must find the widest value before they emit any. Optional
 * groups are announced by a flag; readers leave the struct's defaults where a group is absent, and
 * writers omit groups that hold neutral values. A change to field order on one side needs the same
 * change on the other.
 */
#include "engine/format/Primitives.h"

#include <algorithm>
#include <initializer_list>

namespace engine::format {

// Alpha is not in the data and keeps the default of Rgba.
Rgba read_rgb(Reader& r)
{
    Rgba c;
    c.r = r.u8();
    c.g = r.u8();
    c.b = r.u8();
    return c;
}

Rgba read_rgba(Reader& r)
{
    Rgba c = read_rgb(r);
    c.a = r.u8();
    return c;
}

Rgba read_argb(Reader& r)
{
    Rgba c;
    c.a = r.u8();
    c.r = r.u8();
    c.g = r.u8();
    c.b = r.u8();
    return c;
}

// The 5-bit width covers all four sides. A width of 11 gives 5 + 44 = 49 bits, so the record takes
// 7 bytes with 7 bits of padding; a width of 0 makes every side 0.
Rect read_rect(Reader& r)
{
    r.align();
    unsigned n = r.ub(5);
    Rect rect;
    rect.x_min = r.sb(n);
    rect.x_max = r.sb(n);
    rect.y_min = r.sb(n);
    rect.y_max = r.sb(n);
    r.align();
    return rect;
}

Matrix read_matrix(Reader& r)
{
    r.align();
    Matrix m;
    if (r.flag()) {
        unsigned n = r.ub(5);
        m.scale_x = r.fb(n);
        m.scale_y = r.fb(n);
    }
    if (r.flag()) {
        unsigned n = r.ub(5);
        m.rotate_skew0 = r.fb(n);
        m.rotate_skew1 = r.fb(n);
    }
    // Unlike scale and rotation, the translation has no flag and is always read; a width of 0
    // stands for no movement.
    unsigned n = r.ub(5);
    m.translate_x = r.sb(n);
    m.translate_y = r.sb(n);
    r.align();
    return m;
}

CxForm read_cxform(Reader& r, bool with_alpha)
{
    r.align();
    CxForm c;
    bool has_add = r.flag();
    bool has_mult = r.flag();
    unsigned n = r.ub(4);
    // The add flag comes before the multiply flag, yet the multiply values come before the add
    // values.
    if (has_mult) {
        c.red_mult = int16_t(r.sb(n));
        c.green_mult = int16_t(r.sb(n));
        c.blue_mult = int16_t(r.sb(n));
        if (with_alpha) c.alpha_mult = int16_t(r.sb(n));
    }
    if (has_add) {
        c.red_add = int16_t(r.sb(n));
        c.green_add = int16_t(r.sb(n));
        c.blue_add = int16_t(r.sb(n));
        if (with_alpha) c.alpha_add = int16_t(r.sb(n));
    }
    r.align();
    return c;
}

void write_rgb(ByteWriter& w, const Rgba& c)
{
    w.u8(c.r);
    w.u8(c.g);
    w.u8(c.b);
}

void write_rgba(ByteWriter& w, const Rgba& c)
{
    write_rgb(w, c);
    w.u8(c.a);
}

void write_argb(ByteWriter& w, const Rgba& c)
{
    w.u8(c.a);
    write_rgb(w, c);
}

namespace {
unsigned sb_bits_of(std::initializer_list<int32_t> values)
{
    unsigned n = 0;
    for (int32_t v : values)
        n = std::max(n, ByteWriter::sb_bits(v));
    return n;
}
} // namespace

void write_rect(ByteWriter& w, const Rect& r)
{
    w.flush_bits();
    unsigned n = sb_bits_of({ r.x_min, r.x_max, r.y_min, r.y_max });
    w.ub(5, n);
    w.sb(n, r.x_min);
    w.sb(n, r.x_max);
    w.sb(n, r.y_min);
    w.sb(n, r.y_max);
    w.flush_bits();
}

void write_matrix(ByteWriter& w, const Matrix& m)
{
    w.flush_bits();
    // One value that differs from 1.0 is enough to write both, as the flag covers the pair.
    bool has_scale = m.scale_x != kFixed16One || m.scale_y != kFixed16One;
    w.flag(has_scale);
    if (has_scale) {
        unsigned n = sb_bits_of({ m.scale_x, m.scale_y });
        w.ub(5, n);
        w.sb(n, m.scale_x);
        w.sb(n, m.scale_y);
    }
    bool has_rotate = m.rotate_skew0 != 0 || m.rotate_skew1 != 0;
    w.flag(has_rotate);
    if (has_rotate) {
        unsigned n = sb_bits_of({ m.rotate_skew0, m.rotate_skew1 });
        w.ub(5, n);
        w.sb(n, m.rotate_skew0);
        w.sb(n, m.rotate_skew1);
    }
    unsigned n = sb_bits_of({ m.translate_x, m.translate_y });
    w.ub(5, n);
    w.sb(n, m.translate_x);
    w.sb(n, m.translate_y);
    w.flush_bits();
}

void write_cxform(ByteWriter& w, const CxForm& c, bool with_alpha)
{
    w.flush_bits();
    // Alpha counts only when it will be written; otherwise it could switch on a group that holds
    // nothing but neutral values.
    bool has_mult = c.red_mult != 256 || c.green_mult != 256 || c.blue_mult != 256
        || (with_alpha && c.alpha_mult != 256);
    bool has_add = c.red_add != 0 || c.green_add != 0 || c.blue_add != 0 || (with_alpha && c.alpha_add != 0);
    // Both groups share one width. Without alpha, a multiplier of 128 needs 9 bits and an offset
    // of -10 needs 5, so all six values take 9: 6 + 54 = 60 bits, or 8 bytes.
    unsigned n = 1;
    if (has_mult)
        n = std::max({ n, sb_bits_of({ c.red_mult, c.green_mult, c.blue_mult }),
            with_alpha ? ByteWriter::sb_bits(c.alpha_mult) : 0u });
    if (has_add)
        n = std::max({ n, sb_bits_of({ c.red_add, c.green_add, c.blue_add }),
            with_alpha ? ByteWriter::sb_bits(c.alpha_add) : 0u });
    n = std::min(n, 15u); // a 4-bit field: values past 15 bits cannot be stored
    w.flag(has_add);
    w.flag(has_mult);
    w.ub(4, n);
    if (has_mult) {
        w.sb(n, c.red_mult);
        w.sb(n, c.green_mult);
        w.sb(n, c.blue_mult);
        if (with_alpha) w.sb(n, c.alpha_mult);
    }
    if (has_add) {
        w.sb(n, c.red_add);
        w.sb(n, c.green_add);
        w.sb(n, c.blue_add);
        if (with_alpha) w.sb(n, c.alpha_add);
    }
    w.flush_bits();
}

} // namespace engine::format
