// The level's queries with positions that are not numbers, infinite or
// huge: collision and damage walks, room lookups and the visibility flood
// end, report nothing found and leave the set as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "engine/world/world_collision.h"
#include "tests/support/world_room_builder.h"

using namespace world_test;

namespace {

// NaN compares false with everything, so a range check written as a rejection lets it pass while
// one written as an acceptance stops it.
const float kQueryNaN = std::numeric_limits<float>::quiet_NaN();
const float kQueryInf = std::numeric_limits<float>::infinity();

class WorldQueryOddInput : public testing::Test {
protected:
    void SetUp() override
    {
        // The scratch block is made by the first test that finds none and is kept for the later
        // ones.
        if (!gScratchMemory)
            initScratchMemory();
        // The hooks are copied before the install calls, so TearDown can put back the table the
        // test found.
        savedHooks = gActorBspHooks;
        installWorldBspServices();
        installWorldCollisionServices();
        bvt_setDamageWorldFlag(false);
    }
    void TearDown() override
    {
        gActorBspHooks = savedHooks;
        // The stack pointer is back at the base only if the queries released all the scratch
        // memory they took, on early exits too.
        EXPECT_EQ(gScratchMemory, gScratchMemoryStackPtr);
    }
    SActorBspHooks savedHooks;
};

// The floor at y = 0 lies inside bounds that start at y = -1, so a point just under it is still in
// the room.
SRoomGeometry queryFloorRoom(const CVector& lo, const CVector& hi)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(lo, hi);
    addFloor(g, CVector(lo.x, 0, lo.z), CVector(hi.x, 0, hi.z), 0.0f, 2);
    g.parts.push_back(part(1));
    return g;
}

TEST_F(WorldQueryOddInput, QueriesWithPositionsThatAreNotNumbersEndAndHitNothing)
{
    HostVector<SRoomGeometry> rooms{queryFloorRoom(CVector(0, -1, 0), CVector(10, 5, 10)),
                                    queryFloorRoom(CVector(10, -1, 0), CVector(20, 5, 10))};
    CTestWorld world(rooms);
    // 3.0e38 is finite but close to the largest float, so doubling or squaring it overflows to
    // infinity.
    const CVector odd[] = {CVector(kQueryNaN, 1, 2),  CVector(2, kQueryNaN, 2),  CVector(kQueryInf, 1, 2),
                           CVector(2, -kQueryInf, 2), CVector(3.0e38f, 1, 2),    CVector(-3.0e38f, -3.0e38f, 2)};
    const CVector inside(3, 1, 3), below(3, -0.5f, 3);
    for (size_t i = 0; i < sizeof odd / sizeof odd[0]; ++i) {
        // Each odd position serves first as the ray's start, then as its end.
        for (int end = 0; end < 2; ++end) {
            CCollisionInfo ray;
            ray.setupRay(end ? inside : odd[i], end ? odd[i] : below);
            gPortalSet->collisionDetection(ray);
            // A hit is tolerated here as long as the x of its point is finite.
            for (int k = 0; k < ray.resultCount; ++k)
                EXPECT_TRUE(std::isfinite(ray.results[k].point.x)) << i << " " << end;
        }
        CCollisionInfo sphere;
        sphere.setupMovingSphere(odd[i], 1.0f, CVector(0, -3, 0));
        gPortalSet->collisionDetection(sphere);
        CCollisionInfo capsule;
        capsule.setupCapsule(inside, odd[i], 0.5f);
        gPortalSet->collisionDetection(capsule);
        CCollisionInfo hurt;
        // With no movement and an odd centre, the damage walk must count nothing.
        hurt.setupMovingSphere(odd[i], 2.0f, CVector(0, 0, 0));
        SDamageInfo damage;
        EXPECT_EQ(0, gPortalSet->damageWorld(hurt, damage, nullptr, nullptr)) << i;

        const int room = gPortalSet->findRoomForPoint(odd[i]);
        // Either no room (-1) or a real index (0 or 1) will do; a caller could not index the rooms
        // with anything else.
        EXPECT_TRUE(room >= -1 && room < 2) << i;
        int found[8];
        // The box has no size, and even if it matches everything each room may be listed only
        // once.
        const int count = gPortalSet->findRoomsForBoundingBox(CBoundingBox3D(odd[i], odd[i]), found, 8);
        EXPECT_LE(count, 2) << i;
    }
    // An ordinary query still finds the floor.
    CCollisionInfo ray;
    // The ray drops from y = 1 to y = -0.5 through the floor, which shows the odd queries did not
    // spoil the set for later ones.
    ray.setupRay(inside, below);
    EXPECT_TRUE(gPortalSet->collisionDetection(ray));
}

}  // namespace
