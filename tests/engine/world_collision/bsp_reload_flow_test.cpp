// Actors filed in the room BSP while one set goes and another comes: an
// actor filed in the old set's nodes is filed once in the new set's when it
// next moves, is found and told there, and leaves nothing behind when it is
// destroyed.
#include <gtest/gtest.h>

#include <memory>

#include "engine/entity/actorbase_hooks.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "tests/support/filed_actor.h"
#include "tests/support/world_room_builder.h"

using namespace world_test;

namespace bspreloadflow {

class BspReloadFlow : public testing::Test {
protected:
    void SetUp() override
    {
        savedHooks = gActorBspHooks;
        installWorldBspServices();
    }
    void TearDown() override { gActorBspHooks = savedHooks; }

    SActorBspHooks savedHooks;
};

SRoomGeometry room(const CVector& lo, const CVector& hi)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(lo, hi);
    return g;
}

void moveTo(CFiledActor& actor, const CVector& at)
{
    actor.setPos(&at, nullptr);
    actor.insertIntoBsp();
}

int foundNear(const CVector& at, const CActor* expected)
{
    CActor* found[8] = {};
    const int n = gPortalSet->findActorsInVicinity(at, 5.0f, found, 8, nullptr, 0xFFFFFFFFu);  // any flags
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(expected, found[i]);
    return n;
}

TEST_F(BspReloadFlow, AnActorFiledInTheOldSetIsFiledOnceInTheNext)
{
    auto actor = std::make_unique<CFiledActor>();
    actor->setBoundingBox(CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)));
    {
        // The old set: three rooms along x; the actor stands in the last.
        HostVector<SRoomGeometry> rooms{room(CVector(0, 0, 0), CVector(10, 10, 10)),
                                        room(CVector(10, 0, 0), CVector(20, 10, 10)),
                                        room(CVector(20, 0, 0), CVector(30, 10, 10))};
        CTestWorld world(rooms);
        moveTo(*actor, CVector(25, 5, 5));
        EXPECT_EQ(2, actor->centerRoom);
        EXPECT_EQ(1, actorsInNodesCount);
        EXPECT_EQ(1, foundNear(CVector(25, 5, 5), asActor(actor.get())));
    }
    EXPECT_EQ(0, actorsInNodesCount);

    // The next set: one room over all of it, with a smaller BSP.
    HostVector<SRoomGeometry> rooms{room(CVector(0, 0, 0), CVector(30, 10, 10))};
    CTestWorld world(rooms);
    EXPECT_EQ(0, foundNear(CVector(25, 5, 5), nullptr));
    for (int frame = 0; frame < 3; ++frame) {
        moveTo(*actor, CVector(25.0f - float(frame), 5, 5));
        EXPECT_EQ(0, actor->centerRoom);
        EXPECT_EQ(1, actorsInNodesCount);
        EXPECT_EQ(1, foundNear(CVector(24, 5, 5), asActor(actor.get())));
    }
    const int before = actor->notices;
    gPortalSet->notifyActorsGeometryChanged(CVector(24, 5, 5), 1.0f);
    EXPECT_EQ(before + 1, actor->notices);

    actor.reset();
    EXPECT_EQ(0, actorsInNodesCount);
    EXPECT_EQ(0, foundNear(CVector(24, 5, 5), nullptr));
}

}  // namespace bspreloadflow
