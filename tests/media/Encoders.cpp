/*
 * Makes sine tones as 16-bit samples and runs libavcodec encoders over samples or RGB pictures,
 * returning each packet as its own byte vector. Both encode functions follow one path: find the
 * encoder by name, open a context, then fill, send and drain frame by frame. A null frame at the
 * end flushes what the encoder still holds, and a last drain collects it. No state outlives a
 * call: the context, frame and packet are freed before the return.
 */
#include "Encoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace media_test {

// At 8000 Hz a 1000 Hz tone peaks at i = 2, giving 12000 on the left and 6000 on the right. The
// cast does not clamp, so amp must stay within 32767.
std::vector<int16_t> sine(double hz, int rate, std::size_t frames, int channels, double amp)
{
    std::vector<int16_t> out;
    for (std::size_t i = 0; i < frames; ++i) {
        double v = amp * std::sin(2 * M_PI * hz * double(i) / rate);
        out.push_back(int16_t(std::lrint(v)));
        if (channels == 2) out.push_back(int16_t(std::lrint(v / 2)));
    }
    return out;
}

// Packet boundaries are lost here: no lengths or separators go between the packets.
Bytes concat(const std::vector<Bytes>& packets)
{
    Bytes out;
    for (const Bytes& p : packets)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

namespace {

// One frame may yield no packet or several, so this reads until the encoder wants more input or,
// after a flush, reports the end.
void drain(AVCodecContext* ctx, AVPacket* pkt, std::vector<Bytes>& out)
{
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        // The bytes are copied because the unref below releases the packet's buffer.
        out.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
}

} // namespace

// Also returns nothing when the encoder refuses to open with these settings. The channel count
// must not be zero, since the sample total is divided by it.
std::optional<std::vector<Bytes>> encode_audio(
    const std::string& encoder, int rate, int channels, const std::vector<int16_t>& samples, int bitrate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec) return std::nullopt;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (bitrate) ctx->bit_rate = bitrate;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return std::nullopt;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    std::vector<Bytes> out;
    const std::size_t total = samples.size() / std::size_t(channels);
    // Known only after opening; encoders that take any frame size leave it 0.
    const int fs = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    for (std::size_t at = 0; at < total; at += std::size_t(fs)) {
        // Encoders with a fixed frame size want whole frames: pad the last with silence.
        frame->nb_samples = fs;
        frame->format = ctx->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
        frame->sample_rate = rate;
        // Needs format, sample count and layout set first. The unref after sending clears them, so
        // every pass sets them again.
        av_frame_get_buffer(frame, 0);
        const bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
        const auto packed = av_get_packed_sample_fmt(ctx->sample_fmt);
        for (int i = 0; i < fs; ++i) {
            for (int c = 0; c < channels; ++c) {
                std::size_t src = (at + std::size_t(i)) * std::size_t(channels) + std::size_t(c);
                int16_t s = src < samples.size() ? samples[src] : 0;
                // Planar formats keep one plane per channel; packed ones interleave in plane 0, so
                // stereo frame 3, right side, is index 7.
                int idx = planar ? i : i * channels + c;
                uint8_t* base = frame->extended_data[planar ? c : 0];
                // Samples scale to the target's range: 16384 becomes 1073741824 in 32 bits and 0.5
                // in float.
                if (packed == AV_SAMPLE_FMT_S16)
                    reinterpret_cast<int16_t*>(base)[idx] = s;
                else if (packed == AV_SAMPLE_FMT_S32)
                    reinterpret_cast<int32_t*>(base)[idx] = int32_t(s) * 65536;
                else if (packed == AV_SAMPLE_FMT_FLT)
                    reinterpret_cast<float*>(base)[idx] = float(s) / 32768.0f;
            }
        }
        avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        drain(ctx, pkt, out);
    }
    avcodec_send_frame(ctx, nullptr);
    drain(ctx, pkt, out);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// The encoder must be opened, though nothing is encoded, because it sets its padding while
// opening.
std::optional<int> encoder_delay(const std::string& encoder, int rate, int channels)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec) return std::nullopt;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    std::optional<int> delay;
    if (avcodec_open2(ctx, codec, nullptr) >= 0) delay = ctx->initial_padding;
    avcodec_free_context(&ctx);
    return delay;
}

// Every picture must have the first one's size: the buffers are sized from it, but the pixel loops
// follow each picture's own.
std::optional<std::vector<Bytes>> encode_video(
    const std::string& encoder, const std::vector<RgbImage>& frames)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
    if (!codec || frames.empty()) return std::nullopt;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = frames[0].width;
    ctx->height = frames[0].height;
    ctx->time_base = AVRational { 1, 12 };
    ctx->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    ctx->gop_size = 10;
    ctx->bit_rate = 2000000;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return std::nullopt;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    std::vector<Bytes> out;
    int64_t pts = 0;
    for (const RgbImage& img : frames) {
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        av_frame_get_buffer(frame, 0);
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* p = &img.rgb[std::size_t(y * img.width + x) * 3];
                const int r = p[0], g = p[1], b = p[2];
                if (ctx->pix_fmt == AV_PIX_FMT_BGR24) {
                    uint8_t* o = frame->data[0] + y * frame->linesize[0] + x * 3;
                    o[0] = uint8_t(b), o[1] = uint8_t(g), o[2] = uint8_t(r);
                } else {
                    // Studio-range luma: white gives 56228 / 256 + 16 = 235, black 16.
                    frame->data[0][y * frame->linesize[0] + x]
                        = uint8_t(std::clamp((66 * r + 129 * g + 25 * b + 128) / 256 + 16, 0, 255));
                    // Chroma has half the resolution each way and is taken from the top left pixel
                    // of each 2x2 block, not averaged.
                    if (x % 2 == 0 && y % 2 == 0) {
                        frame->data[1][(y / 2) * frame->linesize[1] + x / 2]
                            = uint8_t(std::clamp((-38 * r - 74 * g + 112 * b + 128) / 256 + 128, 0, 255));
                        frame->data[2][(y / 2) * frame->linesize[2] + x / 2]
                            = uint8_t(std::clamp((112 * r - 94 * g - 18 * b + 128) / 256 + 128, 0, 255));
                    }
                }
            }
        }
        // Counts in time_base units, so each picture lasts 1/12 s.
        frame->pts = pts++;
        avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        drain(ctx, pkt, out);
    }
    avcodec_send_frame(ctx, nullptr);
    drain(ctx, pkt, out);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

} // namespace media_test
