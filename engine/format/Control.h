// Timeline, script and movie-wide control records: ShowFrame, End,
// SetBackgroundColor, FrameLabel, DoAction, DoInitAction, Export/ImportAssets,
// Protect, EnableDebugger, ScriptLimits, SetTabIndex, FileAttributes, Metadata.
#pragma once

#include "engine/format/Basic.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::format {

struct ShowFrame {
    bool operator==(const ShowFrame&) const = default;
};
struct End {
    bool operator==(const End&) const = default;
};

struct SetBackgroundColor {
    Rgba color; // RGB in the file; alpha 255
    bool operator==(const SetBackgroundColor&) const = default;
};

struct FrameLabel {
    std::string name;
    bool anchor = false; // SWF 6 named anchor
    bool operator==(const FrameLabel&) const = default;
};

// Script bytes stay raw: the AVM1 interpreter runs them by offset.
struct DoAction {
    Bytes actions;
    bool operator==(const DoAction&) const = default;
};
struct DoInitAction {
    uint16_t sprite_id = 0;
    Bytes actions;
    bool operator==(const DoInitAction&) const = default;
};

struct AssetName {
    uint16_t id = 0;
    std::string name;
    bool operator==(const AssetName&) const = default;
};
struct ExportAssets {
    std::vector<AssetName> assets;
    bool operator==(const ExportAssets&) const = default;
};
// ImportAssets (version 1) and ImportAssets2 (two reserved bytes after the URL).
struct ImportAssets {
    uint8_t version = 1;
    std::string url;
    std::vector<AssetName> assets;
    bool operator==(const ImportAssets&) const = default;
};

// Protect: empty, or an MD5 password hash (the layout varies between tools,
// so the bytes are kept).
struct Protect {
    Bytes data;
    bool operator==(const Protect&) const = default;
};
// EnableDebugger (version 1) and EnableDebugger2 (a reserved UI16 first).
struct EnableDebugger {
    uint8_t version = 1;
    std::string password_hash;
    bool operator==(const EnableDebugger&) const = default;
};

struct ScriptLimits {
    uint16_t max_recursion_depth = 256;
    uint16_t script_timeout_seconds = 15;
    bool operator==(const ScriptLimits&) const = default;
};

struct SetTabIndex {
    uint16_t depth = 0;
    uint16_t tab_index = 0;
    bool operator==(const SetTabIndex&) const = default;
};

// FileAttributes flag bits (the first byte of the UI32, read little-endian).
enum FileAttributeFlags : uint32_t {
    kUseNetwork = 0x01,
    kRelativeUrls = 0x02,
    kSuppressCrossDomainCaching = 0x04,
    kActionScript3 = 0x08,
    kHasMetadata = 0x10,
    kUseGpu = 0x20,
    kUseDirectBlit = 0x40,
};
struct FileAttributes {
    uint32_t flags = 0;
    bool actionscript3() const { return flags & kActionScript3; }
    bool has_metadata() const { return flags & kHasMetadata; }
    bool use_network() const { return flags & kUseNetwork; }
    bool operator==(const FileAttributes&) const = default;
};

struct Metadata {
    std::string xml;
    bool operator==(const Metadata&) const = default;
};

// A tag kept as its bytes: later-version tags, tags this engine does not know,
// and tags whose body failed to parse (the movie's error list says why).
struct RawTag {
    uint16_t code = 0;
    Bytes data;
    bool operator==(const RawTag&) const = default;
};

} // namespace engine::format
