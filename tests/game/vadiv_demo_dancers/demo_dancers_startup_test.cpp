// The demo song's dancers through the game as the program brings it up
// (CGame::init on the demo disc, nothing installed by the test): the level
// creates Lupa as the lead dancer, a backup dancer and two crowd figures;
// the song drives their moves and faces, the lead dances each move's
// directions on its beats, the crowd cheers, every figure casts its blob
// shadow, the lead keeps the score history and launches stars, and a
// player's new hot streak plays its sound once.
#include "engine/anim/deformable_model.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/render/display_list.h"
#include "engine/platform/controller.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/circle_shadow.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vo_manager.h"
#include "sdk/wpad/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/game/demo_startup.h"

#include <cstdio>
#include <string>
#include <vector>

namespace demodancerstest {

class DemoDancers : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("data/Lupa.cib"); }
    static void TearDownTestSuite() { stopGame(); }

    // The player chose Lupa in the menus; the level loads and is prepared.
    static void loadSongLevel()
    {
        gSessionData->setupDancers(eDancer_Lupa);
        ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    }
    static std::vector<CDancerBase*> figures()
    {
        std::vector<CDancerBase*> all;
        for (CActor* a = gGame.getFirstActor(); a; a = a->getNextActor())
            if (CEntity* e = CEntity::cast(a, CDancerBase::registryEntry.nameHash))
                all.push_back(static_cast<CDancerBase*>(e));
        return all;
    }
    static std::vector<CDancerCrowd*> crowd()
    {
        std::vector<CDancerCrowd*> all;
        for (CActor* a = gGame.getFirstActor(); a; a = a->getNextActor())
            if (CEntity* e = CEntity::cast(a, CDancerCrowd::registryEntry.nameHash))
                all.push_back(static_cast<CDancerCrowd*>(e));
        return all;
    }
};

// The lead's hands on a beat of a move, from the figure's position. The
// engine's view space is left-handed and the demo camera looks up +z, so the
// screen's left is -x; the figure faces the audience (-z), its right hand on
// the screen's left, and dances the moves as the player makes them.
const char kScreenLeftHand[] = "d_handR";
const char kScreenRightHand[] = "d_handL";
struct SBeatPose {
    bool wave;  // else the punch
    int beat;
    CVector left, right;
};

// "Wave" is L R L R: on an L beat the hand on the screen's left is above the eyes
// and out to that side, the other low; on an R beat the other way round.
// "Punch" is F B F -: on F both fists are out towards the audience, on B
// back at the chest.
void expectMovesOnTheirBeats(const std::vector<SBeatPose>& beats)
{
    int waves = 0, punches = 0;
    for (const SBeatPose& b : beats) {
        SCOPED_TRACE(testing::Message() << (b.wave ? "wave" : "punch") << " beat " << b.beat);
        if (b.wave) {
            ++waves;
            const bool left = b.beat != 1;
            const CVector& up = left ? b.left : b.right;
            const CVector& down = left ? b.right : b.left;
            EXPECT_GT(up.y, 1.7f);
            EXPECT_LT(down.y, 1.3f);
            EXPECT_GT(left ? -up.x : up.x, 0.45f);
        } else {
            ++punches;
            const bool out = b.beat != 1;
            for (const CVector& hand : {b.left, b.right}) {
                if (out) {
                    EXPECT_LT(hand.z, -0.45f);
                } else {
                    EXPECT_GT(hand.z, -0.3f);
                    EXPECT_GT(hand.y, 1.0f);
                }
            }
        }
    }
    // Three waves and three punches, three beats each.
    EXPECT_EQ(waves, 9);
    EXPECT_EQ(punches, 9);
}

TEST_F(DemoDancers, TheSongLevelsFiguresDanceTheChartAndTheCrowdCheers)
{
    loadSongLevel();
    ASSERT_NE(wg_poDancer, nullptr);
    CDancer& lead = *wg_poDancer;
    EXPECT_STREQ(lead.getName(), "Hero");
    EXPECT_STREQ(static_cast<const char*>(lead.charInfoFilename), "Lupa.cit");
    ASSERT_NE(lead.m_oModelInstance.getModelPtr(), nullptr);
    for (const char* bone : {"d_root", "d_head", "d_spine", "d_handL", "d_handR", "d_footL", "d_footR"})
        EXPECT_GE(lead.m_oModelInstance.nBone_GetIndex(bone), 0) << bone;
    EXPECT_GE(lead.m_nFaceChannel, 0);
    EXPECT_TRUE(lead.m_bEncourageDBLoaded);
    EXPECT_TRUE(lead.m_bCoachingDBLoaded);
    EXPECT_NE(lead.m_oEncourageDB.find("VO_LetsDance"), nullptr);
    // The backup dancer stands on one side of the lead; the crowd is two.
    ASSERT_NE(gSessionData, nullptr);
    EXPECT_TRUE(gSessionData->m_apoSideDancer[0] || gSessionData->m_apoSideDancer[1]);
    const std::vector<CDancerCrowd*> fans = crowd();
    ASSERT_EQ(fans.size(), 2u);
    EXPECT_EQ(fans[1]->m_ePlayerId, 1);

    // The HUD's dance wheel would switch scoring on at the first move.
    ASSERT_NE(wg_poInputDetection, nullptr);
    wg_poInputDetection->m_bScoringOn = true;
    const std::string remote = disc + "/../remotes/Demo_well.txt";
    char scriptError[256] = {};
    ASSERT_TRUE(WPADControlLoadScript(remote.c_str(), scriptError, sizeof scriptError)) << scriptError;
    // Watch the lead's moves and face while the song plays.
    bool stepped = false, smiled = false, crowdReacted = false;
    const CSkeleton& rig = *lead.m_oModelInstance.skeleton;
    const int wave = rig.findAnimationByName("Lupa_Wave", nullptr);
    const int punch = rig.findAnimationByName("Lupa_Punch", nullptr);
    const int smile1 = rig.findAnimationByName("Smile1", nullptr);
    std::vector<SBeatPose> beats;
    // The game's own level loop, frame by frame.
    gGame.setFrameLimit(gGame.getFramesRun() + 2400);
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    while (!gMenuController->isMenuActive() && gGame.gameLoopProcess(&result)) {
        const int move = lead.m_oModelInstance.channels[0].animation;
        stepped |= move == wave;
        const int face = lead.m_oModelInstance.channels[lead.m_nFaceChannel].animation;
        smiled |= face >= smile1 && face < smile1 + 3;
        for (CDancerCrowd* fan : fans)
            crowdReacted |= fan->m_fReactionTime > 0.0f;
        // The first three beats of each move (the fourth starts the next).
        const CMetronome& beat = *wg_poMetronome;
        if (beat.m_bOnBeat && beat.m_nBeat >= 0 && beat.m_nBeat <= 2 && (move == wave || move == punch))
            beats.push_back({move == wave, beat.m_nBeat, lead.m_oModelInstance.vecBone_GetPos(kScreenLeftHand) - lead.pos,
                             lead.m_oModelInstance.vecBone_GetPos(kScreenRightHand) - lead.pos});
    }
    gGame.gameLoopEnd();
    WPADControlUnloadScript();
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_TRUE(stepped);
    EXPECT_TRUE(smiled);
    EXPECT_TRUE(crowdReacted);
    expectMovesOnTheirBeats(beats);
    // Every figure casts its blob shadow, textured from the disc.
    for (CDancerBase* figure : figures()) {
        SCOPED_TRACE(figure->getName());
        EXPECT_NE(figure->m_oCircleShadow.m_poMaterial, nullptr);
        CDisplayList list;
        list.reset();
        ASSERT_NE(figure->addToDisplayList(list), nullptr);
        int shadows = 0;
        for (int i = 0; i < list.nodeCount; ++i)
            shadows += list.nodes[i].callback == CCircleShadow::vCircleShadowCallBack;
        EXPECT_EQ(shadows, 1);
    }
    // After posing, the game mirrors the figure through its root bone.
    const int root = lead.m_oModelInstance.nBone_GetIndex("d_root");
    EXPECT_FLOAT_EQ(lead.m_oModelInstance.getPosePtr()[root].scale.y, -1.0f);
    // The last measures say "None": the face loop is forgotten.
    EXPECT_EQ(lead.m_nFacialAnimLoop, -1);
    // The well-danced song lifts the history and sent stars.
    // Five measures were shown (the first graded one never is): the ring
    // took their last beat scores over the starting fives.
    EXPECT_EQ(lead.m_nScoreHistoryIndex, 5);
    EXPECT_EQ(lead.m_anScoreHistory[0], 9);
    EXPECT_GT(lead.m_nScoreHistorySum, 5 * lead.m_nScoreHistorySize);
    EXPECT_GT(lead.m_poScoreVfx->m_nSlot, 0);
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
    // The level's figures are gone, and so are the pointers to them.
    EXPECT_EQ(wg_poDancer, nullptr);
    EXPECT_EQ(gSessionData->m_apoSideDancer[0], nullptr);
    EXPECT_EQ(gSessionData->m_apoSideDancer[1], nullptr);
}

// In the first song of a run the session knows no dancer while the level's
// figures are set up: the level's script names the lead (preSetup) only as
// the loop starts. The lead's lines load then, and the chart's first line
// is said on its measure.
TEST_F(DemoDancers, TheFirstSongOfARunSpeaksTheChartsLinesOnceTheScriptNamesTheLead)
{
    gSessionData->resetData();
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    ASSERT_NE(wg_poDancer, nullptr);
    ASSERT_NE(wg_poVadivVOManager, nullptr);
    CDancer& lead = *wg_poDancer;
    EXPECT_FALSE(lead.m_bEncourageDBLoaded);
    const int before = wg_poVadivVOManager->m_nLinesStarted;
    gGame.setFrameLimit(gGame.getFramesRun() + 600);
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    while (wg_poVadivVOManager->m_nLinesStarted == before && !gMenuController->isMenuActive() &&
           gGame.gameLoopProcess(&result)) {
    }
    const SVOEntry& line = wg_poVadivVOManager->m_aoEntry[0];
    EXPECT_EQ(gSessionData->m_aeDancer[0], eDancer_Lupa);
    EXPECT_TRUE(lead.m_bEncourageDBLoaded);
    EXPECT_EQ(wg_poVadivVOManager->m_nLinesStarted, before + 1);
    EXPECT_EQ(line.oSound.getId(), SND::SoundEngine::GetIDFromString("VO_LetsDance"));
    EXPECT_TRUE(line.oInstance.isPlaying());
    // On the chart's third measure, one beat early.
    ASSERT_NE(wg_poMetronome, nullptr);
    EXPECT_EQ(wg_poMetronome->m_nBeat, wg_poMetronome->m_nBeatsPerMeasure - 1);
    gGame.gameLoopEnd();
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
    gSessionData->resetData();
}

// The figures' model and every animation the chart, the crowd and the
// faces name come from the disc: Lupa's humanoid rig, not the placeholder,
// and moves a measure long at the chart's tempo.
TEST_F(DemoDancers, TheDancersModelAndAnimationsAreOnTheDisc)
{
    loadSongLevel();
    for (CDancerBase* figure : figures()) {
        SCOPED_TRACE(figure->getName());
        const CDeformableModel* model = figure->m_oModelInstance.getModelPtr();
        ASSERT_NE(model, nullptr);
        EXPECT_NE(std::string(model->getName()).find("lupa"), std::string::npos) << model->getName();
        EXPECT_GE(figure->m_oModelInstance.skeleton->getBoneCount(), 20);
    }
    ASSERT_NE(wg_poDancer, nullptr);
    const CGameDefModelInstance& lead = wg_poDancer->m_oModelInstance;
    std::vector<std::string> names;
    const CSongMoveBlockActor& chart = *wg_poSongMoveBlock;
    for (int i = 0; i < chart.m_oAnimations.count; ++i)
        names.push_back(chart.m_oAnimations[i]);
    for (int i = 0; i < chart.m_nNumMeasures; ++i)
        names.push_back(chart.m_paMeasures[i].szAnimation);
    for (const char* name : {"FE_90bpm_Idle_A1", "Crwd_Idle_A1", "Crwd_Idle_B1", "Crwd_Idle_C1", "Cheer_A1",
                             "Cheer_B1", "Cheer_C1", "Cheer_D1", "Cheer_E1", "Cheer_F1", "Jeer_A1", "Jeer_B1",
                             "Jeer_C1", "Smile1", "Smile2", "Smile3", "Wink"})
        names.push_back(name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const CSkeletalAnimation* animation = lead.poAnimation_GetAnimationByName(name.c_str());
        ASSERT_NE(animation, nullptr);
        EXPECT_GE(animation->getEndFrame(), 15.0f);
        EXPECT_NE(wg_poDancer->szGetAnimationFilenameFromDFM(name.c_str(), lead.skeleton), nullptr);
    }
    // A move lasts the four beats of its measure after the beat it starts
    // on: 60 frames at 30 a second and 120 beats a minute.
    EXPECT_FLOAT_EQ(lead.poAnimation_GetAnimationByName("Lupa_Wave")->getEndFrame(), 60.0f);
    gGame.unloadLevel();
}

TEST_F(DemoDancers, AThirdGreatMeasurePlaysTheHotStreakSoundOnce)
{
    loadSongLevel();
    ASSERT_NE(wg_poDancer, nullptr);
    ASSERT_TRUE(gSound->loadBank("SndTest.bnk"));
    CDancer& lead = *wg_poDancer;
    gSessionData->setNumPlayers(1);
    const float savedSpeed = gController[0].axes[eAxis_AccSpeed];
    gController[0].axes[eAxis_AccSpeed] = 1.0f;
    std::vector<uint32_t> posts;
    for (int i = 0; i < 4; ++i) {
        const uint32_t before = SND::SoundEngine::g_PlayingID;
        lead.vBeatScoreEffect(9, 0);
        lead.vMeasureScoreEffect(eScore_Great, 0);
        posts.push_back(SND::SoundEngine::g_PlayingID - before);
    }
    EXPECT_EQ(posts, (std::vector<uint32_t>{0, 0, 1, 0}));
    EXPECT_TRUE(lead.bHotStreakOn(0));
    gController[0].axes[eAxis_AccSpeed] = savedSpeed;
    EXPECT_TRUE(gSound->unloadBank("SndTest.bnk"));
    gGame.unloadLevel();
}

TEST_F(DemoDancers, FiguresSetUpFromTheirCharacterFileOrReportWhyNot)
{
    const struct {
        const char* file;
        const char* variant;
        bool ok;
        const char* error;
    } cases[] = {
        {"Lupa.cit", "stage", true, ""},
        {"Lupa.cit", "", true, ""},  // any variant
        {"Lupa.cit", "nope", false, "Error finding variant 'nope' in cit file 'Lupa.cit'"},
        {"Nobody.cit", "stage", false, "Nobody"},
        {"", "", true, ""},  // the figure's own model
    };
    for (const auto& c : cases) {
        CDancerCrowd* fan = new CDancerCrowd;
        fan->charInfoFilename = c.file;
        fan->charInfoVariantName = c.variant;
        fan->m_ePlayerId = 7;
        FastString error;
        CStrList warnings;
        EXPECT_EQ(fan->setup(error, warnings), c.ok) << c.file << " " << c.variant;
        EXPECT_NE(std::string(static_cast<const char*>(error)).find(c.error), std::string::npos)
            << static_cast<const char*>(error);
        if (c.ok) {
            EXPECT_EQ(fan->m_ePlayerId, 0);  // "Cheering for" outside 0..1
            EXPECT_NE(fan->m_oModelInstance.getModelPtr(), nullptr);
            EXPECT_TRUE(asActorBase(fan)->actorFlags & kActorFlagRenderable);
            EXPECT_FALSE(asActorBase(fan)->actorFlags & kActorFlagCollidable);
        }
        if (c.ok && c.file[0]) {
            EXPECT_GE(fan->m_nFaceChannel, 0);
        }
        delete fan;
    }
}

TEST_F(DemoDancers, RandomisedBackupsTakeTheSessionsFilesUntilNoneIsLeft)
{
    const bool saved = sGVar_bRandomizeBackupDancers;
    sGVar_bRandomizeBackupDancers = true;
    gSessionData->setupDancers(eDancer_Lupa);
    for (int slot : {1, 2})
        std::snprintf(gSessionData->m_aszDancerFile[slot], kDancerFileLength, "Lupa.cit");
    gSessionData->m_nNextDancerSlot = 1;
    for (int i = 0; i < 3; ++i) {
        CDancerBackup* backup = new CDancerBackup;
        FastString error;
        CStrList warnings;
        CWarningCapture captured;
        const bool ok = backup->setup(error, warnings);
        EXPECT_EQ(ok, i < 2) << i;
        if (ok)
            EXPECT_STREQ(static_cast<const char*>(backup->charInfoFilename), "Lupa.cit");
        else
            EXPECT_NE(CWarningCapture::text().find("3 CDancerBackup::setup(): index out of range"), HostString::npos);
        delete backup;
    }
    EXPECT_EQ(gSessionData->m_nNextDancerSlot, 3);
    sGVar_bRandomizeBackupDancers = saved;
    gSessionData->resetData();
}

}  // namespace demodancerstest
