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
// Pixels of all the live BitmapData objects of one movie (4 bytes each). Each
// is at most 2880 x 2880, as the runtime has it; past this total, new ones are
// refused as an invalid size is (the constructor gives undefined).
inline constexpr std::size_t kMaxBitmapDataBytes = 512u * 1024u * 1024u;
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
// Edges one clip's drawing API content may hold (a script drawing in an
// endless loop); further lines and curves are ignored.
inline constexpr std::size_t kMaxDrawingEdges = 1u << 20;
// AVM1: the runtime stops a script at 256 levels of function recursion.
inline constexpr int kMaxCallDepth = 256;
// AVM1: a watch() callback that assigns its own property again nests; the
// runtime runs at most 65 of one property's callbacks inside each other and
// makes the next assignment without one.
inline constexpr int kMaxWatchNesting = 65;
// A ScriptLimits tag may ask for deeper recursion; beyond this the native
// stack of the interpreter itself would be at risk.
inline constexpr int kMaxCallDepthLimit = 1024;
// Entries that scripts add to the action queue while it drains (frame
// scripts, clip events), beyond what was queued before: scripts that go back
// and forth between frames forever stop there.
inline constexpr std::size_t kMaxQueuedActionsPerDrain = 100000;
// Log lines (refused placements) the timelines keep until the player takes
// them; a movie that makes more between two drains loses the rest.
inline constexpr std::size_t kMaxPendingLogLines = 1000;
// AVM1: a script that builds a string longer than this is stopped (strings
// that double in a loop would otherwise take all memory before the time limit).
inline constexpr std::size_t kMaxScriptStringBytes = 64u * 1024u * 1024u;
// Text a movie loads at run time (loadVariables, LoadVars, XML.load): a
// larger file fails to load as a missing one does. Movies and images it
// loads are bounded by kMaxMovieBytes.
inline constexpr std::size_t kMaxLoadedTextBytes = 16u * 1024u * 1024u;
// Loads one movie may have waiting at a time; further requests fail as a
// missing file does (a movie that loads itself in a loop stays bounded).
inline constexpr std::size_t kMaxPendingLoads = 256;
// Movies one player keeps loaded into clips (each has its own dictionary);
// further loads of movies fail as a missing file does.
inline constexpr std::size_t kMaxLoadedMovies = 64;
// A movie or image loaded into a clip arrives this many bytes a frame, as
// the runtime reads local files: a small file is in place on the next frame.
inline constexpr std::size_t kLoadBytesPerFrame = 64u * 1024u;
// AVM1: nodes one XML parse may build. Past it the parse stops with the
// runtime's out-of-memory status (-7) and keeps the nodes built so far.
inline constexpr std::size_t kMaxXmlNodesPerParse = 1u << 17;
// AVM1: a timeline holds at most this many frames. Once a movie has loaded,
// WaitForFrame2 finds every frame up to this one loaded, none past it.
inline constexpr int kMaxTimelineFrames = 16001;
// AVM1: the action blocks of a frame share one stack, so values one block
// leaves there reach the next; past this many they are dropped.
inline constexpr std::size_t kMaxSharedStackValues = 1u << 16;
// AVM1: default script time limit; the ScriptLimits tag can change it.
inline constexpr int kDefaultScriptTimeoutSeconds = 15;
// AVM1: timer runs one catch-up may make (a host that wakes only at frames
// runs the intervals that fell due since the last); what is still due past
// this starts again from the current time.
inline constexpr int kMaxLateTimerRuns = 256;
// Frame rate 0 means "as fast as possible"; we cap it.
inline constexpr double kMaxFrameRate = 120.0;

// Text fields: tags nested deeper than this in htmlText are ignored (their
// text is kept in the enclosing format), so hostile markup cannot grow the
// parser's format stack without bound.
inline constexpr int kMaxHtmlNesting = 256;
// Text fields: font sizes are clamped to this many pixels, far above any
// readable size, so that layout arithmetic stays small and finite.
inline constexpr int kMaxFontSizePixels = 2000;
// Text fields: a field keeps at most this many characters of what scripts
// give it (the rest is cut), so that a hostile movie's huge string cannot
// make layout take gigabytes; a million is far beyond any real field.
inline constexpr std::size_t kMaxTextFieldChars = 1u << 20;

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
// Files Sound.loadSound may bring in over a movie's life (each is kept
// decoded, all of them within kMaxDecodedSoundCacheBytes); later loads
// fail as a missing file does.
inline constexpr std::size_t kMaxLoadedSounds = 64;
// Sound: decoded DefineSounds the player keeps for replay. Past this the
// oldest are dropped (a playing one stays alive in the mixer) and decoded
// again when next started.
inline constexpr std::size_t kMaxDecodedSoundCacheBytes = 256u * 1024u * 1024u;
// Video: decoded frames larger than this are refused (bounds the RGBA buffer).
inline constexpr int kMaxVideoSide = 4096;
// Timeline video: decoders (each with its last picture) kept at once over the
// whole movie, one per placed video object; the least recently drawn goes.
inline constexpr std::size_t kMaxVideoPlayers = 8;
// Timeline video: bytes of decoded pictures kept over all those decoders;
// past it the least recently drawn decoders go (the one drawing stays).
inline constexpr std::size_t kMaxVideoPictureBytes = 128u * 1024u * 1024u;
// Timeline video: frames decoded for one draw. A jump far from a key frame
// catches up over several draws instead of stalling one.
inline constexpr int kMaxVideoDecodesPerDraw = 240;

}  // namespace engine::limits
