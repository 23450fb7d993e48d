// Appends SWF primitives to a byte buffer: the inverse of Reader. Bit fields
// are packed most significant bit first; a byte write first flushes them.
#pragma once

#include "engine/format/Basic.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace engine::format {

class ByteWriter {
public:
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void u64(uint64_t v);
    void s16(int16_t v) { u16(uint16_t(v)); }
    void s32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v);
    void f64(double v);
    void encoded_u32(uint32_t v);
    void bytes(std::span<const uint8_t> b);
    void bytes(std::string_view b) { bytes({ reinterpret_cast<const uint8_t*>(b.data()), b.size() }); }
    // UTF-8 in, encoded for the version (Windows-1252 below 6), NUL appended.
    void string(std::string_view utf8, uint8_t swf_version);

    void ub(unsigned n, uint32_t v);
    void sb(unsigned n, int32_t v);
    void flag(bool v) { ub(1, v ? 1 : 0); }
    void flush_bits();

    // Bits needed to hold v as UB / SB (0 for 0 in UB; SB never less than 1 for nonzero).
    static unsigned ub_bits(uint32_t v);
    static unsigned sb_bits(int32_t v);

    std::size_t size() const { return m_out.size() + (m_bit_count ? 1 : 0); }
    Bytes& data()
    {
        flush_bits();
        return m_out;
    }
    Bytes take()
    {
        flush_bits();
        return std::move(m_out);
    }

private:
    Bytes m_out;
    uint8_t m_bit_buffer = 0;
    unsigned m_bit_count = 0;
};

} // namespace engine::format
