#include "engine/media/VideoDecoder.h"

#include "engine/Limits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <mutex>

namespace engine::media {

const char* video_codec_name(uint8_t codec)
{
    switch (VideoCodec(codec)) {
    case VideoCodec::SorensonH263:
        return "sorenson-h263";
    case VideoCodec::ScreenVideo:
        return "screen-video";
    case VideoCodec::Vp6:
        return "vp6";
    case VideoCodec::Vp6Alpha:
        return "vp6-alpha";
    case VideoCodec::ScreenVideo2:
        return "screen-video-2";
    }
    return "unknown";
}

namespace {

// Screen video: a 4-byte header (block and image sizes), then a UI16
// big-endian size per block, left to right, bottom row first; size 0 keeps
// the block of the previous frame. Version 2 adds a flags byte after the
// header and one per present block; a block that is a difference from the
// previous frame or primed by it does not stand alone.
bool screen_video_key_frame(std::span<const uint8_t> d, bool version2)
{
    if (d.size() < 4) return false;
    const int block_w = ((d[0] >> 4) + 1) * 16;
    const int width = ((d[0] & 0x0f) << 8) | d[1];
    const int block_h = ((d[2] >> 4) + 1) * 16;
    const int height = ((d[2] & 0x0f) << 8) | d[3];
    if (width == 0 || height == 0) return false;
    const long blocks = long((width + block_w - 1) / block_w) * long((height + block_h - 1) / block_h);
    std::size_t pos = 4;
    if (version2) {
        if (pos >= d.size()) return false;
        const uint8_t flags = d[pos++];
        if (flags & 0x01) return false; // palette info: colours from an earlier frame
    }
    for (long i = 0; i < blocks; ++i) {
        if (pos + 2 > d.size()) return false;
        const std::size_t size = (std::size_t(d[pos]) << 8) | d[pos + 1];
        pos += 2;
        if (size == 0) return false;
        if (version2) {
            if (pos >= d.size()) return false;
            if (d[pos] & 0x07) return false; // has diff / zlib primed by the previous frame
        }
        pos += size;
    }
    return true;
}

const AVCodec* find_video_codec(uint8_t codec)
{
    switch (VideoCodec(codec)) {
    case VideoCodec::SorensonH263:
        return avcodec_find_decoder(AV_CODEC_ID_FLV1);
    case VideoCodec::ScreenVideo:
        return avcodec_find_decoder(AV_CODEC_ID_FLASHSV);
    case VideoCodec::Vp6:
        return avcodec_find_decoder(AV_CODEC_ID_VP6F);
    case VideoCodec::Vp6Alpha:
        return avcodec_find_decoder(AV_CODEC_ID_VP6A);
    case VideoCodec::ScreenVideo2:
        return avcodec_find_decoder(AV_CODEC_ID_FLASHSV2);
    }
    return nullptr;
}

inline uint8_t clamp8(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

inline uint8_t premultiply(uint8_t c, uint8_t a)
{
    return uint8_t((c * a + 127) / 255);
}

// Video is studio-range BT.601, with 16.16 fixed-point coefficients (8.8
// ones round mid-greys one step too dark).
void yuv_row(const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t* a, int width, uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        const int c = 76309 * (int(y[x]) - 16) + 32768;
        const int d = int(u[x >> 1]) - 128;
        const int e = int(v[x >> 1]) - 128;
        uint8_t r = clamp8((c + 104597 * e) >> 16);
        uint8_t g = clamp8((c - 25675 * d - 53279 * e) >> 16);
        uint8_t b = clamp8((c + 132201 * d) >> 16);
        uint8_t alpha = a ? a[x] : 255;
        if (alpha != 255) {
            r = premultiply(r, alpha);
            g = premultiply(g, alpha);
            b = premultiply(b, alpha);
        }
        out[x * 4] = r;
        out[x * 4 + 1] = g;
        out[x * 4 + 2] = b;
        out[x * 4 + 3] = alpha;
    }
}

} // namespace

bool is_video_key_frame(uint8_t codec, std::span<const uint8_t> data)
{
    switch (VideoCodec(codec)) {
    case VideoCodec::SorensonH263: {
        // 17-bit start code, 5-bit version, 8-bit temporal reference, 3-bit
        // size (0 and 1: an explicit width and height of 8 or 16 bits each),
        // then the 2-bit picture type, 0 for intra.
        std::uint64_t bits = 0;
        const std::size_t n = std::min<std::size_t>(data.size(), 8);
        if (n < 5) return false;
        for (std::size_t i = 0; i < 8; ++i)
            bits = (bits << 8) | (i < n ? data[i] : 0);
        auto take = [&, used = 0](int count) mutable {
            const std::uint64_t v = (bits >> (64 - used - count)) & ((1ull << count) - 1);
            used += count;
            return v;
        };
        if (take(17) != 1) return false;
        take(5);
        take(8);
        const auto size = take(3);
        const int extra = size == 0 ? 16 : size == 1 ? 32 : 0;
        if (std::size_t(33 + extra + 2) > n * 8) return false;
        if (extra) take(extra);
        return take(2) == 0;
    }
    case VideoCodec::Vp6:
        return !data.empty() && (data[0] & 0x80) == 0;
    case VideoCodec::Vp6Alpha:
        // UI24 offset to the alpha plane, then the colour planes' frame.
        return data.size() > 3 && (data[3] & 0x80) == 0;
    case VideoCodec::ScreenVideo:
        return screen_video_key_frame(data, false);
    case VideoCodec::ScreenVideo2:
        return screen_video_key_frame(data, true);
    }
    return false;
}

VideoDecoder::~VideoDecoder()
{
    close();
}

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::create(const VideoStreamInfo& info)
{
    std::unique_ptr<VideoDecoder> d(new VideoDecoder(info));
    TRY_VOID(d->open());
    return d;
}

Result<void> VideoDecoder::open()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
    const AVCodec* codec = find_video_codec(m_info.codec);
    if (!codec)
        return Error::plain(ErrorKind::Unsupported,
            std::string("no decoder for video codec ") + std::to_string(m_info.codec) + " ("
                + video_codec_name(m_info.codec) + ")");
    m_ctx = avcodec_alloc_context3(codec);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_ctx || !m_packet || !m_frame)
        return Error::plain(ErrorKind::TooLarge, "out of memory for the video decoder");
    // Screen video needs the size up front; the others read it from each key frame.
    m_ctx->width = m_info.width;
    m_ctx->height = m_info.height;
    m_ctx->thread_count = 1; // frames in order, no frame delay
    // A hostile header can claim a picture of 16000 x 16000; refuse it before
    // libavcodec allocates its buffers rather than after.
    m_ctx->max_pixels = int64_t(limits::kMaxVideoSide) * limits::kMaxVideoSide;
    if (m_info.deblocking == 1) m_ctx->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0)
        return Error::plain(ErrorKind::Unsupported,
            std::string("cannot open the ") + video_codec_name(m_info.codec) + " decoder");
    return {};
}

void VideoDecoder::close()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
}

void VideoDecoder::reset()
{
    if (m_ctx) avcodec_flush_buffers(m_ctx);
}

Result<void> VideoDecoder::decode(std::span<const uint8_t> data)
{
    if (!m_ctx) return Error::plain(ErrorKind::Unsupported, "video decoder is not open");
    if (data.empty()) return Error::plain(ErrorKind::Truncated, "empty video frame");
    if (data.size() > (1u << 28)) return Error::plain(ErrorKind::TooLarge, "video frame too large");
    const auto codec = VideoCodec(m_info.codec);
    if ((codec == VideoCodec::ScreenVideo || codec == VideoCodec::ScreenVideo2) && data.size() >= 4) {
        // Screen video frames carry their size, and libavcodec refuses one
        // that differs from the context's: take it from the frame, since the
        // stream's box (what the context starts with) is only where it is shown.
        const int w = ((data[0] & 0x0f) << 8) | data[1];
        const int h = ((data[2] & 0x0f) << 8) | data[3];
        if (w > 0 && h > 0 && w <= limits::kMaxVideoSide && h <= limits::kMaxVideoSide) {
            m_ctx->width = w;
            m_ctx->height = h;
        }
    }
    if (av_new_packet(m_packet, int(data.size())) < 0)
        return Error::plain(ErrorKind::TooLarge, "out of memory for a video frame");
    std::copy(data.begin(), data.end(), m_packet->data);
    int r = avcodec_send_packet(m_ctx, m_packet);
    av_packet_unref(m_packet);
    if (r < 0 && r != AVERROR(EAGAIN))
        return Error::plain(ErrorKind::Corrupted,
            std::string(video_codec_name(m_info.codec)) + " frame could not be decoded");
    bool got = false;
    Result<void> result;
    while (true) {
        r = avcodec_receive_frame(m_ctx, m_frame);
        if (r < 0) break;
        if (!got) {
            result = convert(m_frame);
            got = result.ok();
        }
        av_frame_unref(m_frame);
    }
    if (!result.ok()) return result;
    if (!got)
        return Error::plain(
            ErrorKind::Corrupted, std::string(video_codec_name(m_info.codec)) + " frame gave no picture");
    ++m_decoded;
    return {};
}

Result<void> VideoDecoder::convert(const AVFrame* f)
{
    const int w = f->width, h = f->height;
    if (w <= 0 || h <= 0) return Error::plain(ErrorKind::Corrupted, "video frame without a size");
    if (w > limits::kMaxVideoSide || h > limits::kMaxVideoSide)
        return Error::plain(ErrorKind::TooLarge, "video frame larger than the limit");
    VideoImage img;
    img.width = w;
    img.height = h;
    img.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    const auto fmt = AVPixelFormat(f->format);
    for (int y = 0; y < h; ++y) {
        uint8_t* out = img.rgba.data() + std::size_t(y) * std::size_t(w) * 4;
        switch (fmt) {
        case AV_PIX_FMT_YUV420P:
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVA420P: {
            const uint8_t* yp = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
            const uint8_t* up = f->data[1] + std::ptrdiff_t(y >> 1) * f->linesize[1];
            const uint8_t* vp = f->data[2] + std::ptrdiff_t(y >> 1) * f->linesize[2];
            const uint8_t* ap
                = fmt == AV_PIX_FMT_YUVA420P ? f->data[3] + std::ptrdiff_t(y) * f->linesize[3] : nullptr;
            yuv_row(yp, up, vp, ap, w, out);
            break;
        }
        case AV_PIX_FMT_BGR24:
        case AV_PIX_FMT_RGB24: {
            const uint8_t* p = f->data[0] + std::ptrdiff_t(y) * f->linesize[0];
            const bool bgr = fmt == AV_PIX_FMT_BGR24;
            for (int x = 0; x < w; ++x) {
                out[x * 4] = p[x * 3 + (bgr ? 2 : 0)];
                out[x * 4 + 1] = p[x * 3 + 1];
                out[x * 4 + 2] = p[x * 3 + (bgr ? 0 : 2)];
                out[x * 4 + 3] = 255;
            }
            break;
        }
        default: {
            const char* name = av_get_pix_fmt_name(fmt);
            return Error::plain(
                ErrorKind::Unsupported, std::string("video pixel format ") + (name ? name : "?"));
        }
        }
    }
    m_image = std::move(img);
    return {};
}

} // namespace engine::media
