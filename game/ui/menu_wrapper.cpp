// The menu facade's least state.
#include "game/ui/menu_wrapper.h"

namespace {
MenuWrapper sMenuController;
}

MenuWrapper* gMenuController = &sMenuController;

void MenuWrapper::setupMenus()
{
    menuActive = false;
    renderGameBehindMenu = true;
    nextScreen = kScreenTitle;
    pendingResult = 0;
}

void MenuWrapper::kill()
{
    menuActive = false;
    pendingResult = 0;
}

int MenuWrapper::processInput(float)
{
    const int result = pendingResult;
    pendingResult = 0;
    return result;
}
