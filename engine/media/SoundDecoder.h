// Whole sounds (DefineSound) and sound streams (SoundStreamHead + blocks)
// decoded to the mixer's format: interleaved 16-bit stereo at 44100 Hz.
#pragma once

#include "engine/Result.h"
#include "engine/media/AudioFormat.h"
#include "engine/media/CodecDecoder.h"
#include "engine/media/Resampler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace engine::media {

struct DecodedSound {
    std::vector<int16_t> samples; // L, R, L, R ... at 44100 Hz
    // False when the data was corrupt or cut short, or the length limit cut
    // it: `samples` then holds what could be decoded.
    bool complete = true;

    std::size_t frames() const { return samples.size() / 2; }
};

// Decodes a DefineSound. `sample_count` is the record's SampleCount (frames at
// the sound's own rate); decoding stops there. For MP3 `data` opens with
// SeekSamples (SI16), that many decoded samples are skipped first.
// Fails only when the codec is not available in this build.
Result<DecodedSound> decode_sound(
    const AudioFormat& format, uint32_t sample_count, std::span<const uint8_t> data);

// Decodes an MP3 file as Sound.loadSound fetches it: ID3v2 at the start and
// ID3v1 at the end are skipped, every frame is decoded (up to the length
// limit). The rate and channels are the first frame's.
Result<DecodedSound> decode_mp3_file(std::span<const uint8_t> file);

// A sound stream: one decoder that lives across SoundStreamBlocks, so that
// MP3 frames and the resampler's phase carry over from block to block.
class StreamDecoder {
public:
    // `samples_per_block` is SoundStreamHead's StreamSoundSampleCount: ADPCM
    // and PCM blocks are cut there, so that the padding bits that end an
    // ADPCM block do not play as a sample (0: no cut).
    static Result<std::unique_ptr<StreamDecoder>> create(
        const AudioFormat& format, uint32_t samples_per_block = 0);

    // Decodes one SoundStreamBlock's data, appending 44.1 kHz stereo to
    // `out`. MP3 blocks open with SampleCount (UI16) and SeekSamples (SI16);
    // the first block after create()/restart() skips its SeekSamples.
    // Corrupt blocks give an error and append what could be decoded.
    Result<void> push_block(std::span<const uint8_t> block, std::vector<int16_t>& out);

    // The timeline jumped: the next block starts the stream afresh.
    void restart();

    const AudioFormat& format() const { return m_format; }

private:
    StreamDecoder(const AudioFormat& format, uint32_t samples_per_block)
        : m_format(format)
        , m_samples_per_block(samples_per_block)
    {
    }
    Result<void> open();

    AudioFormat m_format;
    uint32_t m_samples_per_block;
    std::unique_ptr<CodecDecoder> m_codec;
    std::optional<Resampler> m_resampler;
    std::vector<int16_t> m_native; // scratch: one block at the codec's rate
    int64_t m_skip = 0; // decoded frames still to drop
    bool m_first_block = true;
};

} // namespace engine::media
