// Lighting of display-list nodes.
#include "engine/render/light_context_world.h"

SLightContextWorldHooks gLightContextWorldHooks = {};
