/*
 * Reduces the triangle to its range on each axis and keeps the largest signed gap in one running
 * value, tested once after all three axes.
 */
#include "engine/collide/tri_box_reject.h"

#include "engine/collide/collide_constants.h"

bool triIntersectBox(const CBoundingBox3D& box, const SCollisionTri& tri)
{
    const float bmin[3] = {box.min.x, box.min.y, box.min.z};
    const float bmax[3] = {box.max.x, box.max.y, box.max.z};
    float sep = -kCollideFloatMax;
    for (int axis = 0; axis < 3; axis++) {
        float lo = tri.p0[axis], hi = tri.p0[axis];
        for (int i = 1; i < 3; i++) {
            const float v = tri.vertexPtr(i)[axis];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        // Box 0..2 against triangle 3..5 gives gaps -5 and 1, so s is 1 and the two are apart.
        const float s = bmin[axis] - hi > lo - bmax[axis] ? bmin[axis] - hi : lo - bmax[axis];
        sep = s > sep ? s : sep;
    }
    return sep < 0.0f;
}
