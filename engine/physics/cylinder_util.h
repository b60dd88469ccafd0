// Helpers of the cylinder colliders (cylinder.cpp, cylinder_box.cpp,
// cylinder_cylinder.cpp). A cylinder's axis is rotation column 1, its
// cross-section columns 0 and 2.
#pragma once

#include "engine/collide/ellipse.h"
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

// A cap rim of radius r seen along a direction, as an ellipse in the 2D
// frame (e1, e2): its first axis is the unit vector u (a rim diameter that
// keeps its length), its second the direction w2, shortened by the view.
inline void rimEllipse(SEllipse& ell, const float* u, const float* w2, const float* e1, const float* e2, float r)
{
    ell.centre[0] = ell.centre[1] = 0.0f;
    ell.axisU[0] = dDot3(u, e1);
    ell.axisU[1] = dDot3(u, e2);
    float sx = dDot3(w2, e1), sy = dDot3(w2, e2);
    float slen = sqrtfWii(sx * sx + sy * sy);
    normalize2(sx, sy);
    ell.axisV[0] = sx;
    ell.axisV[1] = sy;
    ell.semiU = r;
    ell.semiV = r * slen;
}

// A round body's side lying on a cylinder's cap: the line under the body's
// axis on the cap, as the side-on-cap contacts of the cylinder colliders
// build it. m points from the lying body toward the cap's cylinder.
struct SCapChord {
    float F[3];     // where the lying axis's shadow crosses the cap's chord line
    float t[3];     // direction along the chord
    float c2[3];    // the lying body's direction toward the cap, across its axis
    float half;     // half the chord the cap's rim cuts there
    float eb;       // the lying body's centre along its axis from the cap centre
    float len;      // sine of the angle between the two axes
};
void capChord(SCapChord& out, const float* capPos, const float* capAxis, float capHalf, float capRadius,
              const float* lyingPos, const float* lyingAxis, const float* m);

// The closest points of two axis segments P +/- h a (each from its + end,
// parameter 0, to its - end, parameter 1), as the cylinder colliders take
// them: the segment ends, the parameters, whether each lies strictly inside
// its segment, and the two points.
struct SAxisClosest {
    float top1[3], bot1[3], top2[3], bot2[3];
    float t1, t2;
    bool inner1, inner2;
    float p1[3], p2[3];
};
void closestAxisPoints(SAxisClosest& out, const float* P1, const float* a1, float h1, const float* P2,
                       const float* a2, float h2);
