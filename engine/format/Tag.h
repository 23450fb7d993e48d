// A parsed tag: one typed record per tag kind, sprites holding their own tags.
#pragma once

#include "engine/format/Bitmaps.h"
#include "engine/format/Buttons.h"
#include "engine/format/Control.h"
#include "engine/format/PlaceObject.h"
#include "engine/format/Shapes.h"
#include "engine/format/Sound.h"
#include "engine/format/TagCode.h"
#include "engine/format/Text.h"
#include "engine/format/Video.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

namespace engine::format {

struct Tag;

// DefineSprite: a character with its own timeline. `tags` are the control tags
// of that timeline in file order (ShowFrame ends each frame; End is not kept,
// only whether the sprite had one: a timeline cut off before its End is
// played to its last frame and not looped).
struct DefineSprite {
    uint16_t id = 0;
    uint16_t frame_count = 0;
    std::vector<Tag> tags;
    bool has_end = true;
    bool operator==(const DefineSprite&) const;
};

using TagBody = std::variant<RawTag, End, ShowFrame, DefineShape, DefineMorphShape, DefineScalingGrid,
    DefineFont, DefineFont2, DefineFontInfo, DefineFontAlignZones, CsmTextSettings, DefineText,
    DefineEditText, DefineBits, JpegTables, DefineBitsJpeg2, DefineBitsJpeg3, DefineBitsLossless,
    DefineButton, DefineButton2, DefineButtonCxform, DefineButtonSound, PlaceObject, RemoveObject, FrameLabel,
    DoAction, DoInitAction, ExportAssets, ImportAssets, SetBackgroundColor, Protect, EnableDebugger,
    ScriptLimits, SetTabIndex, FileAttributes, Metadata, DefineSound, StartSound, SoundStreamHead,
    SoundStreamBlock, DefineVideoStream, VideoFrame, DefineSprite>;

struct Tag {
    uint16_t code = 0;
    std::size_t offset = 0; // of the tag header in the decompressed movie
    TagBody body;

    template <typename T> const T* get() const { return std::get_if<T>(&body); }
    template <typename T> T* get() { return std::get_if<T>(&body); }
    // Compares code and body, not the offset (a written and re-read tag moves).
    bool operator==(const Tag& other) const { return code == other.code && body == other.body; }
};

inline bool DefineSprite::operator==(const DefineSprite& o) const
{
    return id == o.id && frame_count == o.frame_count && tags == o.tags && has_end == o.has_end;
}

// The tag code a record is written under (RawTag: its own code).
uint16_t tag_code_of(const TagBody& body);

// The character id a defining record declares, or -1.
int32_t defined_character_id(const TagBody& body);

} // namespace engine::format
