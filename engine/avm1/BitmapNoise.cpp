/*
 * Fills a bitmap row by row, composing a straight ARGB word per pixel and storing it through
 * Pixels::set, which premultiplies it. Both fills draw from one seeded integer sequence, so the
 * order and number of draws are part of the result. The plain fill draws while it visits pixels;
 * the gradient fill spends its draws up front on four shuffled tables, then computes pixels from
 * those tables and the coordinates alone.
 */
#include "engine/avm1/BitmapNoise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine::avm1::bitmap {

namespace {

// The runtime's generator for noise: a Park-Miller sequence from the seed.
struct Lehmer {
    explicit Lehmer(double seed)
    {
        const int64_t s = std::isfinite(seed) ? static_cast<int64_t>(seed) : 0;
        // Folds the seed into 1..2147483646, negatives included: 0 gives 1, and -1 gives
        // 2147483646. State 0 must stay out, because multiplying it would yield 0 forever.
        state = static_cast<uint32_t>(((s % 2147483646) + 2147483646) % 2147483646) + 1;
    }
    uint32_t next()
    {
        // The product needs 64 bits, since it can pass 2^32 before the modulus brings it back.
        state = static_cast<uint32_t>((uint64_t(state) * 16807u) % 2147483647u);
        return state;
    }
    uint32_t state;
};

// Gradient noise on an integer lattice with a seeded permutation; `period`
// (> 0) wraps the lattice so the picture tiles.
class GradientNoise {
public:
    explicit GradientNoise(Lehmer& rng)
    {
        for (int i = 0; i < 256; ++i)
            m_perm[i] = uint8_t(i);
        // Fisher-Yates shuffle taking 255 draws. The generator is held by reference, so a second
        // table built from it continues the sequence and gets a different order.
        for (int i = 255; i > 0; --i)
            std::swap(m_perm[i], m_perm[rng.next() % uint32_t(i + 1)]);
    }
    // Blends the contributions of the four lattice corners around (x, y). The result is 0 at
    // lattice points, where the nearest corner's offset is zero and the others have no weight.
    double at(double x, double y, int period_x, int period_y) const
    {
        const double fx = std::floor(x), fy = std::floor(y);
        const double dx = x - fx, dy = y - fy;
        const long ix = long(fx), iy = long(fy);
        auto corner = [&](long cx, long cy, double ox, double oy) {
            // Wrapping happens before hashing, so cells one period apart share a gradient. The
            // added period makes negative remainders positive: -1 with period 4 becomes 3. Without
            // a period, the & 255 below repeats the lattice every 256 cells.
            if (period_x > 0) cx = ((cx % period_x) + period_x) % period_x;
            if (period_y > 0) cy = ((cy % period_y) + period_y) % period_y;
            const int h = m_perm[(m_perm[cx & 255] + (cy & 255)) & 255] & 7;
            static constexpr double kGrad[8][2]
                = { { 1, 1 }, { -1, 1 }, { 1, -1 }, { -1, -1 }, { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
            return kGrad[h][0] * ox + kGrad[h][1] * oy;
        };
        // The curve is flat at 0 and 1, which hides seams between cells; 0.5 maps to 0.5.
        auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
        const double u = fade(dx), v = fade(dy);
        const double n00 = corner(ix, iy, dx, dy), n10 = corner(ix + 1, iy, dx - 1, dy);
        const double n01 = corner(ix, iy + 1, dx, dy - 1), n11 = corner(ix + 1, iy + 1, dx - 1, dy - 1);
        const double top = n00 + u * (n10 - n00), bottom = n01 + u * (n11 - n01);
        return top + v * (bottom - top);
    }

private:
    uint8_t m_perm[256];
};

// Expects values within 0..255, as they are shifted into place unmasked. With gray set, the three
// colour bits are ignored but the alpha bit still counts.
uint32_t compose(const uint32_t value[4], int channels, bool gray)
{
    uint32_t r = 0, g = 0, b = 0, a = 255;
    if (gray) {
        r = g = b = value[0];
    } else {
        if (channels & 1) r = value[0];
        if (channels & 2) g = value[1];
        if (channels & 4) b = value[2];
    }
    if (channels & 8) a = value[3];
    return (a << 24) | (r << 16) | (g << 8) | b;
}

} // namespace

void fill_noise(Pixels& p, double seed, const NoiseOptions& o)
{
    Lehmer rng(seed);
    const int low = std::min(o.low, o.high), high = std::max(o.low, o.high);
    // Both ends are included: limits 10 and 5 become low 5, span 6, and samples 5..10.
    const uint32_t span = uint32_t(high - low) + 1;
    auto sample = [&] { return static_cast<uint32_t>(low) + rng.next() % span; };
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            uint32_t v[4] = { 0, 0, 0, 255 };
            if (o.gray) {
                v[0] = sample();
            } else {
                // Unselected channels take no draw, so changing the channel mask also shifts the
                // samples of the other channels.
                for (int ch = 0; ch < 3; ++ch)
                    if (o.channels & (1 << ch)) v[ch] = sample();
            }
            if (o.channels & 8) v[3] = sample();
            p.set(x, y, compose(v, o.channels, o.gray));
        }
}

void fill_perlin(Pixels& p, const PerlinOptions& o, const std::function<bool()>& row_done)
{
    Lehmer rng(o.seed);
    // Gray pictures take their colour from the first generator; alpha
    // always has its own (the fourth).
    std::vector<GradientNoise> noise;
    // Four tables are built even when some go unused, so a channel's pattern doesn't depend on
    // which others are selected.
    for (int ch = 0; ch < 4; ++ch)
        noise.emplace_back(rng);
    const double bx = std::isfinite(o.base_x) && o.base_x != 0 ? std::fabs(o.base_x) : 1;
    const double by = std::isfinite(o.base_y) && o.base_y != 0 ? std::fabs(o.base_y) : 1;
    auto level = [&](int ch, int x, int y) {
        double sum = 0, amp = 1, freq = 1;
        for (int k = 0; k < o.octaves; ++k) {
            const auto [ox, oy]
                = k < int(o.offsets.size()) ? o.offsets[std::size_t(k)] : std::pair { 0.0, 0.0 };
            // The offset is added before scaling, which keeps it in bitmap pixels at every
            // frequency.
            const double nx = (x + (std::isfinite(ox) ? ox : 0)) * freq / bx;
            const double ny = (y + (std::isfinite(oy) ? oy : 0)) * freq / by;
            // The period is the bitmap's width in lattice cells, doubling with frequency: width
            // 100 and base 50 give 2, then 4. It is at least 1 because 0 would turn wrapping off.
            const int period_x = o.stitch ? std::max(1, int(std::lround(p.width() * freq / bx))) : 0;
            const int period_y = o.stitch ? std::max(1, int(std::lround(p.height() * freq / by))) : 0;
            const double n = noise[std::size_t(ch)].at(nx, ny, period_x, period_y);
            sum += (o.fractal ? n : std::fabs(n)) * amp;
            amp *= 0.5;
            freq *= 2;
        }
        // Signed sums are centred, so 0 becomes 0.5 and is stored as 127; magnitudes start from
        // black. Sums beyond the range are clamped.
        const double v = o.fractal ? (sum + 1) * 0.5 : sum;
        return static_cast<uint32_t>(std::clamp(v * 255.0, 0.0, 255.0));
    };
    for (int y = 0; y < p.height(); ++y) {
        // Stopping here leaves this row and those below with their earlier pixels.
        if (!row_done()) return;
        for (int x = 0; x < p.width(); ++x) {
            uint32_t v[4] = { 0, 0, 0, 255 };
            for (int ch = 0; ch < 3; ++ch)
                if (o.gray ? ch == 0 : (o.channels & (1 << ch)) != 0) v[ch] = level(ch, x, y);
            if (o.channels & 8) v[3] = level(3, x, y);
            p.set(x, y, compose(v, o.channels, o.gray));
        }
    }
}

} // namespace engine::avm1::bitmap
