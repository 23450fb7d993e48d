// Timeline video: the pictures of one placed DefineVideoStream, decoded on
// demand from its VideoFrame data. A jump decodes from the nearest key frame
// at or before the target; stepping forward decodes only the frames between.
#pragma once

#include "engine/display/Character.h"
#include "engine/render/Paint.h"

#include <cstdint>
#include <memory>

namespace engine::media {
class VideoDecoder;
}

namespace engine::display {

struct VideoPicture {
    std::shared_ptr<const render::Bitmap> bitmap; // null: nothing decoded yet
    std::uint64_t generation = 0; // changes whenever `bitmap` does
};

class VideoPlayback {
public:
    explicit VideoPlayback(const VideoCharacter& video);
    ~VideoPlayback();
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    // The picture of stream frame `frame`, or of the last frame before it
    // that the movie has. At most limits::kMaxVideoDecodesPerDraw frames
    // are decoded per call: far from a key frame the picture catches up over
    // several calls. A frame that fails to decode keeps the last picture.
    VideoPicture picture(std::uint16_t frame);

    // Frames decoded since creation (for tests and the benchmark).
    std::uint64_t frames_decoded() const { return m_decoded; }
    // The last picture() stopped short of the frame it was asked for (its
    // decode budget ran out); the next call goes on from there.
    bool behind() const { return m_behind; }
    // Memory the last picture takes.
    std::size_t picture_bytes() const { return m_picture.bitmap ? m_picture.bitmap->pixels.size() : 0; }

private:
    bool key_frame(std::uint16_t number, const format::VideoFrame& f) const;
    void decode(const format::VideoFrame& f);

    const VideoCharacter& m_video;
    std::unique_ptr<media::VideoDecoder> m_decoder;
    bool m_failed = false; // no decoder for this stream: draw nothing
    int m_position = -1; // stream frame the decoder last took; -1 none
    VideoPicture m_picture;
    std::uint64_t m_decoded = 0;
    bool m_behind = false;
};

} // namespace engine::display
