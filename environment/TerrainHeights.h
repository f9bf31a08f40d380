#pragma once

#include "core/Vec3.h"

#include <algorithm>
#include <cmath>

namespace GAME {

// The height-field model both terrain forms share: a grid of samples one
// unit apart, row by row with x fastest. Only where the heights live differs
// between the forms, so the formulas take a view of them. Plain value; any
// thread that keeps the heights alive.
struct TerrainHeightView
{
    float const* heights = nullptr;
    unsigned samplesX = 0;
    unsigned samplesZ = 0;

    float At(unsigned x, unsigned z) const { return heights[x + z * samplesX]; }

    // Clamped bilinear sample between the four samples around (x, z).
    float Interpolate(float x, float z) const
    {
        x = std::clamp(x, 0.0f, static_cast<float>(samplesX - 1));
        z = std::clamp(z, 0.0f, static_cast<float>(samplesZ - 1));
        unsigned const i = static_cast<unsigned>(x);
        unsigned const k = static_cast<unsigned>(z);
        unsigned const i1 = i + 1 < samplesX ? i + 1 : i;
        unsigned const k1 = k + 1 < samplesZ ? k + 1 : k;
        float const fx = x - static_cast<float>(i);
        float const h00 = At(i, k);
        float const h01 = At(i, k1);
        float const a = h00 + (At(i1, k) - h00) * fx;
        float const b = h01 + (At(i1, k1) - h01) * fx;
        return a + (b - a) * (z - static_cast<float>(k));
    }

    // Central differences; at the grid's edge the missing neighbour is the
    // sample itself and the one-sided difference is doubled, so the slope
    // keeps its scale there.
    Vec3 FastNormal(unsigned x, unsigned z) const
    {
        float const h = At(x, z);
        float const left = x > 0 ? At(x - 1, z) : h;
        float const right = x + 1 < samplesX ? At(x + 1, z) : h;
        float const up = z > 0 ? At(x, z - 1) : h;
        float const down = z + 1 < samplesZ ? At(x, z + 1) : h;
        float dx = left - right;
        float dz = up - down;
        if (x == 0 || x + 1 >= samplesX)
            dx *= 2.0f;
        if (z == 0 || z + 1 >= samplesZ)
            dz *= 2.0f;
        return Normalize(Vec3(dx, 2.0f, dz));
    }

    // Callers keep x and z inside the grid; negative values become 0.
    Vec3 NormalInterpolated(float x, float z) const
    {
        x = std::max(x, 0.0f);
        z = std::max(z, 0.0f);
        unsigned const i = static_cast<unsigned>(x);
        unsigned const k = static_cast<unsigned>(z);
        unsigned const i1 = i + 1 < samplesX ? i + 1 : i;
        unsigned const k1 = k + 1 < samplesZ ? k + 1 : k;
        float const fx = x - static_cast<float>(i);
        float const fz = z - static_cast<float>(k);
        Vec3 const a = FastNormal(i, k) + (FastNormal(i1, k) - FastNormal(i, k)) * fx;
        Vec3 const b = FastNormal(i, k1) + (FastNormal(i1, k1) - FastNormal(i, k1)) * fx;
        return Normalize(a + (b - a) * fz);
    }
};

} // namespace GAME
