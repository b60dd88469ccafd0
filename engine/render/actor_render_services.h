// The renderer's fill of the actors' render hooks (gActorRenderHooks): the
// display list's instance stack and nodes, and CMini3D's transform for
// immediate drawing. Called by the program's start-up.
#pragma once

void installActorRenderServices();
void uninstallActorRenderServices();
