// The demo disc's song level through the game as the program brings it up
// (CGame::init on the demo disc in deterministic mode, nothing installed by
// the test): the song level reads its chart and marker file, its script loads
// the song's bank and names the music, the music's markers drive the
// metronome and its "ThisIsTheEnd" opens the results. (The song level is
// "DemoSong.lvl": the disc matches names ignoring case, and "demo.lvl" is the
// engine's demo level.)
#include "engine/core/vartable.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/menu_wrapper.h"
#include "game/vadiv/metronome.h"
#include "game/vadiv/session_data.h"
#include "game/vadiv/song_move_block.h"
#include "game/vadiv/vadiv_game.h"
#include "game/vadiv/vadiv_video_gizmo.h"
#include "engine/render/video_player.h"
#include "sdk/wpad/control.h"
#include "sound/sound_engine.h"
#include "tests/game/demo_startup.h"
#include "tests/support/host_file.h"
#include "tests/support/vesko_builder.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The stage's wash bulbs and the colour each takes: red, green, blue and the
// seconds of the fade.
struct SWashColour {
    const char* bulb;
    int32_t red, green, blue;
    float seconds;
};

// The demo level's script: "void setupLevel()" sets up the dancers of the
// first lead dancer, loads the song's bank, names the metronome's music and
// sets up the dance camera with its way points and three cuts; "void
// main()" does nothing. The stage follows the song: when scoring starts the
// wash bulbs fade up to the show's colours, and when it stops they fade
// down ("void vEvent_Scoring(bool)"); the chart's hot-streak events turn
// the dance floor and the dancing chair to player 1's hot-streak look and
// the washes to gold ("void vEvent_HotStreak()"), and back
// ("void vEvent_HotStreakEnd()").
std::string demoLevelProgram()
{
    const int32_t kFrame = 64;
    VeskoAssembler code;
    VeskoProgramText text;
    text.addString("Demo.bnk");
    text.addString("Play_Demo");
    auto nativeKey = [](const char* className, const char* declaration) {
        char key[kVeskoErrorBufferSize];
        EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(className, declaration, key, sizeof key));
        return std::string(key);
    };
    const int setup = code.here();
    int at = code.emit(eOp_MOV, vStack(kFrame), vZero());
    at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kFrame));
    text.addFixupSymbol('N', nativeKey(nullptr, "void preSetup(EDancer dancer)"));
    text.addPatch(code.operandOffset(at, 0));
    at = code.emit(eOp_MOV, vStack(kFrame), vAbs(0));
    text.addFixupSymbol('D', "__DemoSong_data");
    text.addPatch(code.operandOffset(at, 1));
    at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kFrame));
    text.addFixupSymbol('N', nativeKey(nullptr, "void loadBank(string name)"));
    text.addPatch(code.operandOffset(at, 0));
    at = code.emit(eOp_MOV, vStack(kFrame), vImm32(0));
    text.addFixupSymbol('D', "CMetronome Metronome");
    text.addPatch(code.operandOffset(at, 1));
    at = code.emit(eOp_MOV, vStack(kFrame + 4), vAbs(4));
    text.addFixupSymbol('D', "__DemoSong_data");
    text.addPatch(code.operandOffset(at, 1));
    at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kFrame));
    text.addFixupSymbol('N', nativeKey("CMetronome", "void setMusicTrack(string szMusicEvent)"));
    text.addPatch(code.operandOffset(at, 0));
    // The dance camera: its three way points, drift 0.1 and 0.5, cuts every
    // 2 to 3 measures (the song is short), and three cut positions.
    auto mainView = [&](int32_t slot) {
        const int mov = code.emit(eOp_MOV, vStack(slot), vAbs(0));
        text.addFixupSymbol('D', "@CGameView gMainView");
        text.addPatch(code.operandOffset(mov, 1));
    };
    auto wayPoint = [&](int32_t slot, const char* name) {
        const int mov = code.emit(eOp_MOV, vStack(slot), vImm32(0));
        text.addFixupSymbol('D', std::string("CWayPoint ") + name);
        text.addPatch(code.operandOffset(mov, 1));
    };
    auto callView = [&](const char* declaration) {
        const int call = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kFrame));
        text.addFixupSymbol('N', nativeKey("CGameView", declaration));
        text.addPatch(code.operandOffset(call, 0));
    };
    const uint32_t kDrift = 0x3DCCCCCDu;   // 0.1f
    const uint32_t kRadius = 0x3F000000u;  // 0.5f
    mainView(kFrame);
    wayPoint(kFrame + 4, "CamStart");
    wayPoint(kFrame + 8, "CamMiddle");
    wayPoint(kFrame + 12, "CamEnd");
    code.emit(eOp_MOV, vStack(kFrame + 16), vImm32(int32_t(kDrift)));
    code.emit(eOp_MOV, vStack(kFrame + 20), vImm32(int32_t(kRadius)));
    code.emit(eOp_MOV, vStack(kFrame + 24), vImm(2));
    code.emit(eOp_MOV, vStack(kFrame + 28), vImm(3));
    callView("void setupVadivCamera(@CWayPoint startPoint, @CWayPoint middlePoint, @CWayPoint endPoint, "
             "float driftSpeed, float driftRadius, int min, int max)");
    for (const char* cut : {"CamCut1", "CamCut2", "CamCut3"}) {
        mainView(kFrame);
        wayPoint(kFrame + 4, cut);
        callView("void addVadivCameraCutPos(@CWayPoint cutPoint)");
    }
    // The show's set-up (below).
    at = code.emit(eOp_CALL, vImm32(0), vImm(kFrame), vZero());
    text.addFixupSymbol('C', "void vShowSetup()");
    text.addPatch(code.operandOffset(at, 0));
    code.emit(eOp_RET);
    const int mainAt = code.emit(eOp_RET);

    // The stage: the bulbs' colours, the floor's and the chair's hot streak.
    auto floatBits = [](float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    auto actor = [&](int32_t slot, const char* global) {
        const int mov = code.emit(eOp_MOV, vStack(slot), vImm32(0));
        text.addFixupSymbol('D', global);
        text.addPatch(code.operandOffset(mov, 1));
    };
    auto callNative = [&](const char* className, const char* declaration) {
        const int call = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kFrame));
        text.addFixupSymbol('N', nativeKey(className, declaration));
        text.addPatch(code.operandOffset(call, 0));
    };
    auto washes = [&](const std::vector<SWashColour>& colours) {
        for (const SWashColour& c : colours) {
            actor(kFrame, (std::string("CLiteBulbGame ") + c.bulb).c_str());
            code.emit(eOp_MOV, vStack(kFrame + 4), vImm(c.red));
            code.emit(eOp_MOV, vStack(kFrame + 8), vImm(c.green));
            code.emit(eOp_MOV, vStack(kFrame + 12), vImm(c.blue));
            code.emit(eOp_MOV, vStack(kFrame + 16), vImm32(floatBits(c.seconds)));
            callNative("CLiteBulbGame", "void vSetColor(int nColorR, int nColorG, int nColorB, float fChangeTime)");
        }
    };
    auto hotStreak = [&](int32_t type) {
        actor(kFrame, "CFloor Floor");
        code.emit(eOp_MOV, vStack(kFrame + 4), vImm(type));
        callNative("CFloor", "void vShowHotStreak(eHotStreakType HS_Type)");
        actor(kFrame, "CDancingFurniture Chair");
        code.emit(eOp_MOV, vStack(kFrame + 4), vImm(type));
        callNative("CHotStreakObject", "void vHotStreak(eHotStreakType HS_Type)");
    };
    const std::vector<SWashColour> show = {
        {"WashLeft", 255, 60, 200, 1.0f}, {"WashCentre", 255, 210, 150, 1.0f}, {"WashRight", 60, 140, 255, 1.0f}};
    const std::vector<SWashColour> dim = {
        {"WashLeft", 90, 40, 110, 2.0f}, {"WashCentre", 110, 90, 80, 2.0f}, {"WashRight", 40, 60, 120, 2.0f}};
    const std::vector<SWashColour> gold = {
        {"WashLeft", 255, 170, 40, 0.25f}, {"WashCentre", 255, 230, 120, 0.25f}, {"WashRight", 255, 150, 30, 0.25f}};
    // The scoring event's bool is the 4 bytes below its frame.
    const int scoring = code.emit(eOp_BEQI, vImm(0), vStack(-4), vZero());
    washes(show);
    code.emit(eOp_RET);
    code.setBranchTarget(scoring, code.here());
    washes(dim);
    code.emit(eOp_RET);
    const int streak = code.here();
    hotStreak(1);
    washes(gold);
    code.emit(eOp_RET);
    const int streakEnd = code.here();
    hotStreak(0);
    washes(show);
    code.emit(eOp_RET);

    const int init = code.emit(eOp_RET);

    // The show: the turntable spins, the flight case rides the belt, the
    // wind blows on the side curtains; the riser's trigger sets off the
    // sparks; the chart's last event shatters the glass pane and the
    // crystal pillars and starts the confetti, the streamers and the star
    // shower.
    auto vector = [&](float x, float y, float z) {
        code.emit(eOp_MOV, vStack(kFrame + 4), vImm32(floatBits(x)));
        code.emit(eOp_MOV, vStack(kFrame + 8), vImm32(floatBits(y)));
        code.emit(eOp_MOV, vStack(kFrame + 12), vImm32(floatBits(z)));
    };
    const int showSetup = code.here();
    actor(kFrame, "CSpinner Turntable");
    code.emit(eOp_MOV, vStack(kFrame + 4), vImm(1));
    callNative("CSpinner", "void enableSpin(bool enable)");
    actor(kFrame, "CProp FlightCase");
    actor(kFrame + 4, "CConbelt Belt");
    callNative("CActorBase", "void attachToActor(@CActor attachParent)");
    for (const float side : {1.0f, -1.0f}) {
        const char* curtain = side > 0 ? "CCurtain CurtainLeft" : "CCurtain CurtainRight";
        actor(kFrame, curtain);
        vector(0.6f * side, 0.0f, 0.9f);
        callNative("CCurtain", "void setMaxWind(vector windVelocity)");
        actor(kFrame, curtain);
        vector(-0.2f * side, 0.0f, 0.2f);
        callNative("CCurtain", "void setMinWind(vector windVelocity)");
    }
    code.emit(eOp_RET);
    const int riserTop = code.here();
    actor(kFrame, "CEmitter RiserSparks");
    callNative("CEmitter", "void start()");
    code.emit(eOp_RET);
    const int finale = code.here();
    actor(kFrame, "CGlass Pane");
    vector(0.3f, 1.4f, 6.2f);
    callNative("CGlass", "void shatter(Vector wShatterPos)");
    actor(kFrame, "CBreaker crystals");
    callNative("CBreaker", "void die()");
    actor(kFrame, "CEmitter Confetti");
    callNative("CEmitter", "void start()");
    // The finale's show: the streamers' cannons and the star shower.
    for (const char* emitter : {"CEmitter Streamers", "CEmitter StarShower"}) {
        actor(kFrame, emitter);
        callNative("CEmitter", "void start()");
    }
    code.emit(eOp_RET);
    text.addExport('C', uint32_t(setup), "void setupLevel()");
    text.addExport('C', uint32_t(mainAt), "void main()");
    text.addExport('C', uint32_t(scoring), "void vEvent_Scoring(bool)");
    text.addExport('C', uint32_t(streak), "void vEvent_HotStreak()");
    text.addExport('C', uint32_t(streakEnd), "void vEvent_HotStreakEnd()");
    text.addExport('C', uint32_t(init), "void __DemoSong_init()");
    text.addExport('C', uint32_t(showSetup), "void vShowSetup()");
    text.addExport('C', uint32_t(riserTop), "void RiserTop_onActorEnter(@CTrigger trigger, @CActor triggerActor)");
    text.addExport('C', uint32_t(finale), "void vEvent_Finale()");
    text.dataSize = 16;
    text.setCode(code);
    return text.build();
}

class DemoSong : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("data/songs/Demo.xml"); }
    static void TearDownTestSuite() { stopGame(); }
};

// The script on the disc is written by hand; it must be what the builder
// makes of the calls above.
TEST_F(DemoSong, TheDemoLevelScriptIsTheBuildersProgram)
{
    std::string onDisc;
    ASSERT_TRUE(readHostFile(disc + "/world/DemoSong.vesko", onDisc));
    EXPECT_EQ(onDisc, demoLevelProgram());
}

TEST_F(DemoSong, TheDemoSongPlaysFromItsChartToTheResults)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    // The chart and its marker file.
    ASSERT_NE(wg_poSongMoveBlock, nullptr);
    const CSongMoveBlockActor& chart = *wg_poSongMoveBlock;
    EXPECT_TRUE(chart.m_bLoaded);
    EXPECT_EQ(chart.m_nErrorFlags, 0u);
    EXPECT_EQ(chart.m_nNumMeasures, 16);
    EXPECT_EQ(chart.m_nNumInputMoves, 2);
    EXPECT_GE(chart.m_nNumIcons, 8);
    EXPECT_EQ(chart.nGetZoomOutStartMeasure(), 1);
    EXPECT_EQ(chart.nGetZoomInEndMeasure(), 14);
    ASSERT_NE(wg_poMetronome, nullptr);
    EXPECT_EQ(wg_poMetronome->m_nMarkerMeasures, 16);
    EXPECT_EQ(chart.measureAt(15)->anBeatTime[3], 31500);
    ASSERT_NE(wg_poVadivVideo, nullptr);
    const std::string video = static_cast<const char*>(wg_poVadivVideo->videoName);
    EXPECT_TRUE(video == "video\\Demo_wii_wide.bik" || video == "video\\Demo_wii_full.bik") << video;
    ASSERT_NE(wg_poVadivGame, nullptr);
    // The session's tweakables are registered.
    EXPECT_NE(gGVars->findMember("Cheats", "Trigger End Game"), nullptr);
    EXPECT_NE(gGVars->findMember("Debug", "Debug screen prints"), nullptr);

    // One player dancing the song well (songtool's remote script).
    const std::string remote = disc + "/../remotes/Demo_well.txt";
    char scriptError[256] = {};
    ASSERT_TRUE(WPADControlLoadScript(remote.c_str(), scriptError, sizeof scriptError)) << scriptError;

    gGame.setFrameLimit(2400);
    gGame.restartFrameCount();
    gGame.playLoop();
    WPADControlUnloadScript();
    // The level script's set-up named the music and loaded its bank.
    EXPECT_STREQ(wg_poMetronome->m_szMusicTrack, "Play_Demo");
    EXPECT_GE(gSound->findBank("Demo.bnk"), 0);
    EXPECT_EQ(wg_poVadivGame->m_eState, eVadivGameState_Results) << "frames " << gGame.getFramesRun();
    EXPECT_TRUE(gMenuController->isMenuActive());
    EXPECT_EQ(gMenuController->getNextScreen(), MenuWrapper::kScreenResults);
    EXPECT_FALSE(wg_poMetronome->m_bRunning);
    // The clock stopped on the end marker, 32 s into the music (which starts
    // a stream's look-ahead after the clock).
    EXPECT_GT(wg_poMetronome->m_fTime, 32.0f);
    EXPECT_LT(wg_poMetronome->m_fTime, 33.0f);
    EXPECT_EQ(wg_poMetronome->m_nMeasure, 16);
    EXPECT_EQ(sGVar_nSongMaxScore, 18);
    EXPECT_EQ(sGVar_nSongMinGoldScore, 13);
    EXPECT_TRUE(gGame.getKeysEnabled());
    ASSERT_NE(wg_poVadivVideo->getPlayer(), nullptr);
    EXPECT_TRUE(wg_poVadivVideo->getPlayer()->isValid());
    gMenuController->exitMenuSystem();
    gGame.unloadLevel();
}

// A level whose chart asked for a scripted end leaves no trace in the next
// one: the demo song's chart does not name it, so its end marker ends it.
TEST_F(DemoSong, AScriptedEndEndsWithItsLevel)
{
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    EXPECT_FALSE(gSessionData->m_bScriptedEnd);
    // As a song whose chart says "ScriptedEnd" true leaves it.
    gSessionData->m_bScriptedEnd = true;
    gGame.unloadLevel();
    EXPECT_FALSE(gSessionData->m_bScriptedEnd);
    ASSERT_NO_FATAL_FAILURE(loadAndPrepareSongLevel());
    EXPECT_FALSE(gSessionData->m_bScriptedEnd);
    ASSERT_NE(wg_poMetronome, nullptr);
    wg_poMetronome->setMusicTrack("Play_NoSuchSong");
    wg_poMetronome->vActivate();
    wg_poMetronome->vHandleMarker("ThisIsTheEnd");
    EXPECT_FALSE(wg_poMetronome->m_bRunning);
    gGame.unloadLevel();
}

}  // namespace
