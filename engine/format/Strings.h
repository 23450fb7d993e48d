// Text encodings of SWF strings: UTF-8 from SWF 6, the Windows-1252 code page
// below. Records hold UTF-8; these convert at the edges.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine::format {

// Windows-1252 bytes to UTF-8. The five undefined bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control of the same value, as Windows does.
std::string windows1252_to_utf8(std::span<const uint8_t> bytes);
// UTF-8 to Windows-1252; characters the code page lacks become '?'.
std::string utf8_to_windows1252(std::string_view utf8);

// How a movie of this version stores the bytes of a string.
inline std::string decode_swf_string(std::span<const uint8_t> bytes, uint8_t swf_version)
{
    if (swf_version >= 6) return std::string(bytes.begin(), bytes.end());
    return windows1252_to_utf8(bytes);
}
inline std::string encode_swf_string(std::string_view utf8, uint8_t swf_version)
{
    if (swf_version >= 6) return std::string(utf8);
    return utf8_to_windows1252(utf8);
}

} // namespace engine::format
