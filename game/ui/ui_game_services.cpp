// The menus' door to the game: the neutral instance and the installed one.
#include "game/ui/ui_game_services.h"

namespace {
CUIGameServices sNeutralUIGameServices;
}

CUIGameServices* gUIGameServices = &sNeutralUIGameServices;

void setUIGameServices(CUIGameServices* services)
{
    gUIGameServices = services ? services : &sNeutralUIGameServices;
}

bool areUIGameServicesInstalled()
{
    return gUIGameServices != &sNeutralUIGameServices;
}
