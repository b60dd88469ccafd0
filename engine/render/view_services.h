// The views' face toward the framework: fills the level preparation's view
// cache entry and the display-list services of the actor-name labels.
// Called by the program's start-up.
#pragma once

void installViewServices();
void uninstallViewServices();
