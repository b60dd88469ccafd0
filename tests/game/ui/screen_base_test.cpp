// The menu screens' base on its own: states from the movie's calls, help
// icons and the idle and responsive voice-over through the game services.
#include "game/ui/flash_screen_base.h"

#include "engine/math/random.h"
#include "game/ui/flash_event.h"
#include "game/ui/ui_game_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Voice-over as the game answers it: each line starts with a new handle
// (none for lines named "mute") and plays until finish() or stopVO.
class CVOServicesFake : public CUIGameServices {
public:
    struct SLine {
        std::string line;
        int priority;
        int speaker;
        int type;
    };
    uint32_t sayVO(const char* line, eVOPriority priority, eVOSpeaker speaker, eVOType type) override
    {
        said.push_back({line ? line : "(null)", int(priority), int(speaker), int(type)});
        if (line && std::string(line) == "mute")
            return 0;
        playing = ++lastHandle;
        return playing;
    }
    void stopVO(uint32_t handle) override
    {
        stopped.push_back(handle);
        if (handle == playing)
            playing = 0;
    }
    bool hasFinishedSayingVO(uint32_t handle) const override { return handle == 0 || handle != playing; }
    void finish() { playing = 0; }

    std::vector<SLine> said;
    std::vector<uint32_t> stopped;
    uint32_t lastHandle = 100;
    uint32_t playing = 0;
};

class CBareScreen : public FlashScreenBase {
public:
    using FlashScreenBase::m_apszIdleLines;
    using FlashScreenBase::m_eState;
    using FlashScreenBase::m_fIdleTimer;
    using FlashScreenBase::vSetupScreen;
    int initializeCalls = 0;
    void vInitialize() override
    {
        ++initializeCalls;
        FlashScreenBase::vInitialize();
    }
    void call(const char* method, const GFxValue& arg = GFxValue())
    {
        vFlashCallback(nullptr, method, &arg, arg.IsUndefined() ? 0 : 1);
    }
};

class ScreenBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUIGameServices(&vo);
        savedRandom = gRandomNumber;
    }
    void TearDown() override
    {
        setUIGameServices(nullptr);
        gRandomNumber = savedRandom;
    }
    CVOServicesFake vo;
    CBareScreen screen;
    uint32_t savedRandom = 0;
};

TEST_F(ScreenBaseTest, TheMovieDrivesTheStatesInOrderOnly)
{
    EXPECT_EQ(FlashScreenBase::eScreenState_NotLoaded, screen.getScreenState());
    // Before "screen_loaded" the intro cannot start.
    screen.call("set_screen_state", GFxValue(0.0));
    EXPECT_EQ(FlashScreenBase::eScreenState_NotLoaded, screen.getScreenState());
    EXPECT_EQ(0, screen.initializeCalls);

    const struct {
        int from;
        const char* method;
        double arg;
        int to;
        int initializes;
    } cases[] = {
        {0, "screen_loaded", 0, 1, 0},
        {1, "screen_loaded", 0, 1, 0},       // only in state 0
        {0, "set_screen_state", 1, 0, 0},
        {1, "set_screen_state", 0.9, 2, 1},  // 0.9 truncates to 0: initialise and intro
        {1, "set_screen_state", 1, 1, 0},
        {1, "set_screen_state", 2, 1, 0},
        {2, "set_screen_state", 1, 3, 0},
        {2, "set_screen_state", 2, 2, 0},
        {3, "set_screen_state", 2, 3, 0},    // the screen chooses its outro
        {4, "set_screen_state", 2, 6, 0},
        {5, "set_screen_state", 2.5, 6, 0},
        {4, "set_screen_state", 1, 4, 0},
        {6, "set_screen_state", 0, 6, 0},
        {3, "unknown_call", 0, 3, 0},
        // A number that is no int counts as 0, as a missing one does.
        {1, "set_screen_state", std::nan(""), 2, 1},
        {1, "set_screen_state", 3.0e9, 2, 1},
        {2, "set_screen_state", -3.0e9, 2, 0},
    };
    for (const auto& c : cases) {
        screen.m_eState = FlashScreenBase::TScreenState(c.from);
        screen.initializeCalls = 0;
        screen.call(c.method, GFxValue(c.arg));
        EXPECT_EQ(c.to, screen.getScreenState()) << c.from << " " << c.method << " " << c.arg;
        EXPECT_EQ(c.initializes, screen.initializeCalls) << c.from << " " << c.method << " " << c.arg;
    }
    // A state call without its number, or with a string, counts as 0.
    screen.m_eState = FlashScreenBase::eScreenState_Loaded;
    screen.vFlashCallback(nullptr, "set_screen_state", nullptr, 0);
    EXPECT_EQ(FlashScreenBase::eScreenState_Intro, screen.getScreenState());
    screen.vFlashCallback(nullptr, nullptr, nullptr, 0);  // ignored
}

TEST_F(ScreenBaseTest, ScreenLoadedKeepsTheRootClip)
{
    screen.call("screen_loaded", GFxValue("root stand-in"));
    EXPECT_EQ(GFxValue("root stand-in"), screen.getRoot());
    screen.call("screen_loaded", GFxValue("second"));  // not in state 0 any more
    EXPECT_EQ(GFxValue("root stand-in"), screen.getRoot());
    screen.call("help_text_added", GFxValue(7.0));
    EXPECT_EQ(GFxValue(7.0), screen.getHelpTextObject());
    screen.vUnLoad();
    EXPECT_TRUE(screen.getRoot().IsUndefined());
    EXPECT_TRUE(screen.getHelpTextObject().IsUndefined());
}

TEST_F(ScreenBaseTest, HelpIconsKeepOrderAndEachOnce)
{
    using H = FlashScreenBase;
    screen.vAddHelpText(H::eHelpIcon_Text2);
    screen.vAddHelpText(H::eHelpIcon_Text1);
    screen.vAddHelpText(H::eHelpIcon_Text2);  // already shown
    screen.vRemoveHelpText(H::eHelpIcon_Text9);  // not shown: nothing
    EXPECT_EQ(2, screen.getHelpIconCount());
    EXPECT_EQ(H::eHelpIcon_Text2, screen.getHelpIcon(0));
    EXPECT_EQ(H::eHelpIcon_Text1, screen.getHelpIcon(1));
    EXPECT_EQ(0x3u, screen.getHelpIconMask());
    // The movie hears about it only in the next input step.
    EXPECT_EQ(0u, screen.getShownHelpIconMask());
    screen.vHandleInput(0.0f);
    EXPECT_EQ(0x3u, screen.getShownHelpIconMask());

    for (int icon = H::eHelpIcon_Text3; icon < H::eHelpIcon_Count; ++icon)
        screen.vAddHelpText(H::EHelpIcon(icon));
    EXPECT_EQ(8, screen.getHelpIconCount());  // a ninth is ignored
    EXPECT_EQ(H::eHelpIcon_ToggleMenuDisplay, screen.getHelpIcon(7));
    EXPECT_EQ(0xFFu, screen.getHelpIconMask());

    screen.vRemoveHelpText(H::eHelpIcon_Text1);  // closes the gap
    EXPECT_EQ(7, screen.getHelpIconCount());
    EXPECT_EQ(H::eHelpIcon_Text2, screen.getHelpIcon(0));
    EXPECT_EQ(H::eHelpIcon_Text3, screen.getHelpIcon(1));
    EXPECT_EQ(H::eHelpIcon_None, screen.getHelpIcon(7));
    screen.vAddHelpText(H::eHelpIcon_Text12);
    EXPECT_EQ(H::eHelpIcon_Text12, screen.getHelpIcon(7));
    screen.vAddHelpText(H::EHelpIcon(14));   // no such icon
    screen.vAddHelpText(H::eHelpIcon_None);
    screen.vRemoveHelpText(H::eHelpIcon_None);
    EXPECT_EQ(8, screen.getHelpIconCount());

    screen.vClearAllHelpText();
    EXPECT_EQ(0, screen.getHelpIconCount());
    EXPECT_EQ(0u, screen.getHelpIconMask());
    for (int slot = 0; slot < H::kMaxHelpIcons; ++slot)
        EXPECT_EQ(H::eHelpIcon_None, screen.getHelpIcon(slot));
    EXPECT_STREQ("$ui_helptext_1", H::c_aszHelpIconTags[H::eHelpIcon_Text1]);
    EXPECT_STREQ("<MENU_SELECT> Edit", H::c_aszHelpIconTags[H::eHelpIcon_MenuSelectEdit]);
    EXPECT_STREQ("$ui_helptext_12", H::c_aszHelpIconTags[H::eHelpIcon_Text12]);
}

TEST_F(ScreenBaseTest, IdlePromptsFollowFourSecondsOfQuiet)
{
    screen.vSetupIdleVO_Menu();
    // Off until something turns the timer on.
    screen.vUpdateIdleVO(10.0f);
    EXPECT_TRUE(vo.said.empty());

    screen.vRestartIdleVO("$Play_MainMenu_Lupa_31");
    EXPECT_FLOAT_EQ(1.0f, screen.getIdleTimer());
    screen.vUpdateIdleVO(0.5f);
    EXPECT_TRUE(vo.said.empty());
    screen.vUpdateIdleVO(0.5f);
    ASSERT_EQ(1u, vo.said.size());
    EXPECT_EQ("Play_MainMenu_Lupa_31", vo.said[0].line);  // stored without its "$"
    EXPECT_EQ(eVOPriority_Low, vo.said[0].priority);
    EXPECT_EQ(eVOSpeaker_Lupa, vo.said[0].speaker);
    EXPECT_EQ(eVOType_Dialog, vo.said[0].type);
    EXPECT_EQ(vo.playing, screen.getVOHandle());
    EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());

    // While the screen's line plays the timer stands still.
    screen.vUpdateIdleVO(100.0f);
    EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());
    vo.finish();
    screen.vUpdateIdleVO(3.0f);
    EXPECT_EQ(1u, vo.said.size());
    // The restart line plays once; then an idle line drawn from the shared
    // generator: the draw modulo the two menu lines.
    gRandomNumber = 0;
    screen.vUpdateIdleVO(1.0f);
    ASSERT_EQ(2u, vo.said.size());
    EXPECT_EQ(12345u, gRandomNumber);  // one draw
    EXPECT_EQ("Play_Enrollment_Lupa_4", vo.said[1].line);  // 12345 is odd
    vo.finish();
    gRandomNumber = 1;  // draws 1103527590, even
    screen.vUpdateIdleVO(4.0f);
    ASSERT_EQ(3u, vo.said.size());
    EXPECT_EQ("Play_Enrollment_Lupa_3", vo.said[2].line);
}

TEST_F(ScreenBaseTest, IdleStepWithoutLinesAndWithLinesThatDoNotStart)
{
    screen.vRestartIdleVO("");
    screen.vUpdateIdleVO(1.0f);  // an empty restart line: an idle line instead
    ASSERT_EQ(1u, vo.said.size());
    EXPECT_EQ("", vo.said[0].line);  // no idle lines: the empty first one
    EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());

    screen.vSetupIdleVO_SingleChoice();
    screen.m_apszIdleLines[0] = "mute";
    const unsigned int handle = screen.getVOHandle();
    vo.finish();
    screen.vUpdateIdleVO(4.0f);
    ASSERT_EQ(2u, vo.said.size());
    EXPECT_EQ("mute", vo.said[1].line);
    EXPECT_EQ(handle, screen.getVOHandle());  // unchanged when nothing started
    EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());
    screen.vSetupIdleVO_SingleChoice();
    EXPECT_STREQ("Play_Enrollment_Lupa_16", screen.m_apszIdleLines[0]);
    EXPECT_STREQ("", screen.m_apszIdleLines[1]);
}

TEST_F(ScreenBaseTest, ResponsiveLinesAndListCallsSteerTheIdleTimer)
{
    screen.vSetupIdleVO_Menu();
    EXPECT_TRUE(screen.bPlayResponsiveVO("Play_MainMenu_Lupa_3"));
    const uint32_t first = screen.getVOHandle();
    EXPECT_EQ(eVOPriority_Normal, vo.said.back().priority);
    EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());
    EXPECT_TRUE(screen.bIsVOPlaying(first));
    EXPECT_TRUE(screen.bPlayResponsiveVO("Play_MainMenu_Lupa_5"));
    ASSERT_FALSE(vo.stopped.empty());
    EXPECT_EQ(first, vo.stopped.back());  // the screen's line stops first
    EXPECT_FALSE(screen.bIsVOPlaying(first));

    screen.call("list_select_started");
    EXPECT_FLOAT_EQ(FlashScreenBase::kIdleOff, screen.getIdleTimer());
    screen.call("list_focus_gained");  // does not turn it on again
    EXPECT_FLOAT_EQ(FlashScreenBase::kIdleOff, screen.getIdleTimer());
    vo.finish();
    screen.vUpdateIdleVO(60.0f);
    EXPECT_EQ(2u, vo.said.size());  // no idle prompt

    EXPECT_FALSE(screen.bPlayResponsiveVO("mute"));  // did not start: timer stays off
    EXPECT_FLOAT_EQ(FlashScreenBase::kIdleOff, screen.getIdleTimer());
    screen.vRestartIdleVO("Play_MainMenu_Lupa_31");
    screen.m_fIdleTimer = 0.5f;
    screen.call("list_focus_gained");  // postpones a running timer
    EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());
    screen.call("list_select_finished");
    EXPECT_FLOAT_EQ(FlashScreenBase::kIdleOff, screen.getIdleTimer());

    unsigned int handle = 0;
    EXPECT_TRUE(screen.bPlayVO("Play_MainMenu_Lupa_2", handle, eVOPriority_High, eVOSpeaker_Rafto));
    EXPECT_EQ(vo.playing, handle);
    EXPECT_EQ(eVOSpeaker_Rafto, vo.said.back().speaker);
    EXPECT_FALSE(screen.bPlayVO("mute", eVOPriority_High, eVOSpeaker_Lupa));
}

TEST_F(ScreenBaseTest, ResetForgetsNamesAndIconsButNotTheVoiceOver)
{
    screen.vSetupScreen(4, "ScrollingListScreen.swf", "Character_Options.swf");
    EXPECT_STREQ("ScrollingListScreen.swf", screen.getAssetName());
    EXPECT_STREQ("ScrollingListScreen.swf", screen.getFlashName());
    EXPECT_STREQ("Character_Options.swf", screen.getCharacterMovie());
    EXPECT_EQ(4, screen.eGetScreenType());
    screen.vAddHelpText(FlashScreenBase::eHelpIcon_Text1);
    screen.bPlayResponsiveVO("Play_MainMenu_Lupa_3");
    screen.m_eState = FlashScreenBase::eScreenState_Active;
    screen.vRelease();
    EXPECT_EQ(FlashScreenBase::eScreenState_NotLoaded, screen.getScreenState());
    EXPECT_STREQ("", screen.getAssetName());
    EXPECT_STREQ("", screen.getFlashName());
    EXPECT_EQ(0, screen.getHelpIconCount());
    EXPECT_NE(0u, screen.getVOHandle());
    EXPECT_FLOAT_EQ(4.0f, screen.getIdleTimer());
    // Names longer than the fields are cut.
    const std::string longName(300, 'n');
    screen.vSetupScreen(4, longName.c_str(), nullptr);
    EXPECT_EQ(127u, std::string(screen.getAssetName()).size());
    EXPECT_STREQ("", screen.getCharacterMovie());
}

}  // namespace
