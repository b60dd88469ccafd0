/*
 * Runs the HOME button code against simulated console services and checks what it leaves behind. A
 * test prepares the disc files, console settings, HOME press and menu script, calls the code, then
 * reads the engine's globals, the simulated menu's counters and the fixture's event log.
 * homeDisableAlpha ties the tests together: it says that the menu may open, that it is prohibited,
 * or which frame of the icon shown instead is due. A script must be set before the handler is
 * called, because the menu runs from opening to choice inside that one call.
 */
#include "engine/file/dosio.h"
#include "engine/platform/controller.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/homebutton.h"
#include "sdk/hbm/control.h"
#include "sdk/os/control.h"
#include "sdk/sc/control.h"
#include "sdk/vi/control.h"
#include "sdk/wpad/control.h"
#include "tests/engine/platform/consolescreen_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each disc file has its own fill letter and a known length, so a check of contents or size also
// tells which file was read. There is deliberately no French layout archive: one test needs a
// language whose archive is absent.
class HomeMenuTest : public ConsoleScreenTest {
protected:
    void SetUp() override
    {
        ConsoleScreenTest::SetUp();
        addFile("HomeButton2/homeBtn_ENG.arc", std::string(100, 'E'));
        addFile("HomeButton2/homeBtn_GER.arc", std::string(40, 'G'));
        addFile("HomeButton2/SpeakerSe.arc", std::string(64, 'S'));
        addFile("HomeButton2/home.csv", std::string(10, 'C'));
        addFile("HomeButton2/config.txt", std::string(33, 'c'));
        addFile("HomeButton2/homeBtnIcon.tpl", std::string(64, 'I'));
        addFile("HomeButton2/HomeButtonSe.arc", std::string(96, 's'));
        // Mounted once the files exist; a test that removes files afterwards mounts again so that
        // the change is seen.
        mountDisc();
        // The connection has to come before the poll, which is how the engine learns of the remote
        // in slot 0.
        WPADControlConnect(0, WPAD_DEV_CORE);
        pollControls();
    }
    // HOME on remote 0 this frame, as the controller poll records it.
    static void pressHome(int value = 1) { gController[0].pressed[eButton_Home] = value; }
};

TEST_F(HomeMenuTest, TheMenuStateMovesAsItsCallsSay)
{
    // One row is a starting state, a call and the state it must leave. Values from 0 up are icon
    // frames: prohibiting keeps frame 12 running, enabling cuts it short, and resetting drops
    // frames 0 and 43 to prohibited but leaves an allowed menu allowed.
    struct Case {
        int before;
        void (*call)();
        int after;
    } cases[] = {
        {kHomeMenuAllowed, wiiProhibitHomeMenu, kHomeMenuProhibited},
        {kHomeMenuProhibited, wiiProhibitHomeMenu, kHomeMenuProhibited},
        {12, wiiProhibitHomeMenu, 12},  // an icon in progress is left alone
        {12, wiiEnableHomeMenu, kHomeMenuAllowed},
        {kHomeMenuProhibited, wiiEnableHomeMenu, kHomeMenuAllowed},
        {0, wiiResetHomeButtonIcon, kHomeMenuProhibited},
        {43, wiiResetHomeButtonIcon, kHomeMenuProhibited},
        {kHomeMenuAllowed, wiiResetHomeButtonIcon, kHomeMenuAllowed},
    };
    for (const Case& c : cases) {
        homeDisableAlpha = c.before;
        c.call();
        EXPECT_EQ(c.after, homeDisableAlpha) << c.before;
    }
    homeDisableAlpha = kHomeMenuAllowed;
    EXPECT_TRUE(wiiGetHomeMenuEnabled());
    // A running icon, here at frame 5, also counts as not enabled.
    homeDisableAlpha = 5;
    EXPECT_FALSE(wiiGetHomeMenuEnabled());
}

TEST_F(HomeMenuTest, TheLayoutArchiveFollowsTheConsoleLanguage)
{
    // Indexed by the language number. Language 0 and the numbers from 7 to 9 have no archive of
    // their own and get the plain name.
    const char* expected[] = {"/homeBtn.arc",     "/homeBtn_ENG.arc", "/homeBtn_GER.arc",
                              "/homeBtn_FRA.arc", "/homeBtn_SPA.arc", "/homeBtn_ITA.arc",
                              "/homeBtn_NED.arc", "/homeBtn.arc",     "/homeBtn.arc", "/homeBtn.arc"};
    for (int language = 0; language < 10; ++language)
        EXPECT_STREQ(expected[language], homeButtonLayoutArchive(language)) << language;
}

TEST_F(HomeMenuTest, InitInfoReadsTheMenuFilesAndSetsTheAdjustments)
{
    // Both settings must be made before the call, which derives the adjustments from them: the
    // wide screen gives the x factor, and PAL the frame step, 60 / 50 = 1.2.
    SCControlSetAspectRatio(SC_ASPECT_RATIO_16x9);
    VIControlSetTvFormat(VI_PAL);
    // The press is there to be recorded: afterwards homeButtonLast[0] must hold the same 1.
    pressHome(1);
    HBMDataInfo info;
    wiiHomeButtonInitInfo(&info);
    ASSERT_NE(nullptr, info.layoutBuf);
    EXPECT_EQ(0u, (uintptr_t)info.layoutBuf % 64);
    EXPECT_EQ(0, std::memcmp(info.layoutBuf, std::string(100, 'E').data(), 100));
    ASSERT_NE(nullptr, info.spkSeBuf);
    ASSERT_NE(nullptr, info.msgBuf);
    EXPECT_EQ(0, std::memcmp(info.msgBuf, "CCCCCCCCCC", 10));
    ASSERT_NE(nullptr, info.configBuf);
    // The exact file length is wanted; 33 is one more than a multiple of 32, so a size rounded up
    // to 64 would fail here.
    EXPECT_EQ(33u, info.configBufSize);
    // Despite its name, region carries the console's language.
    EXPECT_EQ(SC_LANG_ENGLISH, info.region);
    EXPECT_FLOAT_EQ(1.3684211f, info.adjust.x);
    EXPECT_EQ(1.0f, info.adjust.y);
    EXPECT_FLOAT_EQ(1.2f, info.frameDelta);
    EXPECT_EQ(1, homeButtonLast[0]);
    // Killing the info clears its pointers as well, which lets the same struct be filled again
    // below.
    wiiHomeButtonKillInfo(&info);
    EXPECT_EQ(nullptr, info.layoutBuf);
    EXPECT_EQ(nullptr, info.configBuf);

    // Without its layout archive (French here) nothing else is loaded.
    SCControlSetLanguage(SC_LANG_FRENCH);
    wiiHomeButtonInitInfo(&info);
    EXPECT_EQ(nullptr, info.layoutBuf);
    EXPECT_EQ(nullptr, info.spkSeBuf);
    EXPECT_EQ(nullptr, info.configBuf);
    // The language is set even when loading stops at the missing archive.
    EXPECT_EQ(SC_LANG_FRENCH, info.region);
    // Killing must also cope with an info that holds no buffers.
    wiiHomeButtonKillInfo(&info);
}

TEST_F(HomeMenuTest, AMissingConfigFileCountsAs4096Bytes)
{
    ASSERT_EQ(0, std::remove((root + "/HomeButton2/config.txt").c_str())) << root;
    mountDisc();
    HBMDataInfo info;
    wiiHomeButtonInitInfo(&info);
    EXPECT_NE(nullptr, info.layoutBuf);
    EXPECT_EQ(nullptr, info.configBuf);
    // The size is not zero although there is no buffer, so only configBuf tells whether a
    // configuration was loaded.
    EXPECT_EQ(4096u, info.configBufSize);
    wiiHomeButtonKillInfo(&info);
}

TEST_F(HomeMenuTest, WithoutANewPressNothingHappens)
{
    EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
    pressHome(1);
    // A press is new only when its value differs from the one remembered in homeButtonLast.
    homeButtonLast[0] = 1;  // the same value as last time is no new press
    EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
    EXPECT_EQ(0u, HBMControlGetState()->createCount);
    EXPECT_TRUE(events().empty());
}

// Kept outside the test so that the callbacks, lambdas without captures, can count their calls.
int gBeforeCalls = 0;
int gAfterCalls = 0;

TEST_F(HomeMenuTest, ANewPressOpensTheMenuAndTheGameResumesAsItWas)
{
    gBeforeCalls = gAfterCalls = 0;
    gShouldNotHitTheDisk = true;
    // The script picks HOME on the third calculation, so the menu calculates three times but draws
    // and updates sound twice.
    HBMControlSetScript(HBM_SELECT_HOMEBTN, 3, FALSE);
    pressHome(1);
    EXPECT_TRUE(wiiHandleHomeButton(false, [] { ++gBeforeCalls; }, [] { ++gAfterCalls; }));
    EXPECT_EQ(1, gBeforeCalls);
    EXPECT_EQ(1, gAfterCalls);
    EXPECT_TRUE(gShouldNotHitTheDisk);

    const HBMControlState* hbm = HBMControlGetState();
    EXPECT_EQ(1u, hbm->createCount);
    EXPECT_EQ(1u, hbm->deleteCount);
    EXPECT_EQ(3u, hbm->calcCount);
    EXPECT_EQ(2u, hbm->drawCount);         // the frame with the choice draws nothing
    EXPECT_EQ(2u, hbm->updateSoundCount);
    EXPECT_TRUE(hbm->adjustFlag);
    EXPECT_EQ(SC_LANG_ENGLISH, hbm->info.region);
    EXPECT_NE(nullptr, hbm->info.layoutBuf);
    EXPECT_NE(nullptr, hbm->info.mem);
    EXPECT_EQ((u32)kHomeButtonMemSize, hbm->info.memSize);
    EXPECT_TRUE(hbm->soundDataGiven);
    EXPECT_EQ(0u, HBMControlGetErrorCount()) << HBMControlGetFirstError();
    EXPECT_EQ(VI_GM_1_1, VIControlGetGamma());
    // One copy to the screen for each of the two frames drawn.
    EXPECT_EQ(2u, GXControlGetState()->copyCount);

    // The whole list is compared, so an extra, missing or reordered call fails. Sound is paused
    // and the render state saved before the menu draws; afterwards the state is restored and the
    // volume raised before sound resumes.
    std::vector<std::string> expected = {
        "soundPostEvent(Pause_VO)",
        "finishDMA", "toggle", "toggle",
        "soundPause(1)", "saveRenderState", "setMasterVolume(24576)",
        "setQuickClear(1)", "setQuickClear(0)",
        "reInit(1)", "restoreRenderState", "setMasterVolume(32767)", "soundPause(0)",
        "soundPostEvent(Unpause_VO)", "postHBMFunction", "waitForDisc",
    };
    EXPECT_EQ(expected, events());
    // Slots that never pressed HOME hold 1 too, so a leftover press value of 1 does not count as
    // new once the menu has closed.
    for (int last : homeButtonLast)
        EXPECT_EQ(1, last);
    // Not kept: everything the menu loaded is freed again.
    EXPECT_EQ(nullptr, gHomeButtonMem);
    EXPECT_EQ(nullptr, hbmDataInfo.layoutBuf);
    // The pointer was off before and is off again.
    EXPECT_FALSE(wiiUsePointer);
}

TEST_F(HomeMenuTest, OpenNowOpensWithoutAPressAndKeepsPausedSoundPaused)
{
    soundPaused = true;
    EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
    // Without a script the menu makes its choice on the first calculation.
    EXPECT_EQ(1u, HBMControlGetState()->calcCount);
    EXPECT_TRUE(soundPaused);
    // Sound that was paused before the menu opened must not be resumed by closing it.
    EXPECT_EQ(0, countEvents("soundPause(0)"));
}

TEST_F(HomeMenuTest, ProhibitedShowsTheIconForFortyFourFramesInsteadOfTheMenu)
{
    wiiProhibitHomeMenu();
    gShouldNotHitTheDisk = true;
    pressHome(1);
    EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
    // The press only starts the icon, at frame 0; the calls in the loop below play it.
    EXPECT_EQ(0, homeDisableAlpha);
    EXPECT_TRUE(gShouldNotHitTheDisk);
    // The icon's texture was cached when the icon started.
    ASSERT_EQ(1u, cachedTextures().size());
    EXPECT_EQ(kHomeIconTexture, cachedTextures()[0]);

    std::vector<unsigned> alphas;
    // Fifty calls are more than the icon's 44 frames, so the surplus ones must draw nothing and
    // must not start it again.
    for (int frame = 0; frame < 50; ++frame) {
        EXPECT_FALSE(wiiHandleHomeButton(false, nullptr, nullptr));
        EXPECT_TRUE(gShouldNotHitTheDisk);
    }
    // The low byte of a vertex colour is its alpha.
    for (const GXControlDraw* d : drawsOf(kHomeIconTexture))
        alphas.push_back(d->vertices[0].color & 0xFF);
    std::vector<unsigned> expected(alphaTable, alphaTable + kHomeIconFrames);
    EXPECT_EQ(expected, alphas);
    // Seven frames fading in, thirty full, seven fading out.
    EXPECT_EQ(255u, alphas[7]);
    // Frames 0 to 6 fade in, 7 to 36 are full and 37 to 43 fade out, so 36 and 37 sit on either
    // side of the last change.
    EXPECT_EQ(255u, alphas[36]);
    EXPECT_EQ(200u, alphas[37]);
    EXPECT_EQ(kHomeMenuProhibited, homeDisableAlpha);
    EXPECT_EQ(0u, HBMControlGetState()->createCount);
}

TEST_F(HomeMenuTest, OnAWideScreenTheIconIsNarrower)
{
    SCControlSetAspectRatio(SC_ASPECT_RATIO_16x9);
    // Entered by hand because this test calls the icon functions directly instead of going through
    // the handler.
    cachedTextures().push_back(kHomeIconTexture);
    startHomeIcon();
    drawHomeIconFrame();
    std::vector<const GXControlDraw*> icon = drawsOf(kHomeIconTexture);
    ASSERT_EQ(1u, icon.size());
    // Vertices 0 and 1 span the width, 1 and 2 the height. Only the width shrinks, by PIXX / 854,
    // so that the icon looks square again when the picture is stretched.
    float width = icon[0]->vertices[1].pos[0] - icon[0]->vertices[0].pos[0];
    EXPECT_NEAR(kHomeIconSize * (float)PIXX / 854.0f, width, 1e-3);
    EXPECT_FLOAT_EQ(kHomeIconSize, icon[0]->vertices[2].pos[1] - icon[0]->vertices[1].pos[1]);
}

TEST_F(HomeMenuTest, KeptAssetsAreUsedWithoutReadingTheDisc)
{
    cacheHomeButtonAssets();
    ASSERT_TRUE(keepHomeButtonCached);
    ASSERT_NE(nullptr, gHomeButtonMem);
    // Remembered so that the checks below can prove the menu used this very buffer and not a fresh
    // copy.
    void* layout = hbmDataInfo.layoutBuf;
    ASSERT_NE(nullptr, layout);
    // An empty disc now: the menu must not need it.
    std::system(("rm -rf " + root + "/HomeButton2").c_str());
    mountDisc();
    EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
    EXPECT_EQ(layout, HBMControlGetState()->info.layoutBuf);
    // Closing the menu frees nothing while keepHomeButtonCached is set; only the release below
    // does.
    EXPECT_NE(nullptr, gHomeButtonMem);
    EXPECT_EQ(layout, hbmDataInfo.layoutBuf);
    releaseHomeButtonAssets();
    EXPECT_EQ(nullptr, gHomeButtonMem);
    EXPECT_EQ(nullptr, hbmDataInfo.layoutBuf);
    EXPECT_FALSE(keepHomeButtonCached);
}

TEST_F(HomeMenuTest, ReturningToTheSystemMenuLeavesTheGame)
{
    HBMControlSetScript(HBM_SELECT_BTN1, 1, FALSE);
    // This choice ends the process, so the call runs in a death test's child and the exit code
    // shows which way it left.
    EXPECT_EXIT(wiiHandleHomeButton(true, nullptr, nullptr),
                testing::ExitedWithCode(OS_EXIT_CODE_RETURN_TO_MENU), "");
}

TEST_F(HomeMenuTest, ResetFromTheMenuRestartsTheConsole)
{
    // The choice falls on the second calculation, so one ordinary menu frame comes before the
    // restart.
    HBMControlSetScript(HBM_SELECT_BTN2, 2, FALSE);
    EXPECT_EXIT(wiiHandleHomeButton(true, nullptr, nullptr), testing::ExitedWithCode(OS_EXIT_CODE_RESTART),
                "");
}

TEST_F(HomeMenuTest, TheMenuGetsTheRemotesSamples)
{
    HBMControlSetScript(HBM_SELECT_HOMEBTN, 2, FALSE);
    KPADStatus s = {};
    s.hold = WPAD_BUTTON_A;
    WPADControlQueueSample(0, &s);
    EXPECT_TRUE(wiiHandleHomeButton(true, nullptr, nullptr));
    // The menu runs two frames but one sample was queued, so a count of 1 shows that it was not
    // handed over twice. Slot 1 has no remote and gets none.
    EXPECT_EQ(1u, HBMControlGetState()->samplesSeen[0]);
    EXPECT_EQ(0u, HBMControlGetState()->samplesSeen[1]);
}

}  // namespace
