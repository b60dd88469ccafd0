// The baseline of the quad benchmarks: screen-space vertices copied field by
// field into an array of six floats each, the least any path to the
// graphics processor does.
#pragma once

#include <benchmark/benchmark.h>

#include "engine/render/vertex_desc.h"

#include <vector>

inline void copyQuadVertices(const std::vector<SD3DTLVertex>& v, std::vector<float>& out)
{
    float* o = out.data();
    for (const SD3DTLVertex& p : v) {
        o[0] = p.x;
        o[1] = p.y;
        o[2] = p.z;
        o[3] = (float)p.color;
        o[4] = p.u;
        o[5] = p.v;
        o += 6;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}
