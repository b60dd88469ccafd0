// The demo song's dancing chair through the game as the program brings it
// up (CGame::init on the demo disc, nothing installed by the test): the
// level creates the chair from "Chair_Wood.cit", it idles through its
// intro, dances once the moves are graded, restarts its idle with every
// measure, falls into its outro when move detection stops, and shows a
// player's hot-streak look while a script says so.
#include "engine/anim/character_info.h"
#include "engine/anim/skeleton.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/hot_streak_props.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "sdk/wpad/control.h"
#include "tests/game/demo_startup.h"
#include "tests/support/native_call.h"

#include <string>

namespace demopropstest {

class DemoProps : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("data/Chair_Wood.cib"); }
    static void TearDownTestSuite() { stopGame(); }

    static void loadSongLevel()
    {
        gSessionData->setupDancers(eDancer_Lupa);
        ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    }
    static CDancingFurniture* chair()
    {
        for (CActor* a = gGame.getFirstActor(); a; a = a->getNextActor())
            if (CEntity* e = CEntity::cast(a, CDancingFurniture::registryEntry.nameHash))
                return static_cast<CDancingFurniture*>(e);
        return nullptr;
    }
};

TEST_F(DemoProps, TheSongLevelsChairDancesThroughTheSong)
{
    // The game registered the classes and marked the furniture's.
    EXPECT_NE(gActorClassRegistry->findByClassName("CJukeBox"), nullptr);
    EXPECT_NE(CDancingFurniture::registryEntry.flags & 2, 0);
    EXPECT_NE(VeskoVirtualMachine::findExport("eHotStreakType eHotStreakType_OnlyP1"), nullptr);

    loadSongLevel();
    CDancingFurniture* c = chair();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getName(), "Chair");
    ASSERT_NE(c->m_oModelInstance.getModelPtr(), nullptr);
    EXPECT_STREQ(c->m_oModelInstance.getModelName(), "chair");
    ASSERT_NE(c->m_poCharacterInfo, nullptr);
    EXPECT_EQ(c->m_poCharacterInfo->getVariantCount(), 4);
    for (const auto& entry : c->m_aoAnimLookup)
        EXPECT_GE(entry.index, 0) << entry.name;
    const CSkeleton* skeleton = c->m_oModelInstance.skeleton;
    ASSERT_NE(skeleton, nullptr);
    const int intro = skeleton->findAnimationByName("intro_idle_120bpm_a1", nullptr);
    const int idle = skeleton->findAnimationByName("idle_120bpm_a1", nullptr);
    const int outro = skeleton->findAnimationByName("outro_idle_120bpm_a1", nullptr);
    const int start = skeleton->findAnimationByName("hs_start_120bpm_a1", nullptr);
    const int hotIdle = skeleton->findAnimationByName("hs_idle_120bpm_a1", nullptr);

    ASSERT_NE(wg_poInputDetection, nullptr);
    const std::string remote = disc + "/../remotes/Demo_well.txt";
    char scriptError[256] = {};
    ASSERT_TRUE(WPADControlLoadScript(remote.c_str(), scriptError, sizeof scriptError)) << scriptError;
    bool introPlayed = false, idled = false, armed = false, outroPlayed = false;
    bool hotStreak = false, hotLook = false, hotLoop = false, standardAgain = false;
    bool outroWhileDancing = false;
    int measureRestarts = 0;
    int frames = 0;
    const int kScoringOnFrame = 120;
    const int kScoringOffFrame = 750;
    gGame.setFrameLimit(gGame.getFramesRun() + 2400);
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    while (!gMenuController->isMenuActive() && gGame.gameLoopProcess(&result)) {
        // The dancing is the stretch in which grading is on, as the HUD
        // switches it: on after the intro, off near the song's end.
        wg_poInputDetection->m_bScoringOn = frames >= kScoringOnFrame && frames < kScoringOffFrame;
        const CBlendChannel& channel = c->m_oModelInstance.channels[0];
        const int state = c->m_eState;
        introPlayed |= channel.animation == intro && state == eHotStreakState_BeforeDancing;
        idled |= channel.animation == idle && state == eHotStreakState_Dancing;
        armed |= c->m_bArmed;
        // The demo chart has a move every other measure; the chair dances
        // on through the measures without one and falls into its outro only
        // once grading is off.
        outroPlayed |= channel.animation == outro && state == eHotStreakState_Outro;
        if (frames > kScoringOnFrame + 1 && frames < kScoringOffFrame)
            outroWhileDancing |= state == eHotStreakState_Outro;
        // Every measure starts the chair's animation again.
        const CMetronome* m = wg_poMetronome;
        if (m && m->m_bOnBeat && m->m_nBeat == 0 && m->m_nMeasure > 0 && channel.frame < 3.0f)
            ++measureRestarts;
        // A level script tells the chair that player 1 is on a hot streak,
        // the way the scripts reach the props, and later that it is over.
        ++frames;
        if (frames == 300 || frames == 600) {
            uint32_t call[2] = {ptrToWord(c), frames == 300 ? eHotStreakType_OnlyP1 : eHotStreakType_None};
            callNativeExport("CHotStreakObject", "void vHotStreak(eHotStreakType HS_Type)", call);
        }
        hotStreak |= channel.animation == start && state == eHotStreakState_Starting;
        hotLoop |= channel.animation == hotIdle && state == eHotStreakState_HotStreak;
        // Player 1's look hides the chair's back.
        hotLook |= c->m_eShownType == eHotStreakType_OnlyP1 && !c->m_oModelInstance.getPartStatus(1);
        standardAgain |= frames > 600 && state == eHotStreakState_Dancing && c->m_oModelInstance.getPartStatus(1);
    }
    gGame.gameLoopEnd();
    WPADControlUnloadScript();
    EXPECT_TRUE(introPlayed);
    EXPECT_TRUE(armed);
    EXPECT_TRUE(idled);
    EXPECT_GE(measureRestarts, 8);
    EXPECT_TRUE(hotStreak);
    EXPECT_TRUE(hotLook);
    EXPECT_TRUE(hotLoop);
    EXPECT_TRUE(standardAgain);
    EXPECT_TRUE(outroPlayed);
    EXPECT_FALSE(outroWhileDancing);
    EXPECT_GE(frames, kScoringOffFrame + 60);
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
    EXPECT_EQ(chair(), nullptr);
}

}  // namespace demopropstest
