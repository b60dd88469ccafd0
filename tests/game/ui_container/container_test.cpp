// The menu container: activation and loading, dependencies in bit order,
// the screen stack's limit, callback and input routing, the dialog, restart
// and deactivation, and screens that end themselves inside their own
// callback.
#include "tests/game/ui_container/container_fixture.h"

#include "engine/game/menu_controls.h"
#include "engine/platform/controller.h"
#include "sdk/flash/gfx_renderer.h"

namespace {

// Activation and screen loading are two steps: vActivate builds the movie view and switches the
// menu control mode to 1, while the screen waits for an eUpdate. No dependency bits are set here,
// so nothing has to be answered first and the very first frame may load it.
TEST_F(MenuContainerTest, MaskZeroLoadsTheScreenInTheFirstFrame)
{
    // The file on the disc is Box.gfx while the container is given Box.swf, the same pairing as
    // Shared.gfx and Shared.swf. The long delays of the silent movie keep its own answers out of
    // the few frames a test steps.
    addMovie("Box.gfx", silentContainer());
    start();
    // A container local to the test is destroyed when the body ends, before TearDown stops the
    // kit. Its destructor deactivates it, so the view and the screens go while the kit is still
    // running.
    CProbeContainer container("Box.swf", "Shared.swf");
    container.setScreenToLoad(7);
    container.vActivate();
    ASSERT_NE(nullptr, container.getContainerView());
    EXPECT_TRUE(container.isActive());
    EXPECT_EQ(1, getMenuControlMode());
    EXPECT_EQ(0, container.loads);
    EXPECT_EQ(0, GFlashControlCount(eFlashLog_Invoke, "_root.vLoadDependencyIntoObject"));

    step(container, 1);
    EXPECT_TRUE(container.areDependenciesReady());
    EXPECT_EQ(1, container.loads);
    EXPECT_EQ(7, container.lastLoaded);
    ASSERT_EQ(1, container.getStackCount());
    // The push comes from the screen's vLoad at the end of vLoadScreen. The log keeps arguments as
    // text, with strings inside quotes, hence the escaped quotes in the expected value.
    EXPECT_STREQ("\"Probe.swf\"", GFlashControlLastArgs(eFlashLog_Invoke, "_root.vPushScreen"));
    // The shared movie stays loaded; the view got the system variables.
    EXPECT_NE(nullptr, container.getSharedMovieDef());
    GFxValue value;
    ASSERT_TRUE(container.getContainerView()->GetVariable(&value, "m_eSystem"));
    EXPECT_EQ(2.0, value.GetNumber());
    EXPECT_EQ(GFxMovieView::SM_ShowAll, container.getContainerView()->GetViewScaleMode());
    EXPECT_EQ(0.0f, container.getContainerView()->GetBackgroundAlpha());
    // Further frames must not load the screen again, so the count stays at 1 after frames two to
    // four.
    step(container, 3);
    EXPECT_EQ(1, container.loads);
}

TEST_F(MenuContainerTest, DependenciesFillInBitOrderAndOtherCallsAreDropped)
{
    addMovie("Box.gfx", silentContainer());
    start();
    CProbeContainer container("Box.swf", "Shared.swf");
    container.setScreenToLoad(2);
    // 0x3 sets bits 0 and 1, which gives two requests during vActivate. The last one logged is the
    // background, bit 1, so the icon library of bit 0 was asked for first.
    container.setMask(0x3);
    container.vActivate();
    EXPECT_EQ(2, container.getDependenciesRequested());
    ASSERT_EQ(2, GFlashControlCount(eFlashLog_Invoke, "_root.vLoadDependencyIntoObject"));
    EXPECT_STREQ("\"Background.swf\", \"Background\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.vLoadDependencyIntoObject"));
    GFxMovieView* view = container.getContainerView();
    // The icon object has to exist before the first answer, because the container takes dependency
    // 0 from the object at this path and not from the argument of the callback.
    GFxObjectNode* icons = view->MakeObject("_level0.ButtonIcons.m_abmpButtonIcons", false);
    GFxObjectNode* background = view->MakeObject("_root.Background", true);
    const GFxValue backgroundValue = GFxValue::FromObject(background);

    // While dependencies are outstanding, only screen_loaded counts as an answer. These two carry
    // a valid object and still leave the loaded count at 0.
    call(container, "set_screen_state", &backgroundValue, 1);
    call(container, "help_text_entry_added", &backgroundValue, 1);
    EXPECT_EQ(0, container.getDependenciesLoaded());

    call(container, "screen_loaded", &backgroundValue, 1);  // the icon library's answer
    EXPECT_EQ(1, container.getDependenciesLoaded());
    // The call passed the background clip, yet slot 0 holds the icon object, and slot 1 stays
    // undefined until its own answer arrives.
    EXPECT_EQ(icons, container.getDependencyValue(0).GetObjectNode());
    EXPECT_TRUE(container.getDependencyValue(1).IsUndefined());
    // A dialog_result between the two answers must not fill slot 1 either. With one of two
    // dependencies loaded, the next frame still loads no screen.
    call(container, "dialog_result", &backgroundValue, 1);
    step(container, 1);
    EXPECT_EQ(0, container.loads);

    call(container, "screen_loaded", &backgroundValue, 1);
    EXPECT_EQ(2, container.getDependenciesLoaded());
    EXPECT_EQ(background, container.getDependencyValue(1).GetObjectNode());
    ASSERT_EQ(2u, container.dependencyEvents.size());
    // The addresses are compared, not the values: each event points at the container's own slot,
    // in bit order.
    EXPECT_EQ(&container.getDependencyValue(0), container.dependencyEvents[0]);
    EXPECT_EQ(&container.getDependencyValue(1), container.dependencyEvents[1]);
    step(container, 1);
    EXPECT_EQ(1, container.loads);
    ASSERT_NE(nullptr, container.top());
    // A screen_loaded beyond the requested ones is the screen's own.
    call(container, "screen_loaded", &backgroundValue, 1);
    EXPECT_EQ(2, container.getDependenciesLoaded());
    // The screen has one callback on record, the third screen_loaded. The earlier calls came
    // before the screen existed and were neither kept nor replayed to it.
    EXPECT_EQ(1u, container.top()->callbacks.size());
}

TEST_F(MenuContainerTest, ALateDependencyHoldsTheScreenBack)
{
    // Bits 1 and 7: two "screen_loaded" answers must come before the
    // screen loads, or the screen's own answer would be taken for bit 7.
    addMovie("Box.gfx", silentContainer());
    start();
    CProbeContainer container("Box.swf", "Shared.swf");
    container.setScreenToLoad(2);
    container.setMask(0x82);
    container.vActivate();
    GFxObjectNode* clip = container.getContainerView()->MakeObject("_root.Background", true);
    const GFxValue value = GFxValue::FromObject(clip);
    call(container, "screen_loaded", &value, 1);
    // Two frames pass with one of the two answers in. Readiness depends on the number of answers,
    // not on the time that has passed.
    step(container, 2);
    EXPECT_EQ(0, container.loads);
    call(container, "screen_loaded", &value, 1);
    step(container, 1);
    EXPECT_EQ(1, container.loads);
}

// The movie here has its default delays and answers by itself, so no callback is made by hand.
// Mask 0x0F sets bits 0 to 3; the last request, for the cursor, goes into a level instead of an
// object.
TEST_F(MenuContainerTest, TheDemoContainerMovieAnswersEveryDependency)
{
    addMovie("Box.gfx", CMovieText("container"));
    start();
    CProbeContainer container("Box.swf", "Shared.swf");
    container.setScreenToLoad(1);
    container.setMask(0x0F);
    container.vActivate();
    EXPECT_STREQ("\"MouseCursor.swf\", 999", GFlashControlLastArgs(eFlashLog_Invoke, "_root.vLoadDependencyIntoLevel"));
    // Four frames are enough for all four answers and for the screen load that follows them, as
    // the load count of 1 further down shows.
    step(container, 4);
    EXPECT_EQ(4, container.getDependenciesLoaded());
    EXPECT_TRUE(container.getDependencyValue(0).IsObject());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(container.getDependencyValue(i).IsObject()) << i;
    // The cursor follows controller 0's pointer, which the menus keep off.
    GFxValue visible;
    ASSERT_TRUE(container.getDependencyValue(3).GetMember("_visible", &visible));
    EXPECT_FALSE(visible.GetBool());
    EXPECT_EQ(1, container.loads);
    // The screen goes through its load, intro and active states.
    step(container, 8);
    ASSERT_NE(nullptr, container.top());
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, container.top()->getScreenState());
}

TEST_F(MenuContainerTest, ASixthPushLeavesFive)
{
    // The chain holds ids 1 to 6, each the child of the one before, but only the last is loaded.
    // Screen 6 is therefore already at the bottom of the stack when the loop starts.
    CProbeContainer& container = openMenus(1, 6);
    // Push every screen of the chain, parents first.
    for (int id = 1; id <= 6; ++id)
        container.vPushScreen(container.getScreen(id), const_cast<char*>(container.getScreen(id)->getFlashName()));
    // The chain's load pushed its last screen (6); four more fit.
    EXPECT_EQ(5, container.getStackCount());
    // The loop adds 1, 2, 3 and 4 above screen 6, which makes five. The pushes of 5 and of 6 again
    // find the stack full and change nothing, so 4 stays on top.
    EXPECT_EQ(container.getScreen(4), container.getTopScreen());
    EXPECT_EQ(container.getScreen(6), container.getStackScreen(0));
    // The movie was told of five pushes as well: a refused push must not reach it, or its own
    // stack would no longer match the container's.
    EXPECT_EQ(5, GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen"));
    container.vPopScreen();
    EXPECT_EQ(4, container.getStackCount());
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vPopScreen"));
}

TEST_F(MenuContainerTest, CallbacksReachTheTopScreenAndHelpEntriesGetTheIcons)
{
    addMovie("Box.gfx", silentContainer());
    start();
    CProbeContainer container("Box.swf", "Shared.swf");
    container.setScreenToLoad(3);
    container.setMask(0x1);
    container.vActivate();
    GFxMovieView* view = container.getContainerView();
    GFxObjectNode* icons = view->MakeObject("_level0.ButtonIcons.m_abmpButtonIcons", false);
    // No argument is needed for the icon library's answer, since its value is looked up by path.
    // The next frame can then load the screen.
    call(container, "screen_loaded");
    step(container, 1);
    ASSERT_NE(nullptr, container.top());
    GFxObjectNode* entry = view->MakeObject("_root.help.entry", false);
    const GFxValue entryValue = GFxValue::FromObject(entry);
    // Clearing the log drops the calls made during loading, so the counts below cover only the
    // help entries.
    GFlashControlClearLog();
    call(container, "help_text_entry_added", &entryValue, 1);
    call(container, "anything_else");
    // The invoked path is the entry's own path followed by the method name, so the substitution
    // goes to the object that was passed in. The container does this and still hands the callback
    // to the top screen.
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.help.entry.setImageSubstitutions"));
    EXPECT_EQ(icons, container.getDependencyValue(0).GetObjectNode());
    ASSERT_EQ(2u, container.top()->callbacks.size());
    EXPECT_EQ("help_text_entry_added", container.top()->callbacks[0]);
    EXPECT_EQ("anything_else", container.top()->callbacks[1]);
    // An undefined entry is handed on but not asked to substitute.
    const GFxValue undefined;
    call(container, "help_text_entry_added", &undefined, 1);
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.help.entry.setImageSubstitutions"));
    EXPECT_EQ(3u, container.top()->callbacks.size());
}

TEST_F(MenuContainerTest, NoTopScreenInputUnderADialogButTheMovieAdvances)
{
    CProbeContainer& container = openMenus(4);
    CProbeScreen* screen = container.top();
    ASSERT_NE(nullptr, screen);
    step(container, 2);
    // openMenus has already stepped the frame that loaded the screen. Two more frames give exactly
    // two inputs, so the loading frame itself handed the screen none.
    EXPECT_EQ(2, screen->inputs);

    // nValue1 becomes the current dialog and nValue2 the last argument of vOpenDialog. The text
    // slots left unset reach the movie as empty strings, so it gets five texts each time.
    FlashEvent open(eFlashEvent_OpenDialog);
    open.nValue1 = 5;
    open.nValue2 = 2;
    open.aszText[0] = "$title";
    open.aszText[1] = "$body";
    container.vHandleEvent(open);
    EXPECT_EQ(5, FlashDialog::m_eCurrentDialog);
    EXPECT_STREQ("\"$title\", \"$body\", \"\", \"\", \"\", 2", GFlashControlLastArgs(eFlashLog_Invoke, "_root.vOpenDialog"));
    const unsigned frames = container.getContainerView()->GetFrameCount();
    step(container, 3);
    EXPECT_EQ(2, screen->inputs);
    EXPECT_EQ(frames + 3, container.getContainerView()->GetFrameCount());
    // The fade runs in every frame, dialog or not: one frame in openMenus, two before the dialog
    // and three under it make 6.
    EXPECT_EQ(6, services.fadeSteps);

    // Closing takes two events. The first asks the movie to close the dialog; the second reports
    // that it has closed and clears the current dialog, after which input flows again. The silent
    // movie does not report back, so the test sends the second itself.
    container.vHandleEvent(FlashEvent(eFlashEvent_CloseDialog));
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vCloseDialog"));
    container.vHandleEvent(FlashEvent(eFlashEvent_DialogClosed));
    EXPECT_EQ(0, FlashDialog::m_eCurrentDialog);
    step(container, 1);
    EXPECT_EQ(3, screen->inputs);

    // The game's system dialog holds input back in the same way, though FlashDialog has no dialog
    // open. It is asked for again each frame, so input returns with the first frame after it ends.
    services.systemDialog = true;
    step(container, 2);
    EXPECT_EQ(3, screen->inputs);
    services.systemDialog = false;
    step(container, 1);
    EXPECT_EQ(4, screen->inputs);
}

TEST_F(MenuContainerTest, TheDialogRunsThroughTheMovieAndTheScreen)
{
    // The movie answers the dialog; the screen base turns the answer into
    // events 1 and 2, and the container closes and forgets it.
    CProbeContainer& container = openMenus(4, 1, CMovieText("container").param("dialog_answer", "1"));
    FlashEvent open(eFlashEvent_OpenDialog);
    open.nValue1 = 3;
    container.vHandleEvent(open);
    // Within four frames the whole exchange runs: dialog_result from the movie, vCloseDialog from
    // the container, then dialog_closed from the movie. Each is expected exactly once.
    step(container, 4);
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Callback, "dialog_result"));
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vCloseDialog"));
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Callback, "dialog_closed"));
    EXPECT_EQ(0, FlashDialog::m_eCurrentDialog);
}

TEST_F(MenuContainerTest, StateZeroBeforeScreenLoadedDoesNothing)
{
    CProbeContainer& container = openMenus(6);
    CProbeScreen* screen = container.top();
    ASSERT_NE(nullptr, screen);
    // The screen learns its root clip from the argument of screen_loaded. The gotoAndPlay expected
    // below is therefore invoked on this clip's path, _root.screen9.
    GFxObjectNode* clip = container.getContainerView()->MakeObject("_root.screen9", true);
    const GFxValue root = GFxValue::FromObject(clip);
    const GFxValue zero(0);
    // The screen has no root clip yet, so there is nothing to play. State 0 must leave it
    // NotLoaded, without a call into the movie.
    call(container, "set_screen_state", &zero, 1);
    EXPECT_EQ(FlashScreenBase::eScreenState_NotLoaded, screen->getScreenState());
    EXPECT_EQ(0, GFlashControlCount(eFlashLog_Invoke, "_root.screen9.gotoAndPlay"));
    call(container, "screen_loaded", &root, 1);
    EXPECT_EQ(FlashScreenBase::eScreenState_Loaded, screen->getScreenState());
    // Emptying the list leaves just what the second state 0 causes, a single IntroStarted event.
    container.events.clear();
    call(container, "set_screen_state", &zero, 1);
    EXPECT_EQ(FlashScreenBase::eScreenState_Intro, screen->getScreenState());
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.screen9.gotoAndPlay"));
    EXPECT_EQ(std::vector<int>{eFlashEvent_IntroStarted}, container.events);
}

TEST_F(MenuContainerTest, EventsReachTheTopScreenAfterTheContainer)
{
    CProbeContainer& container = openMenus(2);
    CProbeScreen* screen = container.top();
    ASSERT_NE(nullptr, screen);
    FlashEvent background(eFlashEvent_LoadBackground);
    background.aszText[0] = "Stage2.swf";
    container.vHandleEvent(background);
    EXPECT_STREQ("\"Stage2.swf\", \"Background\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.vLoadDependencyIntoObject"));
    // An event without a movie name makes no request, so the count stays at 1, but it is still
    // passed on: the screen's list below holds LoadBackground twice.
    container.vHandleEvent(FlashEvent(eFlashEvent_LoadBackground));  // no movie named: nothing asked
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vLoadDependencyIntoObject"));
    container.vHandleEvent(FlashEvent(eFlashEvent_PlaySelectSound));
    EXPECT_EQ((std::vector<int>{eFlashEvent_LoadBackground, eFlashEvent_LoadBackground, eFlashEvent_PlaySelectSound}),
              screen->events);
}

// The replacement happens inside vHandleEvent, with no frame stepped. The chain length is still 3,
// so restarting at 10 deletes screens 1 to 3 and builds 10, 11 and 12. Only 12, the end of the
// chain, is loaded and on the stack.
TEST_F(MenuContainerTest, RestartReplacesEveryScreenAtOnce)
{
    CProbeContainer& container = openMenus(1, 3);
    EXPECT_EQ(3, CProbeScreen::sLive);
    FlashEvent restart(eFlashEvent_RestartScreen);
    restart.nValue1 = 10;
    container.vHandleEvent(restart);
    EXPECT_EQ(10, container.getScreenToLoad());
    EXPECT_EQ(10, container.lastLoaded);
    EXPECT_EQ(3, CProbeScreen::sDeleted);
    EXPECT_EQ(3, CProbeScreen::sLive);
    EXPECT_EQ(nullptr, container.getScreen(1));
    ASSERT_NE(nullptr, container.getScreen(12));
    EXPECT_EQ(container.getScreen(12), container.getTopScreen());
    EXPECT_EQ(1, container.getStackCount());
    EXPECT_TRUE(container.isActive());
}

TEST_F(MenuContainerTest, AChildEndingItselfInItsOwnCallbackIsFreedAfterIt)
{
    // The child posts event 13 from its callback and then uses its own
    // members: the parent takes it down, but it is deleted only once the
    // callback has returned (the sanitizer build shows any later touch).
    CProbeContainer& container = openMenus(1, 2);
    CProbeScreen* child = container.top();
    ASSERT_NE(nullptr, child);
    CProbeScreen* parent = static_cast<CProbeScreen*>(child->getParent());
    ASSERT_NE(nullptr, parent);
    // From here the probe answers the callback named "done" by sending ChildFinished to its
    // parent, then writes to its own members before it returns.
    child->finishOn = "done";
    call(container, "done");
    EXPECT_EQ(1, CProbeScreen::sDeleted);
    EXPECT_EQ(nullptr, container.getScreen(2));
    EXPECT_EQ(parent, container.getTopScreen());
    EXPECT_EQ(nullptr, parent->getChild());
    EXPECT_EQ(1, container.getStackCount());
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vPopScreen"));
    // One push was the child's at loading and the second is the parent's, which had not been on
    // the stack before. With the child's pop between them, the stack ends at one screen.
    EXPECT_EQ(2, GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen"));
    // The parent now gets the callbacks.
    call(container, "next");
    ASSERT_FALSE(parent->callbacks.empty());
    EXPECT_EQ("next", parent->callbacks.back());
}

TEST_F(MenuContainerTest, ARestartFromInsideAScreenCallbackFreesTheOldScreensAfterIt)
{
    CProbeContainer& container = openMenus(5);

    // A screen that restarts the container from its callback.
    class CRestartingScreen : public CProbeScreen {
    public:
        using CProbeScreen::CProbeScreen;
        void vFlashCallback(GFxMovieView*, const char* method, const GFxValue*, unsigned int) override
        {
            FlashEvent restart(eFlashEvent_RestartScreen);
            restart.nValue1 = 5;
            m_poContainer->vHandleEvent(restart);
            // This write comes after the restart has replaced the screen. It is valid only because
            // the container puts off the deletion until the callback has returned.
            callbacks.push_back(method);
        }
    };
    // The probe screen built by openMenus is removed first, so that the restarting screen is the
    // only one with id 5 and lands on top of the stack.
    container.vDeleteScreen(container.getTopScreen());
    CRestartingScreen* restarting = new CRestartingScreen(&container, 5);
    restarting->vLoad();
    const int deletedBefore = CProbeScreen::sDeleted;
    call(container, "go");
    EXPECT_EQ(deletedBefore + 1, CProbeScreen::sDeleted);
    ASSERT_NE(nullptr, container.getScreen(5));
    // The old screen still exists while its replacement is built, so the two cannot share an
    // address and the comparison does show a new object.
    EXPECT_NE(static_cast<FlashScreenBase*>(restarting), container.getScreen(5));
    EXPECT_EQ(container.getScreen(5), container.getTopScreen());
}

TEST_F(MenuContainerTest, DeactivationReleasesTheMovieButKeepsTheSharedOne)
{
    addMovie("Box.gfx", silentContainer());
    start();
    CProbeContainer container("Box.swf", "Shared.swf");
    container.setScreenToLoad(1);
    container.chain = 2;
    container.vActivate();
    step(container, 1);
    // The dialog is left open on purpose: deactivation has to reset the current dialog to 0, or
    // the next visit would start with input held back.
    FlashEvent open(eFlashEvent_OpenDialog);
    open.nValue1 = 9;
    container.vHandleEvent(open);
    GFxMovieDef* shared = container.getSharedMovieDef();
    container.vDeactivate();
    EXPECT_FALSE(container.isActive());
    EXPECT_EQ(nullptr, container.getContainerView());
    EXPECT_EQ(0, GFlashControlGetViewCount());
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.vUnloadDependencies"));
    EXPECT_EQ(0, getMenuControlMode());
    EXPECT_EQ(0, FlashDialog::m_eCurrentDialog);
    EXPECT_EQ(0, CProbeScreen::sLive);
    // The chosen screen is forgotten as well. A later vActivate needs a new setScreenToLoad call
    // first.
    EXPECT_EQ(-1, container.getScreenToLoad());
    EXPECT_EQ(shared, container.getSharedMovieDef());
    // Without a screen chosen, activation is ignored; a second
    // deactivation does nothing.
    container.vActivate();
    EXPECT_FALSE(container.isActive());
    container.vDeactivate();
    // A new visit reuses the shared movie.
    container.setScreenToLoad(1);
    container.vActivate();
    EXPECT_EQ(shared, container.getSharedMovieDef());
    EXPECT_NE(nullptr, container.getContainerView());
}

TEST_F(MenuContainerTest, AStackedScreenOutOfTheTableIsFreedToo)
{
    // A second screen of the same id takes the table entry; the first,
    // still on the stack, goes with the menus all the same.
    CProbeContainer& container = openMenus(3);
    CProbeScreen* second = new CProbeScreen(&container, 3);
    second->vLoad();
    // Both screens are on the stack, but id 3 in the table now leads to the second alone. Freeing
    // by the table would miss the first, so deactivation has to cover the stack too.
    EXPECT_EQ(2, container.getStackCount());
    EXPECT_EQ(2, CProbeScreen::sLive);
    container.vDeactivate();
    EXPECT_EQ(0, CProbeScreen::sLive);
}

TEST_F(MenuContainerTest, AMissingContainerMovieLeavesTheMenusActiveAndEmpty)
{
    start();
    CProbeContainer container("Missing.swf", "Shared.swf");
    container.setScreenToLoad(1);
    container.vActivate();
    EXPECT_TRUE(container.isActive());
    EXPECT_EQ(nullptr, container.getContainerView());
    // Without a view, eUpdate returns 0 and loads no screen, but it still steps the fade. This
    // call and the three frames after it make the 4 fade steps checked below.
    EXPECT_EQ(0, container.eUpdate(0.1f));
    step(container, 3);
    EXPECT_EQ(0, container.loads);
    EXPECT_EQ(4, services.fadeSteps);
    container.vDraw();
    EXPECT_EQ(0, CScaleformGFx::getRenderer() ? CScaleformGFx::getRenderer()->CountRecords(GRenderer::Rec_Display) : 0);
    container.vDeactivate();
    EXPECT_FALSE(container.isActive());
}

TEST_F(MenuContainerTest, WithoutTheKitNothingLoads)
{
    // This is the first half of start() alone: the disc is set but CScaleformGFx::init is not
    // called. Activation, frames, drawing and deactivation all have to cope without a kit.
    ASSERT_TRUE(DVDControlSetRoot(root.c_str()));
    CProbeContainer container("Box.swf", "Shared.swf");
    container.setScreenToLoad(1);
    container.vActivate();
    EXPECT_EQ(nullptr, container.getContainerView());
    step(container, 2);
    EXPECT_EQ(0, container.loads);
    container.vDraw();
    container.vDeactivate();
}

TEST_F(MenuContainerTest, ActivationRoutesControllerZeroIntoTheMovie)
{
    addMovie("Box.gfx", silentContainer());
    start();
    CProbeContainer container("Box.swf", "Shared.swf");
    // The pointer is switched on beforehand so that finding it off afterwards shows activation did
    // it.
    gController[0].setPointerOn(true);
    container.setScreenToLoad(1);
    container.vActivate();
    EXPECT_FALSE(gController[0].isPointerOn());
    // The route is held by reference, so the last check sees deactivation clear its view.
    CScaleformGFx::SScaleformController& route = gScaleform->getController(0);
    EXPECT_EQ(container.getContainerView(), route.view);
    EXPECT_TRUE(route.mapAnalogToDPad);
    EXPECT_EQ(6, route.mappingCount);
    ASSERT_NE(nullptr, route.findMapping(0));
    EXPECT_EQ(GFxKey::Return, route.findMapping(0)->key);
    // Return and Escape are sent once per press, while Up, mapping 11, repeats as long as it is
    // held.
    EXPECT_FALSE(route.findMapping(0)->repeat);
    ASSERT_NE(nullptr, route.findMapping(1));
    EXPECT_EQ(GFxKey::Escape, route.findMapping(1)->key);
    ASSERT_NE(nullptr, route.findMapping(11));
    EXPECT_EQ(GFxKey::Up, route.findMapping(11)->key);
    EXPECT_TRUE(route.findMapping(11)->repeat);
    EXPECT_TRUE(route.findMapping(11)->consume);
    // The viewport is the frame buffer's, set once for the same size.
    const int sets = container.getContainerView()->GetViewportSetCount();
    // The size has not changed since activation, so this call must not set the viewport again.
    container.vUpdateViewport();
    EXPECT_EQ(sets, container.getContainerView()->GetViewportSetCount());
    container.vDeactivate();
    EXPECT_EQ(nullptr, route.view);
}

// A stop of the kit frees its memory: the menus it showed go down with it
// and the shared movie is let go, so that a second start loads it anew
// instead of using one that lay in the freed memory.
TEST_F(MenuContainerTest, AKitStopTakesTheMenusAndTheSharedMovieWithIt)
{
    CProbeContainer& container = openMenus(1);
    ASSERT_NE(nullptr, container.getSharedMovieDef());
    ASSERT_EQ(1, CProbeScreen::sLive);
    // The kit is stopped while the container object lives on in the fixture. Its view, screens and
    // shared movie must all be dropped here, since pointers to them would outlast the kit's
    // memory.
    CScaleformGFx::kill();
    EXPECT_EQ(nullptr, container.getSharedMovieDef());
    EXPECT_EQ(nullptr, container.getContainerView());
    EXPECT_FALSE(container.isActive());
    EXPECT_EQ(0, CProbeScreen::sLive);
    start();
    // The stop deactivated the container and its chosen screen went with that, so one is set again
    // before the second visit.
    container.setScreenToLoad(2);
    container.vActivate();
    step(container, 1);
    EXPECT_NE(nullptr, container.getSharedMovieDef());
    EXPECT_NE(nullptr, container.getContainerView());
    EXPECT_EQ(2, container.lastLoaded);
}

}  // namespace
