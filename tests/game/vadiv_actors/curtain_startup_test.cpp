// A curtain through the game as the program brings it up (CGame::init on
// the demo disc, nothing installed by the test): the registry makes it by
// class name as a level does, it sets up with a material of the disc, and a
// living character filed in the game's own character list pushes its cloth
// aside through the program's character services; once dead it no longer
// does.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/actors/curtain.h"
#include "engine/entity/entity_registry.h"
#include "game/actors/character.h"
#include "game/vadiv/game.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/demo_startup.h"

namespace {

// A character of the game with a capsule (the game's characters set it).
class CCurtainStartupWalker : public CCharacter {
public:
    CCurtainStartupWalker()
    {
        capsuleRadius = 1.0f;
        capsuleHeight = 6.0f;
    }
};

class DemoCurtainStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("materials/demo_glass.mtb"); }
    static void TearDownTestSuite() { stopGame(); }
};

TEST_F(DemoCurtainStartup, ALevelsCurtainIsPushedByTheGamesLivingCharacters)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if ((!std::strcmp(kSeamEntries[i].table, "gActorGameShellHooks") &&
             !std::strcmp(kSeamEntries[i].entry, "getCharacters")) ||
            (!std::strcmp(kSeamEntries[i].table, "gActorCharacterHooks") &&
             !std::strcmp(kSeamEntries[i].entry, "isCharacter"))) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }

    FastString error;
    CStrList warnings;
    CEntity* made = gActorClassRegistry->createByClassName("CCurtain", error);
    ASSERT_NE(made, nullptr) << static_cast<const char*>(error);
    CCurtain* curtain = static_cast<CCurtain*>(made);
    curtain->curtainSize = CVector(4, 4, 0.1f);
    curtain->materialName = "demo_glass";
    curtain->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    ASSERT_TRUE(curtain->setup(error, warnings)) << static_cast<const char*>(error);
    EXPECT_EQ(curtain->getVertexCount(), 25);
    EXPECT_EQ(curtain->getTriangleCount(), 32);
    ASSERT_NE(curtain->material, nullptr);

    CCurtainStartupWalker* walker = new CCurtainStartupWalker;
    walker->pos = CVector(0.3f, 0, 0.2f);
    asActorBase(walker)->createStatus = kCreateStatusEnabled;
    gGame.addActorToList(walker);
    gGame.buildActiveSetActorList();
    gGame.buildCharacterList();
    ASSERT_EQ(gGame.getActorLists().characterCount, 1);

    // Let go, it steps whether seen or not.
    curtain->letGo();
    curtain->process(1.0f / 30.0f);
    ASSERT_EQ(CCurtain::crashCount, 1);
    EXPECT_EQ(CCurtain::crashCenter[0], walker->pos);
    int touched = 0;
    for (int i = 0; i < curtain->getVertexCount(); ++i)
        touched += curtain->getVertices()[i].touched;
    EXPECT_GT(touched, 0);

    walker->setDeadState(kCharacterDead);
    curtain->process(1.0f / 30.0f);
    EXPECT_EQ(CCurtain::crashCount, 0);

    deleteActor(walker);
    gGame.buildActiveSetActorList();
    gGame.buildCharacterList();
    deleteActor(curtain);
    CCurtain::resetShared();
}

}  // namespace
