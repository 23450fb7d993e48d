// 2x3 affine matrices as SWF's MATRIX uses them: x' = a*x + c*y + tx,
// y' = b*x + d*y + ty. The renderer takes one that maps a shape's twips
// straight to surface pixels, so the caller folds the 1/20 in (see
// Matrix::twips_to_pixels()).
#pragma once

#include <cmath>

namespace engine::render {

struct Point {
    double x = 0, y = 0;
};

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Matrix identity() { return {}; }
    static Matrix scale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static Matrix translate(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static Matrix rotate(double radians)
    {
        double cs = std::cos(radians), sn = std::sin(radians);
        return { cs, sn, -sn, cs, 0, 0 };
    }
    static Matrix twips_to_pixels() { return scale(1.0 / 20.0, 1.0 / 20.0); }

    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    Point apply_vector(Point p) const { return { a * p.x + c * p.y, b * p.x + d * p.y }; }

    // (this * inner) applies inner first, then this.
    Matrix operator*(const Matrix& in) const
    {
        return { a * in.a + c * in.b, b * in.a + d * in.b, a * in.c + c * in.d, b * in.c + d * in.d,
            a * in.tx + c * in.ty + tx, b * in.tx + d * in.ty + ty };
    }

    double determinant() const { return a * d - b * c; }
    bool is_finite() const
    {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d)
            && std::isfinite(tx) && std::isfinite(ty);
    }
    // False for singular or non-finite matrices (nothing can be drawn under them).
    bool invert(Matrix& out) const
    {
        double det = determinant();
        if (!is_finite() || !std::isfinite(det) || std::fabs(det) < 1e-300) return false;
        double id = 1.0 / det;
        Matrix r { d * id, -b * id, -c * id, a * id, 0, 0 };
        r.tx = -(r.a * tx + r.c * ty);
        r.ty = -(r.b * tx + r.d * ty);
        if (!r.is_finite()) return false;
        out = r;
        return true;
    }
    bool operator==(const Matrix&) const = default;
};

} // namespace engine::render
