/*
 * Byte and bit reads share one position: align() hands unread whole bytes in the bit cache back
 * before a byte read, so the two kinds can alternate. A failed read moves the position to the end
 * and sets the error flag, after which need() turns down further reads.
 */
#include "engine/format/Reader.h"

#include "engine/format/Strings.h"

#include <bit>
#include <cstring>

namespace engine::format {

bool Reader::need(std::size_t n)
{
    align();
    // Comparing with the bytes left avoids the overflow that m_pos + n could hit for a huge n.
    if (m_error || n > m_data.size() - m_pos) {
        set_error();
        return false;
    }
    return true;
}

uint8_t Reader::u8()
{
    if (!need(1)) return 0;
    return m_data[m_pos++];
}

uint16_t Reader::u16()
{
    if (!need(2)) return 0;
    uint16_t v = uint16_t(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

uint32_t Reader::u32()
{
    if (!need(4)) return 0;
    uint32_t v = uint32_t(m_data[m_pos]) | (uint32_t(m_data[m_pos + 1]) << 8)
        | (uint32_t(m_data[m_pos + 2]) << 16) | (uint32_t(m_data[m_pos + 3]) << 24);
    m_pos += 4;
    return v;
}

uint64_t Reader::u64()
{
    uint64_t lo = u32();
    uint64_t hi = u32();
    return lo | (hi << 32);
}

float Reader::f32()
{
    return std::bit_cast<float>(u32());
}
double Reader::f64()
{
    return std::bit_cast<double>(u64());
}

uint32_t Reader::encoded_u32()
{
    uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t b = u8();
        // Bytes 0x80 0x01 give 1 << 7 = 128. A fifth byte is shifted by 28, so just its low 4 bits
        // fit, and it ends the loop whatever its top bit says.
        v |= uint32_t(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
    }
    return v;
}

uint32_t Reader::ub_refill(unsigned n)
{
    if (n == 0) return 0;
    if (n > 32 || m_error) {
        set_error();
        return 0;
    }
    // With 3 bits cached, the next byte is shifted by 53 and lands right behind them.
    while (m_bit_count <= 56 && m_pos < m_data.size()) {
        m_bits |= uint64_t(m_data[m_pos++]) << (56 - m_bit_count);
        m_bit_count += 8;
    }
    if (m_bit_count < n) {
        set_error();
        return 0;
    }
    uint32_t v = uint32_t(m_bits >> (64 - n));
    m_bits <<= n;
    m_bit_count -= n;
    return v;
}

std::string Reader::string(uint8_t swf_version)
{
    align();
    if (m_error || m_pos >= m_data.size()) {
        set_error();
        return {};
    }
    const uint8_t* begin = m_data.data() + m_pos;
    const void* nul = std::memchr(begin, 0, remaining());
    if (!nul) {
        set_error();
        return {};
    }
    std::size_t n = std::size_t(static_cast<const uint8_t*>(nul) - begin);
    m_pos += n + 1;
    return decode_swf_string({ begin, n }, swf_version);
}

std::string Reader::string_of(std::size_t n, uint8_t swf_version)
{
    auto b = bytes(n);
    // Every trailing zero is dropped, but the position has already moved by the full n.
    while (!b.empty() && b.back() == 0)
        b = b.first(b.size() - 1);
    return decode_swf_string(b, swf_version);
}

std::span<const uint8_t> Reader::bytes(std::size_t n)
{
    if (!need(n)) return {};
    auto s = m_data.subspan(m_pos, n);
    m_pos += n;
    return s;
}

std::span<const uint8_t> Reader::rest()
{
    align();
    if (m_pos >= m_data.size()) return {};
    auto s = m_data.subspan(m_pos);
    m_pos = m_data.size();
    return s;
}

} // namespace engine::format
