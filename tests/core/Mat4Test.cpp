/*
 * Checks the 4x4 matrix against the Coords frames it is built from and against hand-made products.
 * Two layouts are in play: FromCoords works on column vectors with the translation in column 3,
 * while FromCoordsInverse works on row vectors with the translation in row 3. The later tests
 * cover composition order, transposing, and the adjugate and inverse, including the result for a
 * singular matrix.
 */
#include "core/Mat4.h"

#include "core/Coords.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using Test::Near;

// Both rotates and translates, so a transposed axis block or a misplaced origin changes the
// results.
Coords TiltedFrame()
{
    return Coords::Rotation(Normalize(Vec3(1, 2, -0.5f)), 0.7f) * Coords::Translation(Vec3(3, -1, 2));
}

// The row-vector image (p, 1) * M.
Vec3 TransformRow(Mat4 const& m, Vec3 const& p)
{
    Vec3 result;
    for (int c = 0; c < 3; ++c)
        result[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + m(3, c);
    return result;
}

// Starts from the default identity, so element (3, 3) stays 1 and the matrix remains affine.
Mat4 Scale(float x, float y, float z)
{
    Mat4 result;
    result(0, 0) = x;
    result(1, 1) = y;
    result(2, 2) = z;
    return result;
}

TEST(Mat4, DefaultAndIdentityFrameAreIdentity)
{
    float const identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(GAME::Test::NearFloats(Mat4().m, identity, 16, 0.0f));
    EXPECT_EQ(Mat4::FromCoords(Coords::Identity()), Mat4());
    EXPECT_EQ(Mat4::FromCoordsInverse(Coords::Identity()), Mat4());
}

TEST(Mat4, FromCoordsLayoutAndMapping)
{
    Coords const frame = TiltedFrame();
    Mat4 const m = Mat4::FromCoords(frame);
    // Axes in columns 0 to 2, origin in column 3, last row (0, 0, 0, 1).
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(m(r, 0), frame.X[r]);
        EXPECT_EQ(m(r, 1), frame.Y[r]);
        EXPECT_EQ(m(r, 2), frame.Z[r]);
        EXPECT_EQ(m(r, 3), frame.origin[r]);
    }
    EXPECT_EQ(m(3, 0), 0.0f);
    EXPECT_EQ(m(3, 3), 1.0f);
    Vec3 const p(0.5f, -2, 7);
    EXPECT_TRUE(Near(m.TransformPoint(p), frame.TransformPoint(p)));
}

// Inverse and transpose together: the plain column-vector inverse would fail the row-vector round
// trip below, because its translation sits in column 3.
TEST(Mat4, FromCoordsInverseIsTheRowVectorParentToFrameMatrix)
{
    Coords const frame = TiltedFrame();
    Mat4 const m = Mat4::FromCoordsInverse(frame);
    EXPECT_TRUE(Near(m, Mat4::FromCoords(frame.GetInverse()).Transpose()));
    Vec3 const local(1, 2, 3);
    EXPECT_TRUE(Near(TransformRow(m, frame.TransformPoint(local)), local, 1e-5f));
    EXPECT_EQ(m(0, 3), 0.0f);
    EXPECT_EQ(m(3, 3), 1.0f);
}

TEST(Mat4, FollowedByAppliesTheLeftMatrixFirst)
{
    Mat4 const objectToWorld = Mat4::FromCoords(TiltedFrame());
    Mat4 worldToScreen = Scale(-2, 0.5f, 3);
    worldToScreen(0, 3) = 4;
    worldToScreen(3, 2) = 1; // a projective row, so the order is visible in w too
    worldToScreen(3, 3) = 0;
    // Equals worldToScreen * objectToWorld, the reverse of the reading order, because column
    // vectors meet the rightmost factor first.
    Mat4 const combined = objectToWorld.FollowedBy(worldToScreen);
    EXPECT_TRUE(Near(combined, worldToScreen * objectToWorld));
    // Shows that these two matrices do not commute; otherwise the check above would accept either
    // order.
    EXPECT_FALSE(Near(combined, objectToWorld * worldToScreen, 1e-3f));

    Vec3 const points[] = {{0, 0, 0}, {1, -2, 3}, {-5, 0.25f, 8}};
    for (Vec3 const& p : points) {
        Vec3 const world = objectToWorld.TransformPoint(p);
        EXPECT_TRUE(Near(combined.TransformPoint(p), worldToScreen.TransformPoint(world), 1e-4f));
        float const w = combined(3, 0) * p.x + combined(3, 1) * p.y + combined(3, 2) * p.z + combined(3, 3);
        // The projective row (0, 0, 1, 0) copies world z into w. With the factors swapped, w would
        // be the point's own z before the transform.
        EXPECT_NEAR(w, world.z, 1e-4f);
    }
}

TEST(Mat4, TransposeSwapsRowsAndColumns)
{
    Mat4 m;
    // Gives each element a different value, so any element that lands in the wrong place is
    // noticed.
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(i);
    Mat4 const t = m.Transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t(r, c), m(c, r));
    EXPECT_EQ(t.Transpose(), m);
}

TEST(Mat4, AdjugateAndInverse)
{
    Mat4 m;
    float const values[16] = {2, -1, 0, 3, 1, 4, 0.5f, -2, 0, 1, 3, 1, 0.25f, 0, -1, 2};
    for (int i = 0; i < 16; ++i)
        m.m[i] = values[i];
    Mat4 const adjugate = m.GetAdjugate();
    // Expands the determinant along row 0, using the adjugate's column 0 as the cofactors; here it
    // comes to 61.
    float const det =
        m(0, 0) * adjugate(0, 0) + m(0, 1) * adjugate(1, 0) + m(0, 2) * adjugate(2, 0) + m(0, 3) * adjugate(3, 0);
    Mat4 scaledIdentity = Scale(det, det, det);
    // Scale leaves the corner at 1, but m times its adjugate is det on the whole diagonal.
    scaledIdentity(3, 3) = det;
    EXPECT_TRUE(Near(m * adjugate, scaledIdentity, 1e-3f));
    EXPECT_TRUE(Near(m * m.GetInverse(), Mat4(), 1e-5f));
    EXPECT_TRUE(Near(m.GetInverse() * m, Mat4(), 1e-5f));
}

TEST(Mat4, InverseOfAScaledRigidTransformIsTheProductOfInverses)
{
    Coords const frame = TiltedFrame();
    Mat4 const rigid = Mat4::FromCoords(frame);
    Mat4 const scale = Scale(2, 0.5f, 4);
    Mat4 const m = rigid * scale;
    // Inverting a product reverses its factors, so the inverse scale goes on the left. The scale
    // is non-uniform, so the wrong order would give a different matrix.
    Mat4 const expected = Scale(0.5f, 2, 0.25f) * Mat4::FromCoords(frame.GetInverse());
    EXPECT_TRUE(Near(m.GetInverse(), expected, 1e-5f));
}

// Unlike the 3x3 inverse, this one has no identity fallback. A caller that may pass a singular
// matrix has to check the determinant or the result itself.
TEST(Mat4, InverseOfASingularMatrixIsNotFinite)
{
    Mat4 const singular = Scale(1, 0, 1);
    Mat4 const inverse = singular.GetInverse();
    bool anyNonFinite = false;
    for (float element : inverse.m)
        anyNonFinite = anyNonFinite || !std::isfinite(element);
    EXPECT_TRUE(anyNonFinite);
}

} // namespace
} // namespace GAME
