// Video records: DefineVideoStream and VideoFrame (frame data stays encoded).
#pragma once

#include "engine/format/Basic.h"

#include <cstdint>

namespace engine::format {

// Describes a video stream and the frames that refer to it by stream id, as plain records that
// compare by value.
enum class VideoCodec : uint8_t {
    SorensonH263 = 2,
    ScreenVideo = 3,
    Vp6 = 4,
    Vp6Alpha = 5,
    ScreenVideo2 = 6
};

struct DefineVideoStream {
    uint16_t id = 0;
    uint16_t frame_count = 0;
    uint16_t width = 0, height = 0;
    uint8_t deblocking = 0; // 3 bits
    bool smoothing = false;
    // Kept as a raw byte, so a number outside VideoCodec can still be held, compared and written
    // out unchanged.
    uint8_t codec = 0; // VideoCodec
    bool operator==(const DefineVideoStream&) const = default;
};

struct VideoFrame {
    uint16_t stream_id = 0;
    uint16_t frame = 0;
    Bytes data;
    bool operator==(const VideoFrame&) const = default;
};

} // namespace engine::format
