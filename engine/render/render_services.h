// The renderer's face toward the framework below it: fills the entries of
// the framework's seam tables that CMini3D and the GX back end serve.
// Called by the program's start-up before the game object's init.
#pragma once

void installRenderServices();
void uninstallRenderServices();
