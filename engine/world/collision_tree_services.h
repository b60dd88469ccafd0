// Gives the renderer's collision meshes the world's bounding-volume tree
// reader (gCollisionTreeHooks).
#pragma once

void installCollisionTreeServices();
void uninstallCollisionTreeServices();
