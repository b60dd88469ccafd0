/*
 * Gives hit records and notifications their starting values; resetting a notification also resets
 * the result and the other side it holds.
 */
#include "engine/collide/collision_result.h"

#include <cstring>

#include "engine/collide/collide_constants.h"

SCollisionResult::SCollisionResult()
{
    context = SCollisionContext{};
    // This and the two triangle copy fields are set here because reset() leaves them alone.
    rayT = 0.0f;
    triangleCopy = SCollisionTri{};
    triangleCopyTail = 0;
    reset();
}

void SCollisionResult::reset()
{
    context.reset();
    point = CVector(kCollideFloatMax, kCollideFloatMax, kCollideFloatMax);
    normal = CVector(0.0f, 0.0f, 0.0f);
    depth = 0.0f;
    hitTriangle = nullptr;
    auxIndex = -1;
    auxWord = 0;
    auxFlag = 1;
    // A start later than the end marks an empty time span until a hit fills it in.
    time = kCollideFloatMax;
    timeEnd = -kCollideFloatMax;
}

void SCollisionResult::setTriangleCopy(const SCollisionTri* tri)
{
    if (tri)
        triangleCopy = *tri;
    else
        std::memset(&triangleCopy, 0, sizeof triangleCopy);
    triangleCopyTail = 0;
}

void SCollisionNotify::reset()
{
    result.reset();
    other.reset();
    otherVector = CVector(0.0f, 0.0f, 0.0f);
    otherVelocity = CVector(0.0f, 0.0f, 0.0f);
    invEffectiveMass = 0.0f;
    factor = 0.5f;
    amount = 0.0f;
    flagA = 1;
    flagB = 1;
}
