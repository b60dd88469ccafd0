// The demo disc's streamed cinematic through the program's own start-up
// (CGame::init on the demo disc, nothing installed by the test): a script
// caches it with its sound and subtitles, cues and plays it, and the game's
// own frames move the main view's camera along it until it ends and gives
// the camera back.
#include "engine/anim/game_cinematic_hooks.h"
#include "engine/anim/streaming_cinemat.h"
#include "engine/core/remote_heap.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game_cinematic.h"
#include "game/vadiv/seam_list.h"
#include "sound/hsound.h"
#include "sound/objects/snd_position_repository.h"
#include "sound/snd_engine_api.h"
#include "tests/game/demo_startup.h"

#include <cstring>

namespace {

// A call of a script export made at start-up: the result cell (none for a
// void function), then a name, a second cell (text or float).
struct SDemoCinematCall {
    uint32_t cells[4] = {};
    explicit SDemoCinematCall(const char* name, bool hasResult = true)
    {
        static char text[64];
        std::snprintf(text, sizeof text, "%s", name);
        cells[hasResult ? 1 : 0] = ptrToWord(text);
    }
    void call(const char* declaration)
    {
        char key[kVeskoErrorBufferSize];
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, declaration, key, sizeof key));
        const VeskoExport* e = VeskoVirtualMachine::findExport(key);
        ASSERT_NE(e, nullptr) << declaration;
        wordToPtr<void(void*)>(uint32_t(e->value))(cells);
    }
};

class DemoStreamingCinemat : public DemoDiscStartup {
protected:
    static void SetUpTestSuite() { startGame("cinemats/demo_intro.cinemat"); }
    static void TearDownTestSuite() { stopGame(); }

    // Loads the demo cinematic's bank and caches the cinematic with its
    // sound and subtitles as a script does.
    static CStreamingCinemat* cacheDemoWithSound()
    {
        EXPECT_TRUE(loadBank("Cinemat_Demo"));
        SDemoCinematCall cache("demo_intro.cinemat");
        static char audio[] = "demo_intro";
        cache.cells[2] = ptrToWord(audio);
        cache.call("bool cacheStreamingCinematAndAudio(string cinematName, string audioFileName)");
        EXPECT_EQ(cache.cells[0], 1u);
        return findStreamingCinemat("demo_intro.cinemat");
    }
};

TEST_F(DemoStreamingCinemat, StartUpFillsTheCinematicSeams)
{
    for (int i = 0; i < kSeamEntryCount; ++i)
        if (!std::strcmp(kSeamEntries[i].library, "game_vadiv/cinematic") ||
            !std::strcmp(kSeamEntries[i].library, "engine_anim/streaming_cinemat")) {
            EXPECT_TRUE(kSeamEntries[i].isFilled()) << kSeamEntries[i].table << "." << kSeamEntries[i].entry;
        }
    ASSERT_NE(CinematGlobals::streamBufferHeap, nullptr);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->size, kStreamingCinematStreamMemorySize);
}

TEST_F(DemoStreamingCinemat, TheDemoCinematicPlaysWithItsSoundThroughTheGamesFrames)
{
    CStreamingCinemat* c = cacheDemoWithSound();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->getSound());
    EXPECT_NE(c->getSubtitles().set, nullptr);
    EXPECT_FLOAT_EQ(c->getDuration(), 8.0f);

    SDemoCinematCall cue("demo_intro.cinemat", false);
    cue.call("void cueStreamingCinemat(string cinematName, float initialCursorPos = 0.0)");
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Cued);
    EXPECT_TRUE(c->getSoundInstance().isActive()) << "cue starts the sound";
    const float zoomBefore = gRenderView->zoom;
    SDemoCinematCall play("demo_intro.cinemat", false);
    const float fromStart = -1.0f;
    std::memcpy(&play.cells[1], &fromStart, 4);
    play.call("void playStreamingCinemat(string cinematName, float initialCursorPos = -1.0)");
    EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, 0)
        << (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage;
    ASSERT_EQ(c->getState(), CStreamingCinemat::eState_Playing);
    EXPECT_TRUE(gRenderView->cinematicCamera);

    // The game's own frames, as its loop runs them; a level's preparation
    // caches the fonts the subtitles are drawn with.
    gGame.cacheFonts();
    gGame.setFrameLimit(-1);
    SStandInHero hero;
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    for (int frame = 0; frame < 30; ++frame)
        ASSERT_TRUE(gGame.gameLoopProcess(&result));
    EXPECT_GT(c->getCursor(), 0.5f);
    EXPECT_LT(c->getCursor(), 1.5f);
    EXPECT_NEAR(gRenderView->position.x, -4.0f + c->getCursor(), 0.1f) << "1 unit a second from -4";
    EXPECT_FLOAT_EQ(gRenderView->position.y, 5.0f);
    EXPECT_FLOAT_EQ(gRenderView->zoom, 27.0f) << "lens 1.5";
    EXPECT_EQ(gRenderView->zoomMethod, 1);
    EXPECT_GE(c->getSubtitles().index, 0) << "the first subtitle shows from 0.5 s";

    // Past its eight seconds it stops and gives the camera back.
    int frames = 30;
    while (c->getState() == CStreamingCinemat::eState_Playing && frames < 600) {
        ASSERT_TRUE(gGame.gameLoopProcess(&result));
        ++frames;
    }
    // The camera given back holds the cinematic's last place and the zoom
    // the view had when the cinematic took it (the loop's stop then resets
    // the view).
    EXPECT_FALSE(gRenderView->cinematicCamera);
    EXPECT_FLOAT_EQ(gRenderView->zoom, zoomBefore);
    EXPECT_EQ(gRenderView->zoomMethod, 0);
    EXPECT_NEAR(gRenderView->position.x, 4.0f, 0.25f);
    gGame.gameLoopEnd();
    // About 30 frames a second on the deterministic clock.
    EXPECT_GT(frames, 200);
    EXPECT_LT(frames, 260);
    EXPECT_EQ(c->getState(), CStreamingCinemat::eState_Idle);
    EXPECT_FLOAT_EQ(c->getCursor(), 8.0f);
    EXPECT_EQ(CinematGlobals::streamBufferHeap->usedBlocks, 0);
    EXPECT_FALSE(c->getSoundInstance().isActive()) << "stop stops the sound";
}

// While the sound engine reports where the cinematic's sound is, the
// cursor is the sound's position, whatever the frame time says. The report
// is made here as the sound's voice makes it each audio frame.
TEST_F(DemoStreamingCinemat, WithItsSoundActiveTheCursorFollowsTheSound)
{
    CStreamingCinemat* c = cacheDemoWithSound();
    ASSERT_NE(c, nullptr);
    cueStreamingCinemat("demo_intro.cinemat", 0);
    playStreamingCinemat("demo_intro.cinemat", -1);
    ASSERT_EQ(c->getState(), CStreamingCinemat::eState_Playing);
    const SndPlayingID sound = c->getSoundInstance().getPlayingID();
    ASSERT_NE(sound, 0u);

    // The sound stands (rate 0) 3 s in: ten frames later the cinematic is
    // there too, not a third of a second in.
    static const int voice = 0;
    SndBufferPosInformation report = {3 * 32000, 0.0f, 10 * 32000, 32000};
    ASSERT_EQ(CSndPositionRepository::UpdatePositionInfo(sound, &report, &voice), SND_Success);
    gGame.setFrameLimit(-1);
    SStandInHero hero;
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(gGame.gameLoopProcess(&result));
    EXPECT_FLOAT_EQ(c->getCursor(), 3.0f);
    EXPECT_NEAR(gRenderView->position.x, -1.0f, 1e-3f);

    // The sound jumps to 6.5 s and plays on: the cinematic follows it.
    report.uSampleFramePos = 13 * 16000;
    report.fLastRate = 1.0f;
    ASSERT_EQ(CSndPositionRepository::UpdatePositionInfo(sound, &report, &voice), SND_Success);
    for (int frame = 0; frame < 15; ++frame)
        ASSERT_TRUE(gGame.gameLoopProcess(&result));
    EXPECT_GT(c->getCursor(), 6.9f);
    EXPECT_LT(c->getCursor(), 7.1f) << "6.5 s and half a second of play";
    gGame.gameLoopEnd();
    CSndPositionRepository::RemovePlayingID(sound);
}

}  // namespace

namespace {

// The cinematic's sound streams from the disc (the demo clip); its voice
// reports where it plays each audio frame, and the game's frames put the
// cursor there.
TEST_F(DemoStreamingCinemat, TheStreamedVoiceOfItsSoundMovesTheCursor)
{
    CStreamingCinemat* c = cacheDemoWithSound();
    ASSERT_NE(c, nullptr);
    cueStreamingCinemat("demo_intro.cinemat", 0);
    playStreamingCinemat("demo_intro.cinemat", -1);
    ASSERT_EQ(c->getState(), CStreamingCinemat::eState_Playing);
    const SndPlayingID sound = c->getSoundInstance().getPlayingID();
    ASSERT_NE(sound, 0u);
    gGame.setFrameLimit(-1);
    SStandInHero hero;
    gGame.gameLoopBegin();
    CGameBase::EGameLoopResult result = CGameBase::eGameLoopContinue;
    int32_t previous = 0;
    for (int step = 0; step < 3; ++step) {
        for (int frame = 0; frame < 20; ++frame)
            ASSERT_TRUE(gGame.gameLoopProcess(&result));
        int32_t ms = -1;
        ASSERT_EQ(SND::SoundEngine::GetSourcePlayPosition(sound, &ms, false), SND_Success) << "the voice reports";
        EXPECT_GT(ms, previous) << "and plays on";
        EXPECT_NEAR(c->getCursor(), ms / 1000.0f, 0.1f) << "the cursor is where the sound is";
        previous = ms;
    }
    c->stop();
    gGame.gameLoopEnd();
}

}  // namespace
