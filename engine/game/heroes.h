// The level's heroes: at most kMaxHeroes player actors in gHeroList, packed
// at the front (entries at and beyond gHeroCount are null). The game base's
// setHero fills the list; removeHero takes an actor out of it.
// Main thread only.
#pragma once

class CActor;

constexpr int kMaxHeroes = 2;

extern CActor* gHeroList[kMaxHeroes];
extern int gHeroCount;

// Keeps, in order, the entries that are neither null nor `actor`, packs them
// to the front and clears the rest.
void removeHero(CActor* actor);
// True when the actor is not null and is one of the heroes.
bool isHero(const CActor* actor);
