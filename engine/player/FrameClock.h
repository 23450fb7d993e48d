// The frame clock: when frames fall due at a movie's frame rate, in host
// milliseconds. A rate of 0 plays as fast as the host lets it, which we cap
// like any other rate.
#pragma once

namespace engine::player {

class FrameClock {
public:
    // rate_8_8: the header's frame rate, 8.8 fixed point.
    void reset(unsigned rate_8_8);
    double frames_per_second() const { return m_fps; }
    double interval_ms() const { return 1000.0 / m_fps; }

    // Adds host time; returns how many frames fell due (at most
    // kMaxCatchUpFrames: a host that stalled skips ahead instead of running
    // a burst of frames).
    int advance(double ms);
    // Milliseconds until the next frame is due (0 when one is due now).
    double until_next_ms() const;
    double now_ms() const { return m_now; }

    static constexpr int kMaxCatchUpFrames = 8;

private:
    double m_fps = 12;
    double m_now = 0;
    double m_next = 0; // due time of the next frame
};

// The rate a header value plays at: 0 and anything above the cap play at
// the cap; tiny rates (below one frame in 10 minutes) at that minimum.
double effective_frame_rate(unsigned rate_8_8);

} // namespace engine::player
