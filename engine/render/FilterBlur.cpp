// Invariant: every pass computes, for each sample, round((256 * S + frac * E) / D)
// where S is the sum of the 2r+1 centre taps, E the two outer taps and D the
// kernel's denominator; the fast path replaces the division by an exact
// multiply-shift (or exact float), so it matches box_blur_reference() bit for
// bit. All horizontal passes run first, then all vertical ones; on alpha
// planes the horizontal ones run as vertical passes over the transposed
// picture, where the running sums of a whole row advance together.
#include "engine/render/FilterBlur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// For whole-tap kernels (frac 0) the rounded mean is floor((2S + w) / 2w)
// with w = 2r + 1: the same value as the general formula. In float it is
// exact: 2S + w < 2^24, the product is off by under 2^-15, the bias of 2^-14
// covers that, and a true fraction never lies within 2^-13 of the next
// integer because 2w < 8192. Four lanes of it cost less than the 64-bit path.
struct WholeDivider {
    float inv = 1;
    std::uint32_t w = 1;
    static constexpr float kBias = 1.0f / 16384.0f;

    explicit WholeDivider(BoxKernel k)
        : inv(1.0f / float(2 * (2 * k.r + 1)))
        , w(std::uint32_t(2 * k.r + 1))
    {
    }
    std::uint32_t operator()(std::uint32_t sum) const
    {
        return std::uint32_t(std::int32_t(float(std::int32_t(2 * sum + w)) * inv + kBias));
    }
};

// R rows at once: their running sums are independent chains, so the CPU
// overlaps them instead of waiting on one sum per sample.
template <int C, int R, bool Frac>
void horizontal_rows(
    std::uint8_t* const* rows, int width, int c0, int c1, BoxKernel k, std::vector<std::uint8_t>& tmp)
{
    const int r = k.r;
    const int g = k.growth();
    const int pad = g + r + 2; // room for the taps of the outermost outputs
    const int n = c1 - c0;
    const std::size_t len = std::size_t(n + 2 * pad) * C;
    tmp.assign(len * R, 0);
    for (int j = 0; j < R; ++j)
        std::memcpy(
            tmp.data() + len * j + std::size_t(pad) * C, rows[j] + std::size_t(c0) * C, std::size_t(n) * C);
    const int o0 = std::max(0, c0 - g);
    const int o1 = std::min(width, c1 + g);
    const std::uint32_t d = k.denominator();
    const Divider div(d);
    const std::uint32_t half = d / 2;
    const std::uint32_t frac = std::uint32_t(k.frac);
    const WholeDivider whole(k);
    const int t0 = o0 - c0 + pad;
    std::uint32_t sum[R][C];
    for (int j = 0; j < R; ++j)
        for (int c = 0; c < C; ++c) {
            const std::uint8_t* t = tmp.data() + len * j;
            sum[j][c] = 0;
            for (int i = -r; i <= r; ++i)
                sum[j][c] += t[std::size_t(t0 + i) * C + c];
        }
    for (int ti = t0, x = o0; x < o1; ++ti, ++x) {
        for (int j = 0; j < R; ++j) {
            const std::uint8_t* t = tmp.data() + len * j;
            const std::uint8_t* add = t + std::size_t(ti + r + 1) * C;
            const std::uint8_t* sub = t + std::size_t(ti - r) * C;
            std::uint8_t* out = rows[j] + std::size_t(x) * C;
            for (int c = 0; c < C; ++c) {
                if constexpr (Frac) {
                    const std::uint32_t v = sum[j][c] * 256u + half
                        + frac * (std::uint32_t(t[std::size_t(ti - r - 1) * C + c]) + add[c]);
                    out[c] = std::uint8_t(div(v));
                } else {
                    out[c] = std::uint8_t(whole(sum[j][c]));
                }
                sum[j][c] += std::uint32_t(add[c]) - std::uint32_t(sub[c]);
            }
        }
    }
}

#if defined(__SSE2__)
// The 4-channel row with the four channel sums in one register: the same
// arithmetic as horizontal_rows<4, 1, Frac>, lane by lane.
template <bool Frac>
void horizontal_row_sse2(
    std::uint8_t* row, int width, int c0, int c1, BoxKernel k, std::vector<std::uint8_t>& tmp)
{
    const int r = k.r;
    const int g = k.growth();
    const int pad = g + r + 2;
    const int n = c1 - c0;
    tmp.assign(std::size_t(n + 2 * pad) * 4, 0);
    std::memcpy(tmp.data() + std::size_t(pad) * 4, row + std::size_t(c0) * 4, std::size_t(n) * 4);
    const int o0 = std::max(0, c0 - g);
    const int o1 = std::min(width, c1 + g);
    const Divider div(k.denominator());
    const std::uint8_t* t = tmp.data();
    const __m128i zero = _mm_setzero_si128();
    auto widen = [&](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
    };
    const int t0 = o0 - c0 + pad;
    __m128i sum = zero;
    for (int i = -r; i <= r; ++i)
        sum = _mm_add_epi32(sum, widen(t + std::size_t(t0 + i) * 4));
    const __m128i half = _mm_set1_epi32(int(k.denominator() / 2));
    const __m128i frac = _mm_set1_epi32(k.frac);
    const __m128i mul = _mm_set1_epi32(int(div.mul));
    const __m128i shift = _mm_cvtsi32_si128(div.shift);
    const WholeDivider whole(k);
    const __m128i whole_w = _mm_set1_epi32(int(whole.w));
    const __m128 whole_inv = _mm_set1_ps(whole.inv);
    const __m128 whole_bias = _mm_set1_ps(WholeDivider::kBias);
    std::uint8_t* out = row + std::size_t(o0) * 4;
    for (int ti = t0; ti < t0 + (o1 - o0); ++ti, out += 4) {
        const __m128i add = widen(t + std::size_t(ti + r + 1) * 4);
        const __m128i sub = widen(t + std::size_t(ti - r) * 4);
        __m128i q;
        if constexpr (Frac) {
            __m128i v = _mm_add_epi32(_mm_slli_epi32(sum, 8), half);
            const __m128i edges = _mm_add_epi32(widen(t + std::size_t(ti - r - 1) * 4), add);
            v = _mm_add_epi32(v, _mm_madd_epi16(edges, frac)); // each lane's high half is 0
            const __m128i even = _mm_srl_epi64(_mm_mul_epu32(v, mul), shift);
            const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), mul), shift);
            q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
        } else {
            const __m128i n = _mm_add_epi32(_mm_add_epi32(sum, sum), whole_w);
            q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(n), whole_inv), whole_bias));
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q, zero), zero);
        const std::int32_t packed = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &packed, 4);
        sum = _mm_sub_epi32(_mm_add_epi32(sum, add), sub);
    }
}
#endif

template <int C, bool Frac>
void horizontal_pass_k(BlurPlane p, const IntRect& content, BoxKernel k, BlurScratch& scratch)
{
#if defined(__SSE2__)
    if constexpr (C == 4) {
        for (int y = content.y0; y < content.y1; ++y)
            horizontal_row_sse2<Frac>(
                p.data + std::ptrdiff_t(y) * p.stride, p.width, content.x0, content.x1, k, scratch.bytes);
        return;
    }
#endif
    constexpr int R = C == 1 ? 4 : 2;
    int y = content.y0;
    std::uint8_t* rows[R];
    for (; y + R <= content.y1; y += R) {
        for (int j = 0; j < R; ++j)
            rows[j] = p.data + std::ptrdiff_t(y + j) * p.stride;
        horizontal_rows<C, R, Frac>(rows, p.width, content.x0, content.x1, k, scratch.bytes);
    }
    for (; y < content.y1; ++y) {
        rows[0] = p.data + std::ptrdiff_t(y) * p.stride;
        horizontal_rows<C, 1, Frac>(rows, p.width, content.x0, content.x1, k, scratch.bytes);
    }
}

template <int C> void horizontal_pass(BlurPlane p, const IntRect& content, BoxKernel k, BlurScratch& scratch)
{
    if (k.frac)
        horizontal_pass_k<C, true>(p, content, k, scratch);
    else
        horizontal_pass_k<C, false>(p, content, k, scratch);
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
            const WholeDivider whole(k);
            const float inv = whole.inv;
            const std::uint32_t w = whole.w;
            for (std::size_t i = 0; i < len; ++i) {
                out[i] = std::uint8_t(
                    std::int32_t(float(std::int32_t(2 * sum[i] + w)) * inv + WholeDivider::kBias));
                sum[i] += std::uint32_t(add[i]) - std::uint32_t(sub[i]);
            }
        }
    }
}

// dst(x, y) = src(y, x) for the w x h samples of C bytes at src, in tiles
// that stay in cache.
template <int C>
void transpose(const std::uint8_t* src, std::ptrdiff_t src_stride, int w, int h, std::uint8_t* dst,
    std::ptrdiff_t dst_stride)
{
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < h; y0 += kTile)
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int y1 = std::min(h, y0 + kTile), x1 = std::min(w, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* s = src + std::ptrdiff_t(y) * src_stride;
                for (int x = x0; x < x1; ++x)
                    std::memcpy(dst + std::ptrdiff_t(x) * dst_stride + std::ptrdiff_t(y) * C,
                        s + std::ptrdiff_t(x) * C, C);
            }
        }
}

void transpose(int channels, const std::uint8_t* src, std::ptrdiff_t src_stride, int w, int h,
    std::uint8_t* dst, std::ptrdiff_t dst_stride)
{
    if (channels == 1)
        transpose<1>(src, src_stride, w, h, dst, dst_stride);
    else
        transpose<4>(src, src_stride, w, h, dst, dst_stride);
}

void vertical_passes(BlurPlane p, IntRect& content, BoxKernel k, int passes, BlurScratch& scratch)
{
    const IntRect all { 0, 0, p.width, p.height };
    for (int pass = 0; pass < passes && !content.empty(); ++pass) {
        if (k.frac)
            vertical_pass<true>(p, content, k, scratch);
        else
            vertical_pass<false>(p, content, k, scratch);
        content = IntRect { content.x0, content.y0 - k.growth(), content.x1, content.y1 + k.growth() }
                      .intersected(all);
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

BoxKernel BoxKernel::from_blur(double blur)
{
    BoxKernel k;
    if (!(blur >= 3.0)) return k; // also NaN
    k.r = int(std::min(std::floor((blur - 1.0) / 2.0), double(kMaxBoxRadius)));
    return k;
}

void box_blur(BlurPlane p, IntRect content, BoxKernel kx, BoxKernel ky, int passes, BlurScratch& scratch)
{
    if (!p.data || p.width <= 0 || p.height <= 0 || (p.channels != 1 && p.channels != 4)) return;
    content = content.intersected(IntRect { 0, 0, p.width, p.height });
    if (content.empty() || passes <= 0) return;
    const int c = p.channels;
    if (!kx.identity() && c == 4) {
        // Four channels fill a vector register within one pixel: rows as they are.
        const IntRect all { 0, 0, p.width, p.height };
        for (int pass = 0; pass < passes; ++pass) {
            horizontal_pass<4>(p, content, kx, scratch);
            content = IntRect { content.x0 - kx.growth(), content.y0, content.x1 + kx.growth(), content.y1 }
                          .intersected(all);
        }
    } else if (!kx.identity()) {
        // One channel: the rows' sums advance together as vertical passes
        // over the transposed picture.
        // Row x of `t` is column x of the plane, over the content's rows.
        const int rows = content.height();
        const std::ptrdiff_t t_stride = std::ptrdiff_t(rows) * c;
        scratch.transposed.resize(std::size_t(p.width) * std::size_t(t_stride));
        std::uint8_t* t = scratch.transposed.data();
        transpose(c, p.data + std::ptrdiff_t(content.y0) * p.stride + std::ptrdiff_t(content.x0) * c,
            p.stride, content.width(), rows, t + std::ptrdiff_t(content.x0) * t_stride, t_stride);
        IntRect tc { 0, content.x0, rows, content.x1 };
        vertical_passes(BlurPlane { t, rows, p.width, t_stride, c }, tc, kx, passes, scratch);
        transpose(c, t + std::ptrdiff_t(tc.y0) * t_stride, t_stride, rows, tc.height(),
            p.data + std::ptrdiff_t(content.y0) * p.stride + std::ptrdiff_t(tc.y0) * c, p.stride);
        content.x0 = tc.y0;
        content.x1 = tc.y1;
    }
    if (!ky.identity()) vertical_passes(p, content, ky, passes, scratch);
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
    for (int dir = 0; dir < 2; ++dir) {
        const BoxKernel k = dir == 0 ? kx : ky;
        if (k.identity()) continue;
        for (int pass = 0; pass < passes; ++pass) {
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
