// Internal to the tag parsers: the reader of one tag body with the movie's
// version and the first problem found. Parsers read on regardless (the reader
// yields zeros once it is bad) and the caller turns the state into an Error.
#pragma once

#include "engine/Result.h"
#include "engine/format/Movie.h"
#include "engine/format/Reader.h"
#include "engine/format/Shapes.h"

#include <cstdint>
#include <vector>

namespace engine::format::detail {

struct TagInput {
    Reader r;
    uint8_t version = 8; // the movie's SWF version
    uint16_t code = 0;
    const char* problem = nullptr; // set with bad(): the bytes contradict the format
    ErrorKind problem_kind = ErrorKind::Corrupted;
    ParseBudget* budget = nullptr; // what the movie may still decode (never null while parsing)
    int sprite_depth = 0;
    std::vector<Error>* sprite_errors = nullptr;

    void bad(const char* why, ErrorKind kind = ErrorKind::Corrupted)
    {
        if (!problem) {
            problem = why;
            problem_kind = kind;
        }
        r.fail();
    }
    bool ok() const { return r.ok(); }
};

// Shape pieces shared by shapes, morph shapes and fonts. shape_version is the
// DefineShape version (1..4); glyph shapes read as version 1.
FillStyle read_fill_style(TagInput& in, int shape_version);
StyleArrays read_style_arrays(TagInput& in, int shape_version);
// Reads a SHAPE's bit counts and records up to the end record.
void read_shape(TagInput& in, int shape_version, std::vector<ShapeRecord>& out);
Shape read_glyph_shape(TagInput& in);

} // namespace engine::format::detail
