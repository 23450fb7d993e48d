// The small value types every SWF record is made of: colours, RECT, MATRIX,
// CXFORM. Fixed-point fields stay raw integers so that writing a parsed record
// gives back the same bits; the accessors convert.
#pragma once

#include <cstdint>
#include <vector>

namespace engine::format {

using Bytes = std::vector<uint8_t>;

// RGB, RGBA and ARGB all read into this (alpha 255 where the record has none).
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// Twips (1/20 pixel).
struct Rect {
    int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    int32_t width() const { return x_max - x_min; }
    int32_t height() const { return y_max - y_min; }
    bool operator==(const Rect&) const = default;
};

inline constexpr int32_t kFixed16One = 0x10000;
inline double fixed16_to_double(int32_t v)
{
    return double(v) / 65536.0;
}
inline double fixed8_to_double(int16_t v)
{
    return double(v) / 256.0;
}
inline int32_t double_to_fixed16(double v)
{
    return int32_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}
inline int16_t double_to_fixed8(double v)
{
    return int16_t(v * 256.0 + (v < 0 ? -0.5 : 0.5));
}

// MATRIX: x' = scale_x * x + rotate_skew1 * y + translate_x,
//         y' = rotate_skew0 * x + scale_y * y + translate_y.
// Scale and skew terms are 16.16 fixed point; translation is in twips.
struct Matrix {
    int32_t scale_x = kFixed16One, scale_y = kFixed16One;
    int32_t rotate_skew0 = 0, rotate_skew1 = 0;
    int32_t translate_x = 0, translate_y = 0;

    static Matrix translate(int32_t x, int32_t y)
    {
        Matrix m;
        m.translate_x = x;
        m.translate_y = y;
        return m;
    }
    double a() const { return fixed16_to_double(scale_x); }
    double b() const { return fixed16_to_double(rotate_skew0); }
    double c() const { return fixed16_to_double(rotate_skew1); }
    double d() const { return fixed16_to_double(scale_y); }
    bool operator==(const Matrix&) const = default;
};

// CXFORM / CXFORMWITHALPHA: channel' = channel * mult / 256 + add. Records
// without alpha leave alpha_mult 256 and alpha_add 0.
struct CxForm {
    int16_t red_mult = 256, green_mult = 256, blue_mult = 256, alpha_mult = 256;
    int16_t red_add = 0, green_add = 0, blue_add = 0, alpha_add = 0;

    bool has_mult() const
    {
        return red_mult != 256 || green_mult != 256 || blue_mult != 256 || alpha_mult != 256;
    }
    bool has_add() const { return red_add != 0 || green_add != 0 || blue_add != 0 || alpha_add != 0; }
    bool is_identity() const { return !has_mult() && !has_add(); }
    bool operator==(const CxForm&) const = default;
};

} // namespace engine::format
