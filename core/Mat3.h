#pragma once

#include "core/Quat.h"
#include "core/Vec3.h"

#include <cmath>
#include <type_traits>

namespace GAME {

// 3x3 float matrix, row-major (element [r][c] at index 3r + c), for the
// rotation and affine work of the animation code; it acts on column vectors
// (M * v). Identity unless given. Plain value; any thread.
struct Mat3
{
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    constexpr float operator()(int r, int c) const { return m[3 * r + c]; }
    constexpr float& operator()(int r, int c) { return m[3 * r + c]; }

    // Ordinary product: result[r][c] = sum over k of a[r][k] * b[k][c].
    static Mat3 Multiply(Mat3 const& a, Mat3 const& b);
    // Inverse by cofactors; the identity when |determinant| < 1e-4.
    Mat3 GetInverse() const;
    float GetDeterminant() const;
    Mat3 Transpose() const;
    // The rotation of q for column vectors: the transpose of the rows that
    // Coords::FromQuaternion gives.
    Mat3& SetFromQuaternion(Quat const& q);
    Vec3 Transform(Vec3 const& v) const
    {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }

    bool operator==(Mat3 const& o) const
    {
        for (int i = 0; i < 9; ++i)
            if (m[i] != o.m[i])
                return false;
        return true;
    }
    bool operator!=(Mat3 const& o) const { return !(*this == o); }
};

inline Mat3 Mat3::Multiply(Mat3 const& a, Mat3 const& b)
{
    Mat3 result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c);
    return result;
}

inline float Mat3::GetDeterminant() const
{
    Mat3 const& a = *this;
    return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
           a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

inline Mat3 Mat3::GetInverse() const
{
    float const det = GetDeterminant();
    if (std::fabs(det) < 1e-4f)
        return Mat3();
    Mat3 const& a = *this;
    float const inv = 1.0f / det;
    Mat3 result;
    result(0, 0) = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) * inv;
    result(0, 1) = (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) * inv;
    result(0, 2) = (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) * inv;
    result(1, 0) = (a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2)) * inv;
    result(1, 1) = (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) * inv;
    result(1, 2) = (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) * inv;
    result(2, 0) = (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0)) * inv;
    result(2, 1) = (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) * inv;
    result(2, 2) = (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) * inv;
    return result;
}

inline Mat3 Mat3::Transpose() const
{
    Mat3 result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result(r, c) = (*this)(c, r);
    return result;
}

inline Mat3& Mat3::SetFromQuaternion(Quat const& q)
{
    float const x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - 2.0f * (y * y + z * z);
    m[1] = 2.0f * (x * y - w * z);
    m[2] = 2.0f * (x * z + w * y);
    m[3] = 2.0f * (x * y + w * z);
    m[4] = 1.0f - 2.0f * (x * x + z * z);
    m[5] = 2.0f * (y * z - w * x);
    m[6] = 2.0f * (x * z - w * y);
    m[7] = 2.0f * (y * z + w * x);
    m[8] = 1.0f - 2.0f * (x * x + y * y);
    return *this;
}

static_assert(sizeof(Mat3) == 36 && std::is_standard_layout_v<Mat3> && std::is_trivially_copyable_v<Mat3>);

} // namespace GAME
