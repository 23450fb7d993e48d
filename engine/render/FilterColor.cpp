// The per-pixel filters: the colour matrix (on straight colour) and the
// convolution (a small kernel with its edge modes). Neither grows the area.
#include <algorithm>
#include <cmath>

#include "engine/render/FilterEffects.h"
#include "engine/render/Pixel.h"

namespace engine::render::filter_detail {

namespace {

struct Straight {
    double c[4]; // r, g, b, a in 0..255
};

// Fully transparent pixels come back as black, which also avoids dividing by zero. Results stay
// fractional so later arithmetic rounds only once: channel 64 at alpha 128 gives 127.5. The cap at
// 255 handles a channel larger than its alpha.
Straight unpremultiply(std::uint32_t p)
{
    const unsigned a = px::alpha(p);
    Straight s { { 0, 0, 0, double(a) } };
    if (a == 0) return s;
    for (int i = 0; i < 3; ++i)
        s.c[i] = std::min(255.0, double(px::channel(p, i)) * 255.0 / a);
    return s;
}

unsigned to_byte(double v)
{
    if (!(v > 0)) return 0; // also NaN
    // Large and infinite values stop here, so lround only sees numbers between 0 and 255.
    if (v >= 255) return 255;
    return unsigned(std::lround(v));
}

// Clamping each colour before the multiply keeps every stored channel at or below a: at most (255
// * a + 127) / 255, which is a.
std::uint32_t premultiply(double r, double g, double b, unsigned a)
{
    auto pm = [&](double v) { return (to_byte(v) * a + 127) / 255; };
    return px::pack(pm(r), pm(g), pm(b), a);
}

} // namespace

void apply_color_matrix(const ColorMatrixFilter& f, const Surface& in, Surface& out)
{
    const auto& m = f.matrix;
    for (int y = 0; y < in.height(); ++y) {
        const std::uint8_t* s = in.row(y);
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < in.width(); ++x) {
            const Straight p = unpremultiply(px::load(s + x * 4));
            double o[4];
            // Four rows of five: the first four entries weigh r, g, b and a, the fifth is an
            // offset in 0..255 units. A transparent pixel can therefore become visible through the
            // offset in m[19].
            for (int r = 0; r < 4; ++r)
                o[r] = m[r * 5] * p.c[0] + m[r * 5 + 1] * p.c[1] + m[r * 5 + 2] * p.c[2]
                    + m[r * 5 + 3] * p.c[3] + m[r * 5 + 4];
            px::store(d + x * 4, premultiply(o[0], o[1], o[2], to_byte(o[3])));
        }
    }
}

void apply_convolution(const ConvolutionFilter& f, const Surface& in, Surface& out)
{
    const int w = in.width(), h = in.height();
    const int mx = f.matrix_x, my = f.matrix_y;
    // An unusable kernel passes the picture through unchanged. Whole strides are copied, so out's
    // rows must be at least as long as in's.
    if (mx <= 0 || my <= 0 || f.matrix.size() < std::size_t(mx) * std::size_t(my)) {
        for (int y = 0; y < h; ++y)
            std::copy(in.row(y), in.row(y) + in.stride(), out.row(y));
        return;
    }
    const double divisor = f.divisor == 0 ? 1.0 : f.divisor;
    // For even sizes the extra tap falls on the left or top: mx = 4 gives cx = 2, reading x - 2 to
    // x + 1.
    const int cx = mx / 2, cy = my / 2;
    // The colour of pixels past the edge when not clamping, premultiplied.
    const unsigned edge_a = unsigned(std::lround(f.alpha * 255.0));
    const std::uint32_t edge
        = premultiply((f.color >> 16) & 0xFF, (f.color >> 8) & 0xFF, f.color & 0xFF, edge_a);
    auto sample = [&](int x, int y) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= w || y >= h) {
            if (!f.clamp) return edge;
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
        }
        return px::load(in.row(y) + x * 4);
    };
    // Neighbours are read from in after earlier pixels were written, so out must not share its
    // storage.
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = out.row(y);
        for (int x = 0; x < w; ++x) {
            double acc[4] = { 0, 0, 0, 0 };
            for (int j = 0; j < my; ++j)
                for (int i = 0; i < mx; ++i) {
                    const double k = f.matrix[std::size_t(j * mx + i)];
                    if (k == 0) continue;
                    const std::uint32_t p = sample(x + i - cx, y + j - cy);
                    // With alpha preserved, straight colours are summed and then multiplied by the
                    // centre pixel's own alpha; otherwise all four premultiplied channels are
                    // summed alike.
                    if (f.preserve_alpha) {
                        const Straight s = unpremultiply(p);
                        for (int c = 0; c < 3; ++c)
                            acc[c] += k * s.c[c];
                    } else {
                        for (int c = 0; c < 4; ++c)
                            acc[c] += k * px::channel(p, c);
                    }
                }
            std::uint32_t r;
            if (f.preserve_alpha) {
                const unsigned a = px::alpha(px::load(in.row(y) + x * 4));
                r = premultiply(
                    acc[0] / divisor + f.bias, acc[1] / divisor + f.bias, acc[2] / divisor + f.bias, a);
            } else {
                const unsigned a = to_byte(acc[3] / divisor + f.bias);
                // Colour and alpha are filtered separately, so colour can end up larger; 120 with
                // alpha 100 is cut to 100 to stay valid premultiplied.
                auto ch = [&](int c) { return std::min(a, to_byte(acc[c] / divisor + f.bias)); };
                r = px::pack(ch(0), ch(1), ch(2), a);
            }
            px::store(d + x * 4, r);
        }
    }
}

} // namespace engine::render::filter_detail
