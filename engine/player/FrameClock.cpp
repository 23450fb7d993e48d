#include "engine/player/FrameClock.h"

#include "engine/Limits.h"

#include <algorithm>
#include <cmath>

namespace engine::player {

double effective_frame_rate(unsigned rate_8_8)
{
    const double fps = rate_8_8 / 256.0;
    if (fps <= 0) return limits::kMaxFrameRate;
    return std::clamp(fps, 1.0 / 600.0, limits::kMaxFrameRate);
}

void FrameClock::reset(unsigned rate_8_8)
{
    m_fps = effective_frame_rate(rate_8_8);
    m_now = 0;
    m_next = interval_ms(); // frame 1 runs at load time
}

int FrameClock::advance(double ms)
{
    if (!(ms > 0) || !std::isfinite(ms)) return 0;
    m_now += ms;
    int due = 0;
    // A small epsilon keeps n steps of exactly one interval from missing the
    // n-th frame to rounding.
    const double eps = 1e-6;
    while (m_now + eps >= m_next && due < kMaxCatchUpFrames) {
        ++due;
        m_next += interval_ms();
    }
    if (m_now + eps >= m_next) m_next = m_now + interval_ms();
    return due;
}

double FrameClock::until_next_ms() const
{
    return std::max(0.0, m_next - m_now);
}

} // namespace engine::player
