/*
 * Sorts a flat tag list into frames, closing one at each ShowFrame, and finds frames by label.
 * Frames point into the caller's tag vector, so that vector must outlive the timeline and not
 * reallocate.
 */
#include "engine/display/Timeline.h"

#include <cctype>

namespace engine::display {

namespace {

bool is_control(const format::Tag& t)
{
    return t.get<format::PlaceObject>() || t.get<format::RemoveObject>() || t.get<format::DoAction>()
        || t.get<format::StartSound>() || t.get<format::SoundStreamBlock>()
        || t.get<format::SoundStreamHead>() || t.get<format::VideoFrame>() || t.get<format::DoInitAction>();
}

bool equal_ci(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

Timeline::Timeline(const std::vector<format::Tag>& tags, bool has_end)
{
    Frame current;
    bool has_content = false;
    for (const format::Tag& t : tags) {
        if (t.get<format::ShowFrame>()) {
            // A ShowFrame closes a frame even with no control tags in it, so empty frames keep
            // their number.
            m_frames.push_back(std::move(current));
            current = Frame {};
            has_content = false;
            continue;
        }
        if (const auto* label = t.get<format::FrameLabel>()) {
            // The first non-empty label of a frame wins.
            if (current.label.empty()) current.label = label->name;
            continue;
        }
        if (is_control(t)) {
            current.tags.push_back(&t);
            has_content = true;
        }
    }
    if (has_content) m_frames.push_back(std::move(current));
    // has_content is still set here only when control tags followed the last ShowFrame.
    m_loops = has_end && !has_content;
}

// When several frames share a label, the first one is returned.
int Timeline::frame_of_label(std::string_view label) const
{
    for (std::size_t i = 0; i < m_frames.size(); ++i)
        if (!m_frames[i].label.empty() && equal_ci(m_frames[i].label, label)) return int(i) + 1;
    return 0;
}

} // namespace engine::display
