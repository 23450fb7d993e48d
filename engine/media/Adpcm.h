// The SWF ADPCM decoder: IMA-style steps with 2- to 5-bit codes, in packets of
// 4096 samples that each restart from a stored sample and step index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::media {

struct AdpcmResult {
    std::size_t frames = 0; // sample frames appended
    bool truncated = false; // the data ended inside a packet header
};

// Decodes one ADPCMSOUNDDATA unit (a DefineSound's data or one
// SoundStreamBlock): the 2-bit code size, then packets. Appends interleaved
// samples for `channels` (1 or 2) to `out`, at most `max_frames` frames.
// Bits left over at the end that cannot hold a whole sample frame are padding.
AdpcmResult decode_adpcm(
    std::span<const uint8_t> data, int channels, std::vector<int16_t>& out, std::size_t max_frames);

// The tables the format shares with IMA ADPCM, for the tests' encoder.
extern const int16_t kAdpcmStepTable[89];
// Index change per code magnitude, one row per code size (2..5 bits).
const int8_t* adpcm_index_table(int bits);

} // namespace engine::media
