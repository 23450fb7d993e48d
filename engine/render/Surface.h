// The drawing target: premultiplied RGBA8 pixels (bytes R, G, B, A in memory
// order, rows top to bottom) with a dirty rectangle, so a host can repaint
// only the area that the last frame changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::render {

// Half-open integer rectangle [x0, x1) x [y0, y1) in surface pixels.
struct IntRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return empty() ? 0 : x1 - x0; }
    int height() const { return empty() ? 0 : y1 - y0; }
    IntRect united(const IntRect& o) const
    {
        if (empty()) return o;
        if (o.empty()) return *this;
        return { std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1) };
    }
    IntRect intersected(const IntRect& o) const
    {
        IntRect r { std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1) };
        return r.empty() ? IntRect {} : r;
    }
    bool operator==(const IntRect&) const = default;
};

class Surface {
public:
    Surface() = default;
    Surface(int width, int height) { resize(width, height); }

    // Resizing clears to transparent and marks everything dirty.
    void resize(int width, int height)
    {
        m_width = std::max(0, width);
        m_height = std::max(0, height);
        m_pixels.assign(std::size_t(m_width) * std::size_t(m_height) * 4, 0);
        m_dirty = bounds();
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t stride() const { return std::size_t(m_width) * 4; }
    IntRect bounds() const { return { 0, 0, m_width, m_height }; }

    std::uint8_t* data() { return m_pixels.data(); }
    const std::uint8_t* data() const { return m_pixels.data(); }
    std::uint8_t* row(int y) { return m_pixels.data() + std::size_t(y) * stride(); }
    const std::uint8_t* row(int y) const { return m_pixels.data() + std::size_t(y) * stride(); }

    // The area changed since the last reset_dirty(), clipped to the surface.
    IntRect dirty() const { return m_dirty; }
    void add_dirty(const IntRect& r) { m_dirty = m_dirty.united(r.intersected(bounds())); }
    void reset_dirty() { m_dirty = {}; }

    // Fills with one premultiplied colour and marks everything dirty.
    void clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
    {
        for (std::size_t i = 0; i < m_pixels.size(); i += 4) {
            m_pixels[i] = r;
            m_pixels[i + 1] = g;
            m_pixels[i + 2] = b;
            m_pixels[i + 3] = a;
        }
        m_dirty = bounds();
    }

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
    IntRect m_dirty;
};

} // namespace engine::render
