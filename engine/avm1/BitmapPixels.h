// The pixels of a script BitmapData: premultiplied 0xAARRGGBB words, the
// arithmetic the runtime stores and reads them with, and the pixel
// operations of the BitmapData methods (no script values in here).
// Invariant: px.size() == width * height; an opaque bitmap keeps alpha 255
// in every word; a disposed bitmap has no pixels and width == height == 0.
#pragma once

#include <cstdint>
#include <vector>

namespace engine::avm1::bitmap {

// Straight (unpremultiplied) ARGB to the stored form: each colour channel
// times alpha / 255, rounded to nearest.
uint32_t premultiply(uint32_t argb);
// The stored form back to straight ARGB: rounded to nearest with halves
// going down, and a colour never above 255; alpha 0 reads as 0.
uint32_t unpremultiply(uint32_t pre);

struct IntRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

class Pixels {
public:
    Pixels() = default;
    Pixels(int width, int height, bool transparent, uint32_t fill_argb);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool transparent() const { return m_transparent; }
    bool valid() const { return m_width > 0 && m_height > 0; }
    void dispose();
    std::size_t pixel_count() const { return m_px.size(); }
    const std::vector<uint32_t>& premultiplied() const { return m_px; }
    // For writers from outside (drawing, filters): the words themselves.
    // Call settle() afterwards, which keeps an opaque bitmap opaque.
    std::vector<uint32_t>& words() { return m_px; }
    void settle();

    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    // Straight ARGB of a pixel inside the bitmap (alpha 255 when opaque).
    uint32_t get(int x, int y) const { return unpremultiply(m_px[index(x, y)]); }
    uint32_t get_pre(int x, int y) const { return m_px[index(x, y)]; }
    // Stores straight ARGB; an opaque bitmap drops the alpha.
    void set(int x, int y, uint32_t argb);
    void set_pre(int x, int y, uint32_t pre);
    // The rectangle clipped to the bitmap.
    IntRect clip(IntRect r) const;

    void fill_rect(IntRect r, uint32_t argb);
    // 4-connected fill of the region of pixels equal to the one at (x, y).
    void flood_fill(int x, int y, uint32_t argb);
    // Bounds of the pixels whose (colour & mask) equals (find) or differs
    // from (!find) colour.
    IntRect color_bounds(uint32_t mask, uint32_t color, bool find) const;
    // Moves the content by (dx, dy); what nothing moves into keeps its pixels.
    void scroll(int dx, int dy);

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }
    int m_width = 0, m_height = 0;
    bool m_transparent = true;
    std::vector<uint32_t> m_px;
};

// The destination rectangle of an operation that reads `src_rect` of a
// bitmap of size (sw, sh) and writes it at (dx, dy) of a bitmap of size
// (dw, dh), clipped to both; `sx`, `sy` are where the clipped area starts
// in the source.
struct CopyArea {
    int sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};
CopyArea copy_area(IntRect src_rect, int sw, int sh, int dx, int dy, int dw, int dh);

// The pixel order of pixelDissolve: a full-period walk over the cells of
// an area of `count` cells, from any seed; every cell comes once per cycle.
uint32_t dissolve_next(uint32_t state, uint32_t count);

} // namespace engine::avm1::bitmap
