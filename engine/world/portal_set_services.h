// Fills the framework's seams that the level set serves (level loading and
// preparation, the game loop's part switches, the actors' room table and
// the memory report) with gPortalSet's operations. Called by the program's
// start-up.
#pragma once

void installWorldSetServices();
void uninstallWorldSetServices();
