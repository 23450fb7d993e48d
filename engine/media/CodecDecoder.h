// One audio codec turned into a source of interleaved 16-bit samples at the
// codec's own rate and channel count. PCM and ADPCM are ours; MP3,
// Nellymoser and Speex go through libavcodec.
#pragma once

#include "engine/Result.h"
#include "engine/media/AudioFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine::media {

class CodecDecoder {
public:
    virtual ~CodecDecoder() = default;

    // Decodes one unit of coded data (a DefineSound's data after any MP3
    // prefix, or one stream block's) and appends interleaved samples to
    // `out`, at most `max_frames` frames. Corrupt data yields an error after
    // whatever could be decoded was appended; the decoder stays usable.
    virtual Result<void> decode(
        std::span<const uint8_t> data, std::vector<int16_t>& out, std::size_t max_frames)
        = 0;

    // Rate and channels of what decode() appends. MP3 learns them from its
    // first frame; until then these are the declared values.
    double rate() const { return m_rate; }
    int channels() const { return m_channels; }

protected:
    double m_rate = 44100.0;
    int m_channels = 1;
};

// Whether this build can decode the codec (Speex depends on libavcodec's build).
bool codec_available(AudioCodec codec);

// Unsupported when the codec is unknown or missing from this build.
Result<std::unique_ptr<CodecDecoder>> make_codec_decoder(const AudioFormat& format);

} // namespace engine::media
