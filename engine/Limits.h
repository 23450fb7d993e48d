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
// Bitmap data inflated while parsing one movie (lossless pixels and JPEG alpha
// planes). Past it further bitmaps are refused as too large, so that a movie of
// small zlib bombs cannot exhaust memory before anything is drawn.
inline constexpr std::size_t kMaxInflatedBytesPerMovie = 512u * 1024u * 1024u;
// Shape, morph and glyph edge records parsed from one movie (the largest movie
// of the real-world corpus has about 110 000). A record takes about 100 bytes
// in memory but can be 6 bits in the file, so without a bound a hostile movie
// would need tens of gigabytes; past it further shapes are refused as too large.
inline constexpr std::size_t kMaxShapeRecordsPerMovie = 4u * 1024u * 1024u;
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
// AVM1: a script that builds a string longer than this is stopped (strings
// that double in a loop would otherwise take all memory before the time limit).
inline constexpr std::size_t kMaxScriptStringBytes = 64u * 1024u * 1024u;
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

// Sound: a sound decodes to at most this many 44.1 kHz frames (five minutes);
// the rest of a longer or hostile DefineSound (a tiny MP3 can declare hours)
// is cut, so memory stays bounded at about 53 MB per sound.
inline constexpr std::size_t kMaxDecodedSoundFrames = 44100u * 300u;
// Sound: decoded stream audio waiting to be mixed. A host that never pulls
// audio (headless rendering) would otherwise grow it forever; past this the
// oldest audio is dropped.
inline constexpr std::size_t kMaxStreamBufferedFrames = 44100u * 10u;
// Sound: the runtime mixes at most 32 sounds at once; further starts are ignored.
inline constexpr std::size_t kMaxSoundInstances = 32;
// Sound: decoded DefineSounds the player keeps for replay. Past this the
// oldest are dropped (a playing one stays alive in the mixer) and decoded
// again when next started.
inline constexpr std::size_t kMaxDecodedSoundCacheBytes = 256u * 1024u * 1024u;
// Video: decoded frames larger than this are refused (bounds the RGBA buffer).
inline constexpr int kMaxVideoSide = 4096;

}  // namespace engine::limits
