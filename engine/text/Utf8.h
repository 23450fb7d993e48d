// UTF-8 to code points and back, tolerant of malformed bytes: text from a
// movie is outside input, so a bad sequence becomes U+FFFD instead of failing.
#pragma once

#include <string>
#include <string_view>

namespace engine::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Each malformed or truncated sequence yields one U+FFFD and decoding resumes
// at the next byte; overlong forms and surrogates count as malformed.
std::u32string utf8_to_u32(std::string_view utf8);
// Code points past U+10FFFF and surrogates are written as U+FFFD.
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);

} // namespace engine::text
