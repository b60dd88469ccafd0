// Registration of the placeable actor classes of the two actor libraries
// (engine/actors and game/actors), parents before children, since a class
// takes over its parent's property list as it stands when it registers.
// The framework's base classes (CEntity, CActorBase, CActor) come first,
// registered by the caller. Called once by the game's start-up, and by the
// actor test host. Main thread only.
#pragma once

class CEntityClassTypeRegistry;

void registerActorClasses(CEntityClassTypeRegistry* registry);
