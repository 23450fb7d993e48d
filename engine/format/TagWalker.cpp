/*
 * Steps through tag headers one call at a time, checking that each body fits before reporting it.
 * End and errors are both final: later calls return false, and the output header is filled only on
 * success.
 */
#include "engine/format/TagWalker.h"

#include "engine/format/TagCode.h"

namespace engine::format {

bool TagWalker::next(TagHeader& out)
{
    if (m_saw_end || m_error) return false;
    const std::size_t size = m_data.size();
    if (m_pos >= size) return false;
    const std::size_t start = m_pos;
    if (size - m_pos < 2) {
        m_error = Error::at(ErrorKind::Truncated, "the tag header is cut short", m_base + start);
        return false;
    }
    // Little-endian, with the code in the upper 10 bits and the length in the lower 6: 0x0243 is
    // code 9 with 3 bytes.
    uint16_t code_and_length = uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    uint16_t code = code_and_length >> 6;
    uint32_t length = code_and_length & 0x3F;
    if (length == 0x3F) {
        if (size - m_pos < 4) {
            m_error
                = Error::at(ErrorKind::Truncated, "the long tag header is cut short", m_base + start, code);
            m_pos = size;
            return false;
        }
        length = uint32_t(m_data[m_pos]) | (uint32_t(m_data[m_pos + 1]) << 8)
            | (uint32_t(m_data[m_pos + 2]) << 16) | (uint32_t(m_data[m_pos + 3]) << 24);
        m_pos += 4;
    }
    // Comparing with the bytes left, rather than adding the length to the position, cannot
    // overflow.
    if (length > size - m_pos) {
        m_error = Error::at(ErrorKind::Truncated,
            tag_name(code) + " says it has " + std::to_string(length) + " bytes but only "
                + std::to_string(size - m_pos) + " remain",
            m_base + start, code);
        m_pos = size;
        return false;
    }
    out.code = code;
    out.length = length;
    out.offset = m_base + start;
    out.body_offset = m_base + m_pos;
    m_pos += length;
    // End itself is still returned; the next call stops.
    if (code == 0) m_saw_end = true;
    return true;
}

} // namespace engine::format
