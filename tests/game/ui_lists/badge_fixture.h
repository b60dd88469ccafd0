// The badge gallery in the game's container over a gallery movie, opened
// from the main menu's badges entry (3).
#pragma once

#include "tests/game/ui_lists/list_fixture.h"

#include "game/ui/screens/badge_menu_screen.h"

class BadgeGalleryFixture : public ListScreenTest {
protected:
    void SetUp() override
    {
        ListScreenTest::SetUp();
        addListMovie();
        addMovie("BadgeMenuScreen.gfx", CMovieText("list").param("lists", "r_list l_list"));
    }
    // The gallery up and active, its lines so far cleared; null (with a
    // failure) when it does not come up.
    BadgeMenuScreen* openGallery()
    {
        FlashScreenBase* menu = started ? reopen(kScreen_MainMenu) : open(kScreen_MainMenu);
        if (!menu)
            return nullptr;
        GFlashControlClearLog();
        FlashScreenBase* top = choose(3);
        if (!top || top->eGetScreenType() != kScreen_Badges ||
            top->getScreenState() != FlashScreenBase::eScreenState_Active) {
            ADD_FAILURE() << "the gallery is not up\n" << GFlashControlLogText().c_str();
            return nullptr;
        }
        lists.lines.clear();
        return static_cast<BadgeMenuScreen*>(top);
    }
};
