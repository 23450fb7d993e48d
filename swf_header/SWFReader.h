// SWFReader: reads the first 21 bytes of a movie file and derives the stage
// size from the bit-packed frame rectangle, taking its fields apart as strings
// of binary digits. The stage size of the last successful read is kept for
// the life of the process.
#pragma once

#include "engine/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace SWFReader {

// n as exactly `width` binary digits, most significant first. Fails when n
// needs more digits than `width` (nothing is cut or widened); any n below 1
// gives `width` zeros.
engine::Result<std::string> DecToBin(std::int64_t n, std::int64_t width);

// The value of a digit string ("" is 0). Each character counts with its face
// value, so "2".."9" are accepted as the digit they name; any other character
// fails.
engine::Result<double> BinToDec(std::string_view digits);

// Up to the first 21 bytes of the file at `path`, one char per byte. Fails
// for a missing file, a directory or anything else that is not a regular
// file, and for a file that another holder keeps exclusively.
engine::Result<std::string> ReadFileText(const std::string& path);

// Reads the header at `path` and replaces the stored stage size; on any
// failure (unreadable, fewer than 17 bytes) the stored size stays as it was.
// Never reports anything.
void ReadHeader(const std::string& path);

// The stored stage size in pixels; 0 while no read has succeeded.
double GetHeight();
double GetWidth();
// Whether a read has succeeded yet (an unset size reads as 0 above).
bool HasStageSize();
// Back to unset, as at the start of the process (for a host that starts
// over within one process, such as a test).
void ResetStageSize();

} // namespace SWFReader
