// The system dialog boxes: the pool, the options, the box states and their
// timing, input through player one's controls, priorities and the pause of
// the game loop, and the texts taken from the dialog database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/textdb.h"
#include "engine/platform/controller.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/scaleform.h"
#include "game/vadiv/dialog_system.h"
#include "game/vadiv/game.h"

namespace {

std::vector<std::string>& dialogWarnings()
{
    static std::vector<std::string> list;
    return list;
}

std::vector<int>& chosenValues()
{
    static std::vector<int> list;
    return list;
}

void rememberChoice(int value)
{
    chosenValues().push_back(value);
}

bool anyWarningContains(const std::string& part)
{
    for (const std::string& w : dialogWarnings())
        if (w.find(part) != std::string::npos)
            return true;
    return false;
}

class DialogSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialogWarnings().clear();
        chosenValues().clear();
        savedSink = gRedTextSink;
        gRedTextSink = [](const char*, const char* text) { dialogWarnings().push_back(text); };
        gGame.defaultControls();
        gGame.getControlInstance(0)->controllerIndex = 0;
        gController[0].clear();
        // The game loop runs unless a test pauses it.
        gGame.gameLoopGo(false, false);
        CScaleformGFx::setAllowInput(true);
        system.init();
    }
    void TearDown() override
    {
        system.kill();
        gController[0].clear();
        gRedTextSink = savedSink;
    }

    // One frame of the controller with the control's button just pressed.
    void press(int control)
    {
        const SControlMapping& m = gGame.getControlInstance(0)->mappings[control];
        gController[0].type = kControllerType_Remote;
        gController[0].buttons.previous[m.index] = 0;
        gController[0].buttons.current[m.index] = 1;
    }
    void releaseAll() { gController[0].clear(); }

    // Advances the system by seconds in steps of dt.
    void run(float seconds, float dt = 1.0f / 60.0f)
    {
        for (float t = 0.0f; t < seconds - 1e-6f; t += dt)
            system.process(dt);
    }
    // Creates a box with n options valued 1..n and opens it fully.
    CGameDialogBox* openBox(int options, EDialogPriority priority = 1)
    {
        CGameDialogBox* box = system.pCreateDialogBox("Title", "Body", priority, this, -1);
        for (int i = 0; i < options; ++i)
            box->addDialogOption("Option", rememberChoice, i + 1);
        system.process(0.0f);
        run(0.25f);
        return box;
    }

    CGameDialogSystem system;
    RedTextSink savedSink = nullptr;
};

TEST_F(DialogSystemTest, ThePoolHoldsSixteenBoxesAndRefusesTheSeventeenth)
{
    std::vector<CGameDialogBox*> boxes;
    for (int i = 0; i < kDialogPoolSize; ++i) {
        CGameDialogBox* box = system.pCreateDialogBox("t", "b", 1, nullptr, i);
        ASSERT_NE(nullptr, box) << i;
        boxes.push_back(box);
    }
    EXPECT_EQ(16, system.getInUseCount());
    EXPECT_TRUE(system.bIsActive());
    EXPECT_EQ(nullptr, system.pCreateDialogBox("t", "b", 1, nullptr, 99));
    EXPECT_TRUE(anyWarningContains("CGameDialogSystem::pCreateDialogBox No free dialogs! Max 16"));
    EXPECT_EQ(16, system.getInUseCount());
    // A freed box can be taken again.
    system.process(0.0f);
    CGameDialogBox* shown = system.getCurrent();
    ASSERT_NE(nullptr, shown);
    shown->close();
    run(0.3f);
    EXPECT_EQ(15, system.getInUseCount());
    EXPECT_NE(nullptr, system.pCreateDialogBox("t", "b", 1, nullptr, 100));
}

TEST_F(DialogSystemTest, ABoxTakesThreeOptionsAndSelectsTheFirst)
{
    CGameDialogBox* box = system.pCreateDialogBox("t", "b", 1, nullptr, 0);
    EXPECT_EQ(-1, box->getSelectedIndex());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(box->addDialogOption("o", rememberChoice, i));
    EXPECT_FALSE(box->addDialogOption("fourth", rememberChoice, 3));
    EXPECT_TRUE(anyWarningContains("addDialogOption Failed. No Free Options Max 3"));
    EXPECT_EQ(3, box->getOptionCount());
    EXPECT_EQ(0, box->getSelectedIndex());
}

TEST_F(DialogSystemTest, ABoxFadesInOverAQuarterSecondAndOutAgain)
{
    CGameDialogBox* box = system.pCreateDialogBox("t", "b", 1, nullptr, 0);
    EXPECT_EQ(CGameDialogBox::eState_Free, box->getState());
    system.process(0.0f);
    EXPECT_EQ(box, system.getCurrent());
    EXPECT_EQ(CGameDialogBox::eState_Opening, box->getState());
    EXPECT_FLOAT_EQ(0.0f, box->getFade());
    system.process(0.125f);
    EXPECT_NEAR(0.5f, box->getFade(), 1e-5f);
    system.process(0.125f);
    EXPECT_EQ(CGameDialogBox::eState_Open, box->getState());
    EXPECT_FLOAT_EQ(1.0f, box->getFade());
    EXPECT_FLOAT_EQ(kDialogInputDelay, box->getInputDelay());

    box->close();
    EXPECT_EQ(CGameDialogBox::eState_Closing, box->getState());
    system.process(0.0625f);
    EXPECT_NEAR(0.75f, box->getFade(), 1e-5f);
    system.process(0.2f);
    // Finished: freed and nothing is current.
    EXPECT_FALSE(system.bIsActive());
    EXPECT_EQ(nullptr, system.getCurrent());
    EXPECT_EQ(CGameDialogBox::eState_Free, box->getState());
}

TEST_F(DialogSystemTest, ADelayedBoxPausesNothingBeforeItsDelayHasRun)
{
    CGameDialogBox* box = system.pCreateDialogBox("t", "b", 1, nullptr, 0);
    box->setActivateDelayTime(0.25f);
    EXPECT_EQ(CGameDialogBox::eState_Waiting, box->getState());
    for (int i = 0; i < 2; ++i) {
        system.process(0.1f);
        EXPECT_EQ(nullptr, system.getCurrent());
        EXPECT_FALSE(gGame.isLoopPaused());
        EXPECT_EQ(CGameDialogBox::eState_Waiting, box->getState());
    }
    EXPECT_TRUE(system.bIsActive());
    system.process(0.1f);
    EXPECT_EQ(box, system.getCurrent());
    EXPECT_TRUE(gGame.isLoopPaused());
    // A delay asked once the box is up changes nothing.
    box->setActivateDelayTime(5.0f);
    EXPECT_NE(CGameDialogBox::eState_Waiting, box->getState());
}

TEST_F(DialogSystemTest, InputWaitsOnePointOneSecondsAfterTheBoxHasOpened)
{
    openBox(2);
    press(eControlOk);
    run(1.0f);
    EXPECT_TRUE(chosenValues().empty());
    run(0.15f);
    ASSERT_FALSE(chosenValues().empty());
    EXPECT_EQ(1, chosenValues()[0]);
    // The box stays open until its owner closes it.
    EXPECT_EQ(CGameDialogBox::eState_Open, system.getCurrent()->getState());
}

TEST_F(DialogSystemTest, UpAndDownWrapAroundTheOptions)
{
    struct SCase {
        int options;
        int control;
        int presses;
        int expected;
    };
    const SCase cases[] = {
        {3, eControlActionDown, 1, 1}, {3, eControlActionDown, 3, 0}, {3, eControlActionUp, 1, 2},
        {3, eControlActionUp, 4, 2},   {2, eControlActionDown, 3, 1}, {1, eControlActionUp, 2, 0},
        {1, eControlActionDown, 1, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " options, control " << c.control << " x" << c.presses);
        CGameDialogBox* box = openBox(c.options);
        run(kDialogInputDelay + 0.05f);
        for (int i = 0; i < c.presses; ++i) {
            press(c.control);
            system.process(1.0f / 60.0f);
            releaseAll();
        }
        EXPECT_EQ(c.expected, box->getSelectedIndex());
        EXPECT_TRUE(chosenValues().empty());
        box->close();
        run(0.3f);
        EXPECT_FALSE(system.bIsActive());
    }
}

TEST_F(DialogSystemTest, OkCallsTheSelectedOptionEveryTimeItIsPressed)
{
    CGameDialogBox* box = openBox(1);
    run(kDialogInputDelay + 0.05f);
    for (int i = 0; i < 3; ++i) {
        press(eControlOk);
        system.process(1.0f / 60.0f);
        releaseAll();
        system.process(1.0f / 60.0f);
    }
    EXPECT_EQ((std::vector<int>{1, 1, 1}), chosenValues());
    EXPECT_EQ(0, box->getSelectedIndex());
    // Without a controller for player one nothing is read.
    gGame.getControlInstance(0)->controllerIndex = -1;
    press(eControlOk);
    system.process(1.0f / 60.0f);
    EXPECT_EQ(3u, chosenValues().size());
}

TEST_F(DialogSystemTest, OfEqualPrioritiesTheLaterEntryShows)
{
    CGameDialogBox* first = system.pCreateDialogBox("first", "b", 1, nullptr, 0);
    CGameDialogBox* second = system.pCreateDialogBox("second", "b", 1, nullptr, 0);
    system.process(0.0f);
    EXPECT_EQ(second, system.getCurrent());
    EXPECT_EQ(CGameDialogBox::eState_Free, first->getState());
    // When the later one is done, the earlier one shows.
    run(0.3f);
    second->close();
    run(0.3f);
    EXPECT_EQ(first, system.getCurrent());
    EXPECT_TRUE(gGame.isLoopPaused());
}

TEST_F(DialogSystemTest, AHigherPriorityPushesTheCurrentBoxAsideUntilItIsDone)
{
    CGameDialogBox* low = openBox(1, 1);
    CGameDialogBox* high = system.pCreateDialogBox("high", "b", 5, nullptr, 0);
    system.process(0.0f);
    EXPECT_EQ(CGameDialogBox::eState_Closing, low->getState());
    EXPECT_TRUE(low->isSuspended());
    run(0.3f);
    EXPECT_EQ(high, system.getCurrent());
    EXPECT_EQ(CGameDialogBox::eState_SuspendedClosed, low->getState());
    run(0.3f);
    high->close();
    run(0.3f);
    EXPECT_EQ(low, system.getCurrent());
    EXPECT_FALSE(low->isSuspended());
    EXPECT_NE(CGameDialogBox::eState_Free, low->getState());
    EXPECT_TRUE(gGame.isLoopPaused());
    // A lower priority than the current box's waits its turn.
    CGameDialogBox* lower = system.pCreateDialogBox("lower", "b", 0, nullptr, 0);
    system.process(0.0f);
    EXPECT_EQ(low, system.getCurrent());
    EXPECT_FALSE(low->isSuspended());
    low->close();
    run(0.6f);
    EXPECT_EQ(lower, system.getCurrent());
}

TEST_F(DialogSystemTest, ClosingTheLastBoxResumesTheLoopOnlyWhenItRanBefore)
{
    for (bool pausedBefore : {false, true}) {
        SCOPED_TRACE(pausedBefore ? "paused before" : "running before");
        if (pausedBefore)
            gGame.gameLoopPause(false, true);
        else
            gGame.gameLoopGo(false, false);
        CGameDialogBox* a = system.pCreateDialogBox("a", "b", 1, nullptr, 0);
        CGameDialogBox* b = system.pCreateDialogBox("b", "b", 1, nullptr, 0);
        system.process(0.0f);
        EXPECT_TRUE(gGame.isLoopPaused());
        run(0.3f);
        b->close();
        run(0.3f);
        // One box left: still paused.
        EXPECT_TRUE(gGame.isLoopPaused());
        a->close();
        run(0.6f);
        EXPECT_FALSE(system.bIsActive());
        EXPECT_EQ(pausedBefore, gGame.isLoopPaused());
        EXPECT_TRUE(CScaleformGFx::getAllowInput());
    }
}

// With the Flash kit up the menus take no input while a box is shown, and
// get back what they had: input off before stays off.
TEST_F(DialogSystemTest, TheFlashMenusTakeNoInputWhileABoxIsUp)
{
    CScaleformGFx* savedKit = gScaleform;
    gScaleform = reinterpret_cast<CScaleformGFx*>(this);
    for (bool allowedBefore : {true, false}) {
        CScaleformGFx::setAllowInput(allowedBefore);
        CGameDialogBox* box = system.pCreateDialogBox("t", "b", 1, nullptr, 0);
        system.process(0.0f);
        EXPECT_FALSE(CScaleformGFx::getAllowInput());
        box->close();
        run(0.3f);
        EXPECT_FALSE(system.bIsActive());
        EXPECT_EQ(allowedBefore, CScaleformGFx::getAllowInput());
    }
    gScaleform = savedKit;
    CScaleformGFx::setAllowInput(true);
}

// Shut down with a box on screen: the menus get their input back (as they
// had it when the box came up), so that a later start-up in the process
// finds them answering.
TEST_F(DialogSystemTest, ShuttingDownWithABoxUpGivesTheMenusTheirInputBack)
{
    CScaleformGFx* savedKit = gScaleform;
    gScaleform = reinterpret_cast<CScaleformGFx*>(this);
    for (bool allowedBefore : {true, false}) {
        CScaleformGFx::setAllowInput(allowedBefore);
        system.pCreateDialogBox("t", "b", 1, nullptr, 0);
        system.process(0.0f);
        ASSERT_FALSE(CScaleformGFx::getAllowInput());
        system.kill();
        EXPECT_EQ(allowedBefore, CScaleformGFx::getAllowInput()) << allowedBefore;
        EXPECT_FALSE(system.bIsActive());
        system.init();
    }
    // A shut-down without a box leaves the switch alone.
    CScaleformGFx::setAllowInput(false);
    system.kill();
    EXPECT_FALSE(CScaleformGFx::getAllowInput());
    system.init();
    gScaleform = savedKit;
    CScaleformGFx::setAllowInput(true);
}

// A box its owner closes while another has pushed it aside stays closed:
// it neither comes back nor keeps the loop paused.
TEST_F(DialogSystemTest, ABoxClosedWhileAsideIsFreedAndNeverComesBack)
{
    CGameDialogBox* low = openBox(1, 1);
    CGameDialogBox* high = system.pCreateDialogBox("high", "b", 5, nullptr, 0);
    system.process(0.0f);
    // Closed by its owner while it fades out for the other box.
    low->close();
    run(0.3f);
    EXPECT_EQ(high, system.getCurrent());
    EXPECT_EQ(1, system.getInUseCount());
    EXPECT_EQ(CGameDialogBox::eState_Free, low->getState());

    // The same for a box pushed aside and already closed, and for one still
    // waiting out its delay.
    CGameDialogBox* aside = system.pCreateDialogBox("aside", "b", 1, nullptr, 0);
    CGameDialogBox* waiting = system.pCreateDialogBox("waiting", "b", 1, nullptr, 0);
    waiting->setActivateDelayTime(10.0f);
    run(0.1f);
    aside->close();
    waiting->close();
    system.process(0.0f);
    EXPECT_EQ(1, system.getInUseCount());
    high->close();
    run(0.6f);
    EXPECT_FALSE(system.bIsActive());
    EXPECT_EQ(nullptr, system.getCurrent());
    EXPECT_FALSE(gGame.isLoopPaused());
}

const CDialogDatabaseEntry* findTestEntry(const char* tag)
{
    static CDialogDatabaseEntry greeting, longText;
    greeting.tag = "greeting";
    greeting.text = "Hello there";
    longText.tag = "long";
    longText.text = std::string(100, 'k').c_str();
    if (std::string(tag) == "greeting")
        return &greeting;
    if (std::string(tag) == "long")
        return &longText;
    return nullptr;
}

TEST_F(DialogSystemTest, TextsAreLookedUpByKeyAndCutToTheirFields)
{
    auto saved = gVeskoGameHooks.findUIDatabaseEntry;
    gVeskoGameHooks.findUIDatabaseEntry = findTestEntry;
    const std::string longTitle(100, 't'), longBody(400, 'b');
    struct SCase {
        std::string title, body;
        std::string expectTitle, expectBody;
    };
    const SCase cases[] = {
        {"$greeting", "$greeting", "Hello there", "Hello there"},
        {"$missing", "plain", "$missing", "plain"},
        {longTitle, longBody, std::string(63, 't'), std::string(255, 'b')},
        // A keyed body is taken through 64 bytes.
        {"$long", "$long", std::string(63, 'k'), std::string(63, 'k')},
        {"", "", "", ""},
    };
    for (const SCase& c : cases) {
        CGameDialogBox* box = system.pCreateDialogBox(c.title.c_str(), c.body.c_str(), 1, nullptr, 0);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(c.expectTitle, box->getTitle());
        EXPECT_EQ(c.expectBody, box->getBody());
        box->addDialogOption(c.title.c_str(), nullptr, 0);
        EXPECT_EQ(c.expectTitle, box->getOption(0).text);
    }
    // Latin-1 text becomes UTF-8; a cut never splits a character.
    std::string accented(40, '\xE9');
    CGameDialogBox* box = system.pCreateDialogBox(accented.c_str(), nullptr, 1, nullptr, 0);
    ASSERT_NE(nullptr, box);
    const std::string title = box->getTitle();
    EXPECT_EQ(62u, title.size());
    EXPECT_EQ("\xC3\xA9", title.substr(0, 2));
    EXPECT_STREQ("", box->getBody());
    gVeskoGameHooks.findUIDatabaseEntry = saved;
}

TEST_F(DialogSystemTest, DrawingWithoutThePanelTexturesDrawsNothing)
{
    CGameDialogBox* box = openBox(3);
    EXPECT_FALSE(system.arePanelTexturesCached());
    system.render();
    box->renderFrame(0, 0, 10, 10, true);
    // Initialised names and half sizes.
    EXPECT_STREQ("ui\\Panel\\Dialog_Screen\\Background.tga", system.getPanelTexture(0).texture.name);
    EXPECT_EQ(8, system.getPanelTexture(0).width);
    EXPECT_STREQ("ui\\Panel\\Dialog_Screen\\FrameBlue_11.tga", system.getPanelTexture(18).texture.name);
    EXPECT_EQ(16, system.getPanelTexture(13).width);
    EXPECT_EQ(64, system.getPanelTexture(13).height);
    // A box without a font draws no text and warns.
    CDialogFontSettings noFont;
    EXPECT_EQ(0, noFont.renderText("x", 0, 0, 0xFFFFFFFFu, true));
    EXPECT_TRUE(anyWarningContains("CDialogFontSettings::renderText() tried to render text with no font set."));
}

}  // namespace
