// A flying camera hero and an AI node placed by a level, through the game
// as the program brings it up (CGame::init on a copy of the demo disc,
// nothing installed by the test): the registry makes both from the level
// text, the node reads its animation names and finds its context text in
// the game's text database, the game binds player 0 to the hero when the
// level loop starts and the hero's script face reads that player's
// controls, and the game's frame marks the node for a character hero near
// it, the game shell handing the node's text on to the overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/textdb.h"
#include "engine/game/controls.h"
#include "engine/game/editortools.h"
#include "engine/platform/controller.h"
#include "engine/platform/ptrword.h"
#include "game/actors/ai_node.h"
#include "game/actors/character.h"
#include "game/actors/flying_camera_hero.h"
#include "game/ui/ui_localization.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_controls.h"
#include "game/vadiv/seam_list.h"
#include "tests/game/scratch_disc_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/native_call.h"
#include "tests/support/vesko_builder.h"

namespace {

// The hero "Cam", and the node "Lever" that only the hero may use (its
// class filter names props), with two animation names.
std::string heroNodeLevel()
{
    CLevelBuilder level;
    level.version(19);
    level.actor("Cam", "CFlyingCameraHero", {{"pos", "0, 6, 0"}});
    level.actor("Lever", "CAINode",
                {{"pos", "10, 0, 0"},
                 {"idleTime", "3"},
                 {"allowedClasses", "CProp"},
                 {"heroCanUseMeFlag", "1"},
                 {"contextDisplayTag", "ui_helptext_1"}});
    level.hero(0, "Cam");
    std::string names = "<Animation_list>\nnumAnis = 2\n";
    for (int g = 0; g < CAINode::kAnimationGroups; ++g)
        for (int i = 0; i < CAINode::kAnimationsPerGroup; ++i)
            names += "animationNames_" + std::to_string(g) + "_" + std::to_string(i) + " = \"" +
                     (g == 0 && i == 0 ? "reach" : g == 2 && i == 1 ? "pull" : "") + "\"\n";
    return withActorBlockText(level.build(), "Lever", names + "</Animation_list>\n");
}

// A character of the game that walks up to the node.
class CHeroNodeWalker : public CCharacter {
public:
    CHeroNodeWalker()
    {
        capsuleRadius = 1.0f;
        capsuleHeight = 6.0f;
    }
};

// The node's marker among the queued debug drawings.
bool nodeMarkerQueued(const CVector& at)
{
    for (int i = 0; i < gEd->getQueuedRenderCallCount(); ++i) {
        const CDisplayListPrim_Sphere& s = gEd->getQueuedRenderCall(i).prim.sphere;
        if (s.type == eDisplayListPrim_Sphere && s.colour == CAINode::kMarkerColour && s.centre == at)
            return true;
    }
    return false;
}

class HeroNodeStartup : public ScratchDiscStartup {
protected:
    static void SetUpTestSuite()
    {
        if (!copyDisc("heronodedisc", "world/en/ui.txt"))
            return;
        if (!writeHostFile(disc + "/world/HeroNode.lvl", heroNodeLevel()) ||
            !writeHostFile(disc + "/world/HeroNode.vesko", veskoInitOnlyProgram("HeroNode"))) {
            disc.clear();
            return;
        }
        startGame();
    }
    static void TearDownTestSuite()
    {
        if (started)
            UILocalization::destroyInstance();
        ScratchDiscStartup::TearDownTestSuite();
    }
};

TEST_F(HeroNodeStartup, TheGameBindsItsPlayerToTheHeroAndShowsTheNodeToACharacterHero)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].table, "gActorGameShellHooks")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].entry;
        }
    // The node's context text comes from the game's text database.
    ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
    ASSERT_TRUE(prepare("HeroNode.lvl")) << (const char*)error << (errors.count ? errors[0] : "");
    for (int i = 0; i < warnings.count; ++i)
        EXPECT_EQ(std::string(warnings[i]).find("Undefined context display tag"), std::string::npos) << warnings[i];

    CActor* camActor = gGame.findActorByName("Cam");
    CActor* leverActor = gGame.findActorByName("Lever");
    ASSERT_NE(camActor, nullptr);
    ASSERT_NE(leverActor, nullptr);
    ASSERT_EQ(camActor->getClassType(), &CFlyingCameraHero::registryEntry);
    ASSERT_EQ(leverActor->getClassType(), &CAINode::registryEntry);
    CFlyingCameraHero* cam = static_cast<CFlyingCameraHero*>(camActor);
    CAINode* lever = static_cast<CAINode*>(leverActor);
    EXPECT_FALSE(asActorBase(cam)->actorFlags & kActorFlagWantsProcessing);
    EXPECT_EQ(lever->idleTime, 3.0f);
    EXPECT_EQ(lever->animationCount, 2);
    EXPECT_STREQ(lever->animationNames[0][0], "reach");
    EXPECT_STREQ(lever->animationNames[2][1], "pull");
    EXPECT_STREQ(lever->animationNames[6][3], "");
    ASSERT_NE(lever->getContextDisplayEntry(), nullptr);
    EXPECT_STREQ(lever->getContextDisplayEntry()->text, "<WII_A> Select");

    // The level loop binds player 0 to the hero; its controls answer the
    // hero's script face.
    EXPECT_EQ(cam->getLocalPlayerIndex(), -1);
    ASSERT_TRUE(gGame.gameLoopStart(false, error)) << (const char*)error;
    EXPECT_EQ(cam->getLocalPlayerIndex(), 0);
    SControlInstance* controls = gGame.getControlInstance(0);
    ASSERT_NE(controls, nullptr);
    ASSERT_GT(controls->mappings.n(), int(eControlAccept));
    const SControlMapping& accept = controls->mappings[eControlAccept];
    ASSERT_EQ(accept.sourceType, eControlSource_Button);
    ASSERT_GE(controls->controllerIndex, 0);
    SController& remote = gController[controls->controllerIndex];
    const SController savedRemote = remote;
    if (remote.type == kControllerType_None)
        remote.type = kControllerType_Remote;
    uint32_t frame[3] = {0, ptrToWord(cam), uint32_t(eControlAccept)};
    callNativeExport("CFlyingCameraHero", "bool isPressed(ELogicalControl button)", frame);
    EXPECT_EQ(frame[0], 0u);
    remote.setButtonState(accept.index, 1);
    callNativeExport("CFlyingCameraHero", "bool isPressed(ELogicalControl button)", frame);
    EXPECT_EQ(frame[0], 1u);
    callNativeExport("CFlyingCameraHero", "bool justPressed(ELogicalControl button)", frame);
    EXPECT_EQ(frame[0], 1u);
    remote = savedRemote;

    // A character hero 6 feet from the node may use it whatever its
    // filters; the game's frame marks the node for it.
    CHeroNodeWalker* walker = new CHeroNodeWalker;
    asActorBase(walker)->pos = CVector(10, 0, 6);
    asActorBase(walker)->createStatus = kCreateStatusEnabled;
    gGame.addActorToList(walker);
    gGame.buildActiveSetActorList();
    gGame.buildCharacterList();
    ASSERT_EQ(gGame.getActorLists().characterCount, 1);
    ASSERT_TRUE(gGame.setHero(walker, 1));
    EXPECT_TRUE(lever->isAvailable(walker));
    asActorBase(lever)->actorFlags |= kActorFlagAlwaysProcess;
    gEd->clearQueuedRenderCalls();
    gGame.simStepPrePhysics();
    EXPECT_TRUE(nodeMarkerQueued(CVector(10, 4, 0)));

    // The camera hero standing on the node is no character: it keeps the
    // node from nobody.
    asActorBase(cam)->pos = CVector(10, 0, 1);
    EXPECT_TRUE(lever->isAvailable(walker));
    deleteActor(walker);
    EXPECT_FALSE(isHero(walker));
    gGame.buildCharacterList();
    gGame.gameLoopStop(false);
}

}  // namespace
