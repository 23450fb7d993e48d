// The version patch: sets byte 3 of a movie file (the SWF version) to 8 on
// disk, through a whole-file read and write-back of FileAPI.
#pragma once

#include <string>

namespace file_access {

enum class PatchOutcome {
    Written, // the file was rewritten with version 8
    NotReadable, // missing, read-only, held by another, or the read fell short
    TooShort, // fewer than 4 bytes: no version byte to set
    NotAMovie, // does not start with "FWS" or "CWS": left alone
    WriteFailed, // the write-back did not go through
};

// Runs the patch on the file at `path`. Only files that start with "FWS" or
// "CWS" are written; everything else is left exactly as it was.
PatchOutcome patch_version(const std::string& path);

} // namespace file_access
