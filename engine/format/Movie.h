// A whole movie: the header and its tags, parsed. How the parse treats bad
// input:
//   - The container or header is unusable (not a SWF, shorter than its header,
//     nothing decompresses): parse_movie returns the error.
//   - A tag whose body contradicts the format (or ends early) is kept as a
//     RawTag with its bytes, and its error (naming tag code and byte offset) is
//     added to `errors`; parsing goes on with the next tag, whose position the
//     bad tag's length field still gives. Sprites do the same for their tags.
//   - A tag over one of the limits (a bitmap past the pixel limit, the movie's
//     ParseBudget spent, sprites nested too deep) is treated the same way,
//     with an error of kind TooLarge.
//   - A tag header or length running past the end of the data ends the parse:
//     `truncated` is set and the error recorded. The same when the compressed
//     stream broke (the container's truncation is recorded first).
// So the player plays what is good and can still say what was not.
#pragma once

#include "engine/Limits.h"
#include "engine/Result.h"
#include "engine/format/Container.h"
#include "engine/format/Tag.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine::format {

struct Header {
    Compression compression = Compression::None;
    uint8_t version = 0;
    uint32_t declared_length = 0;
    Rect frame_size; // twips
    uint16_t frame_rate = 0; // 8.8 fixed, frames per second
    uint16_t frame_count = 0;

    double frame_rate_fps() const { return frame_rate / 256.0; }
    int width_px() const { return frame_size.width() / 20; }
    int height_px() const { return frame_size.height() / 20; }
    bool operator==(const Header&) const = default;
};

struct Movie {
    Header header;
    std::vector<Tag> tags; // the main timeline (End not kept)
    std::vector<Error> errors; // bad tags, in file order
    bool truncated = false;
    std::size_t size = 0; // bytes of the decompressed movie

    // The first tag of the main timeline with this record type.
    template <typename T> const T* find() const
    {
        for (const Tag& t : tags)
            if (auto* p = t.get<T>()) return p;
        return nullptr;
    }
    // A DoABC tag or the FileAttributes AS3 flag.
    bool needs_actionscript3() const;
};

// What one parse may still allocate for decoded data; each tag takes its share.
// A tag that would go past it is refused as too large.
struct ParseBudget {
    std::size_t inflated_bytes = limits::kMaxInflatedBytesPerMovie; // bitmap pixels and alpha planes
    std::size_t shape_records = limits::kMaxShapeRecordsPerMovie; // edges of shapes, morphs, glyphs
};

struct ParseOptions {
    // Parse tag bodies into records; false keeps every tag raw (a fast walk).
    bool parse_bodies = true;
    ParseBudget budget;
};

// Parses a movie file (any of the three containers).
Result<Movie> parse_movie(std::span<const uint8_t> file, const ParseOptions& options = {});

// Parses the header after the 8 container bytes of a decompressed movie.
// `rest_offset` receives where the first tag starts.
Result<Header> parse_header(const Container& container, std::size_t& rest_offset);

// Parses one tag body into its record (RawTag for codes it does not parse).
// `body_offset` is where the body sits in the movie, for error messages;
// `sprite_depth` counts nested DefineSprites; errors of tags inside a sprite go
// to `sprite_errors`. `budget`, when given, is what this and later tags may
// still decode and is decreased by what this tag uses; without it the tag gets
// a whole movie's budget to itself.
Result<TagBody> parse_tag_body(uint16_t code, std::span<const uint8_t> body, uint8_t swf_version,
    std::size_t body_offset = 0, int sprite_depth = 0, std::vector<Error>* sprite_errors = nullptr,
    ParseBudget* budget = nullptr);

} // namespace engine::format
