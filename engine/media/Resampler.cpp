/*
 * Walks a fixed-point phase between the previous and the current input frame, emitting an
 * interpolated stereo frame at each step. Phase and previous frame survive between push() calls,
 * so input may arrive in pieces of any size.
 */
#include "engine/media/Resampler.h"

#include "engine/media/AudioFormat.h"

#include <algorithm>
#include <cmath>

namespace engine::media {

namespace {
constexpr uint64_t kOne = uint64_t(1) << 32;
}

Resampler::Resampler(double source_rate, int source_channels)
    : m_rate(std::clamp(source_rate, 1000.0, 192000.0))
    , m_channels(source_channels == 2 ? 2 : 1)
{
    // 22050 Hz gives a step of 0.5, two outputs per input. The clamped rate keeps the step above
    // zero, so the loops below end.
    m_step = uint64_t(std::llround(m_rate / kOutputRate * double(kOne)));
}

void Resampler::push(const int16_t* in, std::size_t frames, std::vector<int16_t>& out)
{
    if (frames == 0) return;
    // Expected output length, so that long sounds grow the vector once.
    out.reserve(out.size() + std::size_t(double(frames) * kOutputRate / m_rate + 4) * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        int32_t cur[2];
        cur[0] = in[i * std::size_t(m_channels)];
        cur[1] = m_channels == 2 ? in[i * 2 + 1] : cur[0];
        if (!m_has_prev) {
            m_prev[0] = cur[0];
            m_prev[1] = cur[1];
            m_has_prev = true;
            continue;
        }
        while (m_phase < kOne) {
            // 16-bit fraction keeps the products inside 32 bits.
            const int32_t f = int32_t(m_phase >> 16);
            for (int c = 0; c < 2; ++c) {
                int32_t v = m_prev[c] + int32_t((int64_t(cur[c] - m_prev[c]) * f) >> 16);
                out.push_back(int16_t(v));
            }
            m_phase += m_step;
        }
        // The remainder carries over: at a step of 2, every other input frame emits nothing.
        m_phase -= kOne;
        m_prev[0] = cur[0];
        m_prev[1] = cur[1];
    }
}

// Without input this does nothing. Two frames at 22050 Hz yield two outputs from push() and two
// here.
void Resampler::finish(std::vector<int16_t>& out)
{
    if (!m_has_prev) return;
    while (m_phase < kOne) {
        out.push_back(int16_t(m_prev[0]));
        out.push_back(int16_t(m_prev[1]));
        m_phase += m_step;
    }
    m_phase -= kOne;
    m_has_prev = false;
}

} // namespace engine::media
