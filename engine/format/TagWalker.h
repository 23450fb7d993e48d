// Walks the tag headers of a timeline (RECORDHEADER: code and length, long form
// when the length field is 0x3F) without looking inside the bodies.
#pragma once

#include "engine/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace engine::format {

struct TagHeader {
    uint16_t code = 0;
    uint32_t length = 0;
    std::size_t offset = 0; // of the header, in the movie
    std::size_t body_offset = 0; // of the body, in the movie
};

class TagWalker {
public:
    // data: the timeline's bytes; base_offset: where data[0] sits in the movie.
    explicit TagWalker(std::span<const uint8_t> data, std::size_t base_offset = 0)
        : m_data(data)
        , m_base(base_offset)
    {
    }

    // The next tag, or false at the end of the data, after End, or on an error
    // (a header or body running past the end: see error()).
    bool next(TagHeader& out);
    std::span<const uint8_t> body(const TagHeader& h) const
    {
        return m_data.subspan(h.body_offset - m_base, h.length);
    }
    const std::optional<Error>& error() const { return m_error; }
    bool saw_end() const { return m_saw_end; }
    std::size_t position() const { return m_pos; }

private:
    std::span<const uint8_t> m_data;
    std::size_t m_base = 0;
    std::size_t m_pos = 0;
    bool m_saw_end = false;
    std::optional<Error> m_error;
};

} // namespace engine::format
