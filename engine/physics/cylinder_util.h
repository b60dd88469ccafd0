// Helpers of the cylinder colliders (cylinder.cpp, cylinder_box.cpp,
// cylinder_cylinder.cpp). A cylinder's axis is rotation column 1, its
// cross-section columns 0 and 2.
#pragma once

#include "engine/physics/collide_vec.h"

#include <cmath>

// Degeneracy and on-edge tolerance of the cylinder colliders (2^-23).
const float kCylEpsilon = 1.1920929e-07f;

// A cylinder contact: position, normal, depth and a first result word of 0.
inline void writeCylContact(ContactGeom* c, const float* pos, const float* normal, float depth)
{
    setContact(c, pos, normal, depth);
    c->surface = 0;
}

// Half extent of a cylinder along a unit direction whose component along
// the axis is na.
inline float cylExtent(float h, float r, float na)
{
    return h * fabsf(na) + r * sqrtfWii(fmaxf(0.0f, 1.0f - na * na));
}

// The point of the cap rim toward the unit direction nd: on the cap on nd's
// side of the cross-section, radially toward nd's cross-section part.
inline void cylRimPoint(float* out, const float* P, const float* R, float r, float h, const float* nd)
{
    float x = colDot(R, 0, nd);
    float z = colDot(R, 2, nd);
    float len = sqrtfWii(x * x + z * z);
    float rx = 0.0f, rz = 0.0f;
    if (len > 0.0f) {
        rx = r * x / len;
        rz = r * z / len;
    }
    float hp = colDot(R, 1, nd) > 0.0f ? h : -h;
    for (int i = 0; i < 3; i++)
        out[i] = P[i] + rx * R[4 * i] + hp * R[4 * i + 1] + rz * R[4 * i + 2];
}

// Unit length in 2D, left alone when zero.
inline void normalize2(float& x, float& y)
{
    float len = sqrtfWii(x * x + y * y);
    if (len > 0.0f) {
        x /= len;
        y /= len;
    }
}
