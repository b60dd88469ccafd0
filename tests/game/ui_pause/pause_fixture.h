// Fixtures of the pause menu and quit confirmation tests: the game's menu
// container over a scratch disc whose list movie carries the quit
// confirmation's question clip, with helpers that open the pause menu and
// walk into its children and run menu frames until a result comes.
#pragma once

#include "tests/game/ui_lists/list_fixture.h"

#include <fstream>
#include <string>
#include <vector>

#include "game/ui/screens/pause_menu_screen.h"
#include "game/ui/screens/quit_confirmation_screen.h"

// Player 1's control instance without a controller while it lives.
struct SNoControllerForPlayerOne {
    SNoControllerForPlayerOne() { gGame.getControlInstance(0)->controllerIndex = -1; }
    ~SNoControllerForPlayerOne() { gGame.getControlInstance(0)->controllerIndex = 0; }
};

class PauseScreensTest : public ListScreenTest {
protected:
    // The list movie of the demo disc: two lists and the question clip
    // with its two text fields.
    static constexpr const char* kListMovieWithQuestion =
        "GFXMOVIE 1\n"
        "behaviour list\n"
        "param lists r_list l_list\n"
        "clip _root.DescriptiveText\n"
        "clip _root.DescriptiveText.contents\n"
        "text _root.DescriptiveText.contents.dtText \"\"\n"
        "text _root.DescriptiveText.contents.dtShadowText \"\"\n";

    void SetUp() override
    {
        ListScreenTest::SetUp();
        writeListMovie(kListMovieWithQuestion);
    }
    void TearDown() override
    {
        // A return screen left by a test would replace the next test's screen.
        if (container && container->getReturnScreen() != FlashScreenContainerBase::kNoScreen)
            showReturnScreen();
        ListScreenTest::TearDown();
    }
    void writeListMovie(const char* text)
    {
        std::ofstream out(root + "/flash/ScrollingListScreen.gfx", std::ios::binary);
        out << text;
    }

    PauseMenuScreen* openPause()
    {
        FlashScreenBase* top = started ? reopen(kScreen_Pause) : open(kScreen_Pause);
        if (!top || top->eGetScreenType() != kScreen_Pause ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the pause menu is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<PauseMenuScreen*>(top);
    }
    // The pause menu, then its quit entry: the quit confirmation, active.
    QuitConfirmationScreen* openQuit()
    {
        if (!openPause())
            return nullptr;
        FlashScreenBase* top = choose(PauseMenuScreen::eEntry_Quit);
        if (!top || top->eGetScreenType() != kScreen_QuitConfirmation ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the quit confirmation is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        return static_cast<QuitConfirmationScreen*>(top);
    }
    // Menu frames (at most `frames`) while the menus are up; the non-zero
    // results they returned, in order.
    std::vector<int> runToResult(int frames = 40)
    {
        std::vector<int> results;
        for (int i = 0; i < frames && gMenuController->isMenuActive(); ++i) {
            const int result = frame();
            if (result != 0)
                results.push_back(result);
        }
        return results;
    }
    // The text a text field below the top screen's clip shows last.
    std::string shownBelowTop(const char* relativePath) const
    {
        FlashScreenBase* top = container->getTopScreen();
        if (!top || !top->getRoot().IsDisplayObject())
            return "";
        const std::string path = std::string(top->getRoot().GetObjectNode()->GetPath()) + "." + relativePath;
        const char* args = GFlashControlLastArgs(eFlashLog_Text, path.c_str());
        return args ? args : "";
    }
    // The frame label a clip below the top screen's clip plays.
    std::string labelBelowTop(const char* member) const
    {
        GFxValue clip = rootMember(member);
        return clip.IsDisplayObject() ? clip.GetObjectNode()->GetFrameLabel() : "";
    }
};
