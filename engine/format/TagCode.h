// Tag codes of the SWF format and their names. Codes the engine parses are
// those of SWF 1 to 8; later ones are named so tools and the player can say
// what a movie contains (DoABC means ActionScript 3) but their bodies stay raw.
#pragma once

#include <cstdint>
#include <string>

namespace engine::format {

enum class TagCode : uint16_t {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    FreeCharacter = 3,
    PlaceObject = 4,
    RemoveObject = 5,
    DefineBits = 6,
    DefineButton = 7,
    JPEGTables = 8,
    SetBackgroundColor = 9,
    DefineFont = 10,
    DefineText = 11,
    DoAction = 12,
    DefineFontInfo = 13,
    DefineSound = 14,
    StartSound = 15,
    StopSound = 16,
    DefineButtonSound = 17,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    DefineBitsLossless = 20,
    DefineBitsJPEG2 = 21,
    DefineShape2 = 22,
    DefineButtonCxform = 23,
    Protect = 24,
    PathsArePostScript = 25,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    SyncFrame = 29,
    FreeAll = 31,
    DefineShape3 = 32,
    DefineText2 = 33,
    DefineButton2 = 34,
    DefineBitsJPEG3 = 35,
    DefineBitsLossless2 = 36,
    DefineEditText = 37,
    DefineVideo = 38,
    DefineSprite = 39,
    NameCharacter = 40,
    ProductInfo = 41,
    DefineTextFormat = 42,
    FrameLabel = 43,
    SoundStreamHead2 = 45,
    DefineMorphShape = 46,
    GenerateFrame = 47,
    DefineFont2 = 48,
    GeneratorCommand = 49,
    DefineCommandObject = 50,
    CharacterSet = 51,
    ExternalFont = 52,
    Export = 56, // ExportAssets
    Import = 57, // ImportAssets
    EnableDebugger = 58,
    DoInitAction = 59,
    DefineVideoStream = 60,
    VideoFrame = 61,
    DefineFontInfo2 = 62,
    DebugID = 63,
    EnableDebugger2 = 64,
    ScriptLimits = 65,
    SetTabIndex = 66,
    FileAttributes = 69,
    PlaceObject3 = 70,
    ImportAssets2 = 71,
    DoABCDefine = 72,
    DefineFontAlignZones = 73,
    CSMTextSettings = 74,
    DefineFont3 = 75,
    SymbolClass = 76,
    Metadata = 77,
    DefineScalingGrid = 78,
    DoABC = 82,
    DefineShape4 = 83,
    DefineMorphShape2 = 84,
    DefineSceneAndFrameLabelData = 86,
    DefineBinaryData = 87,
    DefineFontName = 88,
    StartSound2 = 89,
    DefineBitsJPEG4 = 90,
    DefineFont4 = 91,
    EnableTelemetry = 93,
    PlaceObject4 = 94,
};

// "DefineShape3"; unknown codes read "Unknown(123)".
std::string tag_name(uint16_t code);
// True for the codes this engine parses into typed records.
bool is_parsed_tag(uint16_t code);
// True for tags that only an ActionScript 3 movie has (DoABC, SymbolClass, ...).
bool is_as3_tag(uint16_t code);

} // namespace engine::format
