// The SWF container: the 8-byte file header and the body, stored plain (FWS),
// zlib-compressed from byte 8 (CWS) or LZMA-compressed (ZWS). Opening a file
// gives the whole movie decompressed, as if it had been written plain.
#pragma once

#include "engine/Result.h"
#include "engine/format/Basic.h"

#include <cstdint>
#include <optional>
#include <span>

namespace engine::format {

enum class Compression : uint8_t { None, Zlib, Lzma };

// "FWS", "CWS", "ZWS".
const char* compression_signature(Compression c);

struct Container {
    Compression compression = Compression::None;
    uint8_t version = 0;
    uint32_t declared_length = 0; // the header's FileLength: the whole movie, decompressed
    // The movie decompressed, header included (bytes 0..7 as in the file, the
    // signature rewritten to "FWS"), so offsets match a plain file. Never longer
    // than declared_length nor limits::kMaxMovieBytes.
    Bytes data;
    // Set when the bytes ended (or the compressed stream broke) before
    // declared_length: data holds what decoded and this says what happened.
    std::optional<Error> truncation;
};

// Errors: not a SWF (signature), shorter than the 8-byte header, or a stream
// that yields nothing at all. A stream that ends early is not an error: it
// returns what decoded with `truncation` set.
Result<Container> open_container(std::span<const uint8_t> file);

// The container around a plain movie (whose first 8 bytes are a header; the
// signature and length fields are rewritten). ZWS uses the SWF layout: UI32
// compressed size, the 5 LZMA property bytes, then raw LZMA data.
Result<Bytes> write_container(std::span<const uint8_t> plain_movie, Compression compression);

} // namespace engine::format
