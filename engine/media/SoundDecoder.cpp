#include "engine/media/SoundDecoder.h"

#include "engine/Limits.h"

#include <algorithm>
#include <cmath>

namespace engine::media {

namespace {

// Frames at `rate` that make up `frames44` frames at 44.1 kHz, rounded up.
std::size_t source_frames_for(std::size_t frames44, double rate)
{
    return std::size_t(std::ceil(double(frames44) * rate / kOutputRate)) + 1;
}

// How much coded data one decode() call gets, so that the length cap can
// stop a long sound early instead of after it was decoded whole.
std::size_t chunk_bytes(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::Mp3:
        return 16 * 1024;
    case AudioCodec::Nellymoser16k:
    case AudioCodec::Nellymoser8k:
    case AudioCodec::Nellymoser:
        return 64 * 64; // whole 64-byte blocks
    default:
        return SIZE_MAX; // PCM and ADPCM honour the frame budget themselves
    }
}

inline int16_t read_si16(std::span<const uint8_t> d, std::size_t at)
{
    return int16_t(uint16_t(d[at] | (d[at + 1] << 8)));
}

} // namespace

Result<DecodedSound> decode_sound(
    const AudioFormat& format, uint32_t sample_count, std::span<const uint8_t> data)
{
    auto codec = TRY(make_codec_decoder(format));
    DecodedSound sound;
    int64_t skip = 0;
    if (format.codec == AudioCodec::Mp3) {
        if (data.size() < 2) {
            sound.complete = data.empty();
            return sound;
        }
        skip = std::max<int16_t>(read_si16(data, 0), 0);
        data = data.subspan(2);
    }

    // The budget is in frames at the codec's rate; MP3 may turn out to have
    // another rate than declared, so it is checked again per chunk.
    std::vector<int16_t> native;
    const std::size_t chunk = chunk_bytes(format.codec);
    std::size_t wanted = std::size_t(sample_count) + std::size_t(skip);
    bool cut = false;
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t channels = std::size_t(codec->channels());
        const std::size_t limit
            = std::min(wanted, source_frames_for(limits::kMaxDecodedSoundFrames, codec->rate()));
        const std::size_t have = native.size() / channels;
        if (have >= limit) {
            cut = have >= source_frames_for(limits::kMaxDecodedSoundFrames, codec->rate());
            break;
        }
        const std::size_t n = std::min(chunk, data.size() - at);
        Result<void> r = codec->decode(data.subspan(at, n), native, limit - have);
        if (!r.ok()) sound.complete = false;
        at += n;
    }

    const std::size_t channels = std::size_t(codec->channels());
    std::size_t frames = native.size() / channels;
    const std::size_t skipped = std::min<std::size_t>(std::size_t(skip), frames);
    frames = std::min<std::size_t>(frames - skipped, sample_count);
    Resampler resampler(codec->rate(), int(channels));
    resampler.push(native.data() + skipped * channels, frames, sound.samples);
    resampler.finish(sound.samples);
    if (sound.frames() > limits::kMaxDecodedSoundFrames) {
        sound.samples.resize(limits::kMaxDecodedSoundFrames * 2);
        cut = true;
    }
    if (cut) sound.complete = false;
    return sound;
}

Result<DecodedSound> decode_mp3_file(std::span<const uint8_t> file)
{
    // ID3v2: "ID3", version (2), flags, size as four 7-bit bytes; a footer
    // (flag 0x10) adds ten bytes more. Several tags may follow each other.
    while (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3') {
        const std::size_t size = (std::size_t(file[6] & 0x7F) << 21) | (std::size_t(file[7] & 0x7F) << 14)
            | (std::size_t(file[8] & 0x7F) << 7) | std::size_t(file[9] & 0x7F);
        const std::size_t skip = 10 + size + ((file[5] & 0x10) ? 10 : 0);
        file = file.subspan(std::min(skip, file.size()));
    }
    if (file.size() >= 128 && file[file.size() - 128] == 'T' && file[file.size() - 127] == 'A'
        && file[file.size() - 126] == 'G')
        file = file.first(file.size() - 128);

    const AudioFormat format { AudioCodec::Mp3, 3, true, true };
    auto codec = TRY(make_codec_decoder(format));
    DecodedSound sound;
    std::vector<int16_t> native;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t limit = source_frames_for(limits::kMaxDecodedSoundFrames, codec->rate());
        const std::size_t have = native.size() / std::size_t(codec->channels());
        if (have >= limit) {
            sound.complete = false;
            break;
        }
        const std::size_t n = std::min(chunk_bytes(AudioCodec::Mp3), file.size() - at);
        if (!codec->decode(file.subspan(at, n), native, limit - have).ok()) sound.complete = false;
        at += n;
    }
    const std::size_t channels = std::size_t(codec->channels());
    Resampler resampler(codec->rate(), int(channels));
    resampler.push(native.data(), native.size() / channels, sound.samples);
    resampler.finish(sound.samples);
    if (sound.frames() > limits::kMaxDecodedSoundFrames) {
        sound.samples.resize(limits::kMaxDecodedSoundFrames * 2);
        sound.complete = false;
    }
    return sound;
}

Result<std::unique_ptr<StreamDecoder>> StreamDecoder::create(
    const AudioFormat& format, uint32_t samples_per_block)
{
    std::unique_ptr<StreamDecoder> d(new StreamDecoder(format, samples_per_block));
    TRY_VOID(d->open());
    return d;
}

Result<void> StreamDecoder::open()
{
    m_codec = TRY(make_codec_decoder(m_format));
    m_resampler.reset();
    m_skip = 0;
    m_first_block = true;
    return {};
}

void StreamDecoder::restart()
{
    // Fresh codec state: an MP3 bit reservoir or a half-parsed frame from
    // before the jump must not leak into the new position.
    if (!open().ok()) m_codec.reset();
}

Result<void> StreamDecoder::push_block(std::span<const uint8_t> block, std::vector<int16_t>& out)
{
    if (!m_codec) return Error::plain(ErrorKind::Unsupported, "stream decoder could not be opened");
    if (m_format.codec == AudioCodec::Mp3) {
        if (block.size() < 4)
            return block.empty() ? Result<void>()
                                 : Error::plain(ErrorKind::Truncated, "MP3 stream block too short");
        if (m_first_block) m_skip = std::max<int16_t>(read_si16(block, 2), 0);
        block = block.subspan(4);
    }
    m_first_block = false;

    m_native.clear();
    // A block holds one frame's worth of sound; the cap only guards against
    // hostile blocks.
    std::size_t budget = source_frames_for(limits::kMaxStreamBufferedFrames, 48000.0);
    const bool exact_blocks = m_format.codec == AudioCodec::Adpcm
        || m_format.codec == AudioCodec::PcmLittleEndian || m_format.codec == AudioCodec::PcmNativeEndian;
    if (exact_blocks && m_samples_per_block > 0) budget = std::min<std::size_t>(budget, m_samples_per_block);
    Result<void> r = m_codec->decode(block, m_native, budget);
    const std::size_t channels = std::size_t(m_codec->channels());
    std::size_t frames = m_native.size() / channels;
    std::size_t from = 0;
    if (m_skip > 0) {
        from = std::min<std::size_t>(std::size_t(m_skip), frames);
        m_skip -= int64_t(from);
    }
    if (frames > from) {
        if (!m_resampler || m_resampler->source_rate() != m_codec->rate()
            || m_resampler->source_channels() != int(channels))
            m_resampler.emplace(m_codec->rate(), int(channels));
        m_resampler->push(m_native.data() + from * channels, frames - from, out);
    }
    return r;
}

} // namespace engine::media
