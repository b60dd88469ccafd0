// Breakable parts as the program brings them up (CGame::init on the demo
// disc, nothing installed by the test): the demo hall's crate loads with
// the set, damage dealt to the world through its collision face dents and
// splits it, and the full break throws its three pieces, which fly with
// the set's frame step and come down on the hall's floor.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/collide/collision_info.h"
#include "engine/entity/damage_info.h"
#include "engine/game/levelprep_systems.h"
#include "engine/physics/debris.h"
#include "engine/world/breaker.h"
#include "engine/world/chunkable.h"
#include "engine/world/portal_set.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

class DemoBreakerStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sets/demo.bst"); }
    static void TearDownTestSuite() { stopGame(); }
};

// Damage dealt down onto the crate's top face.
int hitCrate(float strength)
{
    CCollisionInfo q;
    q.setupRay(CVector(1.5f, 4, 1.5f), CVector(1.5f, 1.5f, 1.5f));
    SDamageInfo damage;
    damage.strength = strength;
    return gPortalSet->damageWorld(q, damage, nullptr, nullptr);
}

TEST_F(DemoBreakerStartup, TheDemoCrateDentsSplitsAndThrowsItsThreePieces)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].table, "gBreakerEffectHooks") ||
            (!std::strcmp(kSeamEntries[i].table, "gChunkHooks") &&
             !std::strcmp(kSeamEntries[i].entry, "createChunkFromModel")) ||
            !std::strcmp(kSeamEntries[i].entry, "resetSetChunks")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }

    loadAndPrepareDemoLevel();
    const int index = gPortalSet->findBreakerByName("crate");
    ASSERT_EQ(0, index);
    CBreaker& crate = gPortalSet->breakers[index];
    EXPECT_EQ(3, crate.maxDamageLevel);
    EXPECT_TRUE(crate.hasIntactParts);
    EXPECT_EQ(1, gLevelPrepSystems.getSetScriptObjectCount(eSetScriptObject_Breaker));
    EXPECT_EQ(3, gPortalSet->chunkSlotCount);
    // Whole: the crate's part shows and its collision face takes part.
    CRoom& hall = gPortalSet->rooms[0];
    auto shown = [&](int part) { return !(hall.renderParts[part + 7].flags & kPartFlag_Off); };
    EXPECT_TRUE(shown(2));
    EXPECT_FALSE(shown(3) || shown(4) || shown(5) || shown(6) || shown(7));
    EXPECT_EQ(0, hall.collisionParts[2].breakerIndex);

    // A blow of 30 dents it (level 1), 10 more split it (level 2).
    EXPECT_EQ(1, hitCrate(30));
    EXPECT_EQ(1, crate.currentDamageLevel);
    EXPECT_TRUE(shown(3));
    EXPECT_FALSE(shown(2));
    EXPECT_EQ(1, hitCrate(10));
    EXPECT_EQ(2, crate.currentDamageLevel);
    EXPECT_TRUE(shown(4));
    EXPECT_FALSE(shown(3));

    // The full break: all three pieces fly, drawn through their chunks.
    EXPECT_EQ(1, hitCrate(100));
    EXPECT_TRUE(crate.broken);
    EXPECT_EQ(3, gPortalSet->activeChunkCount);
    for (int i = 3; i <= 5; ++i) {
        EXPECT_EQ(eBreakerPartState_Flying, crate.logicalParts[i].state) << i;
        EXPECT_EQ(&crate.logicalParts[i].transform, hall.renderParts[i + 9].transform) << i;
    }
    // The split crate is gone; the broken crate takes no more damage.
    EXPECT_FALSE(shown(4));
    const uint32_t lastAttack = crate.lastAttackId;
    hitCrate(100);
    EXPECT_EQ(lastAttack, crate.lastAttackId);

    // The set's frame steps move the two self-moving pieces down to the
    // floor, where they settle.
    for (int frame = 0; frame < 150 && gPortalSet->activeChunkCount > 0; ++frame)
        gPortalSet->process(1.0f / 30.0f);
    for (int i : {4, 5}) {
        const SBreakerLogicalPart& part = crate.logicalParts[i];
        const CVector centre = part.centre * part.transform;
        EXPECT_EQ(eBreakerPartState_Flying, part.state) << i;
        EXPECT_LT(centre.y, 0.8f) << i;
        EXPECT_GT(centre.y, 0.0f) << i;
    }

    // The level's reset puts the crate back together.
    gPortalSet->resetState();
    EXPECT_TRUE(shown(2));
    EXPECT_FALSE(shown(5));
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    gGame.unloadLevel();
}

}  // namespace
