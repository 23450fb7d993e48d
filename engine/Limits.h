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
// Decoded bitmaps and shape geometry that one movie's dictionary keeps;
// past this the caches are dropped and rebuilt as frames need them.
inline constexpr std::size_t kMaxDisplayCacheBytes = 512u * 1024u * 1024u;
// Morph geometry kept per morph character (one entry per ratio drawn).
inline constexpr std::size_t kMaxMorphRatiosCached = 64;
// Display objects alive in one movie (PlaceObject floods in hostile files);
// placements past it are ignored.
inline constexpr std::size_t kMaxDisplayObjects = 200000;
// AVM1: the runtime stops a script at 256 levels of function recursion.
inline constexpr int kMaxCallDepth = 256;
// AVM1: default script time limit; the ScriptLimits tag can change it.
inline constexpr int kDefaultScriptTimeoutSeconds = 15;
// Frame rate 0 means "as fast as possible"; we cap it.
inline constexpr double kMaxFrameRate = 120.0;

// Text fields: tags nested deeper than this in htmlText are ignored (their
// text is kept in the enclosing format), so hostile markup cannot grow the
// parser's format stack without bound.
inline constexpr int kMaxHtmlNesting = 256;
// Text fields: font sizes are clamped to this many pixels, far above any
// readable size, so that layout arithmetic stays small and finite.
inline constexpr int kMaxFontSizePixels = 2000;

}  // namespace engine::limits
