// The physics library's face toward the framework and the actors: the game
// base's start-up, shut-down and "phy2" chunks, the level preparation's
// resets, the game loop's step, the actors' body services, and what
// physics files and property records need of the framework and the sound
// layer. installPhysicsServices fills those seams at the program's
// start-up (with the level set's, installPhysicsLevelSet);
// uninstallPhysicsServices empties them again at its shut-down.
#pragma once

void installPhysicsServices();
void uninstallPhysicsServices();
