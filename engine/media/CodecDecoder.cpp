/*
 * Turns encoded SWF audio into 16-bit samples behind the CodecDecoder interface. PCM and ADPCM are
 * decoded by code in this project, while MP3, Nellymoser and Speex go through libavcodec.
 * make_codec_decoder picks the class from the format. In LibavDecoder, decode() cuts the input
 * into packets, send() passes each to the codec, receive() drains the finished frames and
 * append_frame() converts them. These steps share the output pointer, the remaining frame budget
 * and an error count, all set afresh at the start of each decode() call.
 */
#include "engine/media/CodecDecoder.h"

#include "engine/media/Adpcm.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>

namespace engine::media {

const char* audio_codec_name(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::PcmNativeEndian:
        return "pcm";
    case AudioCodec::Adpcm:
        return "adpcm";
    case AudioCodec::Mp3:
        return "mp3";
    case AudioCodec::PcmLittleEndian:
        return "pcm-le";
    case AudioCodec::Nellymoser16k:
        return "nellymoser-16k";
    case AudioCodec::Nellymoser8k:
        return "nellymoser-8k";
    case AudioCodec::Nellymoser:
        return "nellymoser";
    case AudioCodec::Speex:
        return "speex";
    }
    // Reached when the enum holds a number that has no enumerator.
    return "unknown";
}

namespace {

// libavcodec prints warnings about corrupt frames on stderr; a corrupt movie
// is an ordinary input here, so keep it quiet.
void quiet_libav()
{
    // The log level is global to the process, so one call is enough however many decoders are
    // created.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

class PcmDecoder final : public CodecDecoder {
public:
    PcmDecoder(const AudioFormat& f)
        : m_16bit(f.is_16bit)
    {
        m_rate = rate_from_code(f.rate_code);
        m_channels = f.channels();
    }
    Result<void> decode(
        std::span<const uint8_t> data, std::vector<int16_t>& out, std::size_t max_frames) override
    {
        // A sample frame left incomplete at the end is ignored: 10 bytes of 16-bit stereo give two
        // frames and drop 2 bytes.
        const std::size_t frame_bytes = std::size_t(m_channels) * (m_16bit ? 2 : 1);
        const std::size_t frames = std::min(data.size() / frame_bytes, max_frames);
        const std::size_t count = frames * std::size_t(m_channels);
        if (m_16bit) {
            // Joining the bytes by hand reads little-endian on any host: 0x34 0x12 becomes 0x1234.
            for (std::size_t i = 0; i < count; ++i)
                out.push_back(int16_t(uint16_t(data[2 * i] | (data[2 * i + 1] << 8))));
        } else {
            // 8-bit samples are unsigned around 128, so 0 maps to -32768, 128 to 0 and 255 to
            // 32512.
            for (std::size_t i = 0; i < count; ++i)
                out.push_back(int16_t((int(data[i]) - 128) * 256));
        }
        return {};
    }

private:
    bool m_16bit;
};

class AdpcmDecoder final : public CodecDecoder {
public:
    AdpcmDecoder(const AudioFormat& f)
    {
        m_rate = rate_from_code(f.rate_code);
        m_channels = f.channels();
    }
    Result<void> decode(
        std::span<const uint8_t> data, std::vector<int16_t>& out, std::size_t max_frames) override
    {
        AdpcmResult r = decode_adpcm(data, m_channels, out, max_frames);
        // Samples decoded before the cut are already in `out` and stay there despite the error.
        if (r.truncated) return Error::plain(ErrorKind::Truncated, "ADPCM data ends inside a packet");
        return {};
    }
};

const AVCodec* find_codec(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::Mp3: {
        // The fixed-point decoder gives 16-bit samples directly.
        const AVCodec* c = avcodec_find_decoder_by_name("mp3");
        // Looking up by id covers a libavcodec built without the decoder of that name.
        return c ? c : avcodec_find_decoder(AV_CODEC_ID_MP3);
    }
    case AudioCodec::Nellymoser16k:
    case AudioCodec::Nellymoser8k:
    case AudioCodec::Nellymoser:
        return avcodec_find_decoder(AV_CODEC_ID_NELLYMOSER);
    case AudioCodec::Speex:
        return avcodec_find_decoder(AV_CODEC_ID_SPEEX);
    // A null result means that libavcodec is not used for this codec; codec_available and create()
    // both rely on it.
    default:
        return nullptr;
    }
}

// Bytes of the Speex frame at the start of `d` (frames are byte-aligned in
// SWF and FLV: one frame per packet, padded), or 0 when it cannot be sized
// (in-band signalling, a terminator, garbage). libavcodec's Speex decoders
// take one frame per packet, so a DefineSound's run of frames is cut here.
std::size_t speex_frame_bytes(std::span<const uint8_t> d)
{
    // Bits per frame by submode, header bits included (narrowband, then the
    // wideband/ultra-wideband layers that follow it).
    static const int kNarrow[9] = { 5, 43, 119, 160, 220, 300, 364, 492, 79 };
    static const int kWide[5] = { 4, 36, 112, 192, 352 };
    const std::size_t total = d.size() * 8;
    auto bits = [&](std::size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++at)
            v = (v << 1) | ((d[at >> 3] >> (7 - (at & 7))) & 1u);
        return v;
    };
    // A frame opens with a clear bit and a 4-bit submode. A set first bit marks a wideband layer,
    // which can't start a frame.
    if (total < 5 || bits(0, 1) != 0) return 0;
    const uint32_t mode = bits(1, 4);
    if (mode > 8) return 0;
    std::size_t pos = std::size_t(kNarrow[mode]);
    // Wideband layers follow for as long as the next bit is set; the clear bit that opens another
    // frame ends the loop. Submode 3 alone takes 160 bits, or 20 bytes; with a wideband layer of
    // submode 1 it is 160 + 36 = 196 bits, rounded up to 25 bytes. The `pos + 4` test keeps bits()
    // inside the data.
    while (pos + 4 <= total && bits(pos, 1) == 1) {
        const uint32_t wide = bits(pos + 1, 3);
        if (wide > 4) return 0;
        pos += std::size_t(kWide[wide]);
    }
    // A frame cut short is sized to what is there. The result is at least 1 here, so 0 stays
    // reserved for failure.
    return std::min((pos + 7) / 8, d.size());
}

inline int16_t float_to_s16(float v)
{
    // NaN differs from itself; it becomes silence because lrint has no defined result for it.
    if (!(v == v)) return 0;
    long s = std::lrint(double(v) * 32768.0);
    // Full scale needs the clamp: 1.0 scales to 32768, one more than int16_t can hold.
    return int16_t(std::clamp(s, -32768l, 32767l));
}

// MP3, Nellymoser and Speex through libavcodec. MP3 goes through the MPEG
// audio parser first: stream blocks need not end on frame boundaries.
class LibavDecoder final : public CodecDecoder {
public:
    // The libav free functions used here accept null, so this also cleans up a decoder that
    // create() gave up on halfway.
    ~LibavDecoder() override
    {
        if (m_parser) av_parser_close(m_parser);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
    }

    static Result<std::unique_ptr<CodecDecoder>> create(const AudioFormat& f)
    {
        quiet_libav();
        const AVCodec* codec = find_codec(f.codec);
        if (!codec)
            return Error::plain(
                ErrorKind::Unsupported, std::string("no decoder for ") + audio_codec_name(f.codec));
        // The constructor is private, so make_unique can't call it. Owning the object from here on
        // means that each early return below releases whatever was allocated.
        auto d = std::unique_ptr<LibavDecoder>(new LibavDecoder());
        d->m_rate = codec_rate(f);
        d->m_channels = codec_channels(f);
        d->m_ctx = avcodec_alloc_context3(codec);
        d->m_packet = av_packet_alloc();
        d->m_frame = av_frame_alloc();
        if (!d->m_ctx || !d->m_packet || !d->m_frame)
            return Error::plain(ErrorKind::TooLarge, "out of memory for the audio decoder");
        // Rate and channel layout must be set before avcodec_open2, which initialises the decoder
        // from the context. The field is an int, so 5512.5 Hz is rounded to 5513.
        d->m_ctx->sample_rate = int(std::lround(d->m_rate));
        av_channel_layout_default(&d->m_ctx->ch_layout, d->m_channels);
        if (avcodec_open2(d->m_ctx, codec, nullptr) < 0)
            return Error::plain(ErrorKind::Unsupported,
                std::string("cannot open the decoder for ") + audio_codec_name(f.codec));
        d->m_speex = f.codec == AudioCodec::Speex;
        // Only MP3 gets a parser, and decode() uses its presence to choose the parsing path.
        if (f.codec == AudioCodec::Mp3) {
            d->m_parser = av_parser_init(AV_CODEC_ID_MP3);
            if (!d->m_parser) return Error::plain(ErrorKind::Unsupported, "no MPEG audio parser");
        }
        return std::unique_ptr<CodecDecoder>(std::move(d));
    }

    Result<void> decode(
        std::span<const uint8_t> data, std::vector<int16_t>& out, std::size_t max_frames) override
    {
        // The pointer is borrowed for this call only and cleared before returning. m_fixed is not
        // reset, since the stream's shape lasts across calls.
        m_out = &out;
        m_budget = max_frames;
        m_errors = 0;
        if (m_speex) {
            while (!data.empty() && m_budget > 0) {
                std::size_t n = speex_frame_bytes(data);
                // With no known frame size, the rest of the data goes out as one packet, which
                // also ends the loop.
                if (n == 0) n = data.size();
                send(data.data(), n);
                data = data.subspan(n);
            }
        } else if (!m_parser) {
            // Nellymoser data is handed over as a single packet.
            send(data.data(), data.size());
        } else {
            // libavcodec reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past
            // the end of what it is given: parse from a zero-padded copy.
            m_padded.assign(data.begin(), data.end());
            m_padded.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            const uint8_t* p = m_padded.data();
            std::size_t left = data.size();
            while (left > 0 && m_budget > 0) {
                uint8_t* frame = nullptr;
                int frame_size = 0;
                // The parser reports how many bytes it took and, once one is complete, a frame. It
                // keeps an unfinished frame for later calls, so one split between two stream
                // blocks is still joined. Each call is offered at most 1 MiB, which keeps the size
                // within int.
                int used = av_parser_parse2(m_parser, m_ctx, &frame, &frame_size, p,
                    int(std::min<std::size_t>(left, 1 << 20)), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                if (used < 0) break;
                p += used;
                left -= std::size_t(used);
                if (frame_size > 0)
                    send(frame, std::size_t(frame_size));
                else if (used == 0)
                    break;
            }
        }
        m_out = nullptr;
        // Errors are reported only after all the input has been tried, so one bad packet doesn't
        // stop the later ones and `out` can hold samples even when this fails.
        if (m_errors > 0)
            return Error::plain(ErrorKind::Corrupted,
                std::string(avcodec_get_name(m_ctx->codec_id)) + " data could not be decoded");
        return {};
    }

private:
    LibavDecoder() = default;

    void send(const uint8_t* data, std::size_t size)
    {
        // These inputs are skipped without counting as errors. The upper limit of 256 MiB also
        // keeps the cast to int in range.
        if (size == 0 || m_budget == 0 || size > (1u << 28)) return;
        // av_new_packet allocates the zeroed padding that libavcodec needs after the data, so
        // callers can pass pointers into unpadded spans.
        if (av_new_packet(m_packet, int(size)) < 0) {
            ++m_errors;
            return;
        }
        std::copy(data, data + size, m_packet->data);
        int r = avcodec_send_packet(m_ctx, m_packet);
        av_packet_unref(m_packet);
        if (r < 0 && r != AVERROR(EAGAIN)) ++m_errors;
        receive();
    }

    // Takes frames until the codec asks for more input. Draining fully after each packet leaves
    // the codec ready to accept the next one. EAGAIN and EOF are the normal ways out; other codes
    // count as errors.
    void receive()
    {
        while (true) {
            int r = avcodec_receive_frame(m_ctx, m_frame);
            if (r < 0) {
                if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) ++m_errors;
                return;
            }
            append_frame();
            av_frame_unref(m_frame);
        }
    }

    void append_frame()
    {
        const int channels = m_frame->ch_layout.nb_channels;
        const int rate = m_frame->sample_rate;
        if (channels < 1 || rate <= 0 || m_frame->nb_samples <= 0) return;
        if (!m_fixed) {
            // The first frame fixes the stream's shape; later frames at
            // another rate are dropped, other channel counts are remixed.
            m_fixed = true;
            // Replaces the declared values from create() with what the codec really produced, so
            // the rate and channel count can change during the first decode() that yields a frame.
            m_rate = rate;
            m_channels = std::min(channels, 2);
        } else if (rate != int(m_rate)) {
            return;
        }
        // The part of a frame beyond the budget is discarded, not saved for the next call: with
        // 1000 left, an MP3 frame of 1152 samples loses its last 152.
        const std::size_t n = std::min<std::size_t>(std::size_t(m_frame->nb_samples), m_budget);
        m_budget -= n;
        auto sample = [&](int ch, std::size_t i) -> int16_t {
            // A mono frame in a stereo stream is read twice, giving both sides the same sample.
            ch = std::min(ch, channels - 1);
            const auto fmt = AVSampleFormat(m_frame->format);
            const bool planar = av_sample_fmt_is_planar(fmt);
            // Planar formats keep one array per channel; packed ones interleave in the first
            // array, so sample 5 of channel 1 in stereo is at 5 * 2 + 1 = 11.
            const std::size_t idx = planar ? i : i * std::size_t(channels) + std::size_t(ch);
            const uint8_t* base = m_frame->extended_data[planar ? ch : 0];
            switch (av_get_packed_sample_fmt(fmt)) {
            case AV_SAMPLE_FMT_S16:
                return reinterpret_cast<const int16_t*>(base)[idx];
            case AV_SAMPLE_FMT_S32:
                // Keeps the top 16 of the 32 bits.
                return int16_t(reinterpret_cast<const int32_t*>(base)[idx] >> 16);
            case AV_SAMPLE_FMT_FLT:
                return float_to_s16(reinterpret_cast<const float*>(base)[idx]);
            case AV_SAMPLE_FMT_DBL:
                return float_to_s16(float(reinterpret_cast<const double*>(base)[idx]));
            case AV_SAMPLE_FMT_U8:
                return int16_t((int(base[idx]) - 128) * 256);
            default:
                // An unhandled sample format becomes silence, which preserves the length and
                // timing of the stream.
                return 0;
            }
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (m_channels == 1 && channels > 1) {
                // Averages the first two channels when the stream was fixed as mono. The sum is
                // taken in int, because two loud samples would overflow 16 bits.
                m_out->push_back(int16_t((int(sample(0, i)) + int(sample(1, i))) / 2));
            } else {
                for (int c = 0; c < m_channels; ++c)
                    m_out->push_back(sample(c, i));
            }
        }
    }

    AVCodecContext* m_ctx = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::vector<int16_t>* m_out = nullptr;
    std::vector<uint8_t> m_padded;
    // Sample frames that may still be appended in the current decode() call.
    std::size_t m_budget = 0;
    int m_errors = 0;
    bool m_fixed = false;
    bool m_speex = false;
};

} // namespace

bool codec_available(AudioCodec codec)
{
    switch (codec) {
    case AudioCodec::PcmNativeEndian:
    case AudioCodec::PcmLittleEndian:
    case AudioCodec::Adpcm:
        return true;
    default:
        // For the libavcodec formats the answer depends on how that library was built. This only
        // looks the decoder up, so make_codec_decoder can still fail when opening it.
        return find_codec(codec) != nullptr;
    }
}

Result<std::unique_ptr<CodecDecoder>> make_codec_decoder(const AudioFormat& format)
{
    switch (format.codec) {
    case AudioCodec::PcmNativeEndian:
    case AudioCodec::PcmLittleEndian:
        return std::unique_ptr<CodecDecoder>(new PcmDecoder(format));
    case AudioCodec::Adpcm:
        return std::unique_ptr<CodecDecoder>(new AdpcmDecoder(format));
    case AudioCodec::Mp3:
    case AudioCodec::Nellymoser16k:
    case AudioCodec::Nellymoser8k:
    case AudioCodec::Nellymoser:
    case AudioCodec::Speex:
        return LibavDecoder::create(format);
    }
    // Covers numbers without an enumerator: 7 gives "unknown sound format 7".
    return Error::plain(ErrorKind::Unsupported, "unknown sound format " + std::to_string(int(format.codec)));
}

} // namespace engine::media
