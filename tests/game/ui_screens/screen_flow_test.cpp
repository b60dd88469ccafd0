// A screen on the screen base inside the menu container and its movie: the
// movie's calls drive the states, the screen fills its clip (title through
// the translator, character movie, help icons) and plays intro and outro,
// and a child hands control back with event 13.
#include "tests/game/ui_container/container_fixture.h"

#include "engine/core/newmsg.h"
#include "game/ui/flash_event.h"
#include "game/ui/ui_localization.h"

namespace {

class CFlowScreen : public FlashScreenBase {
public:
    CFlowScreen(FlashScreenContainerBase* container, int screenId, const char* character)
    {
        vSetupScreen(screenId, "FlowScreen.swf", character);
        if (m_poContainer != container) {  // the test's container, not the facade's
            if (m_poContainer)
                m_poContainer->vUnregisterScreen(screenId, this);
            m_poContainer = container;
            container->vRegisterScreen(screenId, this);
        }
        vSetTitleText("$Panel_MainMenu_1");
        ++sLive;
    }
    ~CFlowScreen() override { --sLive; }
    // Opens a child as the list screens do: this screen's movie goes, the
    // child's comes.
    void openChild(FlashScreenBase* child)
    {
        vUnLoad();
        vSetChild(child);
        child->vLoad();
    }
    static int sLive;
};
int CFlowScreen::sLive = 0;

class CFlowContainer : public CProbeContainer {
public:
    CFlowContainer() : CProbeContainer("Box.swf", "Shared.swf") {}
    void vLoadScreen(int screenId) override
    {
        ++loads;
        screen = new CFlowScreen(this, screenId, "Character_Options.swf");
        screen->vLoad();
    }
    CFlowScreen* screen = nullptr;
};

class ScreenFlowTest : public MenuContainerTest {
protected:
    void SetUp() override
    {
        MenuContainerTest::SetUp();
        CFlowScreen::sLive = 0;
        savedLanguage = getCurrentLanguage();
        setCurrentLanguage(eLanguage_English);
        ::mkdir((root + "/world").c_str(), 0755);
        ::mkdir((root + "/world/en").c_str(), 0755);
        std::ofstream(root + "/world/en/ui.txt") << "Panel_MainMenu_1, Main Menu\n";
        addMovie("Box.gfx", CMovieText("container"));
        start();
        ASSERT_TRUE(UILocalization::bLoadDB("ui.txt"));
        UILocalization::vInitializeTranslator();
    }
    void TearDown() override
    {
        UILocalization::destroyInstance();
        setCurrentLanguage(savedLanguage);
        MenuContainerTest::TearDown();
    }
    static void movieCalls(CFlowContainer& container, const char* method, double value)
    {
        const GFxValue arg(value);
        call(container, method, &arg, 1);
    }
    std::string shown(CFlowContainer& container, const char* path)
    {
        return container.getContainerView()->GetShownText(path).c_str();
    }

    ELanguage savedLanguage = eLanguage_English;
};

TEST_F(ScreenFlowTest, TheMovieLeadsTheScreenThroughIntroAndOutro)
{
    CFlowContainer container;
    container.setScreenToLoad(4);
    container.vActivate();
    step(container, 1);  // no dependencies: the screen loads and pushes itself
    ASSERT_NE(nullptr, container.screen);
    CFlowScreen& screen = *container.screen;
    EXPECT_EQ(&screen, container.getTopScreen());
    EXPECT_STREQ("\"FlowScreen.swf\"", GFlashControlLastArgs(eFlashLog_Invoke, "_root.vPushScreen"));

    // The intro cannot start before the movie has reported the clip.
    movieCalls(container, "set_screen_state", 0);
    EXPECT_EQ(FlashScreenBase::eScreenState_NotLoaded, screen.getScreenState());

    step(container, 1);  // "screen_loaded"
    EXPECT_EQ(FlashScreenBase::eScreenState_Loaded, screen.getScreenState());
    ASSERT_TRUE(screen.getRoot().IsDisplayObject());
    EXPECT_STREQ("_root.screen1", screen.getRoot().GetObjectNode()->GetPath());

    step(container, 1);  // "help_text_added", then "set_screen_state" 0
    EXPECT_EQ(FlashScreenBase::eScreenState_Intro, screen.getScreenState());
    EXPECT_EQ("Main Menu", shown(container, "_root.screen1.header.dtText"));
    EXPECT_EQ("Main Menu", shown(container, "_root.screen1.header.dtShadowText"));
    GFxValue autoSize;
    container.getContainerView()->GetVariable(&autoSize, "_root.screen1.header.dtText.autoSize");
    EXPECT_EQ(GFxValue("none"), autoSize);
    EXPECT_STREQ("\"Character_Options.swf\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.character.contents.loadMovie"));
    EXPECT_STREQ("intro", screen.getRoot().GetObjectNode()->GetFrameLabel());
    ASSERT_FALSE(container.events.empty());
    EXPECT_EQ(eFlashEvent_IntroStarted, container.events.back());

    step(container, 2);  // the intro's end
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, screen.getScreenState());

    // Help icons reach the movie in the next input step, in their order.
    screen.vAddHelpText(FlashScreenBase::eHelpIcon_Text1);
    screen.vAddHelpText(FlashScreenBase::eHelpIcon_Text3);
    EXPECT_EQ(0, GFlashControlCount(eFlashLog_Invoke, "_root.screen1.helpTextContainer.helpText.vAddHelpText"));
    step(container, 1);
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.screen1.helpTextContainer.helpText.vRemoveAllHelpText"));
    EXPECT_EQ(2, GFlashControlCount(eFlashLog_Invoke, "_root.screen1.helpTextContainer.helpText.vAddHelpText"));
    EXPECT_STREQ("\"$ui_helptext_3\"",
                 GFlashControlLastArgs(eFlashLog_Invoke, "_root.screen1.helpTextContainer.helpText.vAddHelpText"));
    EXPECT_EQ(1, GFlashControlCount(eFlashLog_Invoke, "_root.screen1.helpTextContainer.helpText.validateNow"));
    step(container, 1);  // unchanged: the movie hears nothing more
    EXPECT_EQ(2, GFlashControlCount(eFlashLog_Invoke, "_root.screen1.helpTextContainer.helpText.vAddHelpText"));

    screen.vPlayOutro(FlashScreenBase::eScreenState_Outro);
    EXPECT_EQ(eFlashEvent_OutroStarted, container.events.back());
    EXPECT_STREQ("outro", screen.getRoot().GetObjectNode()->GetFrameLabel());
    step(container, 2);
    EXPECT_EQ(FlashScreenBase::eScreenState_Finished, screen.getScreenState());
}

TEST_F(ScreenFlowTest, AReturningChildIsDeletedAndTheParentLoadsAgain)
{
    CFlowContainer container;
    container.setScreenToLoad(1);
    container.vActivate();
    step(container, 5);  // load, "screen_loaded", intro start, intro end
    CFlowScreen* parent = container.screen;
    ASSERT_NE(nullptr, parent);
    ASSERT_EQ(FlashScreenBase::eScreenState_Active, parent->getScreenState());

    CFlowScreen* child = new CFlowScreen(&container, 19, "");
    parent->openChild(child);
    EXPECT_EQ(child, container.getTopScreen());
    EXPECT_EQ(1, container.getStackCount());
    EXPECT_EQ(parent, child->getParent());
    step(container, 4);
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, child->getScreenState());

    ASSERT_EQ(child, parent->getChild());
    parent->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
    EXPECT_EQ(1, CFlowScreen::sLive);  // the child is gone
    EXPECT_EQ(nullptr, parent->getChild());
    EXPECT_EQ(parent, container.getTopScreen());
    EXPECT_EQ(1, container.getStackCount());
    EXPECT_EQ(FlashScreenBase::eScreenState_NotLoaded, parent->getScreenState());
    EXPECT_EQ(3, GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen"));
    step(container, 4);  // the parent's movie comes back and plays its intro again
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, parent->getScreenState());
    // Event 13 without a child, or any other event, changes nothing.
    parent->vHandleEvent(FlashEvent(eFlashEvent_ChildFinished));
    parent->vHandleEvent(FlashEvent(eFlashEvent_MenuResult));
    EXPECT_EQ(FlashScreenBase::eScreenState_Active, parent->getScreenState());
    EXPECT_EQ(3, GFlashControlCount(eFlashLog_Invoke, "_root.vPushScreen"));
}

}  // namespace
