#include "engine/display/Video.h"

#include "engine/Limits.h"
#include "engine/media/VideoDecoder.h"

#include <atomic>

namespace engine::display {

namespace {

// Generations are unique over every playback, so a picture that replaces
// another at the same address still reads as a change.
std::atomic<std::uint64_t> g_generation { 0 };

} // namespace

VideoPlayback::VideoPlayback(const VideoCharacter& video)
    : m_video(video)
{
    media::VideoStreamInfo info;
    info.codec = video.record->codec;
    info.width = video.record->width;
    info.height = video.record->height;
    info.deblocking = video.record->deblocking;
    info.smoothing = video.record->smoothing;
    auto decoder = media::VideoDecoder::create(info);
    if (decoder)
        m_decoder = std::move(decoder).value();
    else
        m_failed = true;
}

VideoPlayback::~VideoPlayback() = default;

bool VideoPlayback::key_frame(std::uint16_t number, const format::VideoFrame& f) const
{
    // The stream's first frame is where decoding can always start.
    return number == m_video.frames.begin()->first
        || media::is_video_key_frame(m_video.record->codec, f.data);
}

void VideoPlayback::decode(const format::VideoFrame& f)
{
    if (m_decoder->decode(f.data)) ++m_decoded;
}

VideoPicture VideoPlayback::picture(std::uint16_t frame)
{
    const auto& frames = m_video.frames;
    if (m_failed || frames.empty()) return m_picture;
    auto target = frames.upper_bound(frame);
    if (target == frames.begin()) return m_picture; // before the stream's first frame
    --target;
    if (m_position == target->first) {
        m_behind = false;
        return m_picture;
    }

    auto key = target;
    while (key != frames.begin() && !key_frame(key->first, *key->second))
        --key;
    // Go on from where the decoder is when that is on the way to the target
    // and no later key frame is closer; otherwise start over at the key frame.
    auto from = key;
    if (m_position >= 0 && m_position < target->first && key->first <= m_position) {
        from = frames.upper_bound(std::uint16_t(m_position));
    } else {
        m_decoder->reset();
    }
    const std::uint64_t before = m_decoded;
    int budget = limits::kMaxVideoDecodesPerDraw;
    for (auto it = from;; ++it) {
        decode(*it->second);
        m_position = it->first;
        if (it == target || --budget == 0) break;
    }
    m_behind = m_position != target->first;
    if (m_decoded != before) {
        const media::VideoImage& img = m_decoder->image();
        if (!img.empty()) {
            auto bitmap = std::make_shared<render::Bitmap>();
            bitmap->width = img.width;
            bitmap->height = img.height;
            bitmap->pixels = img.rgba;
            m_picture.bitmap = std::move(bitmap);
            m_picture.generation = ++g_generation;
        }
    }
    return m_picture;
}

} // namespace engine::display
