// Comparison helpers shared by the maths tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

// Compares component by component, so a NaN component fails.
inline void expectVectorNear(const CVector& a, const CVector& b, float tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Row 3 is the translation; the fourth column is left out.
inline CVector xformRow(const CXForm& x, int r)
{
    return CVector(x.m[r][0], x.m[r][1], x.m[r][2]);
}
