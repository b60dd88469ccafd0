// The world walk fed queries from places a running game should not reach but
// sometimes does (NaN, infinite and huge coordinates, zero-length rays and
// zero-sized shapes), over a room whose level geometry holds triangles
// without area: every walk returns, and whatever it reports is finite.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/entity/damage_info.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "engine/world/world_collision.h"
#include "tests/support/world_room_builder.h"

using namespace world_test;

namespace world_collision_extremes {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class WorldCollisionExtremes : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gScratchMemory)
            initScratchMemory();
        installWorldBspServices();
        installWorldCollisionServices();
    }
    void TearDown() override { EXPECT_EQ(gScratchMemory, gScratchMemoryStackPtr); }
};

// A floor room whose geometry also holds slivers: a point, a repeated
// corner, three corners on a line, and one far outside the room.
SRoomGeometry sliverRoom()
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, -1, 0), CVector(10, 8, 10));
    addFloor(g, CVector(0, 0, 0), CVector(10, 0, 10), 0.0f, 2);
    const CVector p(3, 1, 3), q(6, 1, 6);
    g.triangles.push_back(triangle(p, p, p));
    g.triangles.push_back(triangle(p, q, q));
    g.triangles.push_back(triangle(p, (p + q) * 0.5f, q));
    g.triangles.push_back(triangle(CVector(4, 2, 4), CVector(4, 2, 4), CVector(5, 2, 4)));
    g.parts.push_back(part(1));
    return g;
}

struct SSetup {
    const char* name;
    std::function<void(CCollisionInfo&, const CVector&)> setup;
    float floorT;  // time of the floor hit from (3, 1, 3); -1 for none
};

const SSetup kSetups[] = {
    {"ray down", [](CCollisionInfo& q, const CVector& o) { q.setupRay(o + CVector(0, 5, 0), o - CVector(0, 5, 0)); },
     0.6f},
    {"ray zero length", [](CCollisionInfo& q, const CVector& o) { q.setupRay(o, o); }, -1},
    {"sphere falling",
     [](CCollisionInfo& q, const CVector& o) { q.setupMovingSphere(o + CVector(0, 3, 0), 0.5f, CVector(0, -6, 0)); },
     3.5f / 6.0f},
    {"sphere radius 0, no motion",
     [](CCollisionInfo& q, const CVector& o) { q.setupMovingSphere(o, 0.0f, CVector(0, 0, 0)); }, -1},
    {"capsule zero length", [](CCollisionInfo& q, const CVector& o) { q.setupCapsule(o, o, 0.5f, CVector(0, -2, 0)); },
     0.25f},
    {"cylinder zero radius",
     [](CCollisionInfo& q, const CVector& o) { q.setupCylinder(o + CVector(0, 2, 0), o - CVector(0, 1, 0), 0.0f); },
     -1},
};

// From inside the room the slivers are passed over and the floor is found
// where it is; from far away or from a non-finite place nothing is found
// and nothing is damaged. No walk reports a non-finite hit.
TEST_F(WorldCollisionExtremes, OddQueriesOverSliversFindOnlyTheFloor)
{
    HostVector<SRoomGeometry> rooms{sliverRoom()};
    CTestWorld world(rooms);
    struct SPlace {
        CVector at;
        bool inRoom;
    };
    const SPlace places[] = {{CVector(3, 1, 3), true},           {CVector(1e20f, 1e20f, 1e20f), false},
                             {CVector(-1e20f, 0, 5), false},      {CVector(kNaN, 1, 3), false},
                             {CVector(3, kInf, 3), false},        {CVector(-kInf, -kInf, -kInf), false},
                             {CVector(3e38f, 3e38f, 3e38f), false}};
    for (const SPlace& p : places)
        for (const SSetup& s : kSetups) {
            SCOPED_TRACE(testing::Message() << s.name << " from " << p.at.x << "," << p.at.y << "," << p.at.z);
            SCollisionResult list[8];
            CCollisionInfo q;
            q.setResultList(list, 0, 8);
            s.setup(q, p.at);
            const bool hit = gPortalSet->collisionDetection(q) != 0;
            const bool expected = p.inRoom && s.floorT >= 0.0f;
            EXPECT_EQ(hit, expected);
            ASSERT_LE(q.resultCount, 8);
            EXPECT_FALSE(std::isnan(q.earliestT));
            for (int i = 0; i < q.resultCount; i++) {
                EXPECT_TRUE(finite(list[i].point));
                EXPECT_TRUE(finite(list[i].normal));
                EXPECT_TRUE(std::isfinite(list[i].depth));
            }
            if (hit && expected) {
                EXPECT_NEAR(q.earliestT, s.floorT, 1e-5f);
                EXPECT_NEAR(list[0].normal.y, 1.0f, 1e-5f);
            }
            SDamageInfo damage;
            EXPECT_EQ(gPortalSet->damageWorld(q, damage, nullptr, nullptr), 0);
            q.setDefaults();
        }
}

}  // namespace world_collision_extremes
