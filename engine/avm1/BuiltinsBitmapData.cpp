// flash.display.BitmapData (SWF 8): a script-made bitmap of up to 2880
// pixels a side, kept premultiplied (BitmapPixels.h). Methods answer -1 on
// a disposed bitmap and when required arguments are missing; coordinates
// and colours are read the way the native classes read numbers (objects
// give their valueOf()). The pixels of every live bitmap count against
// limits::kMaxBitmapDataBytes.
#include "engine/avm1/BuiltinsBitmapData.h"

#include "engine/avm1/BitmapNoise.h"
#include "engine/avm1/BuiltinsGeom.h"
#include "engine/avm1/Conversions.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine::avm1 {

namespace {

using bitmap::IntRect;
using bitmap::Pixels;

// Largest width or height a script may ask for. A full-size bitmap has 2880 * 2880 = 8294400
// pixels, so pixel counts and indexes fit easily in a 32-bit int.
constexpr int kMaxSide = 2880;
// Clips one bitmap keeps up to date (attachBitmap called more often than
// this shows a still copy in the later ones).
constexpr std::size_t kMaxHolders = 256;

class BitmapDataObject final : public Object {
public:
    // The object starts without counted pixels; adopt() brings them in later. The budget pointer
    // is borrowed, and the destructor still writes through it, so the counter must outlive the
    // object.
    BitmapDataObject(Object* proto, std::size_t* budget)
        : Object(proto)
        , m_budget(budget)
    {
    }
    ~BitmapDataObject() override { release(); }

    // Takes `p` when the movie's bitmaps have room for it.
    bool adopt(Pixels&& p)
    {
        // Measured before the move below, because the size of a moved-from bitmap can't be relied
        // on. Four bytes a pixel: a 100 by 50 bitmap counts 20000.
        const std::size_t bytes = p.pixel_count() * 4;
        // The old pixels go first, so a replacement is only charged for its own size. When the new
        // ones then don't fit, the object is left without a picture.
        release();
        if (*m_budget + bytes > limits::kMaxBitmapDataBytes) return false;
        *m_budget += bytes;
        pixels = std::move(p);
        return true;
    }
    // Gives the bytes back to the shared counter. The subtraction is capped at what the counter
    // holds, since an unsigned value would wrap to a huge one and refuse later bitmaps. This can
    // run twice for one object, from dispose() and again from the destructor, so the accounting
    // depends on a disposed Pixels having a pixel count of zero.
    void release()
    {
        *m_budget -= std::min(*m_budget, pixels.pixel_count() * 4);
        pixels.dispose();
    }

    // The holders are plain pointers to heap objects that changed() dereferences later, so they
    // have to be marked here or the collector could free them while they are still listed.
    void trace(Tracer& t) override
    {
        Object::trace(t);
        for (Object* h : holders)
            t.mark(h);
    }

    Pixels pixels;
    // Bumped on every change, so a drawn copy knows when it is stale.
    uint64_t serial = 1;
    // The clips attachBitmap made for this bitmap (their script objects,
    // whose node goes when the clip does): they show its pixels again after
    // each change. Single-pixel writes only mark them stale; the next other
    // change brings them up to date.
    std::vector<Object*> holders;
    bool holders_stale = false;

private:
    std::size_t* m_budget;
};

// Gives nullptr for a value that is no object and for an object of another class, as dynamic_cast
// passes a null pointer through. Disposed bitmaps still come back; callers that need pixels use
// live().
BitmapDataObject* as_bmd(Value v)
{
    return dynamic_cast<BitmapDataObject*>(v.object_or_null());
}

// A bitmap that takes pixels: the object itself, or nullptr when disposed.
BitmapDataObject* live(Value v)
{
    BitmapDataObject* b = as_bmd(v);
    return b && b->pixels.valid() ? b : nullptr;
}

// Fills a holder clip with the bitmap's picture: one rectangle of its size.
void show_in(DisplayNode* holder, const Pixels& p, bool smooth)
{
    const double w = p.width(), h = p.height();
    // The old drawing is cleared first, so repeated updates replace the picture instead of piling
    // up fills. The identity matrix puts bitmap pixel 0,0 at the clip's origin, and the path
    // traces the outline once round and closes it.
    holder->draw_path(DrawOp::Clear);
    holder->draw_begin_bitmap_fill(p.premultiplied(), p.width(), p.height(), {}, false, smooth);
    holder->draw_path(DrawOp::MoveTo, 0, 0);
    holder->draw_path(DrawOp::LineTo, w, 0);
    holder->draw_path(DrawOp::LineTo, w, h);
    holder->draw_path(DrawOp::LineTo, 0, h);
    holder->draw_path(DrawOp::LineTo, 0, 0);
    holder->draw_path(DrawOp::EndFill);
}

// After a change to the pixels: the clips showing them follow (at once,
// or on the next change when `defer`).
void changed(BitmapDataObject* b, bool defer = false)
{
    // The serial moves even when no clip shows the bitmap, because bitmap_data_pixels() hands it
    // out to callers that keep a copy.
    ++b->serial;
    if (b->holders.empty()) return;
    // setPixel and setPixel32 come this way: a script loop over thousands of pixels would
    // otherwise rebuild each holder's drawing once per pixel.
    if (defer) {
        b->holders_stale = true;
        return;
    }
    b->holders_stale = false;
    // Clips that have been removed have lost their node. They must leave the list before the loop,
    // which uses h->node unchecked.
    std::erase_if(b->holders, [](Object* h) { return !h->node; });
    for (Object* h : b->holders)
        show_in(h->node, b->pixels, false);
}

// The factory given to make_class, so that `new BitmapData` yields this C++ type and as_bmd()
// recognises it. It is also the way the natives here make bitmaps without running the script
// constructor.
Object* make_instance(Vm& vm, Object* proto)
{
    return vm.heap().make<BitmapDataObject>(proto, &vm.bitmap_data_bytes);
}

const Value kFail = Value::number(-1);

// Rounds down, not towards zero: 2.9 gives 2 and -0.5 gives -1, so a point just left of the bitmap
// stays outside instead of landing in column 0. NaN and the infinities give 0.
int int_arg(Vm& vm, Value v)
{
    const double d = geom::native_number(vm, v);
    return std::isfinite(d) ? clamp_to_int(std::floor(d)) : 0;
}

uint32_t color_arg(Vm& vm, Value v)
{
    return to_uint32(geom::native_number(vm, v));
}

// Colours with alpha go back to scripts as signed 32-bit numbers: 0xFF000000, opaque black, is
// returned as -16777216. Anything with an alpha of 128 or more is therefore negative.
Value color_value(uint32_t argb)
{
    return Value::number(static_cast<int32_t>(argb));
}

// Any object with x, y, width and height (found on its prototypes too).
bool rect_arg(Vm& vm, Value v, IntRect& out)
{
    // On failure `out` is left untouched. On success its four fields are filled, with 0 for a
    // missing or non-finite number; the size may still be negative, and callers clip it or turn it
    // round themselves.
    if (!v.is_object()) return false;
    const double x = geom::native_number(vm, vm.get(v, "x"));
    const double y = geom::native_number(vm, vm.get(v, "y"));
    const double w = geom::native_number(vm, vm.get(v, "width"));
    const double h = geom::native_number(vm, vm.get(v, "height"));
    auto to_i = [](double d) { return std::isfinite(d) ? clamp_to_int(d) : 0; };
    out = { to_i(x), to_i(y), to_i(w), to_i(h) };
    return true;
}

// Anything else than an object is the origin.
bool point_arg(Vm& vm, Value v, int& x, int& y)
{
    x = y = 0;
    if (!v.is_object()) return true;
    x = int_arg(vm, vm.get(v, "x"));
    y = int_arg(vm, vm.get(v, "y"));
    return true;
}

// What the copying methods take first: the source bitmap, the rectangle of
// it and the point it goes to, with at least `count` arguments in all.
struct CopyArgs {
    // The copying methods unpack this struct with `auto [b, src, r, px, py]`, which binds by
    // position, so the order of the fields matters. `dst` and `src` may be the same object.
    BitmapDataObject* dst = nullptr;
    BitmapDataObject* src = nullptr;
    IntRect r;
    int px = 0, py = 0;
};
bool copy_args(Vm& vm, Value self, CallArgs a, int count, CopyArgs& c)
{
    // The destination and the argument count are checked before any argument is read, so a call
    // that fails there runs no valueOf() or getter of the script's. A disposed or foreign source
    // fails as well, and callers turn false into -1.
    c.dst = live(self);
    if (!c.dst || a.size() < count) return false;
    c.src = live(a[0]);
    return c.src && rect_arg(vm, a[1], c.r) && point_arg(vm, a[2], c.px, c.py);
}

// hitTest reads only own x and y (no prototype lookup) and fails without them.
bool own_number(Vm& vm, Value v, std::string_view name, double& out)
{
    if (!v.is_object()) return false;
    std::string buf;
    // find() only decides whether the object itself has the name; the value is then read through
    // vm.get() like any other property. `out` keeps its old value on failure.
    Property* p = v.o->find(vm.key_view(name, buf));
    if (!p) return false;
    out = geom::native_number(vm, vm.get(v, name));
    return true;
}

bool own_point(Vm& vm, Value v, int& x, int& y)
{
    double dx = 0, dy = 0;
    if (!own_number(vm, v, "x", dx) || !own_number(vm, v, "y", dy)) return false;
    x = std::isfinite(dx) ? clamp_to_int(dx) : 0;
    y = std::isfinite(dy) ? clamp_to_int(dy) : 0;
    return true;
}

// The way clone, compare and loadBitmap hand out a new bitmap. It gives -1 instead of an object
// when the pixels would go over the shared limit, so a caller that wants another answer must test
// the result.
Value new_bitmap_like(Vm& vm, Object* proto, Pixels&& p)
{
    auto* b = static_cast<BitmapDataObject*>(make_instance(vm, proto));
    if (!b->adopt(std::move(p))) return kFail;
    return Value::object(b);
}

// ---- constructor and properties ----

Value bmd_ctor(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = as_bmd(self);
    const double w = a.size() > 0 ? geom::native_number(vm, a[0]) : NAN;
    const double h = a.size() > 1 ? geom::native_number(vm, a[1]) : NAN;
    // Tested on the numbers before they are cut to whole pixels: 1.5 passes and makes one pixel,
    // while 0.9 and 2880.5 are refused. Missing sides arrive as NaN and fail the finite test.
    const bool ok
        = std::isfinite(w) && std::isfinite(h) && w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide;
    if (!b) return Value(); // called as a plain function
    if (!ok) {
        // A constructor's return value can't report failure, so the refusal is passed to the VM
        // through this flag. The same flag is set below when the movie's bitmap memory is used up.
        vm.construct_refused = true;
        return Value();
    }
    const bool transparent = a.size() > 2 ? vm.to_boolean(a[2]) : true;
    // Without a colour the bitmap is filled with opaque white, and without a third argument it is
    // transparent, meaning it can hold alpha.
    const uint32_t fill = a.size() > 3 ? color_arg(vm, a[3]) : 0xFFFFFFFFu;
    if (!b->adopt(Pixels(static_cast<int>(w), static_cast<int>(h), transparent, fill)))
        vm.construct_refused = true;
    return Value();
}

// The accessors ask live() on each read, so once the bitmap is disposed they answer -1 instead of
// a stale size.
Value get_width(Vm&, Value self, CallArgs)
{
    BitmapDataObject* b = live(self);
    return b ? Value::number(b->pixels.width()) : kFail;
}

Value get_height(Vm&, Value self, CallArgs)
{
    BitmapDataObject* b = live(self);
    return b ? Value::number(b->pixels.height()) : kFail;
}

Value get_transparent(Vm&, Value self, CallArgs)
{
    BitmapDataObject* b = live(self);
    return b ? Value::boolean(b->pixels.transparent()) : kFail;
}

Value get_rectangle(Vm& vm, Value self, CallArgs)
{
    BitmapDataObject* b = live(self);
    return b ? geom::make_rectangle(vm, 0, 0, b->pixels.width(), b->pixels.height()) : kFail;
}

// ---- single pixels ----

Value get_pixel(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 2) return kFail;
    const int x = int_arg(vm, a[0]), y = int_arg(vm, a[1]);
    // A point outside is not an error: it reads as 0, and the setters below ignore it and still
    // return 0. The check has to come before get(), which is given raw coordinates.
    if (!b->pixels.contains(x, y)) return Value::number(0);
    return Value::number(b->pixels.get(x, y) & 0xFFFFFF);
}

Value get_pixel32(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 2) return kFail;
    const int x = int_arg(vm, a[0]), y = int_arg(vm, a[1]);
    if (!b->pixels.contains(x, y)) return Value::number(0);
    return color_value(b->pixels.get(x, y));
}

Value set_pixel(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 3) return kFail;
    const int x = int_arg(vm, a[0]), y = int_arg(vm, a[1]);
    const uint32_t c = color_arg(vm, a[2]);
    if (b->pixels.contains(x, y)) {
        // The pixel keeps its alpha.
        b->pixels.set(x, y, (b->pixels.get(x, y) & 0xFF000000u) | (c & 0xFFFFFF));
        // Deferred, so clips showing the bitmap are not redrawn for this one pixel.
        changed(b, true);
    }
    return Value::number(0);
}

Value set_pixel32(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 3) return kFail;
    const int x = int_arg(vm, a[0]), y = int_arg(vm, a[1]);
    const uint32_t c = color_arg(vm, a[2]);
    if (b->pixels.contains(x, y)) {
        b->pixels.set(x, y, c);
        changed(b, true);
    }
    return Value::number(0);
}

// ---- whole areas ----

Value fill_rect(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b) return kFail;
    IntRect r;
    // The negative sizes handled below come straight from the script's rectangle: x = 10 with
    // width = -4 becomes x = 6 with width = 4, which covers columns 6 to 9. The sums go through
    // double because negating the smallest int, or adding to a coordinate near the limit, would
    // overflow in int.
    if (a.size() < 2 || !rect_arg(vm, a[0], r)) return kFail;
    // A negative size reaches back from the corner.
    if (r.w < 0) {
        r.x = clamp_to_int(double(r.x) + r.w);
        r.w = clamp_to_int(-double(r.w));
    }
    if (r.h < 0) {
        r.y = clamp_to_int(double(r.y) + r.h);
        r.h = clamp_to_int(-double(r.h));
    }
    b->pixels.fill_rect(r, color_arg(vm, a[1]));
    changed(b);
    return Value();
}

Value flood_fill(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 3) return kFail;
    b->pixels.flood_fill(int_arg(vm, a[0]), int_arg(vm, a[1]), color_arg(vm, a[2]));
    changed(b);
    return Value();
}

Value get_color_bounds_rect(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 2) return kFail;
    // True looks for pixels that match the colour under the mask, false for those that don't;
    // leaving the argument out means true.
    const bool find = a.size() > 2 ? vm.to_boolean(a[2]) : true;
    const IntRect r = b->pixels.color_bounds(color_arg(vm, a[0]), color_arg(vm, a[1]), find);
    return geom::make_rectangle(vm, r.x, r.y, r.w, r.h);
}

Value scroll(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 2) return kFail;
    b->pixels.scroll(int_arg(vm, a[0]), int_arg(vm, a[1]));
    changed(b);
    return Value();
}

Value clone(Vm& vm, Value self, CallArgs)
{
    BitmapDataObject* b = live(self);
    if (!b) return kFail;
    // A full copy of the pixels, so the two bitmaps are independent afterwards, and the copy
    // counts against the memory limit in its own right. It takes the prototype of the bitmap it
    // came from, which keeps a script subclass's methods.
    Pixels copy = b->pixels;
    return new_bitmap_like(vm, b->proto(), std::move(copy));
}

Value dispose(Vm&, Value self, CallArgs)
{
    BitmapDataObject* b = live(self);
    if (!b) return kFail;
    // Released before changed(), so the new serial already stands for the disposed state. A second
    // dispose() finds no live bitmap and returns -1.
    b->release();
    changed(b);
    return Value();
}

// Channels are named by single bits: 1 red, 2 green, 4 blue, 8 alpha. For 0xFF102030, channel 2
// gives 0x20.
uint8_t channel_of(uint32_t argb, int channel)
{
    switch (channel) {
    case 1:
        return (argb >> 16) & 0xFF;
    case 2:
        return (argb >> 8) & 0xFF;
    case 4:
        return argb & 0xFF;
    case 8:
        return argb >> 24;
    default:
        return 0;
    }
}

// Replaces one byte and keeps the other three: 0xFF102030 with channel 2 and value 0x80 becomes
// 0xFF108030. Any channel other than 1, 2 and 4 is taken as alpha, so callers check with
// single_channel() first. The value is widened before the shift because a byte moved up by 24
// could overflow a signed int.
uint32_t with_channel(uint32_t argb, int channel, uint8_t v)
{
    const int shift = channel == 1 ? 16 : channel == 2 ? 8 : channel == 4 ? 0 : 24;
    return (argb & ~(0xFFu << shift)) | (uint32_t(v) << shift);
}

bool single_channel(int c)
{
    return c == 1 || c == 2 || c == 4 || c == 8;
}

Value copy_channel(Vm& vm, Value self, CallArgs a)
{
    CopyArgs c;
    if (!copy_args(vm, self, a, 5, c)) return kFail;
    auto [b, src, r, px, py] = c;
    const int from = int_arg(vm, a[3]), to = int_arg(vm, a[4]);
    // A combined value such as 3 (red and green) copies nothing. That is not treated as a missing
    // argument, so the answer is undefined and not -1.
    if (!single_channel(from) || !single_channel(to)) return Value();
    // A bitmap without transparency has no alpha to write into.
    if (to == 8 && !b->pixels.transparent()) return Value();
    // The area holds the source start (sx, sy), the destination start (dx, dy) and one shared
    // size, clipped to both bitmaps. That is why the loops below index both without bounds checks,
    // and the empty test returns before changed() so that no clip is redrawn for nothing.
    const bitmap::CopyArea area = bitmap::copy_area(
        r, src->pixels.width(), src->pixels.height(), px, py, b->pixels.width(), b->pixels.height());
    if (area.empty()) return Value();
    // Read everything first: the source may be this bitmap.
    std::vector<uint8_t> values(static_cast<std::size_t>(area.w) * area.h);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            values[std::size_t(y) * area.w + x] = channel_of(src->pixels.get(area.sx + x, area.sy + y), from);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const int dx = area.dx + x, dy = area.dy + y;
            b->pixels.set(
                dx, dy, with_channel(b->pixels.get(dx, dy), to, values[std::size_t(y) * area.w + x]));
        }
    changed(b);
    return Value();
}

// Source over destination, both premultiplied.
uint32_t blend_over(uint32_t src, uint32_t dst)
{
    // Each channel is s + d * (255 - sa) / 255, with 127 added to round to the nearest value. Half
    // red 0x80800000 over opaque blue 0xFF0000FF has inv = 127: alpha is 128 + 127 = 255, red 128
    // and blue 127, giving 0xFF80007F. Both inputs must be premultiplied, as the source colour is
    // added without scaling it by its alpha.
    const uint32_t sa = src >> 24;
    if (sa == 255) return src;
    if (sa == 0) return dst;
    const uint32_t inv = 255 - sa;
    auto ch = [&](int shift) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return std::min<uint32_t>(255, s + (d * inv + 127) / 255);
    };
    return (ch(24) << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// Premultiplied colour scaled by an alpha 0..255.
uint32_t scale_pre(uint32_t pre, uint32_t alpha)
{
    // Alpha and colours shrink by the same factor, so the result stays premultiplied: 0x80800000
    // scaled by 128 gives (128 * 128 + 127) / 255 = 64 in both channels, or 0x40400000.
    if (alpha == 255) return pre;
    auto ch = [&](int shift) { return ((((pre >> shift) & 0xFF) * alpha + 127) / 255) << shift; };
    return ch(24) | ch(16) | ch(8) | ch(0);
}

Value copy_pixels(Vm& vm, Value self, CallArgs a)
{
    CopyArgs c;
    if (!copy_args(vm, self, a, 3, c)) return kFail;
    auto [b, src, r, px, py] = c;
    // A fourth argument that is no live bitmap is ignored and the copy goes on without a mask.
    BitmapDataObject* alpha_bmp = a.size() > 3 ? live(a[3]) : nullptr;
    int ax = 0, ay = 0;
    if (alpha_bmp && !point_arg(vm, a[4], ax, ay)) ax = ay = 0;
    const bool merge = a.size() > 5 && vm.to_boolean(a[5]);
    const bitmap::CopyArea area = bitmap::copy_area(
        r, src->pixels.width(), src->pixels.height(), px, py, b->pixels.width(), b->pixels.height());
    if (area.empty()) return Value();
    // The copy is built in full before anything is written, because the source or the alpha bitmap
    // may be the destination itself; with an overlapping move, written pixels would otherwise be
    // read again.
    std::vector<uint32_t> rows(static_cast<std::size_t>(area.w) * area.h);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            uint32_t s = src->pixels.get_pre(area.sx + x, area.sy + y);
            if (alpha_bmp) {
                // The alpha bitmap lines up with the source rectangle at alphaPoint.
                const int mx = ax + (area.sx - r.x) + x, my = ay + (area.sy - r.y) + y;
                const uint32_t m
                    = alpha_bmp->pixels.contains(mx, my) ? alpha_bmp->pixels.get_pre(mx, my) >> 24 : 0;
                s = scale_pre(s, m);
            }
            rows[std::size_t(y) * area.w + x] = s;
        }
    // With an alpha bitmap the result is blended even when mergeAlpha is off, so masked-out pixels
    // don't punch holes. With neither, source pixels replace the destination, transparency
    // included.
    const bool blend = merge || alpha_bmp;
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const int dx = area.dx + x, dy = area.dy + y;
            const uint32_t s = rows[std::size_t(y) * area.w + x];
            b->pixels.set_pre(dx, dy, blend ? blend_over(s, b->pixels.get_pre(dx, dy)) : s);
        }
    changed(b);
    return Value();
}

uint8_t transform_channel(double v, double mul, double add)
{
    // Floored, then held to 0..255: 200 * 1.5 + 10 = 310 gives 255. The cast to a byte comes last
    // because converting an out-of-range double is undefined.
    const double r = std::floor(v * mul + add);
    if (!(r > 0)) return 0; // NaN too
    return static_cast<uint8_t>(std::min(r, 255.0));
}

Value color_transform(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 2) return kFail;
    IntRect r;
    NodeColor c;
    if (!rect_arg(vm, a[0], r) || !geom::read_color_transform(a[1], c)) return kFail;
    // Clipping first keeps the loops inside the bitmap, so get() and set() need no checks; a
    // rectangle fully outside leaves nothing to loop over.
    r = b->pixels.clip(r);
    // A transform of the alpha multiplier alone only ever fades: the
    // runtime takes it as a scale of the stored pixels, never above 1.
    const bool alpha_only = c.mul[0] == 1 && c.mul[1] == 1 && c.mul[2] == 1 && c.add[0] == 0 && c.add[1] == 0
        && c.add[2] == 0 && c.add[3] == 0;
    if (alpha_only) c.mul[3] = std::clamp(c.mul[3], 0.0, 1.0);
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            // Worked on plain colours, not the premultiplied ones, so multipliers and offsets act
            // on the channel values a script would read with getPixel32.
            const uint32_t p = b->pixels.get(x, y);
            const uint32_t out = uint32_t(transform_channel(p >> 24, c.mul[3], c.add[3])) << 24
                | uint32_t(transform_channel((p >> 16) & 0xFF, c.mul[0], c.add[0])) << 16
                | uint32_t(transform_channel((p >> 8) & 0xFF, c.mul[1], c.add[1])) << 8
                | transform_channel(p & 0xFF, c.mul[2], c.add[2]);
            b->pixels.set(x, y, out);
        }
    changed(b);
    return Value();
}

Value noise(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 1) return kFail;
    bitmap::NoiseOptions o;
    o.low = a.size() > 1 ? std::clamp(int_arg(vm, a[1]), 0, 255) : 0;
    o.high = a.size() > 2 ? std::clamp(int_arg(vm, a[2]), 0, 255) : 255;
    // Channel bits as in channel_of(): the default 7 is 1 + 2 + 4, so red, green and blue get
    // noise and alpha doesn't.
    o.channels = a.size() > 3 ? int_arg(vm, a[3]) : 7;
    o.gray = a.size() > 4 && vm.to_boolean(a[4]);
    bitmap::fill_noise(b->pixels, geom::native_number(vm, a[0]), o);
    changed(b);
    return Value();
}

// threshold's comparisons, by the operation's text.
int threshold_op(std::string_view op)
{
    // The position in this list is the case number in compare(), so the two must be changed
    // together. The text has to match exactly; anything else gives -1, and threshold() then
    // returns 0 without touching a pixel.
    static constexpr std::string_view kOps[] = { "<", "<=", ">", ">=", "==", "!=" };
    for (int i = 0; i < 6; ++i)
        if (op == kOps[i]) return i;
    return -1;
}

// Works on unsigned values, so a colour with high alpha counts as large and not as negative.
// Callers pass 0 to 5 only; 5 falls to the default.
bool compare(int op, uint32_t a, uint32_t b)
{
    switch (op) {
    case 0:
        return a < b;
    case 1:
        return a <= b;
    case 2:
        return a > b;
    case 3:
        return a >= b;
    case 4:
        return a == b;
    default:
        return a != b;
    }
}

Value threshold(Vm& vm, Value self, CallArgs a)
{
    CopyArgs c;
    if (!copy_args(vm, self, a, 5, c)) return kFail;
    auto [b, src, r, px, py] = c;
    const int op = threshold_op(vm.to_string(a[3]));
    if (op < 0) return Value::number(0);
    const uint32_t thr = color_arg(vm, a[4]);
    const uint32_t color = a.size() > 5 ? color_arg(vm, a[5]) : 0;
    const uint32_t mask = a.size() > 6 ? color_arg(vm, a[6]) : 0xFFFFFFFFu;
    // Without copySource, pixels that fail the test leave the destination as it was.
    const bool copy_source = a.size() > 7 && vm.to_boolean(a[7]);
    const bitmap::CopyArea area = bitmap::copy_area(
        r, src->pixels.width(), src->pixels.height(), px, py, b->pixels.width(), b->pixels.height());
    if (area.empty()) return Value::number(0);
    // Unpremultiplied source pixels, taken before the first write because the source may be this
    // bitmap.
    std::vector<uint32_t> from(static_cast<std::size_t>(area.w) * area.h);
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            from[std::size_t(y) * area.w + x] = src->pixels.get(area.sx + x, area.sy + y);
    int count = 0;
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const uint32_t s = from[std::size_t(y) * area.w + x];
            const int dx = area.dx + x, dy = area.dy + y;
            // The mask is applied to both sides, so it picks the channels that count. With mask
            // 0x00FF0000, threshold 0x00800000 and ">", the pixel 0xFF903020 compares as 0x900000
            // > 0x800000 and is hit. The pixel written is the full colour, unmasked, and the
            // method returns how many were hit.
            if (compare(op, s & mask, thr & mask)) {
                b->pixels.set(dx, dy, color);
                ++count;
            } else if (copy_source) {
                b->pixels.set(dx, dy, s);
            }
        }
    changed(b);
    return Value::number(count);
}

Value pixel_dissolve(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b) return kFail;
    BitmapDataObject* src = a.size() > 0 ? live(a[0]) : nullptr;
    if (!src) return kFail;
    IntRect r;
    // Later arguments have their own codes: -4 for the rectangle and -5 for the point, where a
    // missing or disposed bitmap gives -1.
    if (a.size() < 2 || !rect_arg(vm, a[1], r)) return Value::number(-4);
    int px = 0, py = 0;
    if (a.size() < 3 || !point_arg(vm, a[2], px, py)) return Value::number(-5);
    const double seed_d = a.size() > 3 ? geom::native_number(vm, a[3]) : 0;
    const int num = a.size() > 4 ? std::max(0, int_arg(vm, a[4])) : 0;
    const uint32_t fill = a.size() > 5 ? color_arg(vm, a[5]) : 0;
    const bitmap::CopyArea area = bitmap::copy_area(
        r, src->pixels.width(), src->pixels.height(), px, py, b->pixels.width(), b->pixels.height());
    // The seed is brought below 2^32 before the cast, as converting a larger double to uint32_t is
    // undefined. Negative and non-finite seeds start at 0.
    uint32_t state
        = std::isfinite(seed_d) && seed_d > 0 ? static_cast<uint32_t>(std::fmod(seed_d, 4294967296.0)) : 0;
    // Without a count nothing changes; a strip one pixel across takes
    // nothing either, as the runtime has it.
    if (a.size() < 5 || area.w < 2 || area.h < 2) return Value::number(state);
    const uint32_t cells = uint32_t(area.w) * uint32_t(area.h);
    // A seed too large for the area is folded into it and moved one step along the walk. From here
    // on the state must stay below `cells`, since put() turns it into a position without checking.
    if (state >= cells) state = bitmap::dissolve_next(state % cells, cells);
    const bool same = src == b;
    auto put = [&](uint32_t cell) {
        // Cells are numbered row by row: in an area 10 wide, cell 23 is column 3 of row 2.
        const int x = int(cell % uint32_t(area.w)), y = int(cell / uint32_t(area.w));
        const int dx = area.dx + x, dy = area.dy + y;
        // Dissolving a bitmap into itself paints the fill colour; between two bitmaps the source
        // pixel is copied in its stored premultiplied form, so nothing is lost to rounding.
        if (same)
            b->pixels.set(dx, dy, fill);
        else
            b->pixels.set_pre(dx, dy, src->pixels.get_pre(area.sx + x, area.sy + y));
    };
    // The cell the seed names, then numPixels more along the walk; the
    // answer names the last one, so the next call starts where this ended.
    put(state);
    // More steps than cells are not taken, so a huge count can't keep the loop running past the
    // size of the area.
    const int steps = std::min<int64_t>(num, cells);
    for (int i = 0; i < steps; ++i) {
        state = bitmap::dissolve_next(state, cells);
        put(state);
        vm.charge(1);
    }
    changed(b);
    return Value::number(state);
}

// contains() comes first and guards the read. A threshold of 0 makes any point inside the bitmap a
// hit, even a fully transparent one.
bool hit_alpha(const Pixels& p, int x, int y, uint32_t threshold)
{
    return p.contains(x, y) && (p.get_pre(x, y) >> 24) >= threshold;
}

Value hit_test(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b) return kFail;
    int fx = 0, fy = 0;
    // The failure codes follow the arguments: -2 for the first point, -3 for a disposed second
    // bitmap or an object without its own x and y, -4 for the second bitmap's point.
    if (!own_point(vm, a[0], fx, fy)) return Value::number(-2);
    const uint32_t t1 = static_cast<uint32_t>(std::clamp(int_arg(vm, a[1]), 0, 255));
    const Pixels& p = b->pixels;
    // Uses as_bmd() and not live(), so that a disposed bitmap is told apart from a point or
    // rectangle and answers -3.
    if (BitmapDataObject* other = as_bmd(a[2])) {
        if (!other->pixels.valid()) return Value::number(-3);
        int sx = 0, sy = 0;
        if (!own_point(vm, a[3], sx, sy)) return Value::number(-4);
        const uint32_t t2 = static_cast<uint32_t>(std::clamp(int_arg(vm, a[4]), 0, 255));
        const Pixels& q = other->pixels;
        // Both points say where a bitmap's top left corner lies in a common space. With fx = 10
        // and sx = 14, ox is 4, so column 4 of this bitmap meets column 0 of the other. One pair
        // of pixels that both reach their thresholds is enough.
        const int ox = sx - fx, oy = sy - fy;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x)
                if (hit_alpha(p, x, y, t1) && hit_alpha(q, x - ox, y - oy, t2)) return Value::boolean(true);
        return Value::boolean(false);
    }
    int x = 0, y = 0;
    if (!own_point(vm, a[2], x, y)) return Value::number(-3);
    double w = 0, h = 0;
    // Own width and height together make the object a rectangle; with only one of them it is
    // tested as a point. The rectangle is moved into bitmap coordinates and clipped, so one that
    // lies outside gives false.
    if (own_number(vm, a[2], "width", w) && own_number(vm, a[2], "height", h)) {
        const IntRect r = p.clip({ x - fx, y - fy, std::isfinite(w) ? clamp_to_int(w) : 0,
            std::isfinite(h) ? clamp_to_int(h) : 0 });
        for (int yy = r.y; yy < r.y + r.h; ++yy)
            for (int xx = r.x; xx < r.x + r.w; ++xx)
                if (hit_alpha(p, xx, yy, t1)) return Value::boolean(true);
        return Value::boolean(false);
    }
    // A single point is never a hit on a fully transparent pixel.
    const int px = x - fx, py = y - fy;
    return Value::boolean(hit_alpha(p, px, py, std::max<uint32_t>(t1, 1)));
}

Value merge(Vm& vm, Value self, CallArgs a)
{
    CopyArgs c;
    if (!copy_args(vm, self, a, 7, c)) return kFail;
    auto [b, src, r, px, py] = c;
    uint32_t mult[4];
    // Multipliers run to 256, not 255, so that 256 means the source alone and the division is
    // exact. The upper limit also keeps 256 - mult from wrapping below zero.
    for (int i = 0; i < 4; ++i)
        mult[i] = static_cast<uint32_t>(std::clamp(int_arg(vm, a[3 + i]), 0, 256));
    const bitmap::CopyArea area = bitmap::copy_area(
        r, src->pixels.width(), src->pixels.height(), px, py, b->pixels.width(), b->pixels.height());
    if (area.empty()) return Value();
    // A copy of the whole source, as it may be the bitmap being written.
    const Pixels from = src->pixels;
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const int dx = area.dx + x, dy = area.dy + y;
            const uint32_t s = from.get(area.sx + x, area.sy + y), d = b->pixels.get(dx, dy);
            // Red, green, blue, alpha multipliers over their shifts.
            constexpr int kShift[4] = { 16, 8, 0, 24 };
            uint32_t out = 0;
            for (int i = 0; i < 4; ++i) {
                const uint32_t sc = (s >> kShift[i]) & 0xFF, dc = (d >> kShift[i]) & 0xFF;
                // A weighted mean: source 200 and destination 100 with multiplier 128 give (200 *
                // 128 + 100 * 128) / 256 = 150. The two weights add up to 256, so the result never
                // leaves a byte and can't spill into the next channel.
                out |= ((sc * mult[i] + dc * (256 - mult[i])) / 256) << kShift[i];
            }
            b->pixels.set(dx, dy, out);
        }
    changed(b);
    return Value();
}

Value palette_map(Vm& vm, Value self, CallArgs a)
{
    CopyArgs c;
    if (!copy_args(vm, self, a, 3, c)) return kFail;
    auto [b, src, r, px, py] = c;
    // Each channel's table (a missing one keeps the channel as it is).
    uint32_t tables[4][256];
    bool have[4];
    constexpr int kShift[4] = { 16, 8, 0, 24 };
    // The tables come in the order red, green, blue, alpha, matching kShift. They are read once up
    // front, 256 entries each, because a property lookup per pixel would be far slower and could
    // run script code in the middle of the copy.
    for (int i = 0; i < 4; ++i) {
        const Value arr = a[3 + i];
        have[i] = arr.is_object();
        for (uint32_t v = 0; v < 256; ++v)
            tables[i][v] = have[i] ? color_arg(vm, vm.get(arr, std::to_string(v))) : 0;
    }
    const bitmap::CopyArea area = bitmap::copy_area(
        r, src->pixels.width(), src->pixels.height(), px, py, b->pixels.width(), b->pixels.height());
    if (area.empty()) return Value();
    const Pixels from = src->pixels;
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x) {
            const uint32_t s = from.get(area.sx + x, area.sy + y);
            uint32_t out = 0;
            for (int i = 0; i < 4; ++i) {
                const uint32_t c = (s >> kShift[i]) & 0xFF;
                // A table entry is a whole ARGB word, so one channel can feed others; a channel
                // without a table puts its own byte back in place, red 0x12 as 0x00120000. The
                // four words are added, not ORed, so sums above 255 carry into the next channel
                // and the total wraps at 32 bits.
                out += have[i] ? tables[i][c] : c << kShift[i];
            }
            b->pixels.set(area.dx + x, area.dy + y, out);
        }
    changed(b);
    return Value();
}

Value compare_bitmaps(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    // Answers -2 when this bitmap is disposed, unlike the usual -1, which here stands for the
    // other bitmap. Then -3 means different widths and -4 different heights.
    if (!b) return Value::number(-2);
    BitmapDataObject* other = live(a[0]);
    if (!other) return Value::number(-1);
    const Pixels& p = b->pixels;
    const Pixels& q = other->pixels;
    if (p.width() != q.width()) return Value::number(-3);
    if (p.height() != q.height()) return Value::number(-4);
    // Starts out fully transparent, so equal pixels need no write. It is only charged to the
    // memory limit if a difference is found and it becomes a script object.
    Pixels diff(p.width(), p.height(), true, 0);
    bool any = false;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const uint32_t c1 = p.get(x, y), c2 = q.get(x, y);
            if (c1 == c2) continue;
            any = true;
            if ((c1 & 0xFFFFFF) != (c2 & 0xFFFFFF)) {
                // Differences wrap within a byte: 0x10 - 0x20 gives 0xF0. A pixel whose colours
                // differ is made opaque, so a difference in alpha is not shown there; if only
                // alpha differs, the pixel is white with that difference as its alpha, 0x80
                // against 0xFF giving 0x81FFFFFF.
                auto d = [&](int shift) { return (((c1 >> shift) & 0xFF) - ((c2 >> shift) & 0xFF)) & 0xFF; };
                diff.set(x, y, 0xFF000000u | (d(16) << 16) | (d(8) << 8) | d(0));
            } else {
                diff.set(x, y, ((((c1 >> 24) - (c2 >> 24)) & 0xFF) << 24) | 0xFFFFFF);
            }
        }
    if (!any) return Value::number(0);
    return new_bitmap_like(vm, b->proto(), std::move(diff));
}

Value generate_filter_rect(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 2) return kFail;
    IntRect r;
    if (!rect_arg(vm, a[0], r)) return kFail;
    return geom::make_rectangle(vm, r.x, r.y, r.w, r.h);
}

// ---- drawing, filters, noise ----

// A flash.geom.Matrix-like object (identity for anything else).
NodeMatrix matrix_arg(Vm& vm, Value v)
{
    if (!v.is_object()) return {};
    return geom::read_matrix(vm, v);
}

// Another bitmap drawn over this one: each destination pixel takes the
// source pixel its centre maps back to (nearest), colour transformed, then
// source over destination.
void draw_bitmap(Pixels& dst, const Pixels& src, const NodeMatrix& m, const NodeColor* c)
{
    // The matrix is inverted so that each destination pixel looks up its source, which leaves no
    // gaps when enlarging. A matrix that flattens the picture has no inverse and draws nothing.
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
    const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
    for (int y = 0; y < dst.height(); ++y)
        for (int x = 0; x < dst.width(); ++x) {
            const double px = x + 0.5 - m.tx, py = y + 0.5 - m.ty;
            // Half a pixel is added to sample at the centre. At a scale of 2 without offset,
            // destination column 5 maps to 5.5 / 2 = 2.75, so source column 2. The test below is
            // written in the negative so that NaN is skipped too, before the cast to int.
            const double sx = std::floor(ia * px + ic * py), sy = std::floor(ib * px + id * py);
            if (!(sx >= 0 && sy >= 0 && sx < src.width() && sy < src.height())) continue;
            uint32_t s = src.get_pre(int(sx), int(sy));
            if (c) {
                // The transform is meant for plain colours, so the pixel is unpremultiplied for it
                // and premultiplied again for blend_over().
                const uint32_t st = bitmap::unpremultiply(s);
                s = bitmap::premultiply(uint32_t(transform_channel(st >> 24, c->mul[3], c->add[3])) << 24
                    | uint32_t(transform_channel((st >> 16) & 0xFF, c->mul[0], c->add[0])) << 16
                    | uint32_t(transform_channel((st >> 8) & 0xFF, c->mul[1], c->add[1])) << 8
                    | transform_channel(st & 0xFF, c->mul[2], c->add[2]));
            }
            dst.set_pre(x, y, blend_over(s, dst.get_pre(x, y)));
        }
}

Value draw(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 1) return kFail;
    const NodeMatrix m = matrix_arg(vm, a[1]);
    NodeColor c;
    const bool has_color = a.size() > 2 && geom::read_color_transform(a[2], c);
    IntRect clip { 0, 0, b->pixels.width(), b->pixels.height() };
    const bool clipped = a.size() > 4 && rect_arg(vm, a[4], clip);
    // The drawing goes over the whole bitmap and is undone outside the clip rectangle afterwards,
    // so the old pixels are saved here. Without a clip rectangle the copy is skipped.
    const Pixels before = clipped ? b->pixels : Pixels();
    // A live bitmap is tried before a clip, and anything else draws nothing and returns undefined.
    // The clip branch hands the pixel words straight to the node, which does its own transforming.
    if (BitmapDataObject* src = live(a[0])) {
        const Pixels from = src->pixels; // the source may be this bitmap
        draw_bitmap(b->pixels, from, m, has_color ? &c : nullptr);
    } else if (DisplayNode* node = vm.node_of(a[0])) {
        if (!node->draw_into(b->pixels.words(), b->pixels.width(), b->pixels.height(), m, c)) return Value();
        b->pixels.settle();
    } else {
        return Value();
    }
    if (clipped) {
        // Only the clip rectangle takes the drawing.
        const IntRect keep = b->pixels.clip(clip);
        for (int y = 0; y < b->pixels.height(); ++y)
            for (int x = 0; x < b->pixels.width(); ++x)
                if (x < keep.x || y < keep.y || x >= keep.x + keep.w || y >= keep.y + keep.h)
                    b->pixels.set_pre(x, y, before.get_pre(x, y));
    }
    changed(b);
    return Value();
}

Value apply_filter(Vm& vm, Value self, CallArgs a)
{
    CopyArgs c;
    if (!copy_args(vm, self, a, 4, c)) return kFail;
    auto [b, src, r, px, py] = c;
    // The reader takes a filters array, as the clips' filters property does, so the single filter
    // is wrapped in one. Anything that doesn't come back as exactly one record was no usable
    // filter and gives -1.
    ArrayObject* list = vm.new_array();
    list->items.push_back(a[3]);
    list->renumber();
    const std::vector<format::Filter> records = geom::filters_from_array(vm, Value::object(list));
    if (records.size() != 1) return kFail;
    const bitmap::CopyArea area = bitmap::copy_area(
        r, src->pixels.width(), src->pixels.height(), px, py, b->pixels.width(), b->pixels.height());
    if (area.empty()) return Value::number(0);
    // The source rectangle as a picture of its own, filtered, then put at destPoint.
    std::vector<uint32_t> picture(std::size_t(area.w) * std::size_t(area.h));
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            picture[std::size_t(y) * area.w + x] = src->pixels.get_pre(area.sx + x, area.sy + y);
    // Filtering runs on the separate copy, so a failure leaves the destination as it was, and
    // source and destination may be the same bitmap. Only an area of the original size is written
    // back, replacing the pixels there without blending.
    if (!vm.host().apply_bitmap_filter(records[0], picture, area.w, area.h)) return kFail;
    for (int y = 0; y < area.h; ++y)
        for (int x = 0; x < area.w; ++x)
            b->pixels.set_pre(area.dx + x, area.dy + y, picture[std::size_t(y) * area.w + x]);
    changed(b);
    return Value::number(0);
}

Value perlin_noise(Vm& vm, Value self, CallArgs a)
{
    BitmapDataObject* b = live(self);
    if (!b || a.size() < 6) return kFail;
    bitmap::PerlinOptions o;
    o.base_x = geom::native_number(vm, a[0]);
    o.base_y = geom::native_number(vm, a[1]);
    // The limit bounds both the offsets list and the work for each pixel. Zero octaves are
    // accepted, and the row cost below counts them as one.
    o.octaves = std::clamp(int_arg(vm, a[2]), 0, 32);
    o.seed = geom::native_number(vm, a[3]);
    o.stitch = vm.to_boolean(a[4]);
    o.fractal = vm.to_boolean(a[5]);
    o.channels = a.size() > 6 ? int_arg(vm, a[6]) : 7;
    o.gray = a.size() > 7 && vm.to_boolean(a[7]);
    // One offset per octave (x, y), from an array of points.
    o.offsets.assign(std::size_t(o.octaves), { 0.0, 0.0 });
    if (a.size() > 8 && a[8].is_object())
        for (int i = 0; i < o.octaves; ++i) {
            Value p = vm.get(a[8], std::to_string(i));
            if (!p.is_object()) continue;
            o.offsets[std::size_t(i)]
                = { geom::native_number(vm, vm.get(p, "x")), geom::native_number(vm, vm.get(p, "y")) };
        }
    // Big bitmaps with many octaves take long: the work counts against the
    // script limits row by row, so a runaway call stops with the script.
    const std::size_t row_cost
        = std::size_t(b->pixels.width()) * (o.gray ? 1 : 4) * std::size_t(std::max(1, o.octaves)) / 16;
    bitmap::fill_perlin(b->pixels, o, [&] {
        vm.charge(row_cost + 1);
        return !vm.aborting();
    });
    changed(b);
    return Value();
}

// BitmapData.loadBitmap(linkage): a new bitmap with the pixels of the
// library bitmap exported under that name; undefined when there is none.
Value load_bitmap(Vm& vm, Value, CallArgs a)
{
    if (a.size() < 1) return Value();
    // A static method, so there is no clip to ask: the library is reached through the root clip.
    Object* root = vm.root_object();
    DisplayNode* n = root ? vm.node_of(Value::object(root)) : nullptr;
    int w = 0, h = 0;
    std::vector<uint32_t> words;
    if (!n || !n->library_bitmap(vm.to_string(a[0]), w, h, words)) return Value();
    // The same size limits as in the constructor. The word count must match too, because the
    // vector is put in place of the bitmap's own storage and is indexed by width and height from
    // then on.
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || words.size() != std::size_t(w) * std::size_t(h))
        return Value();
    Object* pkg = geom::flash_package(vm, "display");
    // The prototype is looked up at call time by way of the package, so the result has whatever
    // BitmapData.prototype the script sees at that moment.
    Value ctor = pkg ? vm.get(Value::object(pkg), "BitmapData") : Value();
    Object* proto = ctor.is_object() ? vm.get(ctor, "prototype").object_or_null() : nullptr;
    Pixels p(w, h, true, 0);
    p.words() = std::move(words);
    Value v = new_bitmap_like(vm, proto, std::move(p));
    // Over the memory limit new_bitmap_like() answers -1; here that becomes undefined, like the
    // other failures of this method.
    return v.is_object() ? v : Value();
}

// MovieClip.beginBitmapFill(bitmap, matrix, repeat = true, smoothing = false);
// without a live BitmapData it only ends the fill before it.
Value mc_begin_bitmap_fill(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = vm.node_of(self);
    if (!n) return Value();
    BitmapDataObject* b = live(a[0]);
    if (!b) {
        n->draw_begin_fill(nullptr, nullptr);
        return Value();
    }
    const NodeMatrix m = matrix_arg(vm, a[1]);
    const bool repeat = a.size() > 2 ? vm.to_boolean(a[2]) : true;
    const bool smooth = a.size() > 3 && vm.to_boolean(a[3]);
    n->draw_begin_bitmap_fill(
        b->pixels.premultiplied(), b->pixels.width(), b->pixels.height(), m, repeat, smooth);
    return Value();
}

// MovieClip.attachBitmap(bitmap, depth, pixelSnapping, smoothing): the
// bitmap's picture at that depth, as an unnamed clip holding one rectangle
// filled with it (a copy of the pixels as they are now).
Value mc_attach_bitmap(Vm& vm, Value self, CallArgs a)
{
    DisplayNode* n = vm.node_of(self);
    BitmapDataObject* b = live(a[0]);
    if (!n || !b || a.size() < 2) return Value();
    const double depth = vm.to_number(a[1]);
    if (!std::isfinite(depth)) return Value();
    DisplayNode* holder = n->create_empty("", clamp_to_int(depth));
    if (!holder) return Value();
    show_in(holder, b->pixels, a.size() > 3 && vm.to_boolean(a[3]));
    // Dead holders are dropped before the count is compared with the limit, so clips removed long
    // ago don't use up places. The new clip already has its picture by now; being listed only
    // decides whether it follows later changes.
    std::erase_if(b->holders, [](Object* h) { return !h->node; });
    if (Object* o = vm.object_for(holder); o && b->holders.size() < kMaxHolders) b->holders.push_back(o);
    return Value();
}

} // namespace

// Lends the pixels to other native code. The pointer leads into the script object, so it must not
// be kept beyond the object's life; callers that hold a copy compare the serial to see whether it
// is out of date. `serial` may be null and is left alone when the value is no live bitmap.
const bitmap::Pixels* bitmap_data_pixels(Value v, uint64_t* serial)
{
    BitmapDataObject* b = live(v);
    if (!b) return nullptr;
    if (serial) *serial = b->serial;
    return &b->pixels;
}

void install_bitmapdata_builtins(Vm& vm)
{
    Object* pkg = geom::flash_package(vm, "display");
    if (!pkg) return;
    // The class is defined in the package before its prototype is filled in. Passing make_instance
    // here is what gives the constructor an object with room for pixels.
    FunctionObject* ctor = vm.make_class(nullptr, "BitmapData", bmd_ctor, nullptr, make_instance);
    vm.define(pkg, "BitmapData", Value::object(ctor), 0);
    Object* proto = vm.get(Value::object(ctor), "prototype").object_or_null();
    if (!proto) return;
    vm.define_native(ctor, "loadBitmap", load_bitmap, 0);
    // The accessors have no setter, so these properties can be read but have no native code for
    // writing.
    geom::define_accessor(vm, proto, "width", get_width, nullptr);
    geom::define_accessor(vm, proto, "height", get_height, nullptr);
    geom::define_accessor(vm, proto, "transparent", get_transparent, nullptr);
    geom::define_accessor(vm, proto, "rectangle", get_rectangle, nullptr);
    const std::pair<const char*, NativeFn> methods[] = {
        { "getPixel", get_pixel },
        { "getPixel32", get_pixel32 },
        { "setPixel", set_pixel },
        { "setPixel32", set_pixel32 },
        { "fillRect", fill_rect },
        { "floodFill", flood_fill },
        { "getColorBoundsRect", get_color_bounds_rect },
        { "scroll", scroll },
        { "clone", clone },
        { "dispose", dispose },
        { "copyChannel", copy_channel },
        { "copyPixels", copy_pixels },
        { "colorTransform", color_transform },
        { "noise", noise },
        { "threshold", threshold },
        { "pixelDissolve", pixel_dissolve },
        { "hitTest", hit_test },
        { "merge", merge },
        { "paletteMap", palette_map },
        { "compare", compare_bitmaps },
        { "generateFilterRect", generate_filter_rect },
        { "draw", draw },
        { "applyFilter", apply_filter },
        { "perlinNoise", perlin_noise },
    };
    for (const auto& [name, fn] : methods)
        vm.define_native(proto, name, fn, 0);
    // The two clip methods are added only if the MovieClip prototype exists by now, so MovieClip
    // has to be set up before this function runs for scripts to get them.
    if (vm.movieclip_proto) {
        vm.define_native(vm.movieclip_proto, "beginBitmapFill", mc_begin_bitmap_fill);
        vm.define_native(vm.movieclip_proto, "attachBitmap", mc_attach_bitmap);
    }
}

} // namespace engine::avm1
