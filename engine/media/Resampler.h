// Converts interleaved 16-bit audio at any rate and 1-2 channels to the
// mixer's 44100 Hz stereo by linear interpolation. SWF rates divide 44100
// (5512.5, 11025, 22050) so their phase steps are exact in 32.32 fixed point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::media {

class Resampler {
public:
    Resampler(double source_rate, int source_channels);

    // Appends the output for `frames` input frames. Output for the span
    // between the last two inputs waits for the next input (or finish()).
    void push(const int16_t* in, std::size_t frames, std::vector<int16_t>& out);
    // Ends the input: the last input frame is held for the time it covers.
    void finish(std::vector<int16_t>& out);

    double source_rate() const { return m_rate; }
    int source_channels() const { return m_channels; }

private:
    double m_rate;
    int m_channels;
    uint64_t m_step; // input frames per output frame, 32.32
    uint64_t m_phase = 0; // position past m_prev, 32.32
    bool m_has_prev = false;
    int32_t m_prev[2] = { 0, 0 };
};

} // namespace engine::media
