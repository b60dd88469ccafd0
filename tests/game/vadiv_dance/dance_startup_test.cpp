// The voice-over queue, the game's script globals and the demo song's
// grading through the program's own start-up (CGame::init on the demo disc,
// nothing installed by the test): lines of the sound test bank's events are
// held, refused, let go and stopped by priority; nobody is talked to after
// 300 s idle; the natives scripts link against answer by their signatures;
// songtool's remote scripts dance the demo song well and not at all.
#include "engine/entity/damage_info.h"
#include "engine/game/controls.h"
#include "engine/platform/controller.h"
#include "engine/render/base_view.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game_globals.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/vo_manager.h"
#include "sound/sound_engine.h"
#include "tests/game/demo_startup.h"
#include "tests/support/native_call.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/input_detection.h"
#include "game/vadiv/persist_data.h"
#include "sdk/wpad/control.h"
#include "tests/support/host_file.h"
#include "tests/support/song_description.h"

#include <cfloat>
#include <cstring>
#include <string>

namespace {

class DemoDanceStartup : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("sound/GeneratedSoundBanks/Wii/SndTest.bnk"); }
    static void TearDownTestSuite() { stopGame(); }
    void SetUp() override
    {
        // A song played through keeps its score counters (and its results)
        // in the players' records; each test gets them back as it found them.
        for (int p = 0; p < kMaxPlayers; ++p)
            if (gPersistentData[p])
                savedPlayers[p] = *gPersistentData[p];
        DemoDiscStartup::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(gSound->loadBank("SndTest.bnk"));
        setIdle(0.0f);
        vo().vStopVO(vo().m_aoEntry[0].uHandle());
        vo().m_aoEntry[0].nPriority = eVOPriority_Low;
    }
    void TearDown() override
    {
        if (started) {
            vo().vStopVO(vo().m_aoEntry[0].uHandle());
            gSound->unloadBank("SndTest.bnk");
        }
        for (int p = 0; p < kMaxPlayers; ++p)
            if (gPersistentData[p])
                *gPersistentData[p] = savedPlayers[p];
    }
    // Every input has been idle this long.
    static void setIdle(float seconds)
    {
        for (SController& c : gController)
            c.idleTime = seconds;
        gMouseIdleTimer = gKeyboardIdleTimer = gControllerChangedTimer = seconds;
    }
    static CVadivVOManager& vo() { return *wg_poVadivVOManager; }
    CPersistData savedPlayers[kMaxPlayers];
    static uint32_t say(const char* event, eVOPriority priority, eVOSpeaker speaker = eVOSpeaker_Guide)
    {
        return vo().Say(nullptr, event, priority, speaker, eVOType_Event, nullptr);
    }
};

TEST_F(DemoDanceStartup, OneVoiceOverLineAtATimeByPriority)
{
    ASSERT_EQ(wg_poVadivVOManager, &s_oVadivVOManager);
    const uint32_t high = say("Play_Tone", eVOPriority_High, eVOSpeaker_Rafto);
    ASSERT_NE(high, 0u);
    EXPECT_EQ(high >> 24, uint32_t(eVOSpeaker_Rafto));
    EXPECT_EQ(high & 0xFFFF, uint32_t(vo().m_nLinesStarted & 0xFFFF));
    // High refuses Normal and High alike.
    EXPECT_EQ(say("Play_3D", eVOPriority_Normal), 0u);
    EXPECT_EQ(say("Play_3D", eVOPriority_High), 0u);
    // Immediate lets the High line go (not stopped) and starts.
    const uint32_t immediate = say("Play_3D", eVOPriority_Immediate);
    EXPECT_NE(immediate, 0u);
    EXPECT_NE(immediate, high);
    EXPECT_TRUE(vo().bHasFinishedSaying(high));

    // Normal yields to High.
    vo().vStopVO(immediate);
    EXPECT_FALSE(vo().m_aoEntry[0].bHeld());
    const uint32_t normal = say("Play_3D", eVOPriority_Normal);
    ASSERT_NE(normal, 0u);
    EXPECT_NE(say("Play_Tone", eVOPriority_High), 0u);
    EXPECT_EQ(vo().m_aoEntry[0].nPriority, int(eVOPriority_High));
}

TEST_F(DemoDanceStartup, AStoppedEventLineDropsToLowOnTheNextUpdate)
{
    const uint32_t line = say("Play_3D", eVOPriority_Medium);
    ASSERT_NE(line, 0u);
    // An event line is held until the next Say; it reads as not playing, so
    // the first update lowers it to Low and the silence begins.
    vo().vUpdate(0.5f);
    EXPECT_EQ(vo().m_aoEntry[0].nPriority, int(eVOPriority_Low));
    EXPECT_FLOAT_EQ(vo().m_fSilence, 0.5f);
    vo().vUpdate(0.25f);
    EXPECT_FLOAT_EQ(vo().m_fSilence, 0.75f);
    EXPECT_EQ(say("Play_3D", eVOPriority_Low), 0u);
    EXPECT_NE(say("Play_3D", eVOPriority_Normal), 0u);
    EXPECT_FLOAT_EQ(vo().m_fSilence, 0.0f);

    // A playing dialog line stays at its priority.
    vo().m_aoEntry[0].oInstance.setIsPlaying(true);
    vo().m_aoEntry[0].oInstance = 7;
    const uint32_t playing = vo().m_aoEntry[0].uHandle();
    vo().vUpdate(0.5f);
    EXPECT_EQ(vo().m_aoEntry[0].nPriority, int(eVOPriority_Normal));
    EXPECT_FALSE(vo().bHasFinishedSaying(playing));
    // Its end notice clears the playing ID: finished, free for anything.
    vo().m_aoEntry[0].oInstance.setIsPlaying(false);
    EXPECT_TRUE(vo().bHasFinishedSaying(playing));
}

TEST_F(DemoDanceStartup, NobodyIsTalkedToAfterFiveMinutesIdle)
{
    setIdle(300.5f);
    EXPECT_EQ(say("Play_3D", eVOPriority_Immediate), 0u);
    setIdle(299.0f);
    EXPECT_NE(say("Play_3D", eVOPriority_Immediate), 0u);
}

TEST_F(DemoDanceStartup, UnknownLinesAndOldHandlesAreHarmless)
{
    EXPECT_EQ(vo().Say(nullptr, "NoSuchDialogKey", eVOPriority_High, eVOSpeaker_Guide, eVOType_Dialog, nullptr), 0u);
    EXPECT_EQ(vo().Say(nullptr, nullptr, eVOPriority_High, eVOSpeaker_Guide, eVOType_Event, nullptr), 0u);
    EXPECT_EQ(vo().Say(nullptr, "Play_3D", eVOPriority_High, eVOSpeaker_Guide, eVOType(7), nullptr), 0u);
    EXPECT_TRUE(vo().bHasFinishedSaying(0));
    const uint32_t first = say("Play_3D", eVOPriority_Low);
    vo().vStopVO(first);
    const uint32_t second = say("Play_3D", eVOPriority_Low);
    ASSERT_NE(second, 0u);
    vo().vStopVO(first);  // an older line's handle: ignored
    EXPECT_TRUE(vo().m_aoEntry[0].bHeld());
}

TEST_F(DemoDanceStartup, TheGuidesLineAfterSerialWrapStillHasAHandle)
{
    // The next line's serial would be 0: with speaker 0 and entry 0 its
    // handle would read as "nothing started".
    vo().m_nLinesStarted = 0xFFFF;
    const uint32_t line = say("Play_3D", eVOPriority_Normal, eVOSpeaker_Guide);
    ASSERT_NE(line, 0u);
    EXPECT_TRUE(vo().m_aoEntry[0].bHeld());
    EXPECT_EQ(line, vo().m_aoEntry[0].uHandle());
    EXPECT_NE(say("Play_3D", eVOPriority_High, eVOSpeaker_Guide), 0u);
    EXPECT_TRUE(vo().bHasFinishedSaying(line));

    // The counter's own wrap keeps handles non-zero as well.
    vo().vStopVO(vo().m_aoEntry[0].uHandle());
    vo().m_nLinesStarted = -1;
    const uint32_t wrapped = say("Play_3D", eVOPriority_Normal, eVOSpeaker_Guide);
    ASSERT_NE(wrapped, 0u);
    vo().vStopVO(wrapped);
    EXPECT_FALSE(vo().m_aoEntry[0].bHeld());
}

// ---- Natives ----------------------------------------------------------------

uint32_t floatWord(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

TEST_F(DemoDanceStartup, ScoreNativesAnswerOnlyForTheirPlayers)
{
    const struct {
        int player, expected;
    } cases[] = {{0, -1}, {3, -1}, {-1, -1}, {1, 0}, {2, 0}};
    for (const auto& c : cases) {
        uint32_t frame[2] = {0xDEAD, uint32_t(c.player)};
        callNativeExport(nullptr, "int getCurrentScore(int nPlayer)", frame);
        EXPECT_EQ(int32_t(frame[0]), c.expected) << c.player;
        // Without a grading actor the average is 1.
        frame[0] = 0xDEAD;
        callNativeExport(nullptr, "int getCurrScoreAvg(int nPlayer)", frame);
        EXPECT_EQ(int32_t(frame[0]), 1) << c.player;
    }
}

TEST_F(DemoDanceStartup, AFadeOutsideItsRangesChangesNothing)
{
    gGame.resetScreenFade();
    const struct {
        float opacity, r, g, b, duration;
    } refused[] = {{256, 0, 0, 0, 1}, {255, -1, 0, 0, 1}, {255, 0, 300, 0, 1}, {255, 0, 0, 256, 1},
                   {255, 0, 0, 0, -0.5f}, {-1, 0, 0, 0, 1}};
    for (const auto& f : refused) {
        uint32_t frame[5] = {floatWord(f.opacity), floatWord(f.r), floatWord(f.g), floatWord(f.b),
                             floatWord(f.duration)};
        callNativeExport(nullptr, "void fade(float opacity, float r, float g, float b, float duration)", frame);
        EXPECT_EQ(gGame.screenFade.target[3], 0);
        EXPECT_EQ(gGame.screenFade.remaining, 0.0f);
    }
    uint32_t frame[5] = {floatWord(255), floatWord(10), floatWord(20), floatWord(30), floatWord(2)};
    callNativeExport(nullptr, "void fade(float opacity, float r, float g, float b, float duration)", frame);
    EXPECT_EQ(gGame.screenFade.target[0], 10);
    EXPECT_EQ(gGame.screenFade.target[1], 20);
    EXPECT_EQ(gGame.screenFade.target[2], 30);
    EXPECT_EQ(gGame.screenFade.target[3], 255);
    EXPECT_FLOAT_EQ(gGame.screenFade.remaining, 2.0f);
    gGame.resetScreenFade();
}

TEST_F(DemoDanceStartup, ChainToLevelQueuesANameThatFitsAndNoneThatDoesNot)
{
    gLevelToLoad[0] = 0;
    gSaveGameId = 5;
    // Static texts stand in for the script's strings: low addresses, read
    // through the same cell.
    static char longName[301];
    std::memset(longName, 'x', 300);
    uint32_t frame[2] = {ptrToWord(longName), 0};
    callNativeExport(nullptr, "void chainToLevel(String levelName, String descriptionTag = \"description\")", frame);
    EXPECT_STREQ(gLevelToLoad, "");
    EXPECT_EQ(gSaveGameId, -1);
    const char* name = "Demo.lvl";
    frame[0] = ptrToWord(name);
    callNativeExport(nullptr, "void chainToLevel(String levelName, String descriptionTag = \"description\")", frame);
    EXPECT_STREQ(gLevelToLoad, "Demo.lvl");
    // Each ends the level loop at the end of the frame: the chain and the
    // quit as a quit of the level, the restart as a restart.
    SStandInHero hero;
    gGame.setFrameLimit(-1);
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    EXPECT_FALSE(gGame.gameLoopProcess(&result));
    EXPECT_EQ(result, CGameBase::eGameLoopQuitLevel);
    EXPECT_STREQ(gLevelToLoad, "Demo.lvl");
    callNativeExport(nullptr, "void restartLevel()", frame);
    EXPECT_EQ(gCheckpointId, -1);
    EXPECT_FALSE(gGame.gameLoopProcess(&result));
    EXPECT_EQ(result, CGameBase::eGameLoopRestart);
    // quitLevel empties the queue.
    callNativeExport(nullptr, "void quitLevel()", frame);
    EXPECT_STREQ(gLevelToLoad, "");
    EXPECT_FALSE(gGame.gameLoopProcess(&result));
    EXPECT_EQ(result, CGameBase::eGameLoopQuitLevel);
    gGame.gameLoopEnd();
    gMenuController->exitMenuSystem();
}

TEST_F(DemoDanceStartup, EnumerationsAndTheDamageRecordAreExported)
{
    const struct {
        const char* key;
        int value;
    } enums[] = {
        {"EDancer eDancer_Vorlia", 9},         {"EDancer eDancer_Count", 10},
        {"ELogicalControl eControlFireWeapon", 0}, {"ELogicalControl eControlAccept", 41},
        {"ELogicalControl kGameControlCount", 42}, {"eVOPriority eVOPriority_Immediate", 5},
        {"eVOType eVOType_Event", 1},          {"eVOSpeaker eVOSpeaker_Guide", 0},
        {"eVOSpeaker eVOSpeaker_Lupa", 0},     {"eVOSpeaker eVOSpeaker_Count", 10},
        {"EDamageType eDamageNone", 109},      {"EDamageType eDeathElectrocute", 3},
    };
    for (const auto& e : enums) {
        const VeskoExport* entry = VeskoVirtualMachine::findExport(e.key);
        ASSERT_NE(entry, nullptr) << e.key;
        EXPECT_EQ(entry->value, e.value) << e.key;
    }
    // The script constructor resets the record and marks it script-made.
    SDamageInfo* info = new SDamageInfo;
    ASSERT_NE(info, nullptr);
    std::memset(static_cast<void*>(info), 0xFF, sizeof *info);
    uint32_t frame[1] = {ptrToWord(info)};
    callNativeExport("SDamageInfo", "void constructor()", frame);
    EXPECT_EQ(info->scriptConstructed, 1);
    EXPECT_EQ(info->damageType, int(eDamageGeneric));
    EXPECT_EQ(info->strength, 0.0f);
    EXPECT_EQ(info->weapon, 0u);
    EXPECT_NE(info->attackId, 0u);
    delete info;
}

}  // namespace

namespace {

TEST_F(DemoDanceStartup, DisplayAndSwitchNativesWriteTheirRecords)
{
    static char text[] = "Hello";
    uint32_t frame[4] = {ptrToWord(text), floatWord(2.0f), 2, 0};
    callNativeExport(nullptr, "void display(string text, float duration = -1.0, int slot = 0)", frame);
    EXPECT_STREQ(gGame.getMessageSlot(2).text, "Hello");
    EXPECT_EQ(gGame.getMessageSlot(2).colour, 0xFFFFFFFFu);
    uint32_t colour[4] = {2, floatWord(1.0f), floatWord(0.5f), floatWord(0.0f)};
    callNativeExport(nullptr, "void setDisplayColor(int slot, float red, float green, float blue)", colour);
    EXPECT_EQ(gGame.getMessageSlot(2).colour, 0xFFFF7F00u);
    // Slots outside 0..5 are left alone.
    uint32_t outside[2] = {6, 1};
    callNativeExport(nullptr, "void setDisplayBoxed(int slot, bool boxed = true)", outside);
    EXPECT_FALSE(gGame.getMessageSlot(0).boxed);

    const struct {
        const char* declaration;
        uint32_t bit;
    } debug[] = {{"void goal()", 0x04}, {"void channels()", 0x20}, {"void animation()", 0x40}, {"void team()", 0x80}};
    uint32_t none[1] = {0};
    for (const auto& d : debug) {
        callNativeExport(nullptr, "void clearDebug()", none);
        callNativeExport(nullptr, d.declaration, none);
        EXPECT_EQ(gGame.m_nDebugDisplayFlags, d.bit) << d.declaration;
    }
    callNativeExport(nullptr, "void clearDebug()", none);
    EXPECT_EQ(gGame.m_nDebugDisplayFlags, 0u);

    uint32_t flag[1] = {0};
    callNativeExport(nullptr, "void enableHUD(int flag)", flag);
    EXPECT_EQ(gGame.getCheat(CGameBase::kCheatHudDisable), 1);
    flag[0] = 5;
    callNativeExport(nullptr, "void enableHUD(int flag)", flag);
    EXPECT_EQ(gGame.getCheat(CGameBase::kCheatHudDisable), 0);
    callNativeExport(nullptr, "void setMotionBlur(int flag)", flag);
    EXPECT_TRUE(gUseMotionBlur);
    flag[0] = 0;
    callNativeExport(nullptr, "void setMotionBlur(int flag)", flag);
    EXPECT_FALSE(gUseMotionBlur);

    // The voice-over natives answer true whether or not a line started.
    setIdle(0.0f);
    static char event[] = "Play_3D";
    uint32_t vo[4] = {0, ptrToWord(event), eVOPriority_Normal, eVOSpeaker_Nubi};
    callNativeExport(nullptr, "bool vadivVOEventGlobal(string eventName, eVOPriority ePriority, eVOSpeaker eSpeaker)",
                     vo);
    EXPECT_EQ(vo[0], 1u);
    EXPECT_EQ(wg_poVadivVOManager->m_aoEntry[0].uSpeaker, uint8_t(eVOSpeaker_Nubi));
    vo[0] = 0;
    callNativeExport(nullptr, "bool vadivVOEventGlobal(string eventName, eVOPriority ePriority, eVOSpeaker eSpeaker)",
                     vo);
    EXPECT_EQ(vo[0], 1u);  // refused (same priority), still true

    // Every native of the table is exported under its signature.
    EXPECT_EQ(GameGlobals::kNativeCount, 34);
}

}  // namespace

namespace {

TEST_F(DemoDanceStartup, PreSetupSetsTheDancersUpOnceForALead)
{
    CSessionData& session = *gSessionData;
    session.m_bDancersSetup = false;
    uint32_t frame[1] = {uint32_t(eDancer_Orsina)};
    session.m_nNextDancerSlot = 3;
    callNativeExport(nullptr, "void preSetup(EDancer dancer)", frame);
    EXPECT_TRUE(session.bDancersSetup(eDancer_Orsina));
    EXPECT_EQ(session.m_nNextDancerSlot, 1);
    const EDancer side = session.m_aeDancer[1];
    callNativeExport(nullptr, "void preSetup(EDancer dancer)", frame);
    EXPECT_EQ(session.m_aeDancer[1], side);  // already set up: not drawn again
    // A number outside the dancers sets nothing up.
    for (int bad : {-1, 10, 99}) {
        frame[0] = uint32_t(bad);
        session.m_nNextDancerSlot = 2;
        callNativeExport(nullptr, "void preSetup(EDancer dancer)", frame);
        EXPECT_TRUE(session.bDancersSetup(eDancer_Orsina)) << bad;
        EXPECT_EQ(session.m_nNextDancerSlot, 1);
    }
    // The later songs of the suite dance with the demo disc's own dancer.
    session.resetData();
}

}  // namespace

// The demo song danced with songtool's remote scripts: the grading, switched
// on as the dance HUD will switch it on, grades a remote dancing the song well
// above one that keeps still, and counts every graded beat in the player's
// progress data.
namespace {


// The remote script's frame at which the demo music's first measure begins
// (the music starts a few frames after the level's first frame; a beat's
// compare window is 6 frames either side, so anything from 0 to 15 fits).
const int kDemoScriptStart = 8;

struct SDemoDanceCounts {
    int miss = 0, ok = 0, good = 0, great = 0;
    int total() const { return miss + ok + good + great; }
};


    // Plays the demo song to its end with the remote script, scoring on
    // from the start; the grades player 1 got.
SDemoDanceCounts danceDemo(const HostString& script)
    {
        SDemoDanceCounts counts;
        FastString error;
        EXPECT_TRUE(gGame.loadLevel("DemoSong.lvl", error)) << (const char*)error;
        CStrList errors, warnings;
        EXPECT_TRUE(gGame.getReady(errors, warnings, false)) << (errors.count ? errors[0] : "");
        if (!wg_poInputDetection) {
            ADD_FAILURE() << "the demo level has no move grading";
            return counts;
        }
        gSessionData->setNumPlayers(1);
        wg_poInputDetection->m_bScoringOn = true;
        char scriptError[256] = {};
        EXPECT_TRUE(WPADControlLoadScriptText(script.data(), u32(script.size()), scriptError, sizeof scriptError))
            << scriptError;
        gGame.setFrameLimit(2400);
        gGame.restartFrameCount();
        gGame.playLoop();
        WPADControlUnloadScript();
        const CPersistData& player = *gPersistentData[0];
        counts.miss = player.nGetMissCount();
        counts.ok = player.nGetOkayCount();
        counts.good = player.nGetGoodCount();
        counts.great = player.nGetGreatCount();
        gMenuController->exitMenuSystem();
        gGame.unloadLevel();
        return counts;
    }
SSongDescription demoSong()
    {
        // The source tree's description the demo disc was built from.
        const std::string path = std::string(VADIV_GOLDEN_DIR) + "/../../data/songs/Demo.songdesc.txt";
        std::string text;
        SSongDescription song;
        HostString error;
        EXPECT_TRUE(readHostFile(path, text)) << path;
        EXPECT_TRUE(parseSongDescription(text.data(), text.size(), song, error)) << error;
        return song;
    }
TEST_F(DemoDanceStartup, AWellDancedSongGradesAboveAStillOne)
{
    const SSongDescription song = demoSong();
    const SDemoDanceCounts well = danceDemo(songDescRemoteScript(song, eSongDescDance_Well, 1, kDemoScriptStart, 1.0f));
    const SDemoDanceCounts still = danceDemo(songDescRemoteScript(song, eSongDescDance_Still, 1, kDemoScriptStart, 1.0f));
    // About 64 beats, each graded once (none is ever a Miss: the Miss
    // range passes the OK test).
    EXPECT_GE(well.total(), 60);
    EXPECT_EQ(well.total(), still.total());
    EXPECT_EQ(well.miss, 0);
    EXPECT_EQ(still.miss, 0);
    // Still: only the beats before the first recording sets the ranges are
    // Great; well: every beat of the six moves' measures, and the measures
    // after them that keep their last compared window.
    EXPECT_LE(still.great, 4);
    EXPECT_GE(well.great, still.great + 21);
    // Keeping still earns OK wherever no direction matched.
    EXPECT_GT(still.ok, well.ok);
}

}  // namespace
