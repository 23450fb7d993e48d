// A timeline as the file lays it out: the control tags of each frame (place,
// remove, scripts, sounds, labels), up to and including its ShowFrame.
#pragma once

#include "engine/format/Tag.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine::display {

struct Frame {
    std::vector<const format::Tag*> tags; // control tags in file order
    std::string label; // FrameLabel, if any
};

class Timeline {
public:
    Timeline() = default;
    // tags: the timeline's tags (the main one or a sprite's). Definition tags
    // are left out; they belong to the dictionary. A last frame without its
    // ShowFrame counts when it holds any control tag. has_end: whether the
    // tags were closed by an End tag.
    explicit Timeline(const std::vector<format::Tag>& tags, bool has_end = true);

    int frame_count() const { return int(m_frames.size()); }
    // Whether playing past the last frame goes back to frame 1. A timeline
    // cut off (no End, or a last frame without its ShowFrame) stays on its
    // last frame instead.
    bool loops() const { return m_loops; }
    // 1-based; nullptr out of range.
    const Frame* frame(int n) const
    {
        return n >= 1 && n <= frame_count() ? &m_frames[std::size_t(n - 1)] : nullptr;
    }
    // The frame a label names (case-insensitive, as the runtime matches them); 0 if none.
    int frame_of_label(std::string_view label) const;

private:
    std::vector<Frame> m_frames;
    bool m_loops = true;
};

} // namespace engine::display
