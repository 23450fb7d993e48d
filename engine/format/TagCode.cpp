/*
 * Answers questions about a tag code from one constant table: its name, whether it is parsed into
 * a typed record, and whether it marks an ActionScript 3 movie. The three public functions share a
 * single lookup and differ only in the field they read and in what they give for a code without a
 * row. Nothing here changes at run time, so calls may come in any order.
 */
#include "engine/format/TagCode.h"

namespace engine::format {

namespace {

struct TagInfo {
    uint16_t code;
    const char* name;
    // False for a code that is known by name only, such as StopSound (16).
    bool parsed;
    // No row sets both this and parsed, so a tag flagged here is one whose body is not turned into
    // a typed record.
    bool as3;
};

// Rows are matched by their code, not by position, since the numbering has gaps such as 27 and 30.
// A new code needs a row here as well as its TagCode enumerator, because nothing ties the two
// lists together. The names are the text shown to users and may differ from the enumerators: 56 is
// ExportAssets here but Export there.
constexpr TagInfo kTags[] = {
    { 0, "End", true, false },
    { 1, "ShowFrame", true, false },
    { 2, "DefineShape", true, false },
    { 3, "FreeCharacter", false, false },
    { 4, "PlaceObject", true, false },
    { 5, "RemoveObject", true, false },
    { 6, "DefineBits", true, false },
    { 7, "DefineButton", true, false },
    { 8, "JPEGTables", true, false },
    { 9, "SetBackgroundColor", true, false },
    { 10, "DefineFont", true, false },
    { 11, "DefineText", true, false },
    { 12, "DoAction", true, false },
    { 13, "DefineFontInfo", true, false },
    { 14, "DefineSound", true, false },
    { 15, "StartSound", true, false },
    { 16, "StopSound", false, false },
    { 17, "DefineButtonSound", true, false },
    { 18, "SoundStreamHead", true, false },
    { 19, "SoundStreamBlock", true, false },
    { 20, "DefineBitsLossless", true, false },
    { 21, "DefineBitsJPEG2", true, false },
    { 22, "DefineShape2", true, false },
    { 23, "DefineButtonCxform", true, false },
    { 24, "Protect", true, false },
    { 25, "PathsArePostScript", false, false },
    { 26, "PlaceObject2", true, false },
    { 28, "RemoveObject2", true, false },
    { 29, "SyncFrame", false, false },
    { 31, "FreeAll", false, false },
    { 32, "DefineShape3", true, false },
    { 33, "DefineText2", true, false },
    { 34, "DefineButton2", true, false },
    { 35, "DefineBitsJPEG3", true, false },
    { 36, "DefineBitsLossless2", true, false },
    { 37, "DefineEditText", true, false },
    { 38, "DefineVideo", false, false },
    { 39, "DefineSprite", true, false },
    { 40, "NameCharacter", false, false },
    { 41, "ProductInfo", false, false },
    { 42, "DefineTextFormat", false, false },
    { 43, "FrameLabel", true, false },
    { 45, "SoundStreamHead2", true, false },
    { 46, "DefineMorphShape", true, false },
    { 47, "GenerateFrame", false, false },
    { 48, "DefineFont2", true, false },
    { 49, "GeneratorCommand", false, false },
    { 50, "DefineCommandObject", false, false },
    { 51, "CharacterSet", false, false },
    { 52, "ExternalFont", false, false },
    { 56, "ExportAssets", true, false },
    { 57, "ImportAssets", true, false },
    { 58, "EnableDebugger", true, false },
    { 59, "DoInitAction", true, false },
    { 60, "DefineVideoStream", true, false },
    { 61, "VideoFrame", true, false },
    { 62, "DefineFontInfo2", true, false },
    { 63, "DebugID", false, false },
    { 64, "EnableDebugger2", true, false },
    { 65, "ScriptLimits", true, false },
    { 66, "SetTabIndex", true, false },
    { 69, "FileAttributes", true, false },
    { 70, "PlaceObject3", true, false },
    { 71, "ImportAssets2", true, false },
    { 72, "DoABCDefine", false, true },
    { 73, "DefineFontAlignZones", true, false },
    { 74, "CSMTextSettings", true, false },
    { 75, "DefineFont3", true, false },
    { 76, "SymbolClass", false, true },
    { 77, "Metadata", true, false },
    { 78, "DefineScalingGrid", true, false },
    { 82, "DoABC", false, true },
    { 83, "DefineShape4", true, false },
    { 84, "DefineMorphShape2", true, false },
    { 86, "DefineSceneAndFrameLabelData", false, false },
    { 87, "DefineBinaryData", false, false },
    { 88, "DefineFontName", false, false },
    { 89, "StartSound2", false, true },
    { 90, "DefineBitsJPEG4", false, false },
    { 91, "DefineFont4", false, false },
    { 93, "EnableTelemetry", false, false },
    { 94, "PlaceObject4", false, false },
};

// A linear search that returns a pointer into the constant table, valid for the whole run. Callers
// must handle null, which stands for a code without a row.
const TagInfo* find(uint16_t code)
{
    for (const auto& t : kTags)
        if (t.code == code) return &t;
    return nullptr;
}

} // namespace

// Gives a printable result for every code, so error messages can use it on whatever number a file
// holds: 9 gives SetBackgroundColor and 27 gives Unknown(27).
std::string tag_name(uint16_t code)
{
    if (auto* t = find(code)) return t->name;
    return "Unknown(" + std::to_string(code) + ")";
}

bool is_parsed_tag(uint16_t code)
{
    auto* t = find(code);
    // The null test must come first; a code without a row counts as not parsed, the same answer as
    // for a row with the flag off.
    return t && t->parsed;
}

bool is_as3_tag(uint16_t code)
{
    auto* t = find(code);
    // True for 72, 76, 82 and 89 only; a code without a row gives false, so an unknown tag does
    // not mark a movie as ActionScript 3.
    return t && t->as3;
}

} // namespace engine::format
