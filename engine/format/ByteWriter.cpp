/*
 * Serialises numbers, strings and bit fields into one growing buffer. Bits gather in a one-byte
 * accumulator, which moves to the output when eight are in; byte-level writes call flush_bits
 * first, so they start on a byte boundary. Multi-byte values go out low byte first.
 */
#include "engine/format/ByteWriter.h"

#include "engine/format/Strings.h"

#include <bit>

namespace engine::format {

void ByteWriter::u8(uint8_t v)
{
    flush_bits();
    m_out.push_back(v);
}

void ByteWriter::u16(uint16_t v)
{
    flush_bits();
    m_out.push_back(uint8_t(v));
    m_out.push_back(uint8_t(v >> 8));
}

void ByteWriter::u32(uint32_t v)
{
    flush_bits();
    for (int i = 0; i < 4; ++i)
        m_out.push_back(uint8_t(v >> (8 * i)));
}

void ByteWriter::u64(uint64_t v)
{
    u32(uint32_t(v));
    u32(uint32_t(v >> 32));
}

void ByteWriter::f32(float v)
{
    u32(std::bit_cast<uint32_t>(v));
}
void ByteWriter::f64(double v)
{
    u64(std::bit_cast<uint64_t>(v));
}

// Seven bits per byte, lowest group first, with 0x80 set while more follow: 300 becomes AC 02. The
// do-while gives zero its one byte.
void ByteWriter::encoded_u32(uint32_t v)
{
    flush_bits();
    do {
        uint8_t b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        m_out.push_back(b);
    } while (v);
}

void ByteWriter::bytes(std::span<const uint8_t> b)
{
    flush_bits();
    m_out.insert(m_out.end(), b.begin(), b.end());
}

void ByteWriter::string(std::string_view utf8, uint8_t swf_version)
{
    std::string enc = encode_swf_string(utf8, swf_version);
    // A NUL inside would end the string early on reading; stop there.
    auto nul = enc.find('\0');
    if (nul != std::string::npos) enc.resize(nul);
    bytes(enc);
    u8(0);
}

void ByteWriter::ub(unsigned n, uint32_t v)
{
    for (unsigned i = n; i-- > 0;) {
        m_bit_buffer = uint8_t((m_bit_buffer << 1) | ((v >> i) & 1));
        if (++m_bit_count == 8) {
            m_out.push_back(m_bit_buffer);
            m_bit_buffer = 0;
            m_bit_count = 0;
        }
    }
}

void ByteWriter::sb(unsigned n, int32_t v)
{
    ub(n, uint32_t(v));
}

// Pads on the right with zeros: after ub(3, 5) the pending bits 101 go out as 0xA0.
void ByteWriter::flush_bits()
{
    if (m_bit_count == 0) return;
    m_out.push_back(uint8_t(m_bit_buffer << (8 - m_bit_count)));
    m_bit_buffer = 0;
    m_bit_count = 0;
}

unsigned ByteWriter::ub_bits(uint32_t v)
{
    return unsigned(std::bit_width(v));
}

// Complementing a negative drops its redundant sign bits; the added one is the sign: 5 takes 4
// bits, -4 takes 3.
unsigned ByteWriter::sb_bits(int32_t v)
{
    if (v == 0) return 0;
    uint32_t magnitude = v < 0 ? ~uint32_t(v) : uint32_t(v);
    return unsigned(std::bit_width(magnitude)) + 1;
}

} // namespace engine::format
