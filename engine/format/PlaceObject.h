// Display-list records: PlaceObject 1-3 (with filters, blend mode, bitmap
// caching and clip actions), RemoveObject 1-2.
#pragma once

#include "engine/format/Basic.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::format {

enum class FilterType : uint8_t {
    DropShadow = 0,
    Blur = 1,
    Glow = 2,
    Bevel = 3,
    GradientGlow = 4,
    Convolution = 5,
    ColorMatrix = 6,
    GradientBevel = 7,
};

// One FILTER of a FILTERLIST. Which fields a type uses:
//   DropShadow: color, blur_x/y, angle, distance, strength, inner, knockout, composite_source, passes
//   Blur: blur_x/y, passes
//   Glow: color, blur_x/y, strength, inner, knockout, composite_source, passes
//   Bevel: color (shadow), highlight_color, blur_x/y, angle, distance, strength,
//          inner, knockout, composite_source, on_top, passes
//   GradientGlow, GradientBevel: gradient_colors/ratios, blur_x/y, angle, distance,
//          strength, inner, knockout, composite_source, on_top, passes
//   Convolution: matrix_x/y, divisor, bias, matrix, color (default), clamp, preserve_alpha
//   ColorMatrix: color_matrix
// blur_x/y, angle and distance are 16.16 fixed, strength 8.8 fixed (all raw).
struct Filter {
    FilterType type = FilterType::Blur;
    Rgba color;
    Rgba highlight_color;
    int32_t blur_x = 0, blur_y = 0;
    int32_t angle = 0, distance = 0;
    int16_t strength = 0;
    bool inner = false, knockout = false, composite_source = false, on_top = false;
    uint8_t passes = 1; // 5 bits (4 for bevel and gradient filters)
    std::vector<Rgba> gradient_colors;
    std::vector<uint8_t> gradient_ratios;
    uint8_t matrix_x = 0, matrix_y = 0;
    float divisor = 1, bias = 0;
    std::vector<float> matrix; // matrix_x * matrix_y values
    bool clamp = false, preserve_alpha = false;
    std::array<float, 20> color_matrix {};
    bool operator==(const Filter&) const = default;
};

enum class BlendMode : uint8_t {
    Normal0 = 0, // written by some tools, means Normal
    Normal = 1,
    Layer = 2,
    Multiply = 3,
    Screen = 4,
    Lighten = 5,
    Darken = 6,
    Difference = 7,
    Add = 8,
    Subtract = 9,
    Invert = 10,
    Alpha = 11,
    Erase = 12,
    Overlay = 13,
    HardLight = 14,
};

// Clip event bits, in one layout for every version: the bits of the
// CLIPEVENTFLAGS field read as a little-endian number (SWF 5 stores only the
// low 16 bits; SWF 6 and later all 32).
enum ClipEvent : uint32_t {
    kClipEventLoad = 1u << 0,
    kClipEventEnterFrame = 1u << 1,
    kClipEventUnload = 1u << 2,
    kClipEventMouseMove = 1u << 3,
    kClipEventMouseDown = 1u << 4,
    kClipEventMouseUp = 1u << 5,
    kClipEventKeyDown = 1u << 6,
    kClipEventKeyUp = 1u << 7,
    kClipEventData = 1u << 8,
    kClipEventInitialize = 1u << 9, // SWF 6
    kClipEventPress = 1u << 10,
    kClipEventRelease = 1u << 11,
    kClipEventReleaseOutside = 1u << 12,
    kClipEventRollOver = 1u << 13,
    kClipEventRollOut = 1u << 14,
    kClipEventDragOver = 1u << 15,
    kClipEventDragOut = 1u << 16,
    kClipEventKeyPress = 1u << 17,
    kClipEventConstruct = 1u << 18, // SWF 7
};

struct ClipActionRecord {
    uint32_t events = 0; // ClipEvent bits
    uint8_t key_code = 0; // with kClipEventKeyPress
    Bytes actions; // raw AVM1 bytes
    bool operator==(const ClipActionRecord&) const = default;
};

struct ClipActions {
    uint32_t all_events = 0;
    std::vector<ClipActionRecord> records;
    bool operator==(const ClipActions&) const = default;
};

// PlaceObject (version 1), PlaceObject2, PlaceObject3. Absent fields leave the
// object's current value (when moving) or the default.
struct PlaceObject {
    uint8_t version = 2; // 1..3
    uint16_t depth = 0;
    bool move = false; // PlaceFlagMove (versions 2, 3); version 1 never moves
    std::optional<uint16_t> character_id;
    std::optional<Matrix> matrix;
    std::optional<CxForm> cxform; // version 1: CXFORM without alpha, when present
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clip_depth;
    // Version 3 only:
    std::optional<std::string> class_name;
    bool has_image = false;
    std::optional<std::vector<Filter>> filters;
    std::optional<BlendMode> blend_mode;
    std::optional<uint8_t> bitmap_cache;
    std::optional<uint8_t> visible; // SWF 11 flag, read when set
    std::optional<Rgba> background_color; // SWF 11 flag, read when set
    std::optional<ClipActions> clip_actions; // versions 2, 3
    bool operator==(const PlaceObject&) const = default;
};

// RemoveObject (version 1, names the character) and RemoveObject2.
struct RemoveObject {
    uint8_t version = 2;
    uint16_t character_id = 0; // version 1
    uint16_t depth = 0;
    bool operator==(const RemoveObject&) const = default;
};

} // namespace engine::format
