// Small builders for render tests: shapes from point lists, surfaces filled
// with a colour, pixel access.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/render/ColorTransform.h"
#include "engine/render/Pixel.h"
#include "engine/render/Shape.h"
#include "engine/render/Surface.h"

namespace zorvane::test {

using namespace engine::render;

inline Surface filled_surface(int w, int h, Rgba c)
{
    Surface s(w, h);
    std::uint32_t p = premultiply(c);
    s.clear(px::channel(p, 0), px::channel(p, 1), px::channel(p, 2), px::channel(p, 3));
    return s;
}

inline std::uint32_t pixel(const Surface& s, int x, int y)
{
    return px::load(s.row(y) + 4 * x);
}

// A closed polygon (twips) whose inside is `style` on the right of a
// clockwise (on screen) walk; pass fill0 to put the style on the left.
inline void add_polygon(Shape& shape, std::initializer_list<Point> pts, std::uint32_t fill1,
    std::uint32_t fill0 = 0, std::uint32_t line = 0)
{
    std::vector<Point> v(pts);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Point &a = v[i], &b = v[(i + 1) % v.size()];
        shape.edges.push_back(
            Edge::line_to(float(a.x), float(a.y), float(b.x), float(b.y), fill0, fill1, line));
    }
}

inline void add_rect(Shape& shape, double x0, double y0, double x1, double y1, std::uint32_t style)
{
    add_polygon(shape, { { x0, y0 }, { x1, y0 }, { x1, y1 }, { x0, y1 } }, style);
}

inline Shape solid_rect_shape(double x0, double y0, double x1, double y1, Rgba c)
{
    Shape s;
    s.fills.push_back(FillStyle::solid(c));
    add_rect(s, x0, y0, x1, y1, 1);
    return s;
}

} // namespace zorvane::test

#include "tests/common/ImageCompare.h"

namespace zorvane::test {

// Compares with tests/render/golden/<name>.png (created with
// ZORVANE_CREATE_GOLDEN=1, refreshed with ZORVANE_UPDATE_GOLDEN=1).
inline ImageCompareResult check_golden(const Surface& s, const std::string& name)
{
    return compare_with_png(s, golden_dir("render") / (name + ".png"), ImageTolerance { 2, 0 }, name);
}

inline std::shared_ptr<Bitmap> checker_bitmap(int w, int h)
{
    auto b = std::make_shared<Bitmap>();
    b->width = w;
    b->height = h;
    b->pixels.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba c = ((x + y) & 1) ? Rgba { 230, 40, 40, 255 } : Rgba { 30, 60, 220, 255 };
            if (x == 0 && y == 0) c = Rgba { 40, 200, 40, 128 }; // a translucent corner marks orientation
            px::store(
                b->pixels.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4, premultiply(c));
        }
    return b;
}

} // namespace zorvane::test
