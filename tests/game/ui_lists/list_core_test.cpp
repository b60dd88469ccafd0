// The list screens' shared core on a probe screen: callback arguments,
// entries, the settings by which list screens differ (one list, Start as
// Cancel, the focus flag, the cancel sound, the welcome line at the intro,
// reading a remote without a controller) and the end of the outro with and
// without a parent.
#include "tests/game/ui_lists/list_fixture.h"

#include <cmath>
#include <limits>

namespace {

// A list screen of four entries on the core, with the given settings.
class CCoreProbeScreen : public FlashScreenBase {
public:
    CCoreProbeScreen(FlashScreenContainerBase* container, int screenId, const CListScreenCore::SConfig& config)
        : list(this, config)
    {
        vSetupScreen(screenId, "ListProbe.swf", "");
        // The screen is taken out of the old container under the same id before it joins the new
        // one, so that two containers never hold it at once.
        if (m_poContainer != container) {  // the test's container, not the facade's
            if (m_poContainer)
                m_poContainer->vUnregisterScreen(screenId, this);
            m_poContainer = container;
            container->vRegisterScreen(screenId, this);
        }
    }
    // The list objects are read from the movie first, then the entries are stored, handed over and
    // the list started, and the base class initialises last. The texts carry a leading "$", which
    // the spoken lines drop: tests listen for "Label_2" or "Line_0".
    void vInitialize() override
    {
        list.vReadLists();
        for (int i = 0; i < 4; ++i) {
            const std::string label = "$Label_" + std::to_string(i);
            const std::string line = "$Line_" + std::to_string(i);
            list.vSetItem(i, label.c_str(), line.c_str());
        }
        list.vAddItemsToList(false);
        list.vStartList("$Probe_Header");
        FlashScreenBase::vInitialize();
    }
    // Counts the frames seen and the frames passed on to the base class separately. The core's
    // return value decides whether the base step runs, so a gap between the two counts shows
    // frames the core held back.
    void vHandleInput(float dt) override
    {
        ++inputs;
        if (list.bHandleInput(dt)) {
            ++baseSteps;
            FlashScreenBase::vHandleInput(dt);
        }
    }
    // A callback the core reports as returned ends here. The other two results go on to the base
    // class, and a run selection first records which entry of the right list was chosen.
    void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount) override
    {
        switch (list.eHandleCallback(method, args, argCount)) {
        case CListScreenCore::eCallback_Returned:
            return;
        case CListScreenCore::eCallback_RunSelection:
            selections.push_back(list.m_anSelection[CListScreenCore::kRightList]);
            break;
        case CListScreenCore::eCallback_Continue:
            break;
        }
        FlashScreenBase::vFlashCallback(view, method, args, argCount);
    }

    CListScreenCore list;
    int inputs = 0;
    int baseSteps = 0;
    std::vector<int> selections;
};

// Builds the probe when the container is told to load a screen. The settings and withParent are
// read at that moment, so they must be set before activation.
class CCoreProbeContainer : public CProbeContainer {
public:
    CCoreProbeContainer() : CProbeContainer("Box.swf", "Shared.swf") {}
    void vLoadScreen(int screenId) override
    {
        ++loads;
        screen = new CCoreProbeScreen(this, screenId, config);
        // The parent takes the next id, 8 for probe 7, and is linked before the probe loads, so
        // the probe has its parent from the start.
        if (withParent) {
            parent = new CProbeScreen(this, screenId + 1);
            parent->vSetChild(screen);
        }
        screen->vLoad();
    }
    CListScreenCore::SConfig config;
    bool withParent = false;
    CCoreProbeScreen* screen = nullptr;
    CProbeScreen* parent = nullptr;
};

class ListCoreTest : public ListScreenTest {
protected:
    void SetUp() override
    {
        ListScreenTest::SetUp();
        addMovie("Box.gfx", CMovieText("container"));
        addMovie("ListProbe.gfx", CMovieText("list").param("lists", "r_list l_list"));
        start();
    }
    void TearDown() override
    {
        // The container is destroyed while the base fixture's set-up is still standing.
        box.reset();
        ListScreenTest::TearDown();
    }
    // Builds a new container on every call, then steps it until the probe is active. Event and
    // step counts start again from zero, and a test that opens a second probe must use the newly
    // returned pointer.
    CCoreProbeScreen* openProbe(const CListScreenCore::SConfig& config, bool withParent = false)
    {
        box.reset(new CCoreProbeContainer);
        box->config = config;
        box->withParent = withParent;
        box->setScreenToLoad(7);
        box->vActivate();
        // The limit of 40 steps turns a probe that never comes up into a reported failure instead
        // of an endless loop.
        for (int i = 0; i < 40 && !(box->screen && box->screen->getScreenState() == FlashScreenBase::eScreenState_Active);
             ++i)
            step(*box, 1);
        if (!box->screen || box->screen->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the probe is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return box->screen;
    }
    // Writes the pad state directly: previous up and current down make a fresh press for one step,
    // after which the button is released. The control is first translated to its button through
    // the game's own mapping, so tests name the action and not the button.
    void boxPress(int control)
    {
        const int button = gGame.getControlInstance(0)->mappings[control].index;
        gController[0].buttons.previous[button] = 0;
        gController[0].buttons.current[button] = 1;
        step(*box, 1);
        gController[0].buttons.current[button] = 0;
    }
    // Calls in through the container's view, as the movie would, so the call takes the usual route
    // to the screen.
    void boxCalls(const char* method, std::vector<GFxValue> args)
    {
        GFlashControlCallGame(box->getContainerView(), method, args.data(), unsigned(args.size()));
    }
    // Counts from the container's creation onwards, so a test that posts a sound twice sees 2 and
    // not 1.
    int eventCount(int code) const
    {
        int n = 0;
        for (int e : box->events)
            n += e == code;
        return n;
    }

    std::unique_ptr<CCoreProbeContainer> box;
};

TEST(ListCoreArgs, IndexesAreTruncatedNumbersAndAnythingElseIsNone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct SCase {
        GFxValue value;
        int expected;
    } cases[] = {
        {GFxValue(3.0), 3},        {GFxValue(3.9), 3},         {GFxValue(-0.5), 0},
        {GFxValue(-2.5), -2},      {GFxValue(nan), -1},        {GFxValue(inf), -1},
        {GFxValue(-inf), -1},      {GFxValue(1e20), -1},       {GFxValue(2147483647.0), 2147483647},
        {GFxValue("3"), -1},       {GFxValue(true), -1},       {GFxValue(), -1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value.ToLogText().c_str());
        EXPECT_EQ(c.expected, CListScreenCore::nArgIndex(&c.value, 1, 0));
    }
    // A null array gives -1 even with a count of 3, and so does a position at or past the count.
    EXPECT_EQ(-1, CListScreenCore::nArgIndex(nullptr, 3, 0));
    EXPECT_EQ(-1, CListScreenCore::nArgIndex(&cases[0].value, 1, 1));
}

TEST(ListCoreItems, EntriesKeepTheirTextsCutAndSayTheirLabelWithoutTheDollar)
{
    TListItem item;
    EXPECT_STREQ("", item.m_szLabel);
    EXPECT_FALSE(item.m_bEnabled);
    // The label is 301 characters long with its dollar. 127 are kept, and the spoken form drops
    // the dollar, which leaves 126.
    const std::string longLabel = "$" + std::string(300, 'x');
    // A null line is stored as an empty text.
    item.vSet(longLabel.c_str(), nullptr, true);
    EXPECT_EQ(127u, std::strlen(item.m_szLabel));
    EXPECT_STREQ("", item.m_szLine);
    EXPECT_EQ(std::string(126, 'x'), item.getLabelLine());
    // Without a leading dollar the label is spoken as it stands.
    item.vSet("Plain", "$Line", false);
    EXPECT_STREQ("Plain", item.getLabelLine());
    item.vClear();
    EXPECT_STREQ("", item.m_szLabel);
    EXPECT_STREQ("", item.m_szLine);

    // Entries out of range are ignored; the count follows the highest one.
    CListScreenCore core(nullptr);
    core.vSetItem(-1, "$A", "");
    core.vSetItem(20, "$B", "");
    EXPECT_EQ(0, core.getItemCount());
    core.vSetItem(2, "$C", "");
    // Setting entry 2 alone makes the count 3, and the gaps at 0 and 1 read as empty entries.
    EXPECT_EQ(3, core.getItemCount());
    EXPECT_STREQ("", core.getItem(0).m_szLabel);
    // Reading past the end gives an empty entry too, so callers need no bounds check of their own.
    EXPECT_STREQ("", core.getItem(99).m_szLabel);
    core.vResetValues();
    EXPECT_EQ(0, core.getItemCount());
    EXPECT_STREQ("", core.getItem(2).m_szLabel);
}

TEST_F(ListCoreTest, CallbacksNameTheRightListByValueAndAnythingElseTheLeftOne)
{
    CCoreProbeScreen* probe = openProbe(CListScreenCore::SConfig());
    ASSERT_NE(nullptr, probe);
    const GFxValue right = probe->list.m_aoList[CListScreenCore::kRightList];
    const GFxValue left = probe->list.m_aoList[CListScreenCore::kLeftList];
    ASSERT_TRUE(right.IsObject());
    ASSERT_TRUE(left.IsObject());
    EXPECT_EQ(0, probe->list.nListOf(&right, 1));
    EXPECT_EQ(1, probe->list.nListOf(&left, 1));
    // The string spells the right list's name but is not the list object, so it counts as the left
    // list, as does a call without arguments.
    const GFxValue text("r_list");
    EXPECT_EQ(1, probe->list.nListOf(&text, 1));
    EXPECT_EQ(1, probe->list.nListOf(nullptr, 0));

    // A left-list focus moves the left selection only; an existing entry says its label.
    lists.lines.clear();
    boxCalls("list_focus_gained", {left, GFxValue(2.0)});
    EXPECT_EQ(2, probe->list.m_anSelection[CListScreenCore::kLeftList]);
    EXPECT_EQ(0, probe->list.m_anSelection[CListScreenCore::kRightList]);
    EXPECT_EQ(1, lists.said("Label_2"));  // an existing entry: its label line
    // Selection starts: select sound for the right list, cancel sound otherwise.
    boxCalls("list_select_started", {right});
    // With the default settings the two lists sound different; the two counts below tell which
    // call posted which.
    boxCalls("list_select_started", {left});
    EXPECT_EQ(1, eventCount(eFlashEvent_PlaySelectSound));
    EXPECT_EQ(1, eventCount(eFlashEvent_PlayCancelSound));
    // A finished selection on the left list chooses nothing.
    boxCalls("list_select_finished", {left, GFxValue(1.0)});
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, probe->getScreenState());
    EXPECT_EQ(0, probe->list.m_anSelection[CListScreenCore::kRightList]);
    // A focus loss resets that list's button.
    boxCalls("list_focus_lost", {left, GFxValue(2.0)});
    // The arguments are the button's index and its slide, put back to 0.
    EXPECT_STREQ("2, 0", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.l_list.vSetButtonSlidePercentage"));
}

TEST_F(ListCoreTest, TheSettingsOfAOneListScreenWithStartAsCancelAndAWelcomeLine)
{
    CListScreenCore::SConfig config;
    // A null name means the screen has no left list, so its slot stays undefined.
    config.pszLeftList = nullptr;
    config.bStartCancels = true;
    config.bFocusNextFlag = true;
    config.bSelectPostsCancelSound = true;
    config.pszIntroLine = "xIntroVO";
    CCoreProbeScreen* probe = openProbe(config, true);
    ASSERT_NE(nullptr, probe);
    EXPECT_TRUE(probe->list.m_aoList[CListScreenCore::kLeftList].IsUndefined());
    // The line was spoken while openProbe ran, as the intro started.
    EXPECT_EQ(1, lists.said("xIntroVO", eVOPriority_Medium));
    // "set_screen_state" 1 (end of the intro) restarted the idle cycle.
    for (int i = 0; i < 70; ++i)
        step(*box, 1);
    EXPECT_EQ(1, lists.said("Line_0", eVOPriority_Low));
    // A state 0 that starts no intro says nothing.
    boxCalls("set_screen_state", {GFxValue(0.0)});
    EXPECT_EQ(1, lists.said("xIntroVO"));

    boxPress(eMenuControl_ActionDown);
    EXPECT_STREQ("true, true", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.r_list.vFocusOnNext"));
    // Every list argument is the one list.
    const GFxValue other("anything");
    // With a single list the argument no longer matters. The sound is still the cancel sound,
    // because bSelectPostsCancelSound overrides the select sound the right list would otherwise
    // post.
    boxCalls("list_select_started", {other});
    EXPECT_EQ(1, eventCount(eFlashEvent_PlayCancelSound));
    EXPECT_EQ(0, eventCount(eFlashEvent_PlaySelectSound));

    // Start leaves backwards; the end of the outro (state 2 only) returns to the parent.
    boxPress(eMenuControl_Start);
    EXPECT_EQ(FlashScreenBase::eScreenState_OutroBack, probe->getScreenState());
    // State 1 marks the end of an intro, so during the outro it must not detach the probe from its
    // parent.
    boxCalls("set_screen_state", {GFxValue(1.0)});
    ASSERT_EQ(probe, box->parent->getChild());
    for (int i = 0; i < 10 && box->parent->getChild(); ++i)
        step(*box, 1);
    EXPECT_EQ(nullptr, box->parent->getChild());
    // The whole list is compared, so the parent must be told exactly once and receive no other
    // event.
    EXPECT_EQ((std::vector<int>{eFlashEvent_ChildFinished}), box->parent->events);
}

// With no parent to return to, the outro simply runs out: the screen ends as finished but remains
// the container's top screen, and Cancel records no selection.
TEST_F(ListCoreTest, WithoutAParentTheOutroEndsAndTheScreenStays)
{
    CCoreProbeScreen* probe = openProbe(CListScreenCore::SConfig());
    ASSERT_NE(nullptr, probe);
    boxPress(eMenuControl_Cancel);
    for (int i = 0; i < 10; ++i)
        step(*box, 1);
    EXPECT_EQ(FlashScreenBase::eScreenState_Finished, probe->getScreenState());
    EXPECT_EQ(probe, box->getTopScreen());
    EXPECT_TRUE(probe->selections.empty());
}

TEST_F(ListCoreTest, ARemoteReadWithoutAControllerCheckKeepsTheBaseStep)
{
    CListScreenCore::SConfig config;
    config.bRequireController = false;
    CCoreProbeScreen* probe = openProbe(config);
    ASSERT_NE(nullptr, probe);
    // Port -1 leaves player 0 without a controller, and this holds for the second probe below as
    // well.
    gGame.setPlayerPhysicalControllerPort(0, -1);
    const int steps = probe->baseSteps;
    boxPress(eMenuControl_Ok);
    // The base step runs in the very frame of the press, yet the press itself is ignored: input is
    // not locked and the movie is not asked to change focus.
    EXPECT_EQ(steps + 1, probe->baseSteps);
    EXPECT_FALSE(probe->list.m_bInputLocked);
    EXPECT_EQ(0, GFlashControlCount(eFlashLog_Invoke, "_root.screen1.r_list.vChangeFocus"));

    // With the check, the same frame skips the base step.
    config.bRequireController = true;
    probe = openProbe(config);
    ASSERT_NE(nullptr, probe);
    // Counted after the probe is up, so the comparison covers the one frame that follows.
    const int before = probe->baseSteps;
    step(*box, 1);
    EXPECT_EQ(before, probe->baseSteps);
}

TEST_F(ListCoreTest, OkChoosesTheFocusedEntryThroughTheMovie)
{
    CCoreProbeScreen* probe = openProbe(CListScreenCore::SConfig());
    ASSERT_NE(nullptr, probe);
    // Each Down is followed by a step with the button released. Two of them move the focus from
    // entry 0 to 2.
    boxPress(eMenuControl_ActionDown);
    step(*box, 1);
    boxPress(eMenuControl_ActionDown);
    step(*box, 1);
    boxPress(eMenuControl_Ok);
    // OK does not choose at once. It hands entry 2 to the movie and sets the button's slide to 1;
    // the selection is recorded when the movie reports back some steps later, and the slide is
    // then 0 again.
    EXPECT_STREQ("2, true", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.r_list.vChangeFocus"));
    EXPECT_STREQ("2, 1", GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.r_list.vSetButtonSlidePercentage"));
    EXPECT_FLOAT_EQ(1.0f, probe->list.m_afSlidePercent[CListScreenCore::kRightList]);
    for (int i = 0; i < 10 && probe->selections.empty(); ++i)
        step(*box, 1);
    EXPECT_EQ((std::vector<int>{2}), probe->selections);
    EXPECT_EQ(1, eventCount(eFlashEvent_PlaySelectSound));
    EXPECT_FLOAT_EQ(0.0f, probe->list.m_afSlidePercent[CListScreenCore::kRightList]);
}

}  // namespace
