// The demo song's dancers through the game as the program brings it up
// (CGame::init on the demo disc, nothing installed by the test): the level
// creates Lupa as the lead dancer, a backup dancer and two crowd figures;
// the song drives their moves and faces, the crowd cheers, the lead keeps
// the score history and launches stars, and a player's new hot streak
// plays its sound once.
#include "engine/anim/skeleton.h"
#include "engine/platform/controller.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/dancer.h"
#include "game/vadiv/dancer_companions.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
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
    static std::vector<CDancerCrowd*> crowd()
    {
        std::vector<CDancerCrowd*> all;
        for (CActor* a = gGame.getFirstActor(); a; a = a->getNextActor())
            if (CEntity* e = CEntity::cast(a, CDancerCrowd::registryEntry.nameHash))
                all.push_back(static_cast<CDancerCrowd*>(e));
        return all;
    }
};

TEST_F(DemoDancers, TheSongLevelsFiguresDanceTheChartAndTheCrowdCheers)
{
    loadSongLevel();
    ASSERT_NE(wg_poDancer, nullptr);
    CDancer& lead = *wg_poDancer;
    EXPECT_STREQ(lead.getName(), "Hero");
    EXPECT_STREQ(static_cast<const char*>(lead.charInfoFilename), "Lupa.cit");
    ASSERT_NE(lead.m_oModelInstance.getModelPtr(), nullptr);
    for (const char* bone : {"d_root", "d_head", "d_spine"})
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
    const int step = lead.m_oModelInstance.skeleton->findAnimationByName("dancer_step", nullptr);
    const int smile1 = lead.m_oModelInstance.skeleton->findAnimationByName("Smile1", nullptr);
    // The game's own level loop, frame by frame.
    gGame.setFrameLimit(gGame.getFramesRun() + 2400);
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    while (!gMenuController->isMenuActive() && gGame.gameLoopProcess(&result)) {
        stepped |= lead.m_oModelInstance.channels[0].animation == step;
        const int face = lead.m_oModelInstance.channels[lead.m_nFaceChannel].animation;
        smiled |= face >= smile1 && face < smile1 + 3;
        for (CDancerCrowd* fan : fans)
            crowdReacted |= fan->m_fReactionTime > 0.0f;
    }
    gGame.gameLoopEnd();
    WPADControlUnloadScript();
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_TRUE(stepped);
    EXPECT_TRUE(smiled);
    EXPECT_TRUE(crowdReacted);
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
        if (c.ok && c.file[0])
            EXPECT_GE(fan->m_nFaceChannel, 0);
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
