/*
 * Moves script bitmaps between packed 32-bit words and the renderer's byte order, so that clips
 * and filters can work on them. The two drawing calls follow one path: check the sizes, copy the
 * words to a surface, render or filter there, then write the result back over the caller's words.
 * The other two convert directly, one wrapping a copy of the words in a fill, the other unpacking
 * a dictionary bitmap. No state is kept between calls.
 */
#include "engine/player/BitmapDataBridge.h"

#include "engine/display/Draw.h"
#include "engine/display/FilterMap.h"
#include "engine/render/Filters.h"
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace engine::player {

namespace {

// The guard ahead of the unchecked pointer loops. The sign tests come first, since a negative int
// cast to size_t would become huge.
bool sizes_agree(const std::vector<std::uint32_t>& argb, int width, int height)
{
    return width > 0 && height > 0 && argb.size() == std::size_t(width) * std::size_t(height);
}

// 0xAARRGGBB words to the surface's R, G, B, A bytes and back (both premultiplied).
render::Surface to_surface(const std::vector<std::uint32_t>& argb, int width, int height)
{
    // Needs sizes that agree: the loop writes four bytes for each word, whatever the surface
    // holds.
    render::Surface s(width, height);
    std::uint8_t* p = s.data();
    for (std::uint32_t w : argb) {
        // The casts keep the low byte, so 0x80402010 becomes 40 20 10 80.
        p[0] = std::uint8_t(w >> 16);
        p[1] = std::uint8_t(w >> 8);
        p[2] = std::uint8_t(w);
        p[3] = std::uint8_t(w >> 24);
        p += 4;
    }
    return s;
}

// (ox, oy) is where the surface's top left pixel falls in the target. Target pixels that the
// surface doesn't cover become transparent black instead of keeping their old value.
void from_surface(
    const render::Surface& s, int ox, int oy, std::vector<std::uint32_t>& argb, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = x - ox, sy = y - oy;
            std::uint32_t w = 0;
            if (sx >= 0 && sy >= 0 && sx < s.width() && sy < s.height()) {
                const std::uint8_t* p = s.row(sy) + std::size_t(sx) * 4;
                w = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8)
                    | p[2];
            }
            argb[std::size_t(y) * std::size_t(width) + std::size_t(x)] = w;
        }
}

// Multiplier to 8.8 fixed point: 1.0 gives 256, 0.5 gives 128.
int fixed_mul(double m)
{
    // std::clamp lets NaN through, and casting NaN to int is undefined.
    if (!std::isfinite(m)) return 0;
    return static_cast<int>(std::clamp(m * 256.0, -32768.0, 32767.0));
}

// Offsets stay in whole units, unlike the multipliers; fractions are cut towards zero.
int offset(double a)
{
    if (!std::isfinite(a)) return 0;
    return static_cast<int>(std::clamp(a, -32768.0, 32767.0));
}

} // namespace

bool draw_clip_pixels(const display::Dictionary& dictionary, const display::ClipState& clip,
    std::vector<std::uint32_t>& argb, int width, int height, const avm1::NodeMatrix& m,
    const avm1::NodeColor& c)
{
    if (!sizes_agree(argb, width, height)) return false;
    render::Surface surface = to_surface(argb, width, height);
    {
        // The scope ends the renderer before the surface is read back.
        render::Renderer r(surface);
        r.reset();
        // With m.a = 1, 200 twips span 10 pixels. The translation is in pixels already, so it is
        // not divided.
        r.set_stage_scale(1.0 / 20.0);
        // The clip's space is in twips; the matrix takes pixels.
        const render::Matrix twips { m.a / 20.0, m.b / 20.0, m.c / 20.0, m.d / 20.0, m.tx, m.ty };
        render::ColorTransform cx;
        for (int i = 0; i < 4; ++i) {
            cx.mul[i] = fixed_mul(c.mul[i]);
            cx.add[i] = offset(c.add[i]);
        }
        display::draw_clip(r, dictionary, clip, twips, cx);
    }
    from_surface(surface, 0, 0, argb, width, height);
    return true;
}

bool filter_pixels(const format::Filter& filter, std::vector<std::uint32_t>& argb, int width, int height)
{
    if (!sizes_agree(argb, width, height)) return false;
    const render::Surface in = to_surface(argb, width, height);
    render::Surface out;
    // With area.x0 = -4, target column 0 reads column 4 of out.
    const render::IntRect area = render::apply_filter(display::to_render_filter(filter), in, out, 1.0);
    // Input pixel (x, y) sits at out's (x - area.x0, y - area.y0).
    from_surface(out, area.x0, area.y0, argb, width, height);
    return true;
}

render::FillStyle bitmap_fill(const std::vector<std::uint32_t>& argb, int width, int height,
    const avm1::NodeMatrix& m, bool repeat, bool smooth)
{
    // Scales the opposite way to draw_clip_pixels: with m.a = 1 a bitmap pixel covers 20 twips,
    // and here the translation is scaled too.
    render::FillStyle f;
    f.kind = render::FillKind::Bitmap;
    f.bitmap_repeat = repeat;
    f.bitmap_smooth = smooth;
    // The fill's matrix takes bitmap pixels to twips.
    f.matrix = { m.a * 20, m.b * 20, m.c * 20, m.d * 20, m.tx * 20, m.ty * 20 };
    if (!sizes_agree(argb, width, height)) return f; // no bitmap: draws nothing
    auto b = std::make_shared<render::Bitmap>();
    b->width = width;
    b->height = height;
    b->pixels.resize(argb.size() * 4);
    std::uint8_t* p = b->pixels.data();
    for (std::uint32_t w : argb) {
        p[0] = std::uint8_t(w >> 16);
        p[1] = std::uint8_t(w >> 8);
        p[2] = std::uint8_t(w);
        p[3] = std::uint8_t(w >> 24);
        p += 4;
    }
    f.bitmap = std::move(b);
    return f;
}

bool bitmap_pixels(const display::Dictionary& dictionary, std::uint16_t id, int& width, int& height,
    std::vector<std::uint32_t>& argb)
{
    const std::shared_ptr<const render::Bitmap> b = dictionary.bitmap(id);
    // On failure the caller's width, height and words are left untouched.
    if (!b || !b->valid()) return false;
    width = b->width;
    height = b->height;
    argb.resize(std::size_t(width) * std::size_t(height));
    const std::uint8_t* p = b->pixels.data();
    for (std::uint32_t& w : argb) {
        w = (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        p += 4;
    }
    return true;
}

} // namespace engine::player
