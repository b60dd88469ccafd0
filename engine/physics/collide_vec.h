// Small float-triple helpers of the physics colliders.
//
// Points and directions are raw float triples; a rotation is the core's 3x4
// matrix whose column i is local axis i. The dot and cross products are in
// math_and_rotation.h; these add the rest the colliders need.
#pragma once

#include "engine/physics/contact.h"
#include "engine/physics/math_and_rotation.h"

inline void sub3(float* out, const float* a, const float* b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

inline void set3(float* out, const float* v)
{
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// out = a + k d (out may alias a).
inline void madd3(float* out, const float* a, float k, const float* d)
{
    out[0] = a[0] + k * d[0];
    out[1] = a[1] + k * d[1];
    out[2] = a[2] + k * d[2];
}

// Column i of R dotted with v.
inline float colDot(const float* R, int i, const float* v) { return R[i] * v[0] + R[4 + i] * v[1] + R[8 + i] * v[2]; }

inline void colOf(float* out, const float* R, int i)
{
    out[0] = R[i];
    out[1] = R[4 + i];
    out[2] = R[8 + i];
}

// Writes position, normal and depth of a contact.
inline void setContact(ContactGeom* c, const float* pos, const float* normal, float depth)
{
    set3(c->pos, pos);
    set3(c->normal, normal);
    c->depth = depth;
}
