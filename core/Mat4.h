#pragma once

#include "core/Coords.h"
#include "core/Vec3.h"

#include <type_traits>

namespace GAME {

// 4x4 float matrix handed to shaders, row-major (element [r][c] at index
// 4r + c), for column vectors: M * (p, 1). A product a * b is the ordinary
// matrix product, so it applies b first; FollowedBy states the other order.
// Identity unless given. Plain value; any thread.
struct Mat4
{
    float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    constexpr float operator()(int r, int c) const { return m[4 * r + c]; }
    constexpr float& operator()(int r, int c) { return m[4 * r + c]; }

    // The frame as a column-vector matrix: axes in columns 0 to 2, origin in
    // column 3, so M * (p, 1) maps p as the frame does.
    static Mat4 FromCoords(Coords const& frame);
    // The frame's inverse (parent to frame) in row-vector form: (q, 1) * M.
    // Equals FromCoords(frame.GetInverse()).Transpose().
    static Mat4 FromCoordsInverse(Coords const& frame);

    Mat4 operator*(Mat4 const& b) const;
    // "This, then `next`": the matrix that maps a point through this matrix
    // and then through `next`, i.e. next * this. Products written as "a
    // followed by b" (object-to-world followed by world-to-screen) use it.
    Mat4 FollowedBy(Mat4 const& next) const { return next * *this; }
    Mat4 Transpose() const;
    // Transpose of the cofactor matrix.
    Mat4 GetAdjugate() const;
    // Adjugate over determinant; a singular matrix gives non-finite elements.
    Mat4 GetInverse() const;

    // The first three components of M * (p, 1); no perspective divide.
    Vec3 TransformPoint(Vec3 const& p) const
    {
        return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
    }

    bool operator==(Mat4 const& o) const
    {
        for (int i = 0; i < 16; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
    bool operator!=(Mat4 const& o) const { return !(*this == o); }
};

inline Mat4 Mat4::FromCoords(Coords const& f)
{
    Mat4 result;
    float* r = result.m;
    r[0] = f.X.x, r[1] = f.Y.x, r[2] = f.Z.x, r[3] = f.origin.x;
    r[4] = f.X.y, r[5] = f.Y.y, r[6] = f.Z.y, r[7] = f.origin.y;
    r[8] = f.X.z, r[9] = f.Y.z, r[10] = f.Z.z, r[11] = f.origin.z;
    return result;
}

inline Mat4 Mat4::FromCoordsInverse(Coords const& f)
{
    // T * A: T translates by -origin in row 3, A holds the transposed rotation.
    Mat4 translate;
    translate(3, 0) = -f.origin.x;
    translate(3, 1) = -f.origin.y;
    translate(3, 2) = -f.origin.z;
    Mat4 rotate;
    float* a = rotate.m;
    a[0] = f.X.x, a[1] = f.Y.x, a[2] = f.Z.x;
    a[4] = f.X.y, a[5] = f.Y.y, a[6] = f.Z.y;
    a[8] = f.X.z, a[9] = f.Y.z, a[10] = f.Z.z;
    return translate * rotate;
}

inline Mat4 Mat4::operator*(Mat4 const& b) const
{
    Mat4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result(r, c) =
                (*this)(r, 0) * b(0, c) + (*this)(r, 1) * b(1, c) + (*this)(r, 2) * b(2, c) + (*this)(r, 3) * b(3, c);
    return result;
}

inline Mat4 Mat4::Transpose() const
{
    Mat4 result;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result(r, c) = (*this)(c, r);
    return result;
}

inline Mat4 Mat4::GetAdjugate() const
{
    Mat4 result;
    for (int i = 0; i < 4; ++i) {
        int const r0 = i == 0 ? 1 : 0, r1 = i <= 1 ? 2 : 1, r2 = i <= 2 ? 3 : 2;
        for (int j = 0; j < 4; ++j) {
            int const c0 = j == 0 ? 1 : 0, c1 = j <= 1 ? 2 : 1, c2 = j <= 2 ? 3 : 2;
            Mat4 const& a = *this;
            float const d = a(r0, c0) * (a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1)) -
                            a(r0, c1) * (a(r1, c0) * a(r2, c2) - a(r1, c2) * a(r2, c0)) +
                            a(r0, c2) * (a(r1, c0) * a(r2, c1) - a(r1, c1) * a(r2, c0));
            result(j, i) = ((i + j) & 1) ? -d : d;
        }
    }
    return result;
}

inline Mat4 Mat4::GetInverse() const
{
    Mat4 result = GetAdjugate();
    float const det = m[0] * result(0, 0) + m[1] * result(1, 0) + m[2] * result(2, 0) + m[3] * result(3, 0);
    float const inv = 1.0f / det;
    for (float& element : result.m)
        element *= inv;
    return result;
}

static_assert(sizeof(Mat4) == 64 && std::is_standard_layout_v<Mat4> && std::is_trivially_copyable_v<Mat4>);

} // namespace GAME
