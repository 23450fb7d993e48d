// Every limit the engine enforces, in one place, each with the behaviour of
// the original runtime (or the reason) it mirrors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine::limits {

// Largest decompressed movie we accept; larger declared lengths are cut here.
inline constexpr std::size_t kMaxMovieBytes = 256u * 1024u * 1024u;
// Nesting of DefineSprite inside DefineSprite (not legal SWF, but seen in
// hostile files): deeper levels are refused instead of recursing further.
inline constexpr int kMaxSpriteNesting = 16;
// A decoded bitmap larger than this many pixels is refused (the runtime of
// version 8 refuses bitmaps over 2880 px a side; we allow more but bound memory).
inline constexpr std::uint64_t kMaxBitmapPixels = 16u * 1024u * 1024u;
inline constexpr int kMaxBitmapSide = 8191;
// AVM1: the runtime stops a script at 256 levels of function recursion.
inline constexpr int kMaxCallDepth = 256;
// AVM1: default script time limit; the ScriptLimits tag can change it.
inline constexpr int kDefaultScriptTimeoutSeconds = 15;
// Frame rate 0 means "as fast as possible"; we cap it.
inline constexpr double kMaxFrameRate = 120.0;

}  // namespace engine::limits
