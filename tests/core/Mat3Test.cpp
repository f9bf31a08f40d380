/*
 * Pins down the conventions of the 3x3 matrix: element (r, c) is row r, column c, vectors are
 * columns, and Multiply(a, b) is a times b. It also fixes when GetInverse gives up and returns the
 * identity, and checks that a matrix made from a quaternion agrees with the frame made from the
 * same one.
 */
#include "core/Mat3.h"

#include "core/Coords.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using Test::Near;

// Writes through the (row, column) accessor, so the expected matrices read as on paper whatever
// the storage order.
Mat3 Rows(Vec3 const& r0, Vec3 const& r1, Vec3 const& r2)
{
    Mat3 result;
    for (int c = 0; c < 3; ++c) {
        result(0, c) = r0[c];
        result(1, c) = r1[c];
        result(2, c) = r2[c];
    }
    return result;
}

TEST(Mat3, DefaultIsIdentityAndMultiplyIsTheOrdinaryProduct)
{
    EXPECT_EQ(Mat3(), Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    Mat3 const a = Rows({1, 2, 3}, {4, 5, 6}, {7, 8, 10});
    // A permutation makes the order visible: a*b reorders the columns of a, as in first row (3, 1,
    // 2), whereas b*a would reorder its rows.
    Mat3 const b = Rows({0, 1, 0}, {0, 0, 1}, {1, 0, 0});
    // Column c of a*b is a times column c of b.
    EXPECT_EQ(Mat3::Multiply(a, b), Rows({3, 1, 2}, {6, 4, 5}, {10, 7, 8}));
    EXPECT_EQ(Mat3::Multiply(a, Mat3()), a);
}

TEST(Mat3, InverseThresholdTable)
{
    struct Case
    {
        Mat3 m;
        // True where the determinant is too close to zero to invert. The cut is on its magnitude,
        // between 0.00009 and 0.0002, and the identity comes back without any other signal.
        bool identity;
    } const cases[] = {
        {Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 0.00009f}), true},
        {Rows({1, 0, 0}, {0, 1, 0}, {0, 0, -0.00009f}), true},
        {Rows({0, 0.09f, 0}, {0.001f, 0, 0}, {0, 0, 1}), true}, // det -0.00009
        {Rows({1, 2, 3}, {2, 4, 6}, {0, 1, 1}), true},          // singular
        {Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 0.0002f}), false},
        {Rows({0, 0.1f, 0}, {0.002f, 0, 0}, {0, 0, 1}), false}, // det -0.0002
        {Rows({2, -1, 0}, {1, 3, 0.5f}, {0, 4, -2}), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Mat3 const inverse = cases[i].m.GetInverse();
        if (cases[i].identity)
            EXPECT_EQ(inverse, Mat3()) << "case " << i;
        else {
            EXPECT_NE(inverse, Mat3()) << "case " << i;
            EXPECT_TRUE(Near(Mat3::Multiply(cases[i].m, inverse), Mat3(), 1e-3f)) << "case " << i;
        }
    }
    EXPECT_TRUE(Near(Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 0.0002f}).GetInverse(), Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 5000}),
                     1e-2f));
    // The documented element: result[0][1] = (m02*m21 - m01*m22) / det.
    Mat3 const m = Rows({2, -1, 0}, {1, 3, 0.5f}, {0, 4, -2});
    // Here det is -18 and the element is -2 / -18, about 0.111. A transposed result would hold
    // -0.111 instead.
    EXPECT_NEAR(m.GetInverse()(0, 1), (m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2)) / m.GetDeterminant(), 1e-6f);
}

TEST(Mat3, SetFromQuaternionRotatesColumnVectorsLikeTheFrame)
{
    // A quaternion stores the sine and cosine of half the angle, so this one turns by 1.1 radians.
    float const half = 0.5f * 1.1f;
    Vec3 const axis = Normalize(Vec3(1, -2, 0.5f));
    Quat const q(axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half));
    Mat3 m;
    m.SetFromQuaternion(q);
    Coords const frame = Coords::FromQuaternion(q, Vec3());
    // The frame's axes are the matrix's columns, hence the transpose of a matrix that has them as
    // rows.
    EXPECT_TRUE(Near(m, Rows(frame.X, frame.Y, frame.Z).Transpose()));
    Vec3 const v(0.3f, -4, 2);
    EXPECT_TRUE(Near(m.Transform(v), frame.TransformVector(v)));
}

} // namespace
} // namespace GAME
