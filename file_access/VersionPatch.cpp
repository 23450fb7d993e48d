#include "file_access/VersionPatch.h"

#include "file_access/FileAPI.h"

namespace file_access {

namespace {

constexpr std::size_t kVersionOffset = 3;
constexpr std::uint8_t kPatchedVersion = 8;

} // namespace

PatchOutcome patch_version(const std::string& path)
{
    FileAPI::ByteArray bytes = FileAPI::ReadFileBytes(path);
    if (!bytes) return PatchOutcome::NotReadable;
    // Index 3 must exist in the array. With the spare element a 3-byte file
    // has it too; that file is still no movie and is left alone below.
    if (bytes->size() <= kVersionOffset) return PatchOutcome::TooShort;
    const auto& b = *bytes;
    if (!((b[0] == 'F' || b[0] == 'C') && b[1] == 'W' && b[2] == 'S')) return PatchOutcome::NotAMovie;
    (*bytes)[kVersionOffset] = kPatchedVersion;
    return FileAPI::WriteFileBytes(path, bytes, /*failIfExists=*/false) ? PatchOutcome::Written
                                                                        : PatchOutcome::WriteFailed;
}

} // namespace file_access
