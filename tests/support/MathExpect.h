/*
 * Compares vectors, quaternions, frames and matrices float by float for the tests. The Near
 * overloads lay both values out as float arrays of the same length, or pass a matrix's own array,
 * and NearFloats does the comparing and words the failure. The element index in a message
 * therefore counts in the order in which the overload lists its floats.
 */
#pragma once

#include "core/Coords.h"
#include "core/Mat3.h"
#include "core/Mat4.h"
#include "core/Quat.h"
#include "core/Vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace GAME::Test {

// Element-wise comparisons within a tolerance, for EXPECT_TRUE, that print
// both values when they fail.
inline ::testing::AssertionResult NearFloats(float const* actual, float const* expected, int count, float tolerance)
{
    for (int i = 0; i < count; ++i) {
        // The negated <= makes a NaN fail, since a comparison with NaN is false; a plain > would
        // let it pass. Two equal infinities fail as well, because their difference is NaN.
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance)) {
            std::ostringstream text;
            text << "element " << i << ": actual (";
            for (int k = 0; k < count; ++k)
                text << (k ? ", " : "") << actual[k];
            text << ") expected (";
            for (int k = 0; k < count; ++k)
                text << (k ? ", " : "") << expected[k];
            text << ") tolerance " << tolerance;
            return ::testing::AssertionFailure() << text.str();
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(Vec3 const& actual, Vec3 const& expected, float tolerance = 1e-5f)
{
    float const a[] = {actual.x, actual.y, actual.z};
    float const e[] = {expected.x, expected.y, expected.z};
    return NearFloats(a, e, 3, tolerance);
}

inline ::testing::AssertionResult Near(Quat const& actual, Quat const& expected, float tolerance = 1e-5f)
{
    float const a[] = {actual.x, actual.y, actual.z, actual.w};
    float const e[] = {expected.x, expected.y, expected.z, expected.w};
    return NearFloats(a, e, 4, tolerance);
}

inline ::testing::AssertionResult Near(Coords const& actual, Coords const& expected, float tolerance = 1e-5f)
{
    Coords const* frames[] = {&actual, &expected};
    float values[2][12];
    for (int f = 0; f < 2; ++f) {
        Vec3 const rows[] = {frames[f]->X, frames[f]->Y, frames[f]->Z, frames[f]->origin};
        // Row i / 3 picks an axis or the origin and i % 3 its component: element 10 is component 1
        // of the origin.
        for (int i = 0; i < 12; ++i)
            values[f][i] = rows[i / 3][i % 3];
    }
    return NearFloats(values[0], values[1], 12, tolerance);
}

inline ::testing::AssertionResult Near(Mat3 const& actual, Mat3 const& expected, float tolerance = 1e-5f)
{
    return NearFloats(actual.m, expected.m, 9, tolerance);
}

inline ::testing::AssertionResult Near(Mat4 const& actual, Mat4 const& expected, float tolerance = 1e-5f)
{
    return NearFloats(actual.m, expected.m, 16, tolerance);
}

} // namespace GAME::Test
