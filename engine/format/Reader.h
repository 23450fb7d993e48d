// Bounds-checked reader for SWF bytes and bit fields. Reading past the end sets
// a sticky error flag and yields zeros, so a record parser checks ok() once at
// its end instead of after every field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace engine::format {

class Reader {
public:
    Reader() = default;
    // base_offset: where data[0] sits in the decompressed movie, for error messages.
    explicit Reader(std::span<const uint8_t> data, std::size_t base_offset = 0)
        : m_data(data)
        , m_base(base_offset)
    {
    }

    // Byte-aligned reads (little-endian). Each first drops any partial bit byte.
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int8_t s8() { return int8_t(u8()); }
    int16_t s16() { return int16_t(u16()); }
    int32_t s32() { return int32_t(u32()); }
    // Fixed point kept raw: 16.16 in an int32, 8.8 in an int16.
    int32_t fixed16() { return s32(); }
    int16_t fixed8() { return s16(); }
    uint16_t f16_bits() { return u16(); } // FLOAT16 as its raw bits
    float f32();
    double f64(); // plain little-endian IEEE double
    // EncodedU32: 1 to 5 bytes, 7 bits each, low group first.
    uint32_t encoded_u32();

    // Bit fields, most significant bit first. n may be 0 (yields 0); n > 32 is an error.
    uint32_t ub(unsigned n)
    {
        if (n <= m_bit_count && n != 0) { // the common case: the bits are cached
            uint32_t v = uint32_t(m_bits >> (64 - n));
            m_bits <<= n;
            m_bit_count -= n;
            return v;
        }
        return ub_refill(n);
    }
    int32_t sb(unsigned n)
    {
        uint32_t v = ub(n);
        if (n == 0 || n >= 32) return int32_t(v);
        uint32_t sign = 1u << (n - 1);
        return int32_t((v ^ sign) - sign);
    }
    int32_t fb(unsigned n) { return sb(n); } // 16.16 fixed point, raw
    bool flag() { return ub(1) != 0; }
    // Drops the rest of a partly read byte (bytes cached for bit reads go back).
    void align()
    {
        m_pos -= m_bit_count / 8;
        m_bit_count = 0;
        m_bits = 0;
    }

    // Null-terminated string, decoded to UTF-8 (bytes kept as they are from SWF 6;
    // Windows-1252 below 6). A missing terminator is an error.
    std::string string(uint8_t swf_version);
    // A string of exactly n bytes (a trailing NUL, if any, is dropped).
    std::string string_of(std::size_t n, uint8_t swf_version);

    // n raw bytes; an empty span and the error flag when fewer remain.
    std::span<const uint8_t> bytes(std::size_t n);
    // Everything that is left (byte-aligned).
    std::span<const uint8_t> rest();
    void skip(std::size_t n) { (void)bytes(n); }

    // The next whole byte (a partly read byte counts as read).
    std::size_t position() const { return m_pos - m_bit_count / 8; }
    std::size_t remaining() const { return m_data.size() - position(); }
    bool at_end() const { return remaining() == 0; }
    // Offset in the movie of the next byte.
    std::size_t offset() const { return m_base + position(); }
    std::size_t base_offset() const { return m_base; }
    std::span<const uint8_t> data() const { return m_data; }

    bool ok() const { return !m_error; }
    // Marks the reader bad (a parser found a value that contradicts the format).
    void fail() { m_error = true; }

private:
    bool need(std::size_t n);
    uint32_t ub_refill(unsigned n);
    void set_error()
    {
        m_error = true;
        m_pos = m_data.size();
        m_bits = 0;
        m_bit_count = 0;
    }

    // Invariant: m_pos is the next byte not yet taken into m_bits; m_bits holds
    // m_bit_count unread bits, left-aligned.
    std::span<const uint8_t> m_data;
    std::size_t m_base = 0;
    std::size_t m_pos = 0;
    uint64_t m_bits = 0;
    unsigned m_bit_count = 0;
    bool m_error = false;
};

} // namespace engine::format
