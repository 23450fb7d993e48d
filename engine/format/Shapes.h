// Shape records: DefineShape 1-4, DefineMorphShape 1-2 and the SHAPE of font
// glyphs. Fill and line styles, gradients and edge records as the file has
// them; converting them to drawable geometry is the display layer's job.
#pragma once

#include "engine/format/Basic.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace engine::format {

enum class FillType : uint8_t {
    Solid = 0x00,
    LinearGradient = 0x10,
    RadialGradient = 0x12,
    FocalRadialGradient = 0x13, // SWF 8
    RepeatingBitmap = 0x40,
    ClippedBitmap = 0x41,
    NonSmoothedRepeatingBitmap = 0x42,
    NonSmoothedClippedBitmap = 0x43,
};
inline bool is_gradient(FillType t)
{
    return (uint8_t(t) & 0xF0) == 0x10;
}
inline bool is_bitmap(FillType t)
{
    return (uint8_t(t) & 0xF0) == 0x40;
}

enum class SpreadMode : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class InterpolationMode : uint8_t { Normal = 0, Linear = 1 };

struct GradientRecord {
    uint8_t ratio = 0;
    Rgba color;
    bool operator==(const GradientRecord&) const = default;
};

// GRADIENT and FOCALGRADIENT. Spread and interpolation are 0 before DefineShape4
// (the bits are read in every shape version, as the runtime does).
struct Gradient {
    SpreadMode spread = SpreadMode::Pad;
    InterpolationMode interpolation = InterpolationMode::Normal;
    std::vector<GradientRecord> records; // up to 15
    int16_t focal_point = 0; // 8.8 fixed, -1..1; focal gradients only
    bool operator==(const Gradient&) const = default;
};

struct FillStyle {
    FillType type = FillType::Solid;
    Rgba color; // Solid
    Matrix matrix; // gradients and bitmaps
    Gradient gradient; // gradients
    uint16_t bitmap_id = 0; // bitmaps; 0xFFFF means none

    static FillStyle solid(Rgba c)
    {
        FillStyle f;
        f.color = c;
        return f;
    }
    bool operator==(const FillStyle&) const = default;
};

enum class CapStyle : uint8_t { Round = 0, None = 1, Square = 2 };
enum class JoinStyle : uint8_t { Round = 0, Bevel = 1, Miter = 2 };

// LINESTYLE and LINESTYLE2. Fields after `color` are LINESTYLE2's (DefineShape4);
// for older shapes they keep their defaults (round caps and joins).
struct LineStyle {
    uint16_t width = 20; // twips
    Rgba color; // unused when has_fill
    CapStyle start_cap = CapStyle::Round;
    CapStyle end_cap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    bool no_hscale = false;
    bool no_vscale = false;
    bool pixel_hinting = false;
    bool no_close = false;
    int16_t miter_limit = 0; // 8.8 fixed; Miter joins only
    std::optional<FillStyle> fill; // HasFillFlag
    bool operator==(const LineStyle&) const = default;
};

struct StyleArrays {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    bool operator==(const StyleArrays&) const = default;
};

// STYLECHANGERECORD. Style indexes are 1-based into the current arrays, 0 = none.
struct StyleChange {
    std::optional<int32_t> move_x, move_y; // both or neither: absolute, in twips
    std::optional<uint32_t> fill0, fill1, line;
    std::optional<StyleArrays> new_styles; // StateNewStyles (DefineShape2 and later)
    bool operator==(const StyleChange&) const = default;
};

// Edges are relative to the current pen position.
struct StraightEdge {
    int32_t dx = 0, dy = 0;
    bool operator==(const StraightEdge&) const = default;
};
struct CurvedEdge {
    int32_t control_dx = 0, control_dy = 0; // from the pen to the control point
    int32_t anchor_dx = 0, anchor_dy = 0; // from the control point to the anchor
    bool operator==(const CurvedEdge&) const = default;
};

using ShapeRecord = std::variant<StyleChange, StraightEdge, CurvedEdge>;

// SHAPE (glyphs, morph edges) when `styles` is empty; SHAPEWITHSTYLE otherwise.
struct Shape {
    StyleArrays styles;
    std::vector<ShapeRecord> records; // without the EndShapeRecord
    bool operator==(const Shape&) const = default;
};

// DefineShape (version 1), DefineShape2, DefineShape3 (RGBA colours), DefineShape4.
struct DefineShape {
    uint8_t version = 1; // 1..4
    uint16_t id = 0;
    Rect bounds;
    Rect edge_bounds; // version 4
    bool uses_fill_winding_rule = false;
    bool uses_non_scaling_strokes = false;
    bool uses_scaling_strokes = false;
    Shape shape;
    bool operator==(const DefineShape&) const = default;
};

// Morph styles carry a start and an end value of every field.
struct MorphGradientRecord {
    uint8_t start_ratio = 0;
    Rgba start_color;
    uint8_t end_ratio = 0;
    Rgba end_color;
    bool operator==(const MorphGradientRecord&) const = default;
};

struct MorphFillStyle {
    FillType type = FillType::Solid;
    Rgba start_color, end_color;
    Matrix start_matrix, end_matrix;
    // The count byte holds spread and interpolation bits as in GRADIENT.
    SpreadMode spread = SpreadMode::Pad;
    InterpolationMode interpolation = InterpolationMode::Normal;
    std::vector<MorphGradientRecord> gradient;
    int16_t start_focal_point = 0, end_focal_point = 0; // 8.8 fixed; focal gradients
    uint16_t bitmap_id = 0;
    bool operator==(const MorphFillStyle&) const = default;
};

// MORPHLINESTYLE and MORPHLINESTYLE2 (DefineMorphShape2).
struct MorphLineStyle {
    uint16_t start_width = 20, end_width = 20;
    Rgba start_color, end_color;
    CapStyle start_cap = CapStyle::Round;
    CapStyle end_cap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    bool no_hscale = false;
    bool no_vscale = false;
    bool pixel_hinting = false;
    bool no_close = false;
    int16_t miter_limit = 0;
    std::optional<MorphFillStyle> fill;
    bool operator==(const MorphLineStyle&) const = default;
};

// DefineMorphShape and DefineMorphShape2. start_edges holds the style changes;
// end_edges has the same edges in the same order (its style changes carry only
// moves) as the file requires.
struct DefineMorphShape {
    uint8_t version = 1; // 1 or 2
    uint16_t id = 0;
    Rect start_bounds, end_bounds;
    Rect start_edge_bounds, end_edge_bounds; // version 2
    bool uses_non_scaling_strokes = false; // version 2
    bool uses_scaling_strokes = false; // version 2
    std::vector<MorphFillStyle> fills;
    std::vector<MorphLineStyle> lines;
    std::vector<ShapeRecord> start_edges;
    std::vector<ShapeRecord> end_edges;
    bool operator==(const DefineMorphShape&) const = default;
};

// DefineScalingGrid: nine-slice scaling of a sprite or button.
struct DefineScalingGrid {
    uint16_t character_id = 0;
    Rect splitter;
    bool operator==(const DefineScalingGrid&) const = default;
};

} // namespace engine::format
