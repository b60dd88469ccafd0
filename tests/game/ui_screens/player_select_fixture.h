// The player select opened as the song select's child in the game's menu
// container, as the song select opens it.
#pragma once

#include "tests/game/ui_screens/front_end_screens_fixture.h"

#include "game/ui/screens/player_select_screen.h"

class PlayerSelectFixture : public FrontEndScreenTest {
protected:
    // The song select's chain, up to its active state.
    void openSongSelect()
    {
        startOnce();
        voice.gameMode = 1;
        container->setScreenToLoad(kScreen_SongSelect);
        gMenuController->activateMenuSystem();
        ASSERT_TRUE(runUntil([&] { return top() && top()->getScreenState() == FlashScreenBase::eScreenState_Active; }));
        songSelect = top();
        ASSERT_EQ(kScreen_SongSelect, songSelect->eGetScreenType());
    }
    // A new player select as the song select's child, up to its active
    // state (its intro played); the song select's lines are cleared first.
    void visitPlayerSelect()
    {
        ASSERT_EQ(songSelect, top());
        voice.lines.clear();
        screen = new PlayerSelectScreen;
        songSelect->vUnLoad();
        songSelect->vSetChild(screen);
        screen->vLoad();
        // The screen's time while the song select still holds it (the
        // container deletes it once it is left).
        voice.clock = [this] { return screen && songSelect->getChild() == screen ? screen->getElapsed() : -1.0f; };
        GFlashControlClearLog();
        ASSERT_TRUE(runUntil([&] { return screen->getScreenState() == FlashScreenBase::eScreenState_Active; }));
    }
    // Frames until the half second after an enrolment is over.
    bool unfrozen() { return runUntil([&] { return screen->getInputDelay() <= 0.0f; }, 40); }
    bool leftForwards() const { return lastResult == TarnScreenContainer::eMenuResult_PlayLevel; }

    FlashScreenBase* songSelect = nullptr;
    PlayerSelectScreen* screen = nullptr;  // the container deletes it
};
