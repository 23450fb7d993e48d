/*
 * Expands SWF ADPCM into 16-bit samples. decode_adpcm reads the code size once, then goes packet
 * by packet: each header reloads the per-channel state, and step() turns every following code into
 * a sample while adapting the step size. The bit reader does no bounds checks, so the decoder
 * compares the remaining bits with the size of a header or frame before it reads one.
 */
#include "engine/media/Adpcm.h"

#include <algorithm>

namespace engine::media {

const int16_t kAdpcmStepTable[89] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41,
    45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272,
    2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767 };

namespace {

// These rows are indexed by the code without its sign bit, so a row for n bits has 2^(n-1)
// entries. Small magnitudes shrink the step and large ones grow it.
const int8_t kIndex2[] = { -1, 2 };
const int8_t kIndex3[] = { -1, -1, 2, 4 };
const int8_t kIndex4[] = { -1, -1, -1, -1, 2, 4, 6, 8 };
const int8_t kIndex5[] = { -1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16 };

constexpr int kPacketSamples = 4096;

// MSB-first bit reader that knows how many bits remain.
class Bits {
public:
    explicit Bits(std::span<const uint8_t> data)
        : m_data(data)
    {
    }
    std::size_t remaining() const { return m_data.size() * 8 - m_pos; }
    // The caller must make sure that `count` bits remain; reading past the end would index outside
    // the span.
    uint32_t read(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            std::size_t byte = m_pos >> 3;
            uint32_t bit = (m_data[byte] >> (7 - (m_pos & 7))) & 1u;
            v = (v << 1) | bit;
            ++m_pos;
        }
        return v;
    }

private:
    std::span<const uint8_t> m_data;
    std::size_t m_pos = 0;
};

struct Channel {
    int sample = 0;
    int index = 0;
};

// Adds the step scaled by the code's magnitude bits, then moves the index. With 4 bits, index 0
// (step 7) and code 5, delta is 0 + 7 + 1 = 8 and the index rises to 4; code 13 has the sign bit
// set and gives -8.
inline int16_t step(Channel& ch, uint32_t code, int bits, const int8_t* index_table)
{
    const uint32_t sign = 1u << (bits - 1);
    int stepv = kAdpcmStepTable[ch.index];
    int delta = stepv >> (bits - 1);
    for (uint32_t mask = sign >> 1; mask; mask >>= 1) {
        if (code & mask) delta += stepv;
        stepv >>= 1;
    }
    ch.sample += (code & sign) ? -delta : delta;
    // Both clamps matter: the sample must fit int16_t without wrapping, and the index must stay
    // within the 89 step entries for the next call.
    ch.sample = std::clamp(ch.sample, -32768, 32767);
    ch.index = std::clamp(ch.index + index_table[code & (sign - 1)], 0, 88);
    return int16_t(ch.sample);
}

} // namespace

const int8_t* adpcm_index_table(int bits)
{
    switch (bits) {
    case 2:
        return kIndex2;
    case 3:
        return kIndex3;
    case 4:
        return kIndex4;
    default:
        return kIndex5;
    }
}

AdpcmResult decode_adpcm(
    std::span<const uint8_t> data, int channels, std::vector<int16_t>& out, std::size_t max_frames)
{
    AdpcmResult result;
    // Any count other than 2 is decoded as mono, which also keeps `ch` within its two entries.
    channels = channels == 2 ? 2 : 1;
    Bits in(data);
    if (in.remaining() < 2) {
        result.truncated = !data.empty();
        return result;
    }
    const int bits = int(in.read(2)) + 2;
    const int8_t* index_table = adpcm_index_table(bits);
    // A header is a 16-bit sample and a 6-bit index per channel: 22 bits in mono, 44 in stereo.
    const std::size_t header_bits = std::size_t(22 * channels);
    const std::size_t frame_bits = std::size_t(bits * channels);
    Channel ch[2];

    while (result.frames < max_frames) {
        if (in.remaining() < header_bits) {
            // Fewer than 8 bits left is the final byte's padding; more is a cut packet.
            result.truncated = in.remaining() >= 8;
            break;
        }
        for (int c = 0; c < channels; ++c) {
            ch[c].sample = int16_t(in.read(16));
            ch[c].index = int(in.read(6));
            ch[c].index = std::min(ch[c].index, 88);
            // The stored sample is itself the packet's first output, which is why the loop below
            // starts at 1 and reads at most 4095 codes per channel.
            out.push_back(int16_t(ch[c].sample));
        }
        ++result.frames;
        for (int i = 1; i < kPacketSamples && result.frames < max_frames; ++i) {
            if (in.remaining() < frame_bits) return result;
            for (int c = 0; c < channels; ++c)
                out.push_back(step(ch[c], in.read(bits), bits, index_table));
            ++result.frames;
        }
    }
    return result;
}

} // namespace engine::media
