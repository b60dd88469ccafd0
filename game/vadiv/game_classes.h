// The game's class registration: every entity class (into the entity class
// registry gActorClassRegistry) and every script global the game has, in the
// one order start-up needs: parents before children, since a class takes
// over its parent's property list as it stands when it registers; script
// enums before the classes whose methods name them; the engine's classes
// first, the dance game's last (CGame::InitClass_ProjectSpecific).
//
// This is the only list: the game's start-up (CGame::registerClasses) and
// the actor_sim tool both call registerGameClasses, so every level the game
// can load, the tool can load. Call once, after the script machine's init.
// unregisterGameClasses empties the class registries again at shut-down, so
// a later start-up registers the same list afresh. Main thread only.
#pragma once

void registerGameClasses();
void unregisterGameClasses();
