// The world collision queries as the program brings them up (CGame::init on
// the demo disc, nothing installed by the test): the collision library's
// tree walks are the world's, and rays through the demo set's BSP land on
// its floors with their ground types.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/collide/collision_info.h"
#include "engine/entity/actor_hooks.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoWorldCollisionStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoWorldCollisionStartup, ARayOntoTheDemoFloorHitsIt)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_world/collision"));
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "engine_world/collision")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }

    loadAndPrepareDemoLevel();
    // The hall's floor (ground type 1) and the yard's (3).
    struct Case {
        CVector at;
        int room;
        uint32_t groundType;
    } cases[] = {{CVector(5, 0, 5), 0, 1}, {CVector(40, 0, 10), 1, 3}};
    for (const Case& c : cases) {
        CCollisionInfo q;
        q.setupRay(c.at + CVector(0, 4, 0), c.at - CVector(0, 4, 0));
        ASSERT_TRUE(gPortalSet->collisionDetection(q)) << c.room;
        EXPECT_NEAR(0.5f, q.earliestT, 1e-5f);
        EXPECT_NEAR(0.0f, q.results[0].point.y, 1e-4f);
        EXPECT_EQ(c.room, q.results[0].context.roomIndex);
        EXPECT_EQ(c.groundType, q.results[0].context.surface);
    }
    // The actors' rays go the same way.
    float t = 0;
    EXPECT_TRUE(gActorWorldHooks.rayHitTime(CVector(5, 4, 5), CVector(5, -4, 5), 0, nullptr, &t));
    EXPECT_NEAR(0.5f, t, 1e-5f);
    EXPECT_FALSE(gActorWorldHooks.rayHitTime(CVector(5, 4, 5), CVector(5, 1, 5), 0, nullptr, &t));
}

}  // namespace
