// The game's start-up hooks of the console screens and the reset poll: each
// slot the game fills reaches the game object, the logical controls, the
// disc wait or the loading thread, and the slots of other modules stay
// empty.
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_console.h"
#include "engine/game/gamebase_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/controller.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/resetbutton.h"
#include "engine/render/render_services.h"
#include "game/vadiv/game.h"
#include "game/vadiv/save_game.h"

#include "sdk/dvd/control.h"
#include "sdk/os/control.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Names of the hook calls that reached the game object, in call order. The tests of this file
// share it, so SetUp empties it before each one.
std::vector<std::string> gCalls;

// Stands in for the real game and logs what reaches it. Constructing one is enough to make it the
// current game object, and destroying it leaves the hooks without one.
class CHookGame : public CGameBase {
public:
    void postDiskErrorFunction() override { gCalls.push_back("postDiskErrorFunction"); }
    void postHBMFunction() override { gCalls.push_back("postHBMFunction"); }
    void setVideoExitInputDelay(float seconds) override
    {
        // std::to_string prints a float with six decimals, so 2.0f is logged as
        // "setVideoExitInputDelay(2.000000)". The base class still gets the value, because a test
        // reads it back through getVideoExitInputDelay.
        gCalls.push_back("setVideoExitInputDelay(" + std::to_string(seconds) + ")");
        CGameBase::setVideoExitInputDelay(seconds);
    }
    bool canReset() override { return allowReset; }
    bool allowReset = true;
};

class ConsoleHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slots must be emptied before the install, not after it: a slot found filled later
        // was then filled by this install and not left over from another test.
        clearSeams();
        gCalls.clear();
        installGameConsoleHooks();
    }
    void TearDown() override
    {
        clearSeams();
        // The thread a test stores here is a local of that test, so the pointer must not outlive
        // it.
        gWiiLoadingThread = nullptr;
        saveInProgress.store(0);
        for (SController& c : gController)
            c.clear();
        // SetUp does not set the drive status. The disc wait test starts with a wait that must see
        // no error, so each test has to leave the drive in this state.
        DVDControlSetDriveStatus(DVD_STATE_END);
    }
    static void clearSeams()
    {
        gConsoleScreenHooks = SConsoleScreenHooks();
        gConsoleScreenScript = {nullptr, kDefaultDiscWaitFrames};
        gResetHooks = SResetHooks();
        gGameBaseSystems = SGameBaseSystems();
    }
};

}  // namespace

TEST_F(ConsoleHooksTest, TheGameObjectsHooksReachTheCurrentGameObject)
{
    std::unique_ptr<CHookGame> game(new CHookGame);
    gConsoleScreenHooks.postDiskErrorFunction();
    gConsoleScreenHooks.postHBMFunction();
    // This value takes the whole path: hook, override, base class. It therefore shows up both in
    // the log and in the getter.
    gConsoleScreenHooks.setVideoExitInputDelay(2.0f);
    EXPECT_EQ((std::vector<std::string>{"postDiskErrorFunction", "postHBMFunction", "setVideoExitInputDelay(2.000000)"}),
              gCalls);
    EXPECT_EQ(2.0f, game->getVideoExitInputDelay());

    EXPECT_TRUE(gResetHooks.canReset());
    // The hook asks the game object at each call, so a changed answer shows at once without
    // installing the hooks again.
    game->allowReset = false;
    EXPECT_FALSE(gResetHooks.canReset());

    // Without a game object nothing is called and a reset is allowed.
    game.reset();
    gCalls.clear();
    gConsoleScreenHooks.postDiskErrorFunction();
    gConsoleScreenHooks.postHBMFunction();
    gConsoleScreenHooks.setVideoExitInputDelay(1.0f);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_TRUE(gResetHooks.canReset());
}

TEST_F(ConsoleHooksTest, AnyButtonIsTheLogicalControlsTestAndTakesThePress)
{
    EXPECT_FALSE(gConsoleScreenHooks.anyButtonPressed());
    // A slot needs a controller type before its buttons are looked at. Slot 1 is used so that the
    // search has to go past slot 0.
    gController[1].type = kControllerType_Remote;
    gController[1].pressed[eButton_Home] = 1;  // HOME is not "any button"
    EXPECT_FALSE(gConsoleScreenHooks.anyButtonPressed());
    gController[1].pressed[eButton_A] = 1;
    // This query consumes the A edge, so the next one answers false although nothing was released.
    // The HOME edge is still pending then and still does not count.
    EXPECT_TRUE(gConsoleScreenHooks.anyButtonPressed());
    EXPECT_FALSE(gConsoleScreenHooks.anyButtonPressed());
}

TEST_F(ConsoleHooksTest, TheLoadingThreadSlotFollowsTheGamesLoadingThread)
{
    EXPECT_EQ(nullptr, gConsoleScreenHooks.loadingThread());
    OSThread thread;
    gWiiLoadingThread = &thread;
    EXPECT_EQ(static_cast<void*>(&thread), gConsoleScreenHooks.loadingThread());
    gWiiLoadingThread = nullptr;
    EXPECT_EQ(nullptr, gConsoleScreenHooks.loadingThread());
}

TEST_F(ConsoleHooksTest, TheHomeButtonAssetsAreReleasedByTheGameBaseAtShutDown)
{
    // Only the address in the slot is compared; the release itself is not run here.
    EXPECT_EQ(&releaseHomeButtonAssets, gGameBaseSystems.releaseHomeButtonAssets);
}

// The slots of the built modules are filled (the README lists them); those
// of the sound engine and the videos are not.
TEST_F(ConsoleHooksTest, OnlyTheSlotsOfBuiltModulesAreFilled)
{
    // The render services fill seams beyond the console screens (the memory
    // report's texture section among them, which needs a texture table):
    // they are taken out again when the test ends.
    struct SRenderServices {
        // Install and uninstall are tied to the scope of the local object, so the services are
        // gone at the end of the test body, before TearDown empties the seams.
        SRenderServices() { installRenderServices(); }
        ~SRenderServices() { uninstallRenderServices(); }
    } services;
    const SConsoleScreenHooks& h = gConsoleScreenHooks;
    // The slots have different signatures, so they are cast to one pointer type and only compared
    // with null, never called. The first six are those the other tests call with just the game's
    // hooks installed.
    for (const void* slot :
         {(const void*)h.postDiskErrorFunction, (const void*)h.postHBMFunction, (const void*)h.setVideoExitInputDelay,
          (const void*)h.waitForDisc, (const void*)h.anyButtonPressed, (const void*)h.loadingThread,
          (const void*)h.toggle, (const void*)h.isWideScreen, (const void*)h.reInit, (const void*)h.prepareValidStates,
          (const void*)h.finishDMA, (const void*)h.getQuickClear, (const void*)h.setQuickClear,
          (const void*)h.getLockTo30Hz, (const void*)h.setLockTo30Hz, (const void*)h.saveRenderState,
          (const void*)h.restoreRenderState, (const void*)h.invalidateTextureStages, (const void*)h.findTexture,
          (const void*)h.releaseTexture})
        EXPECT_NE(nullptr, slot);
    for (const void* slot :
         {(const void*)h.soundIsPaused,
          (const void*)h.soundPause, (const void*)h.soundProcess, (const void*)h.soundPostEvent,
          (const void*)h.speakerDisable, (const void*)h.getMasterVolume, (const void*)h.setMasterVolume,
          (const void*)h.pauseBink, (const void*)h.reopenVideos, (const void*)h.globalVideoIsPlaying,
          (const void*)h.pauseGlobalVideo})
        EXPECT_EQ(nullptr, slot);
    EXPECT_EQ(nullptr, gResetHooks.stopSound);
}

TEST_F(ConsoleHooksTest, TheDiscWaitShowsTheErrorUntilTheDiscIsBackThenTellsTheGame)
{
    std::unique_ptr<CHookGame> game(new CHookGame);
    // Static, so that the lambda can count without capturing anything. It keeps its value between
    // runs of the test and is therefore zeroed by hand.
    static int frames;
    frames = 0;
    gConsoleScreenScript.onFrame = [](int) { ++frames; };
    gConsoleScreenScript.discWaitFrames = 3;

    gConsoleScreenHooks.waitForDisc();  // no error: returns at once
    EXPECT_EQ(0, frames);
    EXPECT_TRUE(gCalls.empty());

    DVDControlSetDriveStatus(DVD_STATE_NO_DISK);
    gConsoleScreenHooks.waitForDisc();
    // Nothing in the test puts the disc back: the scripted wait does so itself after
    // discWaitFrames frames, here 3.
    EXPECT_EQ(DVD_STATE_END, DVDGetDriveStatus());
    EXPECT_EQ(3, frames);
    // The order matters: the wait sets the 2 second input delay first and calls
    // postDiskErrorFunction last. Each appears once, so the earlier wait without an error added
    // nothing.
    EXPECT_EQ((std::vector<std::string>{"setVideoExitInputDelay(2.000000)", "postDiskErrorFunction"}), gCalls);
}

TEST_F(ConsoleHooksTest, TheGameRefusesAResetWhileASaveIsWritten)
{
    // This asks the game's own object directly, not a CHookGame through the hook. The answer
    // follows saveInProgress alone here: 0 allows the reset, 1 refuses it.
    EXPECT_TRUE(gGame.canReset());
    saveInProgress.store(1);
    EXPECT_FALSE(gGame.canReset());
    saveInProgress.store(0);
    EXPECT_TRUE(gGame.canReset());
}
