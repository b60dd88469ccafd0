// Small builders shared by the collision tests.
#pragma once

#include "engine/collide/collision_tri.h"
#include "engine/collide/separating_axis.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

// The identity rotation, as a value.
inline CMatrix identityMatrix()
{
    CMatrix m;
    m.identity();
    return m;
}

// Value-initialisation zeroes the fields that aren't set here. The normal is computed from the
// stored vertices, so computeNormal has to follow all three setVertex calls.
inline SCollisionTri makeTri(const CVector& a, const CVector& b, const CVector& c, unsigned int flags = 0x3F)
{
    SCollisionTri tri{};
    tri.setVertex(0, a);
    tri.setVertex(1, b);
    tri.setVertex(2, c);
    tri.computeNormal();
    tri.surfaceFlags = flags;
    return tri;
}

// Tests about inner edges pass their own flags, leaving out the bit of the edge in question.
inline SEdgeTri makeEdgeTri(const CVector& a, const CVector& b, const CVector& c, unsigned int flags = 0x3F)
{
    SEdgeTri e;
    buildEdgeTri(e, makeTri(a, b, c, flags), true);
    return e;
}

// An axis-aligned box record.
inline SCollisionBox makeBox(const CVector& centre, float hx, float hy, float hz)
{
    // The sizes are half extents: makeBox with 1, 1, 1 gives a box two units wide.
    SCollisionBox box;
    box.rows[0].axis = CVector(1, 0, 0);
    box.rows[0].halfExtent = hx;
    box.rows[1].axis = CVector(0, 1, 0);
    box.rows[1].halfExtent = hy;
    box.rows[2].axis = CVector(0, 0, 1);
    box.rows[2].halfExtent = hz;
    box.centre = centre;
    return box;
}

// The vector expression is evaluated once, into vv_, while tol is used three times. The do-while
// makes the macro a single statement, so it also works in an unbraced if. A tolerance of 0 demands
// equal values.
#define EXPECT_VEC_NEAR(v, ex, ey, ez, tol)                                                                     \
    do {                                                                                                       \
        const CVector vv_ = (v);                                                                               \
        EXPECT_NEAR(vv_.x, (ex), (tol));                                                                       \
        EXPECT_NEAR(vv_.y, (ey), (tol));                                                                       \
        EXPECT_NEAR(vv_.z, (ez), (tol));                                                                       \
    } while (0)
