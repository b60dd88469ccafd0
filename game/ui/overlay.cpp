// The HUD overlay's least state.
#include "game/ui/overlay.h"

namespace {
COverlay sOverlay;
}

COverlay* gOverlay = &sOverlay;

void COverlay::init()
{
    enabled = false;
    running = false;
}

void COverlay::kill()
{
    enabled = false;
    running = false;
}
