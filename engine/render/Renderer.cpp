#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "engine/render/Composite.h"
#include "engine/render/Pixel.h"
#include "engine/render/Rasterizer.h"
#include "engine/render/SpanPaint.h"
#include "engine/render/Stroker.h"

namespace engine::render {

BlendMode blend_mode_from_swf(int value)
{
    if (value < 1 || value > 14) return BlendMode::Normal;
    return BlendMode(value);
}

namespace {

// A coverage plane of the surface's size; only `area` can be non-zero.
struct Mask {
    std::vector<std::uint8_t> coverage;
    IntRect area;
    bool building = true;
    int layer = 0; // layer index it belongs to (0 = the surface)
};

struct Layer {
    std::unique_ptr<Surface> surface; // null while a mask is being built (draws go there)
    LayerOptions options;
};

// An opaque run. Where wchar_t is a 32-bit unit, the C library's wmemset is
// a pattern fill tuned to the machine (wide stores picked at run time);
// elsewhere sixteen pixels per step from a prepared block.
inline void fill_row(std::uint8_t* row, int len, std::uint32_t color)
{
    if constexpr (sizeof(wchar_t) == 4) {
        // Rows are 4-byte aligned (the surface's vector, a stride of 4 * width).
        std::wmemset(reinterpret_cast<wchar_t*>(row), static_cast<wchar_t>(color), std::size_t(len));
        return;
    }
    std::uint32_t block[16];
    for (auto& b : block)
        b = color;
    int i = 0;
    for (; i + 16 <= len; i += 16)
        std::memcpy(row + 4 * i, block, sizeof block);
    for (; i < len; ++i)
        px::store(row + 4 * i, color);
}

// Writes rasterizer runs onto premultiplied pixels, src-over, optionally
// limited by a mask plane. Chosen once per draw, so the loops carry no mode
// branches.
template <bool kMasked> struct PaintSink {
    std::uint8_t* pixels;
    std::size_t stride;
    const std::uint8_t* mask;
    std::size_t mask_stride;
    const SpanPaint* paints; // indexed by style - 1
    std::vector<std::uint32_t>* scratch;
    std::vector<StyleCoverage> order;

    static constexpr int kChunk = 128;

    void operator()(int y, int x, int len, const StyleCoverage* styles, int count)
    {
        std::uint8_t* row = pixels + std::size_t(y) * stride + std::size_t(x) * 4;
        const std::uint8_t* mrow = kMasked ? mask + std::size_t(y) * mask_stride + std::size_t(x) : nullptr;
        if (count == 1) {
            const SpanPaint& p = paints[styles[0].style - 1];
            unsigned cov = unsigned(styles[0].coverage);
            if (p.kind() == SpanPaint::Kind::None) return;
            if (p.kind() == SpanPaint::Kind::Solid) {
                solid(row, mrow, len, p.solid(), cov);
                return;
            }
            std::uint32_t buf[kChunk];
            for (int done = 0; done < len; done += kChunk) {
                int n = std::min(kChunk, len - done);
                p.fill(x + done, y, n, buf);
                blend(row + 4 * done, kMasked ? mrow + done : nullptr, n, buf, cov);
            }
            return;
        }
        // Several styles share these pixels (an anti-aliased shared edge, or
        // overlapping fills): their coverage-weighted colours are summed and
        // composited once, so neighbours add up to one full pixel.
        // Where styles overlap (malformed shapes), the higher style index
        // takes its coverage first and lower ones get what is left.
        if (count == 2 && paints[styles[0].style - 1].kind() == SpanPaint::Kind::Solid
            && paints[styles[1].style - 1].kind() == SpanPaint::Kind::Solid) {
            // Two solid fills meeting at an edge, the commonest mix.
            StyleCoverage hi = styles[0], lo = styles[1];
            if (lo.style > hi.style) std::swap(hi, lo);
            unsigned ch = unsigned(hi.coverage), cl = unsigned(std::min(lo.coverage, 256 - hi.coverage));
            std::uint32_t a = paints[hi.style - 1].solid(), b = paints[lo.style - 1].solid();
            unsigned out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = (((a >> (8 * c)) & 255u) * ch + ((b >> (8 * c)) & 255u) * cl + 128) >> 8;
            unsigned al = std::min(255u, out[3]);
            if (al)
                solid(row, mrow, len,
                    px::pack(std::min(al, out[0]), std::min(al, out[1]), std::min(al, out[2]), al), 256);
            return;
        }
        StyleCoverage local[8];
        StyleCoverage* sorted = local;
        if (count > 8) {
            order.assign(styles, styles + count);
            sorted = order.data();
        } else {
            std::copy(styles, styles + count, local);
        }
        for (int a = 1; a < count; ++a)
            for (int b = a; b > 0 && sorted[b].style > sorted[b - 1].style; --b)
                std::swap(sorted[b], sorted[b - 1]);
        int budget = 256;
        bool all_solid = true;
        for (int k = 0; k < count; ++k) {
            StyleCoverage& sc = sorted[k];
            sc.coverage = std::min(sc.coverage, budget);
            budget -= sc.coverage;
            SpanPaint::Kind kind = paints[sc.style - 1].kind();
            all_solid &= kind == SpanPaint::Kind::Solid || kind == SpanPaint::Kind::None;
        }
        if (all_solid) {
            // The usual case, solid fills meeting at an edge: one mixed colour for the run.
            unsigned sum[4] = { 0, 0, 0, 0 };
            for (int k = 0; k < count; ++k) {
                const StyleCoverage& sc = sorted[k];
                const SpanPaint& p = paints[sc.style - 1];
                if (p.kind() != SpanPaint::Kind::Solid) continue;
                for (int c = 0; c < 4; ++c)
                    sum[c] += ((p.solid() >> (8 * c)) & 255u) * unsigned(sc.coverage);
            }
            unsigned a = std::min(255u, (sum[3] + 128) >> 8);
            unsigned ch[3];
            for (int c = 0; c < 3; ++c)
                ch[c] = std::min(a, (sum[c] + 128) >> 8);
            if (a) solid(row, mrow, len, px::pack(ch[0], ch[1], ch[2], a), 256);
            return;
        }
        scratch->resize(std::size_t(kChunk) * 2);
        std::uint32_t* buf = scratch->data();
        std::uint32_t* acc = buf + kChunk;
        for (int done = 0; done < len; done += kChunk) {
            int n = std::min(kChunk, len - done);
            std::uint32_t sums[kChunk][4];
            for (int i = 0; i < n; ++i)
                sums[i][0] = sums[i][1] = sums[i][2] = sums[i][3] = 0;
            for (int k = 0; k < count; ++k) {
                const StyleCoverage& sc = sorted[k];
                const SpanPaint& p = paints[sc.style - 1];
                if (p.kind() == SpanPaint::Kind::None || sc.coverage == 0) continue;
                p.fill(x + done, y, n, buf);
                unsigned cov = unsigned(sc.coverage);
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < 4; ++c)
                        sums[i][c] += ((buf[i] >> (8 * c)) & 255u) * cov;
            }
            for (int i = 0; i < n; ++i) {
                unsigned a = std::min(255u, (sums[i][3] + 128) >> 8);
                unsigned ch[3];
                for (int c = 0; c < 3; ++c)
                    ch[c] = std::min(a, (sums[i][c] + 128) >> 8);
                acc[i] = px::pack(ch[0], ch[1], ch[2], a);
            }
            blend(row + 4 * done, kMasked ? mrow + done : nullptr, n, acc, 256);
        }
    }

    // Single-style entry points (see Rasterizer::sweep).
    void run(int y, int x, int len, int cov)
    {
        StyleCoverage sc { 1, cov };
        (*this)(y, x, len, &sc, 1);
    }
    void covers(int y, int x, int len, const int* cov)
    {
        const SpanPaint& p = paints[0];
        if (p.kind() == SpanPaint::Kind::None) return;
        std::uint8_t* row = pixels + std::size_t(y) * stride + std::size_t(x) * 4;
        const std::uint8_t* mrow = kMasked ? mask + std::size_t(y) * mask_stride + std::size_t(x) : nullptr;
        if (p.kind() == SpanPaint::Kind::Solid) {
            const std::uint32_t color = p.solid();
            for (int i = 0; i < len; ++i) {
                unsigned c = masked_cov(unsigned(cov[i]), mrow, i);
                if (!c) continue;
                std::uint32_t s = c == 256 ? color : px::scale(color, c);
                px::store(row + 4 * i, px::over(px::load(row + 4 * i), s));
            }
            return;
        }
        std::uint32_t buf[kChunk];
        for (int done = 0; done < len; done += kChunk) {
            int n = std::min(kChunk, len - done);
            p.fill(x + done, y, n, buf);
            for (int i = 0; i < n; ++i) {
                unsigned c = masked_cov(unsigned(cov[done + i]), mrow, done + i);
                if (!c) continue;
                std::uint32_t s = c == 256 ? buf[i] : px::scale(buf[i], c);
                px::store(row + 4 * (done + i), px::over(px::load(row + 4 * (done + i)), s));
            }
        }
    }

    static unsigned masked_cov(unsigned cov, const std::uint8_t* m, int i)
    {
        return kMasked ? (cov * px::to_scale(m[i])) >> 8 : cov;
    }

    static void solid(std::uint8_t* row, const std::uint8_t* m, int len, std::uint32_t color, unsigned cov)
    {
        if (!kMasked && cov == 256 && px::alpha(color) == 255) {
            fill_row(row, len, color);
            return;
        }
        if (!kMasked) {
            std::uint32_t s = cov == 256 ? color : px::scale(color, cov);
            unsigned inv = 255 - px::alpha(s);
            for (int i = 0; i < len; ++i)
                px::store(row + 4 * i, s + px::mul255(px::load(row + 4 * i), inv));
            return;
        }
        for (int i = 0; i < len; ++i) {
            unsigned c = masked_cov(cov, m, i);
            if (!c) continue;
            std::uint32_t s = px::scale(color, c);
            px::store(row + 4 * i, px::over(px::load(row + 4 * i), s));
        }
    }

    static void blend(
        std::uint8_t* row, const std::uint8_t* m, int len, const std::uint32_t* src, unsigned cov)
    {
        for (int i = 0; i < len; ++i) {
            unsigned c = masked_cov(cov, m, i);
            std::uint32_t s = src[i];
            if (c != 256) s = px::scale(s, c);
            unsigned sa = px::alpha(s);
            if (sa == 255) {
                px::store(row + 4 * i, s);
            } else if (s) {
                px::store(row + 4 * i, px::over(px::load(row + 4 * i), s));
            }
        }
    }
};

// Adds coverage to a mask plane being built (union of everything drawn).
struct MaskSink {
    std::uint8_t* plane;
    std::size_t stride;

    // Union with what the plane holds: m + a - m * a, with a in 0..255.
    static void add(std::uint8_t* p, int cov)
    {
        unsigned a = (unsigned(std::min(cov, 256)) * 255 + 128) >> 8;
        *p = std::uint8_t(a + *p - (a * *p + 127) / 255);
    }
    void run(int y, int x, int len, int cov)
    {
        std::uint8_t* row = plane + std::size_t(y) * stride + std::size_t(x);
        if (cov >= 256) {
            std::memset(row, 255, std::size_t(len));
            return;
        }
        for (int i = 0; i < len; ++i)
            add(row + i, cov);
    }
    void covers(int y, int x, int len, const int* cov)
    {
        std::uint8_t* row = plane + std::size_t(y) * stride + std::size_t(x);
        for (int i = 0; i < len; ++i)
            add(row + i, cov[i]);
    }
    void operator()(int y, int x, int len, const StyleCoverage* styles, int count)
    {
        int cov = 0;
        for (int k = 0; k < count; ++k)
            cov += styles[k].coverage;
        run(y, x, len, cov);
    }
};

// Curves are flattened finely at Low as well: without anti-aliasing a chord
// that strays a third of a pixel inside a curve moves its edge pixels.
double curve_tolerance(Quality q)
{
    switch (q) {
    case Quality::Low:
        return 0.04;
    case Quality::Medium:
        return 0.15;
    case Quality::High:
        return 0.04;
    case Quality::Best:
        return 0.02;
    }
    return 0.1;
}

// A path of horizontal and vertical segments moves onto the centres of the
// pixels it runs through (its points to floor + 0.5); any other path stays.
void snap_to_pixel_centres(std::vector<Point>& path)
{
    for (std::size_t i = 1; i < path.size(); ++i) {
        const Point a = path[i - 1], b = path[i];
        if (std::abs(a.x - b.x) > 1e-6 && std::abs(a.y - b.y) > 1e-6) return;
    }
    for (const Point& p : path) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 1e9 || std::abs(p.y) > 1e9) return;
    }
    for (Point& p : path)
        p = { std::floor(p.x + 1e-6) + 0.5, std::floor(p.y + 1e-6) + 0.5 };
}

double axis_length(double x, double y)
{
    return std::sqrt(x * x + y * y);
}

} // namespace

struct Renderer::State {
    Rasterizer raster;
    std::vector<SpanPaint> paints;
    std::vector<std::uint32_t> scratch;
    std::vector<Mask> masks;
    std::vector<Layer> layers;
    std::vector<std::unique_ptr<Surface>> surface_pool;
    std::vector<std::vector<std::uint8_t>> plane_pool;
    std::vector<Point> path;
    std::size_t plane_width = 0, plane_height = 0;
};

namespace {

void release_plane(Renderer::State& st, Mask& mk);

} // namespace

Renderer::Renderer(Surface& target)
    : m_surface(target)
    , m_state(std::make_unique<State>())
{
}
Renderer::~Renderer() = default;

int Renderer::mask_depth() const
{
    return int(m_state->masks.size());
}
int Renderer::layer_depth() const
{
    return int(m_state->layers.size());
}

void Renderer::reset()
{
    while (!m_state->layers.empty())
        pop_layer();
    while (!m_state->masks.empty())
        pop_mask();
}

void Renderer::begin_frame(Rgba background)
{
    reset();
    // Whole words, one row built and copied: the byte loop of Surface::clear
    // took a tenth of a typical frame.
    const std::uint32_t c = premultiply(background);
    const int w = m_surface.width(), h = m_surface.height();
    if (w > 0 && h > 0) {
        std::vector<std::uint32_t> row(std::size_t(w), c);
        for (int y = 0; y < h; ++y)
            std::memcpy(m_surface.row(y), row.data(), m_surface.stride());
    }
    m_surface.reset_dirty();
    m_surface.add_dirty(m_surface.bounds());
}

namespace {

// Where draws go right now, as seen from the renderer's stacks.
struct Target {
    Surface* surface = nullptr; // null: a mask is being built
    Mask* building = nullptr; // the mask receiving coverage
    const Mask* clip = nullptr; // the mask limiting the draw
};

Target current_target(Surface& base, std::vector<Mask>& masks, std::vector<Layer>& layers)
{
    Target t;
    if (!masks.empty() && masks.back().building) {
        t.building = &masks.back();
        return t;
    }
    int layer = int(layers.size());
    t.surface = layer == 0 ? &base : layers.back().surface.get();
    if (!masks.empty() && masks.back().layer == layer) t.clip = &masks.back();
    return t;
}

} // namespace

IntRect Renderer::shape_bounds(const Shape& shape, const Matrix& m) const
{
    if (!m.is_finite()) return {};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    auto add = [&](float x, float y) {
        Point p = m.apply({ x, y });
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    };
    double pad = 1;
    for (const Edge& e : shape.edges) {
        add(e.x0, e.y0);
        add(e.x1, e.y1);
        if (e.curved) add(e.cx, e.cy);
        if (e.line && e.line <= shape.lines.size()) {
            const LineStyle& ls = shape.lines[e.line - 1];
            double s = std::max(axis_length(m.a, m.b), axis_length(m.c, m.d));
            double hw = std::max(0.5, ls.width * std::max(s, m_stage_scale) * 0.5);
            double factor = ls.join == JoinStyle::Miter ? std::max(1.0, ls.miter_limit) : 1.0;
            pad = std::max(pad, hw * factor * 1.5 + 1);
        }
    }
    if (!(x0 <= x1) || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return {};
    auto lim = [](double v) { return std::clamp(v, -1e9, 1e9); };
    IntRect r { int(lim(std::floor(x0 - pad))), int(lim(std::floor(y0 - pad))), int(lim(std::ceil(x1 + pad))),
        int(lim(std::ceil(y1 + pad))) };
    return r.intersected(m_surface.bounds());
}

void Renderer::draw_shape(const Shape& shape, const Matrix& m, const ColorTransform& cxform)
{
    if (!m.is_finite() || shape.edges.empty()) return;
    State& st = *m_state;
    Target target = current_target(m_surface, st.masks, st.layers);
    IntRect clip = m_surface.bounds();
    if (target.clip) clip = clip.intersected(target.clip->area);
    if (clip.empty()) return;
    const bool aa = m_quality != Quality::Low;
    const double tol = curve_tolerance(m_quality);
    IntRect changed;

    auto run = [&](FillRule rule) {
        if (st.raster.empty()) return;
        if (target.building) {
            MaskSink sink { target.building->coverage.data(), std::size_t(m_surface.width()) };
            st.raster.sweep(rule, aa, sink);
            target.building->area = target.building->area.united(st.raster.touched());
        } else if (target.clip) {
            PaintSink<true> sink { target.surface->data(), target.surface->stride(),
                target.clip->coverage.data(), std::size_t(m_surface.width()), st.paints.data(), &st.scratch,
                {} };
            st.raster.sweep(rule, aa, sink);
        } else {
            PaintSink<false> sink { target.surface->data(), target.surface->stride(), nullptr, 0,
                st.paints.data(), &st.scratch, {} };
            st.raster.sweep(rule, aa, sink);
        }
        changed = changed.united(st.raster.touched());
    };

    // Fills: every style at once in one pass over the whole edge soup.
    if (!shape.fills.empty()) {
        st.raster.reset(clip, std::uint32_t(shape.fills.size()), !aa);
        st.paints.resize(shape.fills.size());
        for (std::size_t i = 0; i < shape.fills.size(); ++i)
            st.paints[i].prepare(shape.fills[i], m, cxform, m_quality);
        for (const Edge& e : shape.edges) {
            if (e.fill0 == e.fill1) continue;
            Point a = m.apply({ e.x0, e.y0 }), b = m.apply({ e.x1, e.y1 });
            if (e.curved) {
                Point c = m.apply({ e.cx, e.cy });
                st.raster.add_quad(a.x, a.y, c.x, c.y, b.x, b.y, e.fill0, e.fill1, tol);
            } else {
                st.raster.add_line(a.x, a.y, b.x, b.y, e.fill0, e.fill1);
            }
        }
        run(FillRule::EvenOdd);
    }

    // Strokes, one pass per line style (masks take only fills).
    if (!target.building) {
        const double sx = axis_length(m.a, m.b), sy = axis_length(m.c, m.d);
        for (std::uint32_t li = 1; li <= shape.lines.size(); ++li) {
            const LineStyle& ls = shape.lines[li - 1];
            double scale = ls.no_hscale && ls.no_vscale ? m_stage_scale
                : ls.no_hscale                          ? sy
                : ls.no_vscale                          ? sx
                                                        : (sx + sy) * 0.5;
            double width = std::isfinite(ls.width) ? std::max(0.0, ls.width) * scale : 0;
            if (!std::isfinite(width)) continue;
            if (ls.pixel_hinting) width = std::round(width);
            // Thinner than a pixel on screen (down to a one-twip hairline):
            // drawn one pixel wide and, when the path runs along the pixel
            // grid, in the pixels its line passes through, so a hairline
            // on a pixel boundary is one full pixel and not two half ones.
            const bool hairline = width < 1.0;
            // Past a million pixels a stroke covers any surface whole anyway.
            width = std::clamp(width, 1.0, 1e6);
            StrokeParams params;
            params.half_width = width * 0.5;
            params.start_cap = ls.start_cap;
            params.end_cap = ls.end_cap;
            params.join = ls.join;
            params.miter_limit = ls.miter_limit;
            params.tolerance = tol;
            const double snap = (int(width) & 1) ? 0.5 : 0.0;
            st.raster.reset(clip.intersected(m_surface.bounds()), 1, !aa);
            Stroker stroker(st.raster, 1);
            // A width that scales with the shape scales with it per axis: a
            // shape stretched to 0.8 x 1.1 draws its vertical strokes 0.8 and
            // its horizontal ones 1.1 times as thick. The stroke is built
            // where the matrix is uniform (the path mapped back by the
            // matrix's shape, K = linear part / scale) and then stretched by K.
            Matrix to_uniform;
            bool stretched = false;
            // A hairline is one pixel whatever the matrix, so it is never stretched.
            if (!hairline && !ls.no_hscale && !ls.no_vscale && scale > 0) {
                const Matrix k { m.a / scale, m.b / scale, m.c / scale, m.d / scale, 0, 0 };
                const bool similar = std::abs(k.a - k.d) < 1e-3 && std::abs(k.b + k.c) < 1e-3;
                const bool mirrored_similar = std::abs(k.a + k.d) < 1e-3 && std::abs(k.b - k.c) < 1e-3;
                if (!similar && !mirrored_similar && k.invert(to_uniform) && to_uniform.is_finite()) {
                    stretched = true;
                    stroker.set_output_matrix(k);
                }
            }
            bool any = false;
            std::size_t i = 0;
            const std::size_t n = shape.edges.size();
            while (i < n) {
                if (shape.edges[i].line != li) {
                    ++i;
                    continue;
                }
                // Collect a run of connected edges of this style.
                st.path.clear();
                const Edge& first = shape.edges[i];
                float sx0 = first.x0, sy0 = first.y0;
                float ex = first.x0, ey = first.y0;
                auto push = [&](Point p) {
                    if (ls.pixel_hinting) p = { std::floor(p.x) + snap, std::floor(p.y) + snap };
                    st.path.push_back(p);
                };
                push(m.apply({ first.x0, first.y0 }));
                while (i < n) {
                    const Edge& e = shape.edges[i];
                    if (e.line != li) break;
                    if (e.x0 != ex || e.y0 != ey) break;
                    if (e.curved) {
                        Point a = m.apply({ e.x0, e.y0 }), c = m.apply({ e.cx, e.cy }),
                              b = m.apply({ e.x1, e.y1 });
                        double ddx = a.x - 2 * c.x + b.x, ddy = a.y - 2 * c.y + b.y;
                        double dd = std::sqrt(ddx * ddx + ddy * ddy);
                        double nf = std::ceil(std::sqrt(dd / (4 * tol)));
                        int steps = !(nf >= 1) ? 1 : nf > 256 ? 256 : int(nf);
                        for (int k = 1; k <= steps; ++k) {
                            double t = double(k) / steps, mt = 1 - t;
                            push({ mt * mt * a.x + 2 * mt * t * c.x + t * t * b.x,
                                mt * mt * a.y + 2 * mt * t * c.y + t * t * b.y });
                        }
                    } else {
                        push(m.apply({ e.x1, e.y1 }));
                    }
                    ex = e.x1, ey = e.y1;
                    ++i;
                }
                if (hairline && !ls.pixel_hinting) snap_to_pixel_centres(st.path);
                if (stretched)
                    for (Point& p : st.path)
                        p = to_uniform.apply(p);
                bool closed = !ls.no_close && ex == sx0 && ey == sy0 && st.path.size() > 2;
                stroker.stroke(st.path, closed, params);
                any = true;
            }
            if (!any || st.raster.empty()) continue;
            st.paints.resize(1);
            if (ls.has_fill)
                st.paints[0].prepare(ls.fill, m, cxform, m_quality);
            else
                st.paints[0].prepare_solid(ls.color, cxform);
            run(FillRule::NonZero);
        }
    }
    if (target.surface) target.surface->add_dirty(changed);
}

void Renderer::draw_bitmap(
    std::shared_ptr<const Bitmap> bitmap, const Matrix& matrix, const ColorTransform& cxform, bool smooth)
{
    if (!bitmap || !bitmap->valid()) return;
    Shape s;
    FillStyle f;
    f.kind = FillKind::Bitmap;
    f.bitmap = std::move(bitmap);
    f.bitmap_repeat = false;
    f.bitmap_smooth = smooth;
    f.matrix = Matrix::scale(20, 20);
    s.fills.push_back(f);
    float w = float(f.bitmap->width) * 20, h = float(f.bitmap->height) * 20;
    s.edges = { Edge::line_to(0, 0, w, 0, 0, 1), Edge::line_to(w, 0, w, h, 0, 1),
        Edge::line_to(w, h, 0, h, 0, 1), Edge::line_to(0, h, 0, 0, 0, 1) };
    draw_shape(s, matrix * Matrix::scale(1.0 / 20, 1.0 / 20), cxform);
}

namespace {

void release_plane(Renderer::State& st, Mask& mk)
{
    // Everything a mask wrote lies in its area (building: the union of draws).
    IntRect a = mk.area;
    std::size_t w = st.plane_width;
    if (mk.coverage.size() == w * st.plane_height) {
        for (int y = a.y0; y < a.y1; ++y)
            std::fill(mk.coverage.begin() + std::ptrdiff_t(std::size_t(y) * w + std::size_t(a.x0)),
                mk.coverage.begin() + std::ptrdiff_t(std::size_t(y) * w + std::size_t(a.x1)),
                std::uint8_t(0));
        st.plane_pool.push_back(std::move(mk.coverage));
    }
}

} // namespace

void Renderer::begin_mask()
{
    State& st = *m_state;
    if (st.plane_width != std::size_t(m_surface.width())
        || st.plane_height != std::size_t(m_surface.height())) {
        st.plane_pool.clear();
        st.plane_width = std::size_t(m_surface.width());
        st.plane_height = std::size_t(m_surface.height());
    }
    Mask mk;
    if (!st.plane_pool.empty()) {
        mk.coverage = std::move(st.plane_pool.back());
        st.plane_pool.pop_back();
    }
    // Pooled planes come back cleared; a new size starts from zeros.
    std::size_t size = std::size_t(m_surface.width()) * std::size_t(m_surface.height());
    if (mk.coverage.size() != size) mk.coverage.assign(size, 0);
    mk.layer = int(st.layers.size());
    st.masks.push_back(std::move(mk));
}

void Renderer::end_mask()
{
    State& st = *m_state;
    if (st.masks.empty() || !st.masks.back().building) return;
    Mask& mk = st.masks.back();
    mk.building = false;
    mk.area = mk.area.intersected(m_surface.bounds());
    // Intersect with the enclosing mask of the same layer.
    if (st.masks.size() >= 2) {
        const Mask& outer = st.masks[st.masks.size() - 2];
        if (!outer.building && outer.layer == mk.layer) {
            const std::size_t w = std::size_t(m_surface.width());
            IntRect keep = mk.area.intersected(outer.area);
            for (int y = mk.area.y0; y < mk.area.y1; ++y) {
                std::uint8_t* row = mk.coverage.data() + std::size_t(y) * w;
                const std::uint8_t* orow = outer.coverage.data() + std::size_t(y) * w;
                for (int x = mk.area.x0; x < mk.area.x1; ++x)
                    row[x] = std::uint8_t((row[x] * px::to_scale(orow[x])) >> 8);
            }
            mk.area = keep;
        }
    }
}

void Renderer::pop_mask()
{
    State& st = *m_state;
    if (st.masks.empty()) return;
    // A layer pushed after this mask goes first.
    while (int(st.layers.size()) > st.masks.back().layer)
        pop_layer();
    if (st.masks.empty()) return;
    release_plane(st, st.masks.back());
    st.masks.pop_back();
}

void Renderer::push_layer(LayerOptions options)
{
    State& st = *m_state;
    Layer layer;
    layer.options = std::move(options);
    bool building = !st.masks.empty() && st.masks.back().building;
    if (!building) {
        if (!st.surface_pool.empty() && st.surface_pool.back()->width() == m_surface.width()
            && st.surface_pool.back()->height() == m_surface.height()) {
            layer.surface = std::move(st.surface_pool.back());
            st.surface_pool.pop_back();
        } else {
            st.surface_pool.clear();
            layer.surface = std::make_unique<Surface>(m_surface.width(), m_surface.height());
        }
        layer.surface->reset_dirty();
    }
    st.layers.push_back(std::move(layer));
}

void Renderer::pop_layer()
{
    State& st = *m_state;
    if (st.layers.empty()) return;
    const int index = int(st.layers.size());
    // Masks opened inside the layer end with it.
    while (!st.masks.empty() && st.masks.back().layer >= index) {
        release_plane(st, st.masks.back());
        st.masks.pop_back();
    }
    Layer layer = std::move(st.layers.back());
    st.layers.pop_back();
    if (!layer.surface) return;
    Surface& src = *layer.surface;
    IntRect area = src.dirty();
    if (layer.options.effect) {
        layer.options.effect(src, area);
        area = area.intersected(src.bounds());
    }
    Target below = current_target(m_surface, st.masks, st.layers);
    // Erase changes the layer below where the source was drawn; Alpha
    // everywhere that layer has pixels, since outside the source its alpha
    // is zero and the layer below goes clear there.
    if (layer.options.blend == BlendMode::Alpha && below.surface && below.surface != &m_surface)
        area = area.united(below.surface->dirty()).intersected(src.bounds());
    if (below.surface && !area.empty()) {
        const std::uint8_t* mask = below.clip ? below.clip->coverage.data() : nullptr;
        IntRect limit = below.clip ? area.intersected(below.clip->area) : area;
        composite_layer(*below.surface, src, limit, layer.options.blend, layer.options.cxform, mask);
    }
    // Return the layer clean to the pool.
    IntRect used = src.dirty().united(area).intersected(src.bounds());
    for (int y = used.y0; y < used.y1; ++y)
        std::fill(
            src.row(y) + std::size_t(used.x0) * 4, src.row(y) + std::size_t(used.x1) * 4, std::uint8_t(0));
    src.reset_dirty();
    st.surface_pool.push_back(std::move(layer.surface));
}

} // namespace engine::render
