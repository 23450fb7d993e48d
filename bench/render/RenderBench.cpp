// The renderer and cairo drawing the same scenes at 1280 x 720, so the two
// sit side by side: BM_<scene>/ours and BM_<scene>/cairo. Also a full-screen
// solid fill beside memset of the same buffer, and the accuracy of both
// against the 16x16 point-sampling oracle (counters of BM_accuracy/*).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/render/Renderer.h"
#include "tests/render/Oracle.h"

using namespace engine::render;

namespace {

// The canvas in pixels. Scene builders, surfaces and cairo targets take it as their default size;
// the accuracy scene passes a smaller one.
constexpr int kW = 1280, kH = 720;

// One scene, described once and drawn by both renderers.
struct Blob {
    std::vector<Point> pts; // on-curve and control points alternate: p0 c0 p1 c1 ... (closed), pixels
    Rgba color;
};

// Builds random closed outlines of eight quadratic pieces each, 16 points in all. The fixed seed
// makes both renderers get the same picture; adding, removing or reordering a call of the
// generator changes every later blob.
std::vector<Blob> make_blobs(
    int count, double rmin, double rmax, unsigned seed, bool translucent, int w = kW, int h = kH)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Blob> out;
    for (int i = 0; i < count; ++i) {
        Blob b;
        double cx = u(rng) * w, cy = u(rng) * h, r = rmin + u(rng) * (rmax - rmin);
        const int n = 8;
        for (int k = 0; k < n; ++k) {
            // The control point sits halfway in angle between two outline points: for k = 1 the
            // outline point is at 45 degrees and the control point at 67.5.
            double a = 2 * M_PI * k / n, am = 2 * M_PI * (k + 0.5) / n;
            // Outline points lie at 0.7 to 1.0 of the radius and control points at 0.9 to 1.4.
            // With r = 50 that is 35 to 50 and 45 to 70 pixels, which gives bulging, uneven sides.
            double rr = r * (0.7 + 0.3 * u(rng)), rc = r * (0.9 + 0.5 * u(rng));
            b.pts.push_back({ cx + rr * std::cos(a), cy + rr * std::sin(a) });
            b.pts.push_back({ cx + rc * std::cos(am), cy + rc * std::sin(am) });
        }
        // Translucent blobs get an alpha from 100 to 255. Opaque ones do not draw that fourth
        // random number.
        b.color = Rgba { std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
            std::uint8_t(translucent ? 100 + rng() % 156 : 255) };
        out.push_back(b);
    }
    return out;
}

// Turns a blob into a shape with one fill, scaling pixels by 20 to twips. The last two arguments
// of each edge are the fills on its left and right: 0 is none and 1 the first entry of fills. The
// outline runs clockwise on screen, so the inside is on the right.
Shape blob_shape(const Blob& b, const FillStyle& fill)
{
    Shape s;
    s.fills = { fill };
    const std::size_t n = b.pts.size();
    for (std::size_t k = 0; k < n; k += 2) {
        // The remainder closes the outline: for the last piece k = 14, and (14 + 2) % 16 leads
        // back to point 0.
        const Point &p = b.pts[k], &c = b.pts[k + 1], &q = b.pts[(k + 2) % n];
        s.edges.push_back(Edge::curve_to(float(p.x * 20), float(p.y * 20), float(c.x * 20), float(c.y * 20),
            float(q.x * 20), float(q.y * 20), 0, 1));
    }
    return s;
}

// Leaves the outline as cairo's current path, in pixels, for the caller to fill. Cairo has no
// quadratic curves, so each piece is raised to a cubic.
void cairo_blob_path(cairo_t* cr, const Blob& b)
{
    const std::size_t n = b.pts.size();
    cairo_move_to(cr, b.pts[0].x, b.pts[0].y);
    for (std::size_t k = 0; k < n; k += 2) {
        const Point &p = b.pts[k], &c = b.pts[k + 1], &q = b.pts[(k + 2) % n];
        // Each cubic control point lies two thirds of the way from an end point to the quadratic
        // one, which gives exactly the same curve. On one axis, p = 0, c = 3, q = 6 gives controls
        // 2 and 4.
        cairo_curve_to(cr, p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y),
            q.x + 2.0 / 3 * (c.x - q.x), q.y + 2.0 / 3 * (c.y - q.y), q.x, q.y);
    }
    cairo_close_path(cr);
}

void cairo_color(cairo_t* cr, Rgba c)
{
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

// Holds an image and its drawing context, and releases both at the end of the scope. A copy would
// release the same handles again, so it is to be kept in one place. It starts opaque white, like
// white_surface().
struct CairoTarget {
    cairo_surface_t* surface;
    cairo_t* cr;
    explicit CairoTarget(int w = kW, int h = kH)
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // The fill rule stays in the context, so this one call covers the later fills.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    ~CairoTarget()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

// The same opaque white background that CairoTarget paints, so that both renderers blend over
// equal pixels.
Surface white_surface(int w = kW, int h = kH)
{
    Surface s(w, h);
    s.clear(255, 255, 255, 255);
    return s;
}

// Shapes are given in twips, 20 to a pixel; this brings them back to pixels when they are drawn.
const Matrix kTwips = Matrix::twips_to_pixels();

// --- Many curved solid shapes -------------------------------------------------

const std::vector<Blob>& curved_scene()
{
    // 400 translucent blobs with radii from 10 to 90 pixels. They are made once and shared by both
    // benchmarks.
    static const auto blobs = make_blobs(400, 10, 90, 1, true);
    return blobs;
}

// Times drawing alone: the shapes are built before the loop. The surface is not cleared between
// iterations, so each one blends over the result of the last.
void BM_curved_shapes_ours(benchmark::State& state)
{
    Surface s = white_surface();
    Renderer r(s);
    std::vector<Shape> shapes;
    for (const Blob& b : curved_scene())
        shapes.push_back(blob_shape(b, FillStyle::solid(b.color)));
    for (auto _ : state) {
        for (const Shape& sh : shapes)
            r.draw_shape(sh, kTwips);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_curved_shapes_cairo(benchmark::State& state)
{
    CairoTarget t;
    for (auto _ : state) {
        // The path has to be rebuilt for every fill, because cairo_fill uses it up. Path building
        // is therefore part of cairo's time.
        for (const Blob& b : curved_scene()) {
            cairo_blob_path(t.cr, b);
            cairo_color(t.cr, b.color);
            cairo_fill(t.cr);
        }
        // Completes any drawing cairo still has pending, so that its cost falls within the
        // iteration.
        cairo_surface_flush(t.surface);
    }
}

// --- Gradient-filled shapes ---------------------------------------------------

const std::vector<Blob>& gradient_scene()
{
    // 60 large blobs with radii from 60 to 200 pixels. Their own colours go unused here, since
    // scene_gradient() supplies the paint.
    static const auto blobs = make_blobs(60, 60, 200, 2, false);
    return blobs;
}

// Even indices give linear gradients and odd ones radial. Both benchmarks count i in blob order,
// which gives a blob the same gradient in each.
Gradient scene_gradient(int i)
{
    Gradient g;
    g.kind = i % 2 ? GradientKind::Radial : GradientKind::Linear;
    g.spread = SpreadMode::Pad;
    // Stop positions run from 0 to 255, so 100 lies at about 39 percent. The middle stop is
    // slightly translucent, which means the gradients need blending even though the blobs are
    // opaque.
    g.stops = { { 0, Rgba { 255, 40, 40, 255 } }, { 100, Rgba { 250, 220, 40, 220 } },
        { 255, Rgba { 30, 40, 240, 255 } } };
    return g;
}

// Gradient square centred on the blob, sized to its radius (pixels).
Matrix gradient_matrix_px(const Blob& b)
{
    // The centre is the mean of the eight outline points, at even indices; control points are left
    // out.
    double cx = 0, cy = 0;
    for (std::size_t k = 0; k < b.pts.size(); k += 2)
        cx += b.pts[k].x, cy += b.pts[k].y;
    cx /= double(b.pts.size() / 2), cy /= double(b.pts.size() / 2);
    double r = std::hypot(b.pts[0].x - cx, b.pts[0].y - cy);
    // Applied from right to left: the gradient's half side of 16384 units shrinks to r pixels,
    // turns by 0.4 radians and moves to the centre. With r = 100, the point (16384, 0) ends up 100
    // pixels from the centre.
    return Matrix::translate(cx, cy) * Matrix::rotate(0.4) * Matrix::scale(r / 16384, r / 16384);
}

void BM_gradient_shapes_ours(benchmark::State& state)
{
    Surface s = white_surface();
    Renderer r(s);
    std::vector<Shape> shapes;
    int i = 0;
    for (const Blob& b : gradient_scene()) {
        FillStyle f;
        f.kind = FillKind::Gradient;
        f.gradient = scene_gradient(i++);
        f.matrix = Matrix::scale(20, 20) * gradient_matrix_px(b); // shape space is twips
        shapes.push_back(blob_shape(b, f));
    }
    for (auto _ : state) {
        for (const Shape& sh : shapes)
            r.draw_shape(sh, kTwips);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_gradient_shapes_cairo(benchmark::State& state)
{
    CairoTarget t;
    std::vector<cairo_pattern_t*> patterns;
    int i = 0;
    for (const Blob& b : gradient_scene()) {
        Gradient g = scene_gradient(i++);
        // Both kinds are laid out in the same units as our gradients, from -16384 to 16384 or out
        // to a radius of 16384, so that one matrix serves both renderers.
        cairo_pattern_t* p = g.kind == GradientKind::Linear
            ? cairo_pattern_create_linear(-16384, 0, 16384, 0)
            : cairo_pattern_create_radial(0, 0, 0, 0, 0, 16384);
        for (const auto& st : g.stops)
            cairo_pattern_add_color_stop_rgba(p, st.ratio / 255.0, st.color.r / 255.0, st.color.g / 255.0,
                st.color.b / 255.0, st.color.a / 255.0);
        // A cairo pattern matrix leads from the canvas to the pattern, the opposite way to ours,
        // hence the inverse.
        Matrix m = gradient_matrix_px(b), inv;
        m.invert(inv);
        cairo_matrix_t cm { inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty };
        cairo_pattern_set_matrix(p, &cm);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        patterns.push_back(p);
    }
    for (auto _ : state) {
        // Restarts in every iteration, so that pattern k always meets blob k.
        std::size_t k = 0;
        for (const Blob& b : gradient_scene()) {
            cairo_blob_path(t.cr, b);
            cairo_set_source(t.cr, patterns[k++]);
            cairo_fill(t.cr);
        }
        cairo_surface_flush(t.surface);
    }
    // Releases the references held by the vector. The context keeps its own one to the last source
    // until it is destroyed.
    for (auto* p : patterns)
        cairo_pattern_destroy(p);
}

// --- Strokes of mixed widths --------------------------------------------------

struct Polyline {
    std::vector<Point> pts; // p0 c0 p1 c1 p2 ... (quadratic pieces), pixels
    double width; // pixels
    Rgba color;
};

// 300 open lines of four joined quadratic pieces, nine points each, built once from a fixed seed.
// As with the blobs, the order of the random draws determines the picture.
const std::vector<Polyline>& stroke_scene()
{
    static const auto lines = [] {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(0, 1);
        std::vector<Polyline> out;
        const double widths[] = { 1, 2, 3, 5, 8, 12 };
        for (int i = 0; i < 300; ++i) {
            Polyline l;
            Point p { u(rng) * kW, u(rng) * kH };
            l.pts.push_back(p);
            for (int k = 0; k < 4; ++k) {
                // Offsets are taken from the start of the piece: up to 80 pixels each way for the
                // control point and 100 for the end. Nothing holds them inside the canvas, so some
                // strokes can run over its border.
                Point c { p.x + (u(rng) - 0.5) * 160, p.y + (u(rng) - 0.5) * 160 };
                Point q { p.x + (u(rng) - 0.5) * 200, p.y + (u(rng) - 0.5) * 200 };
                l.pts.push_back(c);
                l.pts.push_back(q);
                // The end of this piece starts the next one, which keeps the line connected.
                p = q;
            }
            // The six widths take turns, so each is used by 50 of the 300 lines.
            l.width = widths[i % 6];
            l.color = Rgba { std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), 255 };
            out.push_back(l);
        }
        return out;
    }();
    return lines;
}

void BM_strokes_ours(benchmark::State& state)
{
    Surface s = white_surface();
    Renderer r(s);
    std::vector<Shape> shapes;
    for (const Polyline& l : stroke_scene()) {
        Shape sh;
        // The width is scaled to twips along with the points, so kTwips brings both back to
        // pixels.
        sh.lines = { LineStyle::solid(l.width * 20, l.color) };
        // Each step takes an end point, a control point and the next end point: with nine points k
        // is 0, 2, 4 and 6. The line stays open, so there is no wrap as in blob_shape().
        for (std::size_t k = 0; k + 2 < l.pts.size(); k += 2) {
            const Point &p = l.pts[k], &c = l.pts[k + 1], &q = l.pts[k + 2];
            // The two zeros mean no fill on either side; the final 1 selects the first line style.
            sh.edges.push_back(Edge::curve_to(float(p.x * 20), float(p.y * 20), float(c.x * 20),
                float(c.y * 20), float(q.x * 20), float(q.y * 20), 0, 0, 1));
        }
        shapes.push_back(sh);
    }
    for (auto _ : state) {
        for (const Shape& sh : shapes)
            r.draw_shape(sh, kTwips);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_strokes_cairo(benchmark::State& state)
{
    CairoTarget t;
    // Cap and join stay set in the context, so they are chosen once, while width and colour change
    // with every line.
    cairo_set_line_cap(t.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(t.cr, CAIRO_LINE_JOIN_ROUND);
    for (auto _ : state) {
        for (const Polyline& l : stroke_scene()) {
            cairo_move_to(t.cr, l.pts[0].x, l.pts[0].y);
            for (std::size_t k = 0; k + 2 < l.pts.size(); k += 2) {
                const Point &p = l.pts[k], &c = l.pts[k + 1], &q = l.pts[k + 2];
                cairo_curve_to(t.cr, p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y),
                    q.x + 2.0 / 3 * (c.x - q.x), q.y + 2.0 / 3 * (c.y - q.y), q.x, q.y);
            }
            cairo_set_line_width(t.cr, l.width);
            cairo_color(t.cr, l.color);
            cairo_stroke(t.cr);
        }
        cairo_surface_flush(t.surface);
    }
}

// --- A bitmap-filled rotated rectangle ----------------------------------------

constexpr int kBitmapSide = 256;

// Makes an opaque RGBA test picture with red rising along x, green along y and their exclusive or
// in blue: x = 3, y = 5 gives 3, 5, 6. At full alpha, straight and premultiplied colours are the
// same.
std::shared_ptr<Bitmap> scene_bitmap()
{
    auto b = std::make_shared<Bitmap>();
    b->width = b->height = kBitmapSide;
    b->pixels.resize(std::size_t(kBitmapSide) * kBitmapSide * 4);
    for (int y = 0; y < kBitmapSide; ++y)
        for (int x = 0; x < kBitmapSide; ++x) {
            std::uint8_t* p = &b->pixels[(std::size_t(y) * kBitmapSide + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t((x ^ y) & 255), p[3] = 255;
        }
    return b;
}

// Bitmap pixels -> surface pixels: about 3x, rotated, centred.
Matrix bitmap_matrix()
{
    // Applied from right to left: the middle of the bitmap, (128, 128), moves to the origin, is
    // stretched and turned there, and then goes to (640, 360), the middle of the canvas.
    return Matrix::translate(640, 360) * Matrix::rotate(0.35) * Matrix::scale(2.6, 1.7)
        * Matrix::translate(-128, -128);
}

void BM_bitmap_rotated_ours(benchmark::State& state)
{
    Surface s = white_surface();
    Renderer r(s);
    auto bm = scene_bitmap();
    for (auto _ : state) {
        r.draw_bitmap(bm, bitmap_matrix(), {}, true);
        benchmark::DoNotOptimize(s.data());
    }
}

// Copies the bitmap into a cairo image before the loop, so that only the drawing is timed.
void BM_bitmap_rotated_cairo(benchmark::State& state)
{
    CairoTarget t;
    auto bm = scene_bitmap();
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kBitmapSide, kBitmapSide);
    // Cairo requires a flush before its pixels are touched directly and cairo_surface_mark_dirty
    // afterwards, since it may hold cached state for the image.
    cairo_surface_flush(img);
    std::uint8_t* d = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < kBitmapSide; ++y)
        for (int x = 0; x < kBitmapSide; ++x) {
            const std::uint8_t* p = &bm->pixels[(std::size_t(y) * kBitmapSide + std::size_t(x)) * 4];
            // Cairo's format is a 32-bit word with alpha in the top byte, then red, green and
            // blue. The pixel at x = 1, y = 2 has the bytes 1, 2, 3, 255 and becomes 0xFF010203.
            std::uint32_t v
                = std::uint32_t(p[3]) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            // Rows are placed by cairo's own stride, which may be larger than four bytes times the
            // width.
            std::memcpy(d + y * stride + x * 4, &v, 4);
        }
    cairo_surface_mark_dirty(img);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(img);
    // The forward matrix places the rectangle and the inverse leads from a canvas pixel back to
    // the bitmap.
    Matrix m = bitmap_matrix(), inv;
    m.invert(inv);
    cairo_matrix_t cm { inv.a, inv.b, inv.c, inv.d, inv.tx, inv.ty };
    cairo_pattern_set_matrix(pat, &cm);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
    // Samples beyond the bitmap repeat its border pixels, so the rectangle's rim does not fade
    // into transparency.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    for (auto _ : state) {
        // The transform is needed just while the rectangle is added. Cairo keeps path points in
        // device space, so they stay rotated after the restore. The source must be set after it,
        // or the pattern would be transformed a second time.
        cairo_save(t.cr);
        // The cast relies on Matrix being laid out as six doubles in cairo's order: a, b, c, d,
        // tx, ty.
        cairo_transform(t.cr, reinterpret_cast<const cairo_matrix_t*>(&m));
        cairo_rectangle(t.cr, 0, 0, kBitmapSide, kBitmapSide);
        cairo_restore(t.cr);
        cairo_set_source(t.cr, pat);
        cairo_fill(t.cr);
        cairo_surface_flush(t.surface);
    }
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(img);
}

// --- One compound shape: a 40 x 24 map of cells sharing curved edges -----------
// Ours draws it as one shape (every edge carries the fills on both sides);
// cairo, which has no such model, fills each cell as its own path.

constexpr int kGridX = 40, kGridY = 24;

// Mixes the cell's position into a repeatable colour, so both versions paint a cell alike. The
// multiplication is unsigned and may wrap; the colour comes from the upper three bytes.
Rgba grid_color(int x, int y)
{
    std::uint32_t h = std::uint32_t(x * 7919 + y * 104729) * 2654435761u;
    return Rgba { std::uint8_t(h >> 24), std::uint8_t(h >> 16), std::uint8_t(h >> 8), 255 };
}

// Each border between cells is stored once, with the fill on either side, so that neighbours share
// the very same edge. This makes 25 * 40 horizontal and 41 * 24 vertical edges, 1984 in all for
// 960 cells.
void BM_compound_grid_ours(benchmark::State& state)
{
    Surface s = white_surface();
    Renderer r(s);
    Shape sh;
    for (int y = 0; y < kGridY; ++y)
        for (int x = 0; x < kGridX; ++x)
            sh.fills.push_back(FillStyle::solid(grid_color(x, y)));
    // Gives a cell's fill number, counted from 1 in the row order in which fills was built: cell
    // (2, 1) is 1 * 40 + 2 + 1 = 43. Positions outside the map give 0, no fill, which is what the
    // outer border needs.
    auto style = [](int x, int y) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= kGridX || y >= kGridY) return 0;
        return std::uint32_t(y * kGridX + x + 1);
    };
    // In twips: a cell is 640 wide and 600 high, or 32 by 30 pixels.
    const float cw = kW * 20.0f / kGridX, ch = kH * 20.0f / kGridY;
    for (int y = 0; y <= kGridY; ++y)
        for (int x = 0; x < kGridX; ++x) {
            float x0 = x * cw, x1 = (x + 1) * cw, yy = y * ch;
            // The edge runs rightwards, so the cell above is on its left and the one below on its
            // right. The control point is 9 pixels down, which makes the curve sag by half of
            // that, 4.5 pixels.
            sh.edges.push_back(
                Edge::curve_to(x0, yy, (x0 + x1) / 2, yy + ch * 0.3f, x1, yy, style(x, y - 1), style(x, y)));
        }
    for (int x = 0; x <= kGridX; ++x)
        for (int y = 0; y < kGridY; ++y) {
            float y0 = y * ch, y1 = (y + 1) * ch, xx = x * cw;
            // This edge runs downwards, so its left side on screen is the cell to the east,
            // style(x, y), and its right side the one to the west. Swapping the two would exchange
            // the fills.
            sh.edges.push_back(Edge::line_to(xx, y0, xx, y1, style(x, y), style(x - 1, y)));
        }
    for (auto _ : state) {
        r.draw_shape(sh, kTwips);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_compound_grid_cairo(benchmark::State& state)
{
    CairoTarget t;
    const double cw = double(kW) / kGridX, ch = double(kH) / kGridY;
    // Quadratic (x0,y) (xm, y + 0.3 ch) (x1, y) as a cubic.
    auto curve = [&](double x0, double x1, double y) {
        double cy = y + ch * 0.3, xm = (x0 + x1) / 2;
        cairo_curve_to(t.cr, x0 + 2.0 / 3 * (xm - x0), y + 2.0 / 3 * (cy - y), x1 + 2.0 / 3 * (xm - x1),
            y + 2.0 / 3 * (cy - y), x1, y);
    };
    for (auto _ : state) {
        for (int y = 0; y < kGridY; ++y)
            for (int x = 0; x < kGridX; ++x) {
                double x0 = x * cw, x1 = (x + 1) * cw, y0 = y * ch, y1 = (y + 1) * ch;
                cairo_move_to(t.cr, x0, y0);
                // The top side is drawn from left to right and the bottom side back from right to
                // left. Both sag downwards by the same amount, so a cell's bottom curve matches
                // the top curve of the cell below.
                curve(x0, x1, y0);
                cairo_line_to(t.cr, x1, y1);
                curve(x1, x0, y1);
                cairo_close_path(t.cr);
                cairo_color(t.cr, grid_color(x, y));
                cairo_fill(t.cr);
            }
        cairo_surface_flush(t.surface);
    }
}

// --- Full-screen solid fill, beside memset as the limit -------------------------

void BM_solid_fill_ours(benchmark::State& state)
{
    Surface s = white_surface();
    Renderer r(s);
    Shape sh;
    sh.fills = { FillStyle::solid(Rgba { 10, 120, 200, 255 }) };
    const float w = kW * 20, h = kH * 20;
    // The four sides run clockwise, with nothing on the left and fill 1 on the right, which is the
    // inside.
    sh.edges = { Edge::line_to(0, 0, w, 0, 0, 1), Edge::line_to(w, 0, w, h, 0, 1),
        Edge::line_to(w, h, 0, h, 0, 1), Edge::line_to(0, h, 0, 0, 0, 1) };
    for (auto _ : state) {
        r.draw_shape(sh, kTwips);
        benchmark::DoNotOptimize(s.data());
    }
    // Counts pixels, 921600 per iteration, in all three solid fills, so their rates can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_solid_fill_cairo(benchmark::State& state)
{
    CairoTarget t;
    for (auto _ : state) {
        cairo_rectangle(t.cr, 0, 0, kW, kH);
        cairo_set_source_rgb(t.cr, 10 / 255.0, 120 / 255.0, 200 / 255.0);
        cairo_fill(t.cr);
        cairo_surface_flush(t.surface);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void BM_solid_fill_memset(benchmark::State& state)
{
    Surface s = white_surface();
    for (auto _ : state) {
        // Writes four bytes for each pixel, 3686400 in all, without any geometry or blending.
        std::memset(s.data(), 0x5a, std::size_t(kW) * kH * 4);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// --- Accuracy against the oracle ------------------------------------------------
// 160 x 120 pixels of curved translucent shapes (radius 4 to 40 px); the
// counters give each renderer's mean channel error over the pixels that the
// oracle shows partly covered (edges, where the renderers differ), and the
// largest error anywhere, against 16x16 point sampling.

constexpr int kAw = 160, kAh = 120;

const std::vector<Blob>& accuracy_scene()
{
    // 16 translucent blobs, placed within the small canvas rather than the default one.
    static const auto blobs = make_blobs(16, 4, 40, 12, true, kAw, kAh);
    return blobs;
}

// The reference picture is drawn once and shared by both accuracy runs. The shapes are translucent
// and may overlap, so all renderers have to draw them in the same order.
const Surface& oracle_image()
{
    static const Surface ref = [] {
        Surface s = white_surface(kAw, kAh);
        for (const Blob& b : accuracy_scene())
            zorvane::test::oracle_draw(s, blob_shape(b, FillStyle::solid(b.color)), kTwips);
        return s;
    }();
    return ref;
}

// Compares a finished picture with the reference, channel by channel, and stores the two counters.
// The caller gives the row stride in bytes and says whether blue comes first in memory.
void report_error(benchmark::State& state, const std::uint8_t* pixels, std::size_t stride, bool bgra)
{
    const Surface& ref = oracle_image();
    // Edge pixels: those whose oracle value differs from a neighbour's.
    auto ref_px = [&](int x, int y) {
        std::uint32_t v;
        // Reads a pixel's four channels as one number, so that a difference in any of them marks
        // an edge.
        std::memcpy(&v, ref.row(y) + 4 * x, 4);
        return v;
    };
    double sum = 0;
    int worst = 0, edge_pixels = 0;
    // The outermost rows and columns are left out, because each pixel needs a neighbour on all
    // four sides.
    for (int y = 1; y + 1 < kAh; ++y)
        for (int x = 1; x + 1 < kAw; ++x) {
            std::uint32_t v = ref_px(x, y);
            bool edge = v != ref_px(x - 1, y) || v != ref_px(x + 1, y) || v != ref_px(x, y - 1)
                || v != ref_px(x, y + 1);
            for (int c = 0; c < 4; ++c) {
                // Swaps red and blue for cairo's byte order: channels 0, 1, 2 are read from 2, 1,
                // 0, while alpha stays at 3.
                int src_c = bgra && c < 3 ? 2 - c : c;
                int d
                    = std::abs(int(pixels[std::size_t(y) * stride + std::size_t(x) * 4 + std::size_t(src_c)])
                        - int(ref.row(y)[x * 4 + c]));
                // The largest error is taken over all compared pixels, the sum over edge pixels
                // alone; flat areas would otherwise dilute the mean.
                worst = std::max(worst, d);
                if (edge) sum += d;
            }
            edge_pixels += edge;
        }
    // Each edge pixel has added four channel errors, so this is the mean per channel on the 0 to
    // 255 scale.
    state.counters["edge_mean_err"] = sum / (edge_pixels * 4.0);
    state.counters["max_err"] = worst;
}

void BM_accuracy_ours(benchmark::State& state)
{
    Surface s = white_surface(kAw, kAh);
    for (auto _ : state) {
        // The background has to be restored each time, or the translucent shapes would build up
        // and the measured error would no longer be that of one drawing.
        s.clear(255, 255, 255, 255);
        Renderer r(s);
        for (const Blob& b : accuracy_scene())
            r.draw_shape(blob_shape(b, FillStyle::solid(b.color)), kTwips);
    }
    report_error(state, s.data(), s.stride(), false);
}

void BM_accuracy_cairo(benchmark::State& state)
{
    CairoTarget t(kAw, kAh);
    for (auto _ : state) {
        // White again before each drawing, for the same reason as in BM_accuracy_ours.
        cairo_set_source_rgb(t.cr, 1, 1, 1);
        cairo_paint(t.cr);
        for (const Blob& b : accuracy_scene()) {
            cairo_blob_path(t.cr, b);
            cairo_color(t.cr, b.color);
            cairo_fill(t.cr);
        }
        // The pixels are read directly after the loop, so cairo must have finished writing them.
        cairo_surface_flush(t.surface);
    }
    report_error(state, cairo_image_surface_get_data(t.surface),
        std::size_t(cairo_image_surface_get_stride(t.surface)), true);
}

} // namespace

// The explicit names put the variants of a scene under one prefix, so that they appear together
// and can be selected by scene.
BENCHMARK(BM_curved_shapes_ours)->Name("BM_curved_shapes/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_curved_shapes_cairo)->Name("BM_curved_shapes/cairo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gradient_shapes_ours)->Name("BM_gradient_shapes/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gradient_shapes_cairo)->Name("BM_gradient_shapes/cairo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strokes_ours)->Name("BM_strokes/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_strokes_cairo)->Name("BM_strokes/cairo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bitmap_rotated_ours)->Name("BM_bitmap_rotated/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bitmap_rotated_cairo)->Name("BM_bitmap_rotated/cairo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compound_grid_ours)->Name("BM_compound_grid/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_compound_grid_cairo)->Name("BM_compound_grid/cairo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solid_fill_ours)->Name("BM_solid_fill/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solid_fill_cairo)->Name("BM_solid_fill/cairo")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_solid_fill_memset)->Name("BM_solid_fill/memset")->Unit(benchmark::kMillisecond);
// Every iteration draws the same picture afresh, so further ones would not change the error
// counters; a small fixed number is enough.
BENCHMARK(BM_accuracy_ours)->Name("BM_accuracy/ours")->Iterations(3);
BENCHMARK(BM_accuracy_cairo)->Name("BM_accuracy/cairo")->Iterations(3);
