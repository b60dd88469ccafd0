// The menu container at its limits: screens pushed, popped and restarted
// every frame, dialogs opened over dialogs, closed twice or during a
// restart, and frame times of no length, of huge length or of no number.
#include "tests/game/ui_container/container_fixture.h"

#include <limits>

#include "sdk/flash/gfx.h"

namespace container_extremes {

class ContainerExtremesTest : public MenuContainerTest {
protected:
    // The kit's allocations not yet given back.
    static int kitBlocks() { return GMemory::GetGlobalHeap()->DumpMemoryLeaks(); }
    // Frames until the top screen is active (at most 20); the screen or null.
    static CProbeScreen* settle(CProbeContainer& container)
    {
        for (int i = 0; i < 20; ++i) {
            CProbeScreen* top = container.top();
            if (top && top->getScreenState() == FlashScreenBase::eScreenState_Active)
                return top;
            step(container, 1);
        }
        return nullptr;
    }
    // The clip the movie made for the latest push ("_root.screen<n>").
    static std::string latestClip()
    {
        return "_root.screen" + std::to_string(GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen"));
    }
    static FlashEvent dialog(int id, const char* body)
    {
        FlashEvent open(eFlashEvent_OpenDialog);
        open.nValue1 = id;
        open.aszText[1] = body;
        return open;
    }
};

// A screen that opens a child and gets it back every other frame, as the
// menus do when the player goes back and forth: the movie's memory of each
// screen left is given back, and the screen shown last comes up in the
// clip of its own visit.
TEST_F(ContainerExtremesTest, ScreensPushedAndPoppedEveryFrameGiveTheirMemoryBack)
{
    CProbeContainer& container = openMenus(1, 1, CMovieText("container"));
    FlashScreenBase* parent = container.getTopScreen();
    ASSERT_NE(nullptr, parent);
    int settled = 0;
    for (int frame = 0; frame < 200; ++frame) {
        if (frame % 2 == 0) {
            CProbeScreen* child = new CProbeScreen(&container, 2);
            parent->vSetChild(child);
            parent->vUnLoad();
            child->vLoad();
        } else {
            parent->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
        }
        ASSERT_EQ(1, container.getStackCount()) << frame;
        step(container, 1);
        if (frame == 10)
            settled = kitBlocks();
    }
    EXPECT_EQ(settled, kitBlocks());
    EXPECT_EQ(1, CProbeScreen::sLive);
    CProbeScreen* shown = settle(container);
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(parent, shown);
    ASSERT_TRUE(shown->getRoot().IsObject());
    EXPECT_EQ(latestClip(), shown->getRoot().GetObjectNode()->GetPath());
}

// Event 18 every frame, now and then twice in one: each restart takes the
// shown screens off the movie's stack as well, so the movie keeps taking
// new screens (it holds 16), the calls of a screen gone before the movie
// made them reach no other screen, and the last one comes up in its own
// clip.
TEST_F(ContainerExtremesTest, ARestartEveryFrameKeepsTheMovieTakingScreens)
{
    CProbeContainer& container = openMenus(1, 1, CMovieText("container"));
    ASSERT_NE(nullptr, settle(container));
    int settled = 0;
    for (int frame = 0; frame < 40; ++frame) {
        FlashEvent restart(eFlashEvent_RestartScreen);
        restart.nValue1 = 2 + frame % 3;
        container.vHandleEvent(restart);
        if (frame % 4 == 3)
            container.vHandleEvent(restart);  // twice in one frame
        step(container, 1);
        if (frame == 10)
            settled = kitBlocks();
    }
    EXPECT_EQ(settled, kitBlocks());
    EXPECT_EQ(GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen") - 1,
              GFlashControlCount(eFlashLog_Invoke, "_root.vPopScreen"));
    CProbeScreen* shown = settle(container);
    ASSERT_NE(nullptr, shown);
    EXPECT_EQ(1, container.getStackCount());
    EXPECT_EQ(1, CProbeScreen::sLive);
    EXPECT_EQ(latestClip(), shown->getRoot().GetObjectNode()->GetPath());
}

// Dialogs over dialogs, closed twice, or opened while the screens are
// being replaced: whichever way, once the movie reports the dialog gone
// the top screen takes input again, and a second close changes nothing.
TEST_F(ContainerExtremesTest, DialogsOverDialogsClosedTwiceOrAcrossARestart)
{
    enum EStep { eOpen1, eOpen2, eClose, eClosed, eRestart, eDeactivate };
    const struct {
        const char* name;
        std::vector<EStep> steps;
        int dialogAfter;
    } kCases[] = {
        {"one over another, closed once", {eOpen1, eOpen2, eClose, eClosed}, 0},
        {"closed twice", {eOpen1, eClose, eClosed, eClose, eClosed}, 0},
        {"closed before it opened", {eClose, eClosed, eOpen1}, 7},
        {"open across a restart", {eOpen1, eRestart, eClose, eClosed}, 0},
        {"open across leaving the menus", {eOpen1, eOpen2, eDeactivate}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CProbeContainer& container = openMenus(3, 1, CMovieText("container"));
        ASSERT_NE(nullptr, settle(container));
        for (EStep s : c.steps) {
            switch (s) {
            case eOpen1:
                container.vHandleEvent(dialog(7, "%s %n %d"));
                break;
            case eOpen2:
                container.vHandleEvent(dialog(9, nullptr));
                break;
            case eClose:
                container.vHandleEvent(FlashEvent(eFlashEvent_CloseDialog));
                break;
            case eClosed:
                container.vHandleEvent(FlashEvent(eFlashEvent_DialogClosed));
                break;
            case eRestart: {
                FlashEvent restart(eFlashEvent_RestartScreen);
                restart.nValue1 = 5;
                container.vHandleEvent(restart);
                break;
            }
            case eDeactivate:
                container.vDeactivate();
                break;
            }
            step(container, 1);
        }
        EXPECT_EQ(c.dialogAfter, FlashDialog::m_eCurrentDialog);
        if (container.isActive()) {
            CProbeScreen* shown = settle(container);
            ASSERT_NE(nullptr, shown);
            const int before = shown->inputs;
            step(container, 2);
            EXPECT_EQ(c.dialogAfter ? before : before + 2, shown->inputs);
        }
        probe.reset();
        CScaleformGFx::kill();
        FlashDialog::m_eCurrentDialog = 0;
    }
}

// The dialog's texts reach the movie as they stand: format codes are text,
// a missing text is empty and a text far past any field's size is whole.
TEST_F(ContainerExtremesTest, DialogTextsWithFormatCodesOrOfHugeLengthArriveAsTheyStand)
{
    CProbeContainer& container = openMenus(3, 1, CMovieText("container"));
    const std::string huge(20000, 'w');
    FlashEvent open = dialog(4, "%s%s%s%n%n");
    open.aszText[0] = huge.c_str();
    open.aszText[4] = "";
    container.vHandleEvent(open);
    const std::string expected = "\"" + huge + "\", \"%s%s%s%n%n\", \"\", \"\", \"\", 0";
    EXPECT_EQ(expected, GFlashControlLastArgs(eFlashLog_Invoke, "_root.vOpenDialog"));
    step(container, 2);
    EXPECT_EQ(4, FlashDialog::m_eCurrentDialog);
}

// A frame of no length, of huge length, or of no number at all: the movie
// advances, the top screen takes its input step and the fade goes on.
TEST_F(ContainerExtremesTest, FrameTimesOfNoLengthHugeOrNoNumber)
{
    const float kTimes[] = {0.0f, 1e30f, std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -1.0f};
    CProbeContainer& container = openMenus(3, 1, CMovieText("container"));
    CProbeScreen* shown = settle(container);
    ASSERT_NE(nullptr, shown);
    for (float dt : kTimes) {
        const int inputs = shown->inputs;
        const int fades = services.fadeSteps;
        const unsigned frames = container.getContainerView()->GetFrameCount();
        EXPECT_EQ(0, container.eUpdate(dt)) << dt;
        EXPECT_EQ(inputs + 1, shown->inputs) << dt;
        EXPECT_EQ(fades + 1, services.fadeSteps) << dt;
        EXPECT_EQ(frames + 1, container.getContainerView()->GetFrameCount()) << dt;
    }
    EXPECT_EQ(shown, container.top());
}

}  // namespace container_extremes
