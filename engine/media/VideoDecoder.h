// Decodes the frames of one DefineVideoStream (VideoFrame data, in order) to
// premultiplied RGBA8 pictures. Sorenson H.263, screen video 1 and 2, VP6 and
// VP6 with alpha go through libavcodec; the colour conversion is ours.
#pragma once

#include "engine/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace engine::media {

// Codec numbers as in DefineVideoStream's CodecID.
enum class VideoCodec : uint8_t {
    SorensonH263 = 2,
    ScreenVideo = 3,
    Vp6 = 4,
    Vp6Alpha = 5,
    ScreenVideo2 = 6,
};

const char* video_codec_name(uint8_t codec);

// Whether one VideoFrame's data of `codec` decodes on its own (an intra
// picture, or a screen video frame that carries every block). Data too
// short to tell counts as not.
bool is_video_key_frame(uint8_t codec, std::span<const uint8_t> data);

// What DefineVideoStream says about the stream.
struct VideoStreamInfo {
    uint8_t codec = 0; // a VideoCodec value; others are unsupported
    uint16_t width = 0, height = 0; // the size the stream is shown at
    uint8_t deblocking = 0; // VideoFlagsDeblocking: 0 as the stream says, 1 off, 2+ on
    bool smoothing = false; // VideoFlagsSmoothing: draw with bilinear filtering
};

struct VideoImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba; // premultiplied, rows of width * 4 bytes, top row first
    bool empty() const { return width == 0 || height == 0; }
};

class VideoDecoder {
public:
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Unsupported for codecs that are not SWF video or missing from this build.
    static Result<std::unique_ptr<VideoDecoder>> create(const VideoStreamInfo& info);

    // Decodes one VideoFrame's data. On success image() is the new picture;
    // on error (corrupt data, a frame before the first key frame) it keeps
    // the last good one and the decoder stays usable.
    Result<void> decode(std::span<const uint8_t> data);

    // The timeline jumped: forget reference frames (the next frame should be
    // a key frame) but keep showing the last picture.
    void reset();

    const VideoImage& image() const { return m_image; }
    const VideoStreamInfo& info() const { return m_info; }
    // Frames decoded successfully since create().
    uint64_t frames_decoded() const { return m_decoded; }

private:
    explicit VideoDecoder(const VideoStreamInfo& info)
        : m_info(info)
    {
    }
    Result<void> open();
    void close();
    Result<void> convert(const AVFrame* frame);

    VideoStreamInfo m_info;
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    VideoImage m_image;
    uint64_t m_decoded = 0;
};

} // namespace engine::media
