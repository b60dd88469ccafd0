// The pause menu in the game's container over the list movie: what it
// builds, the ways it resumes, the children it opens, the sounds it asks
// of the container and the remote it reads.
#include "tests/game/ui_pause/pause_fixture.h"

#include "game/ui/screens/options_menu_screen.h"

namespace {

using PauseMenuTest = PauseScreensTest;

TEST_F(PauseMenuTest, TheFirstVisitListsThreeEntriesFocusedOnResume)
{
    PauseMenuScreen* pause = openPause();
    ASSERT_NE(nullptr, pause);
    EXPECT_EQ(3, listInvokes("vAdd"));
    EXPECT_EQ("\"$Play_PauseMenu_Lupa_7\", true", lastInvokeArgs("r_list", "vAdd"));
    EXPECT_EQ(0, rootInvokes("vSetButtonLock"));
    EXPECT_EQ("true", lastInvokeArgs("r_list", "vEnableRollAndLockMode"));
    EXPECT_EQ(GFxValue(0.0), rootMember("m_nDefaultSelection"));
    EXPECT_EQ(PauseMenuScreen::eEntry_Resume, pause->getSelection());
    EXPECT_STREQ("\"$Panel_Pause_Title\"", GFlashControlLastArgs(eFlashLog_Text, "_root.screen1.header.dtText"));
    // The list's two help icons and the pause menu's own.
    ASSERT_EQ(3, pause->getHelpIconCount());
    EXPECT_EQ(FlashScreenBase::eHelpIcon_Text1, pause->getHelpIcon(0));
    EXPECT_EQ(FlashScreenBase::eHelpIcon_Text3, pause->getHelpIcon(1));
    EXPECT_EQ(FlashScreenBase::eHelpIcon_Text9, pause->getHelpIcon(2));
    // The welcome line once, as the intro starts; the focus of the built
    // list comes before the menu is active and says nothing.
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_2", eVOPriority_Medium));
    EXPECT_EQ(0, lists.said("Play_PauseMenu_Lupa_5"));
    EXPECT_EQ((1u << eScreenDependency_ButtonIcons) | (1u << eScreenDependency_Background),
              container->getDependencyMask());
}

// Every way out but the options and quit entries ends the menus with one
// menu result 6, whichever entry had the focus.
TEST_F(PauseMenuTest, CancelStartResumeAndEvent25AllResumeWithResult6)
{
    enum EWay { eCancel, eStart, eOkOnResume, eEvent25 };
    struct SCase {
        const char* name;
        int focusMoves;  // Down presses first
        EWay way;
    };
    const SCase cases[] = {
        {"Cancel", 0, eCancel},
        {"Start while idle", 0, eStart},
        {"OK on resume", 0, eOkOnResume},
        {"event 25", 0, eEvent25},
        {"Cancel on the quit entry", 2, eCancel},
        {"Start on the options entry", 1, eStart},
        {"event 25 on the quit entry", 2, eEvent25},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        PauseMenuScreen* pause = openPause();
        ASSERT_NE(nullptr, pause);
        for (int i = 0; i < c.focusMoves; ++i) {
            press(eMenuControl_ActionDown);
            frame();
        }
        ASSERT_EQ(c.focusMoves, pause->getSelection());
        switch (c.way) {
        case eCancel:
            press(eMenuControl_Cancel);
            break;
        case eStart:
            press(eMenuControl_Start);
            break;
        case eOkOnResume:
            press(eMenuControl_Ok);
            break;
        case eEvent25:
            container->vHandleEvent(FlashEvent(eFlashEvent_ResumeGame));
            break;
        }
        // Taken at once: the input locks or the outro starts.
        EXPECT_TRUE(pause->getList().m_bInputLocked ||
                    pause->getScreenState() == FlashScreenBase::eScreenState_OutroBack);
        EXPECT_EQ((std::vector<int>{TarnScreenContainer::eMenuResult_Resume}), runToResult());
        EXPECT_FALSE(gMenuController->isMenuActive());
        EXPECT_EQ(-1, container->getReturnScreen());
        EXPECT_EQ(0, frame());
    }
}

TEST_F(PauseMenuTest, Event25OutsideTheActiveStateChangesNothing)
{
    container->setScreenToLoad(kScreen_Pause);
    start();
    started = true;
    gMenuController->activateMenuSystem();
    FlashScreenBase* pause = nullptr;
    for (int i = 0; i < 40 && !pause; ++i) {
        FlashScreenBase* top = container->getTopScreen();
        if (top && top->getScreenState() == FlashScreenBase::eScreenState_Intro)
            pause = top;
        else
            frame();
    }
    ASSERT_NE(nullptr, pause);
    container->vHandleEvent(FlashEvent(eFlashEvent_ResumeGame));
    EXPECT_EQ(FlashScreenBase::eScreenState_Intro, pause->getScreenState());
    EXPECT_EQ(pause, stepUntilActive());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, pause->getScreenState());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, frame());
    EXPECT_TRUE(gMenuController->isMenuActive());
}

// Options and quit open as the pause menu's children; when the child hands
// back, the pause menu loads again focused on the entry chosen before.
TEST_F(PauseMenuTest, OptionsAndQuitOpenAsChildrenAndTheMenuComesBackOnThem)
{
    const struct {
        int entry;
        int screen;
    } cases[] = {{PauseMenuScreen::eEntry_Options, kScreen_Options}, {PauseMenuScreen::eEntry_Quit, kScreen_QuitConfirmation}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        PauseMenuScreen* pause = openPause();
        ASSERT_NE(nullptr, pause);
        FlashScreenBase* child = choose(c.entry);
        ASSERT_NE(nullptr, child);
        EXPECT_EQ(c.screen, child->eGetScreenType());
        EXPECT_EQ((std::vector<int>{kScreen_Pause, c.screen}), chain());
        EXPECT_EQ(pause, container->getScreen(kScreen_Pause));
        EXPECT_TRUE(runToResult(5).empty());

        lists.lines.clear();
        pause->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
        EXPECT_EQ(pause, stepUntilActive());
        EXPECT_EQ(nullptr, container->getScreen(c.screen));
        EXPECT_EQ((std::vector<int>{kScreen_Pause}), chain());
        EXPECT_EQ(GFxValue(double(c.entry)), rootMember("m_nDefaultSelection"));
        EXPECT_EQ(c.entry, pause->getSelection());
        EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_2", eVOPriority_Medium));
    }
}

TEST_F(PauseMenuTest, AFocusChangeSaysTheEntryAndMakesItsLineTheNextIdleLine)
{
    PauseMenuScreen* pause = openPause();
    ASSERT_NE(nullptr, pause);
    const struct {
        const char* label;
        const char* line;
    } entries[] = {{"Play_PauseMenu_Lupa_5", "Play_PauseMenu_Lupa_1"},
                   {"Play_MainMenu_Lupa_6", "Play_PauseMenu_Lupa_4"},
                   {"Play_PauseMenu_Lupa_7", "Play_PauseMenu_Lupa_3"}};
    for (int entry : {1, 2, 1, 0}) {
        SCOPED_TRACE(entry);
        lists.lines.clear();
        press(entry >= pause->getSelection() ? eMenuControl_ActionDown : eMenuControl_ActionUp);
        frame();  // the movie reports the focus
        ASSERT_EQ(entry, pause->getSelection());
        ASSERT_EQ(1u, lists.lines.size());
        EXPECT_EQ(entries[entry].label, lists.lines[0].line);
        EXPECT_EQ(int(eVOPriority_Normal), lists.lines[0].priority);
        // After 4 s of quiet the entry's description line follows.
        for (int i = 0; i < 250; ++i)
            frame();
        EXPECT_EQ(1, lists.said(entries[entry].line, eVOPriority_Low));
    }
    // An index the menu does not have is only a focus change.
    lists.lines.clear();
    movieCalls("list_focus_gained", {pause->getList().m_aoList[0], GFxValue(5.0)});
    EXPECT_TRUE(lists.lines.empty());
    EXPECT_EQ(5, pause->getSelection());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, pause->getScreenState());
}

// The pause menu reads player 1's remote without asking whether there is
// one: with none the presses are nothing, but the base step (help icons,
// idle lines) still runs.
TEST_F(PauseMenuTest, WithoutAControllerTheMenuStillRunsItsBaseStep)
{
    SNoControllerForPlayerOne noController;
    PauseMenuScreen* pause = openPause();
    ASSERT_NE(nullptr, pause);
    EXPECT_EQ(3, invokes("helpTextContainer.helpText", "vAddHelpText"));
    const float idle = pause->getIdleTimer();
    ASSERT_GT(idle, 0.0f);
    for (int control : {eMenuControl_Cancel, eMenuControl_Start, eMenuControl_Ok, eMenuControl_ActionDown})
        press(control);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, pause->getScreenState());
    EXPECT_EQ(0, listInvokes("vFocusOnNext"));
    EXPECT_LT(pause->getIdleTimer(), idle);
}

// The pause menu's sounds, seen by a container that records the events its
// screens post: focus changes ask for the focus sound, and choosing an
// entry asks for the cancel sound, never the select sound.
class CPauseUnderTest : public PauseMenuScreen {
public:
    explicit CPauseUnderTest(FlashScreenContainerBase* container)
    {
        if (m_poContainer)
            m_poContainer->vUnregisterScreen(kScreen_Pause, this);
        m_poContainer = container;
        container->vRegisterScreen(kScreen_Pause, this);
    }
};

class CPauseEventContainer : public CProbeContainer {
public:
    CPauseEventContainer() : CProbeContainer("Box.swf", "Shared.swf") {}
    void vLoadScreen(int) override { (new CPauseUnderTest(this))->vLoad(); }
    void vHandleEvent(const FlashEvent& event) override
    {
        posted.push_back(event);
        CProbeContainer::vHandleEvent(event);
    }
    int count(int code) const
    {
        int n = 0;
        for (const FlashEvent& e : posted)
            n += e.nCode == code;
        return n;
    }
    std::vector<FlashEvent> posted;
};

TEST_F(PauseMenuTest, ChoosingAnEntryPlaysTheCancelSound)
{
    addMovie("Box.gfx", CMovieText("container"));
    start();
    started = true;
    CPauseEventContainer box;
    box.setScreenToLoad(kScreen_Pause);
    box.vActivate();
    FlashScreenBase* pause = nullptr;
    for (int i = 0; i < 40 && !pause; ++i) {
        FlashScreenBase* top = box.getTopScreen();
        if (top && top->getScreenState() == FlashScreenBase::eScreenState_Active)
            pause = top;
        else
            box.eUpdate(kFrame);
    }
    ASSERT_NE(nullptr, pause) << GFlashControlLogText().c_str();

    const auto pressOn = [&box](int control) {
        const int button = gGame.getControlInstance(0)->mappings[control].index;
        gController[0].buttons.previous[button] = 0;
        gController[0].buttons.current[button] = 1;
        box.eUpdate(kFrame);
        gController[0].buttons.current[button] = 0;
        box.eUpdate(kFrame);
    };
    box.posted.clear();
    pressOn(eMenuControl_ActionDown);
    pressOn(eMenuControl_ActionUp);
    EXPECT_EQ(2, box.count(eFlashEvent_PlayFocusSound));
    pressOn(eMenuControl_Ok);
    for (int i = 0; i < 10 && box.count(eFlashEvent_MenuResult) == 0; ++i)
        box.eUpdate(kFrame);
    EXPECT_EQ(1, box.count(eFlashEvent_PlayCancelSound));
    EXPECT_EQ(0, box.count(eFlashEvent_PlaySelectSound));
    ASSERT_EQ(1, box.count(eFlashEvent_MenuResult));
    for (const FlashEvent& e : box.posted) {
        if (e.nCode != eFlashEvent_MenuResult)
            continue;
        EXPECT_EQ(TarnScreenContainer::eMenuResult_Resume, e.nValue1);
        EXPECT_FALSE(e.bFlag);
    }
    box.vDeactivate();
}

}  // namespace

namespace {

// One pause across both children and back, then a second pause: the menu
// comes back each time on the entry chosen before, the way out gives one
// result 6, and the next pause starts afresh on resume.
TEST_F(PauseMenuTest, AVisitThroughBothChildrenResumesOnceAndTheNextPauseStartsAfresh)
{
    PauseMenuScreen* pause = openPause();
    ASSERT_NE(nullptr, pause);

    // The quit confirmation, left by "stay".
    FlashScreenBase* quit = choose(PauseMenuScreen::eEntry_Quit);
    ASSERT_NE(nullptr, quit);
    ASSERT_EQ(kScreen_QuitConfirmation, quit->eGetScreenType());
    press(eMenuControl_Ok);
    FlashScreenBase* back = stepUntilTopChanges(quit);
    ASSERT_EQ(pause, back);
    EXPECT_EQ(PauseMenuScreen::eEntry_Quit, pause->getSelection());
    EXPECT_EQ(nullptr, container->getScreen(kScreen_QuitConfirmation));

    // Up to the options, left by its back entry (Cancel).
    press(eMenuControl_ActionUp);
    frame();
    ASSERT_EQ(PauseMenuScreen::eEntry_Options, pause->getSelection());
    press(eMenuControl_Ok);
    FlashScreenBase* options = stepUntilTopChanges(pause);
    ASSERT_NE(nullptr, options);
    ASSERT_EQ(kScreen_Options, options->eGetScreenType());
    EXPECT_EQ((std::vector<int>{kScreen_Pause, kScreen_Options}), chain());
    press(eMenuControl_Cancel);
    back = stepUntilTopChanges(options);
    ASSERT_EQ(pause, back);
    EXPECT_EQ(PauseMenuScreen::eEntry_Options, pause->getSelection());
    EXPECT_EQ(GFxValue(double(PauseMenuScreen::eEntry_Options)), rootMember("m_nDefaultSelection"));
    EXPECT_EQ((std::vector<int>{kScreen_Pause}), chain());

    // Up to resume: one result 6 and the menus close.
    press(eMenuControl_ActionUp);
    frame();
    ASSERT_EQ(PauseMenuScreen::eEntry_Resume, pause->getSelection());
    std::vector<int> results;
    if (const int r = press(eMenuControl_Ok))
        results.push_back(r);
    for (int r : runToResult())
        results.push_back(r);
    EXPECT_EQ(std::vector<int>{TarnScreenContainer::eMenuResult_Resume}, results);

    // The next pause: a new visit on resume, welcomed once.
    PauseMenuScreen* again = openPause();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(PauseMenuScreen::eEntry_Resume, again->getSelection());
    EXPECT_EQ(GFxValue(0.0), rootMember("m_nDefaultSelection"));
    EXPECT_EQ(1, lists.said("Play_MainMenu_Lupa_2", eVOPriority_Medium));
    EXPECT_EQ(3, listInvokes("vAdd"));
    EXPECT_EQ((std::vector<int>{kScreen_Pause}), chain());
}

}  // namespace
