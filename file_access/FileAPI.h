// FileAPI: a whole file read into a byte array, and a byte array written back
// over a file, each under an exclusive hold on the file for the span of the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace FileAPI {

// A file's bytes (elements 0 .. L-1) plus one spare element that stays 0.
// std::nullopt is the empty result: an array that was never allocated.
using ByteArray = std::optional<std::vector<std::uint8_t>>;

// The whole file at `path` with its spare element; the empty result when the
// length can't be taken, the file can't be opened read-write, another holder
// has it, or the read delivers anything other than the whole file.
ByteArray ReadFileBytes(const std::string& path);

// Writes all elements but the last (upper bound - lower bound bytes) at the
// start of the file, without truncating it, then flushes it to disk. True
// when everything was written, flushed and the file closed; false when
// `failIfExists` is set and something exists at the path, for the empty
// result, and on any failure.
bool WriteFileBytes(const std::string& path, const ByteArray& bytes, bool failIfExists);

} // namespace FileAPI
