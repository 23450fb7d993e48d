// Invariant: every pass computes, for each sample, round((256 * S + frac * E) / D)
// where S is the sum of the 2r+1 centre taps, E the two outer taps and D the
// kernel's denominator; the fast path replaces the division by an exact
// multiply-shift, so it matches box_blur_reference() bit for bit.
#include "engine/render/FilterBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::render {

namespace {

// Radii past this would overflow the 32-bit sums; the filters' own size
// limit keeps real kernels far below it.
constexpr int kMaxBoxRadius = 2000;

// floor(n / d) as (n * mul) >> shift, exact for every n < 256 * d: with
// 2^(L-1) < d <= 2^L and shift = 2L + 8, n * d < 2^shift holds and mul stays
// below 2^32, so one 32x32->64 multiply per sample does it.
struct Divider {
    std::uint32_t mul = 1;
    int shift = 0;

    explicit Divider(std::uint32_t d)
    {
        int l = 0;
        while ((std::uint64_t(1) << l) < d)
            ++l;
        shift = 2 * l + 8;
        mul = std::uint32_t(((std::uint64_t(1) << shift) + d - 1) / d);
    }
    std::uint32_t operator()(std::uint32_t n) const
    {
        return std::uint32_t((std::uint64_t(n) * mul) >> shift);
    }
};

template <int C, bool Frac>
void horizontal_row(std::uint8_t* row, int width, int c0, int c1, BoxKernel k, std::vector<std::uint8_t>& tmp)
{
    const int r = k.r;
    const int g = k.growth();
    const int pad = g + r + 2;  // room for the taps of the outermost outputs
    const int n = c1 - c0;
    tmp.assign(std::size_t(n + 2 * pad) * C, 0);
    std::memcpy(tmp.data() + std::size_t(pad) * C, row + std::size_t(c0) * C, std::size_t(n) * C);
    const int o0 = std::max(0, c0 - g);
    const int o1 = std::min(width, c1 + g);
    const std::uint32_t d = k.denominator();
    const Divider div(d);
    const std::uint32_t half = d / 2;
    const std::uint32_t frac = std::uint32_t(k.frac);
    const std::uint8_t* t = tmp.data();
    std::uint32_t sum[C];
    const int t0 = o0 - c0 + pad;
    for (int c = 0; c < C; ++c) {
        sum[c] = 0;
        for (int i = -r; i <= r; ++i)
            sum[c] += t[std::size_t(t0 + i) * C + c];
    }
    std::uint8_t* out = row + std::size_t(o0) * C;
    for (int ti = t0; ti < t0 + (o1 - o0); ++ti) {
        const std::uint8_t* add = t + std::size_t(ti + r + 1) * C;
        const std::uint8_t* sub = t + std::size_t(ti - r) * C;
        for (int c = 0; c < C; ++c) {
            std::uint32_t v = sum[c] * 256u + half;
            if constexpr (Frac) v += frac * (std::uint32_t(t[std::size_t(ti - r - 1) * C + c]) + add[c]);
            *out++ = std::uint8_t(div(v));
            sum[c] += std::uint32_t(add[c]) - std::uint32_t(sub[c]);
        }
    }
}

template <int C> void horizontal_pass(BlurPlane p, const IntRect& content, BoxKernel k, BlurScratch& scratch)
{
    for (int y = content.y0; y < content.y1; ++y) {
        std::uint8_t* row = p.data + std::ptrdiff_t(y) * p.stride;
        if (k.frac)
            horizontal_row<C, true>(row, p.width, content.x0, content.x1, k, scratch.bytes);
        else
            horizontal_row<C, false>(row, p.width, content.x0, content.x1, k, scratch.bytes);
    }
}

// Rows outside the content read as this zero row.
template <bool Frac>
void vertical_pass(BlurPlane p, const IntRect& content, BoxKernel k, BlurScratch& scratch)
{
    const std::size_t len = std::size_t(content.x1 - content.x0) * std::size_t(p.channels);
    const int rows = content.y1 - content.y0;
    // The content rows, then a zero row.
    scratch.bytes.resize(len * std::size_t(rows + 1));
    scratch.sums.resize(len);
    std::uint8_t* copy = scratch.bytes.data();
    std::uint8_t* zero = copy + len * std::size_t(rows);
    std::uint32_t* sum = scratch.sums.data();
    const std::ptrdiff_t x_off = std::ptrdiff_t(content.x0) * p.channels;
    for (int y = 0; y < rows; ++y)
        std::memcpy(
            copy + len * std::size_t(y), p.data + std::ptrdiff_t(content.y0 + y) * p.stride + x_off, len);
    std::memset(zero, 0, len);
    auto src = [&](int y) -> const std::uint8_t* {
        return (y >= content.y0 && y < content.y1) ? copy + len * std::size_t(y - content.y0) : zero;
    };
    const int r = k.r;
    const int g = k.growth();
    const int o0 = std::max(0, content.y0 - g);
    const int o1 = std::min(p.height, content.y1 + g);
    const std::uint32_t d = k.denominator();
    const Divider div(d);
    const std::uint32_t half = d / 2;
    const std::uint32_t frac = std::uint32_t(k.frac);
    std::fill(sum, sum + len, 0u);
    for (int y = std::max(o0 - r, content.y0); y <= std::min(o0 + r, content.y1 - 1); ++y) {
        const std::uint8_t* s = src(y);
        for (std::size_t i = 0; i < len; ++i)
            sum[i] += s[i];
    }
    const std::uint32_t mul = div.mul;
    const int shift = div.shift;
    for (int y = o0; y < o1; ++y) {
        std::uint8_t* out = p.data + std::ptrdiff_t(y) * p.stride + x_off;
        const std::uint8_t* add = src(y + r + 1);
        const std::uint8_t* sub = src(y - r);
        if constexpr (Frac) {
            const std::uint8_t* before = src(y - r - 1);
            for (std::size_t i = 0; i < len; ++i) {
                const std::uint32_t v = sum[i] * 256u + half + frac * (std::uint32_t(before[i]) + add[i]);
                out[i] = std::uint8_t((std::uint64_t(v) * mul) >> shift);
                sum[i] += std::uint32_t(add[i]) - std::uint32_t(sub[i]);
            }
        } else {
            for (std::size_t i = 0; i < len; ++i) {
                const std::uint32_t v = sum[i] * 256u + half;
                out[i] = std::uint8_t((std::uint64_t(v) * mul) >> shift);
                sum[i] += std::uint32_t(add[i]) - std::uint32_t(sub[i]);
            }
        }
    }
}

std::uint8_t reference_tap_sum(const BlurPlane& p, const std::vector<std::uint8_t>& src, int x, int y, int c,
    BoxKernel k, bool horizontal)
{
    auto at = [&](int i) -> std::uint32_t {
        const int xx = horizontal ? x + i : x;
        const int yy = horizontal ? y : y + i;
        if (xx < 0 || yy < 0 || xx >= p.width || yy >= p.height) return 0;
        return src[std::size_t(yy) * std::size_t(p.width * p.channels) + std::size_t(xx * p.channels + c)];
    };
    std::uint64_t s = 0;
    for (int i = -k.r; i <= k.r; ++i)
        s += at(i);
    const std::uint64_t d = k.denominator();
    const std::uint64_t n = s * 256 + std::uint64_t(k.frac) * (at(-k.r - 1) + at(k.r + 1)) + d / 2;
    return std::uint8_t(n / d);
}

} // namespace

BoxKernel BoxKernel::from_width(double width)
{
    BoxKernel k;
    if (!(width > 1.0)) return k; // also NaN
    const double h = std::min((width - 1.0) / 2.0, double(kMaxBoxRadius));
    k.r = int(std::floor(h));
    k.frac = int(std::lround((h - k.r) * 256.0));
    if (k.frac >= 256) {
        ++k.r;
        k.frac = 0;
    }
    k.r = std::min(k.r, kMaxBoxRadius);
    return k;
}

void box_blur(BlurPlane p, IntRect content, BoxKernel kx, BoxKernel ky, int passes, BlurScratch& scratch)
{
    if (!p.data || p.width <= 0 || p.height <= 0 || (p.channels != 1 && p.channels != 4)) return;
    const IntRect all { 0, 0, p.width, p.height };
    content = content.intersected(all);
    for (int pass = 0; pass < passes && !content.empty(); ++pass) {
        if (!kx.identity()) {
            if (p.channels == 1)
                horizontal_pass<1>(p, content, kx, scratch);
            else
                horizontal_pass<4>(p, content, kx, scratch);
            content = IntRect { content.x0 - kx.growth(), content.y0, content.x1 + kx.growth(), content.y1 }
                          .intersected(all);
        }
        if (!ky.identity()) {
            if (ky.frac)
                vertical_pass<true>(p, content, ky, scratch);
            else
                vertical_pass<false>(p, content, ky, scratch);
            content = IntRect { content.x0, content.y0 - ky.growth(), content.x1, content.y1 + ky.growth() }
                          .intersected(all);
        }
    }
}

void box_blur_reference(BlurPlane p, BoxKernel kx, BoxKernel ky, int passes)
{
    if (!p.data || p.width <= 0 || p.height <= 0 || (p.channels != 1 && p.channels != 4)) return;
    const std::size_t row_bytes = std::size_t(p.width) * std::size_t(p.channels);
    std::vector<std::uint8_t> src(row_bytes * std::size_t(p.height));
    auto load = [&] {
        for (int y = 0; y < p.height; ++y)
            std::memcpy(
                src.data() + row_bytes * std::size_t(y), p.data + std::ptrdiff_t(y) * p.stride, row_bytes);
    };
    for (int pass = 0; pass < passes; ++pass) {
        for (int dir = 0; dir < 2; ++dir) {
            const BoxKernel k = dir == 0 ? kx : ky;
            if (k.identity()) continue;
            load();
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    for (int c = 0; c < p.channels; ++c)
                        p.data[std::ptrdiff_t(y) * p.stride + x * p.channels + c]
                            = reference_tap_sum(p, src, x, y, c, k, dir == 0);
        }
    }
}

} // namespace engine::render
