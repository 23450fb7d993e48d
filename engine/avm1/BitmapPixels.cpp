/*
 * Stores and edits pixels as premultiplied words, converting at the edges where callers pass
 * straight ARGB. Writers taking a colour force alpha to 255 on an opaque bitmap before
 * premultiplying, so the colour is kept whole. Rectangle operations clip first and then index
 * without further checks, while the single-pixel setters leave bounds to the caller. Copy clipping
 * and the dissolve order are plain functions that touch no pixels.
 */
#include "engine/avm1/BitmapPixels.h"

#include <algorithm>
#include <utility>

namespace engine::avm1::bitmap {

uint32_t premultiply(uint32_t argb)
{
    const uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    // Adding 127 rounds the division: 200 at alpha 128 gives 25727 / 255 = 100.
    auto ch = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (ch((argb >> 16) & 0xFF) << 16) | (ch((argb >> 8) & 0xFF) << 8) | ch(argb & 0xFF);
}

uint32_t unpremultiply(uint32_t pre)
{
    const uint32_t a = pre >> 24;
    if (a == 255) return pre;
    if (a == 0) return 0;
    // c * 255 / a rounded with halves down: ceil((510 c - a) / 2a).
    auto ch = [a](uint32_t c) { return std::min<uint32_t>(255, (510 * c + a - 1) / (2 * a)); };
    return (a << 24) | (ch((pre >> 16) & 0xFF) << 16) | (ch((pre >> 8) & 0xFF) << 8) | ch(pre & 0xFF);
}

Pixels::Pixels(int width, int height, bool transparent, uint32_t fill_argb)
    : m_width(width)
    , m_height(height)
    , m_transparent(transparent)
{
    if (!transparent) fill_argb |= 0xFF000000u;
    m_px.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), premultiply(fill_argb));
}

void Pixels::dispose()
{
    m_width = m_height = 0;
    // Swapping with an empty vector releases the storage, which clear() would keep as capacity.
    // The zero size makes contains() false everywhere.
    std::vector<uint32_t>().swap(m_px);
}

void Pixels::settle()
{
    if (m_transparent) return;
    // Dividing the old alpha out first restores the colour's full strength. Words already at alpha
    // 255 are unchanged, and those at alpha 0 turn black.
    for (uint32_t& w : m_px)
        w = unpremultiply(w) | 0xFF000000u;
}

void Pixels::set(int x, int y, uint32_t argb)
{
    if (!m_transparent) argb |= 0xFF000000u;
    m_px[index(x, y)] = premultiply(argb);
}

void Pixels::set_pre(int x, int y, uint32_t pre)
{
    // The word is already scaled by its alpha, so forcing alpha to 255 alone would leave the
    // colour too dark.
    if (!m_transparent) pre = unpremultiply(pre) | 0xFF000000u;
    m_px[index(x, y)] = pre;
}

IntRect Pixels::clip(IntRect r) const
{
    const long x0 = std::max<long>(0, r.x), y0 = std::max<long>(0, r.y);
    // Negative sizes count as zero and so give an empty result. On a width of 10, x -5 with w 20
    // becomes x 0 with w 10.
    const long x1 = std::min<long>(m_width, long(r.x) + std::max(0, r.w));
    const long y1 = std::min<long>(m_height, long(r.y) + std::max(0, r.h));
    if (x1 <= x0 || y1 <= y0) return {};
    return { int(x0), int(y0), int(x1 - x0), int(y1 - y0) };
}

void Pixels::fill_rect(IntRect r, uint32_t argb)
{
    r = clip(r);
    if (!m_transparent) argb |= 0xFF000000u;
    const uint32_t pre = premultiply(argb);
    for (int y = r.y; y < r.y + r.h; ++y)
        std::fill_n(m_px.begin() + static_cast<std::ptrdiff_t>(index(r.x, y)), r.w, pre);
}

void Pixels::flood_fill(int x, int y, uint32_t argb)
{
    if (!contains(x, y)) return;
    if (!m_transparent) argb |= 0xFF000000u;
    const uint32_t target = m_px[index(x, y)];
    const uint32_t pre = premultiply(argb);
    // Needed for the loop to end: filled pixels would still match the target and be pushed again.
    // The comparison uses stored words, so different straight colours that premultiply alike count
    // as equal.
    if (target == pre) return;
    // Scanline fill with an explicit stack: no recursion, bounded by the area.
    std::vector<std::pair<int, int>> stack { { x, y } };
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        // Another span may have filled this seed since it was pushed.
        if (m_px[index(sx, sy)] != target) continue;
        int l = sx, r = sx;
        while (l > 0 && m_px[index(l - 1, sy)] == target)
            --l;
        while (r + 1 < m_width && m_px[index(r + 1, sy)] == target)
            ++r;
        for (int i = l; i <= r; ++i)
            m_px[index(i, sy)] = pre;
        for (int ny : { sy - 1, sy + 1 }) {
            if (ny < 0 || ny >= m_height) continue;
            // Pushes one seed per run of matching pixels, since a popped seed widens to its whole
            // run. Matches at columns 0, 1 and 3 push 0 and 3.
            bool open = false;
            for (int i = l; i <= r; ++i) {
                const bool t = m_px[index(i, ny)] == target;
                if (t && !open) stack.emplace_back(i, ny);
                open = t;
            }
        }
    }
}

IntRect Pixels::color_bounds(uint32_t mask, uint32_t color, bool find) const
{
    int x0 = m_width, y0 = m_height, x1 = -1, y1 = -1;
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x) {
            const bool eq = (get(x, y) & mask) == (color & mask);
            if (eq != find) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    // A match in the top left pixel alone reads as none, as the runtime has it.
    if (x1 <= 0 && y1 <= 0) return {};
    return { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
}

void Pixels::scroll(int dx, int dy)
{
    if (!valid()) return;
    const CopyArea a = copy_area({ 0, 0, m_width, m_height }, m_width, m_height, dx, dy, m_width, m_height);
    if (a.empty()) return;
    // Source and destination overlap, so reads come from a copy; otherwise pixels already moved
    // could be moved again.
    const std::vector<uint32_t> old = m_px;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            m_px[index(a.dx + x, a.dy + y)] = old[index(a.sx + x, a.sy + y)];
}

// Whatever is cut from the left or top of one side advances the other by the same amount, keeping
// pixels paired. With x -3, width 10, a source 20 wide and a destination 8 wide at dx 0, the
// result reads from 0, writes at 3 and is 5 wide.
CopyArea copy_area(IntRect src_rect, int sw, int sh, int dx, int dy, int dw, int dh)
{
    long sx = src_rect.x, sy = src_rect.y, w = src_rect.w, h = src_rect.h;
    long tx = dx, ty = dy;
    // Clip to the source.
    if (sx < 0) {
        w += sx;
        tx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        ty -= sy;
        sy = 0;
    }
    w = std::min(w, sw - sx);
    h = std::min(h, sh - sy);
    // Then to the destination.
    if (tx < 0) {
        w += tx;
        sx -= tx;
        tx = 0;
    }
    if (ty < 0) {
        h += ty;
        sy -= ty;
        ty = 0;
    }
    w = std::min(w, dw - tx);
    h = std::min(h, dh - ty);
    // A rectangle starting past either right or bottom edge has a negative size by now.
    if (w <= 0 || h <= 0) return {};
    return { int(sx), int(sy), int(tx), int(ty), int(w), int(h) };
}

uint32_t dissolve_next(uint32_t state, uint32_t count)
{
    // Besides being the trivial answer, this keeps a count of 0 out of the loop below, which could
    // not end.
    if (count <= 1) return 0;
    // The modulus is the smallest power of two, from 2 up, that holds the count. For 5 cells it is
    // 8, and from 0 the walk returns 1, 4, 2, 3, 0, stepping over 6, 7 and 5.
    uint32_t period = 2;
    while (period < count)
        period <<= 1;
    // x -> 5x + 1 (mod 2^k) visits every residue once per cycle; the ones
    // past the area are skipped, which keeps it a full cycle of the area.
    do
        state = (state * 5u + 1u) & (period - 1);
    while (state >= count);
    return state;
}

} // namespace engine::avm1::bitmap
