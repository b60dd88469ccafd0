// The level's heroes and the game base's setHero.
#include "engine/game/heroes.h"

#include "engine/game/gamebase.h"

CActor* gHeroList[kMaxHeroes] = {nullptr, nullptr};
int gHeroCount = 0;

void removeHero(CActor* actor)
{
    int kept = 0;
    for (int i = 0; i < kMaxHeroes; ++i) {
        CActor* hero = gHeroList[i];
        if (hero && hero != actor) gHeroList[kept++] = hero;
    }
    for (int i = kept; i < kMaxHeroes; ++i) gHeroList[i] = nullptr;
    gHeroCount = kept;
}

bool isHero(const CActor* actor)
{
    if (!actor) return false;
    for (CActor* hero : gHeroList)
        if (hero == actor) return true;
    return false;
}

bool CGameBase::setHero(CActor* actor, int index)
{
    if (actor) {
        removeHero(actor);
        if (gHeroCount >= kMaxHeroes) return false;
        if (index >= kMaxHeroes) return true;
        // Heroes stay packed at the front: an index past the last hero
        // appends, so no empty entry is left below gHeroCount.
        if (index < 0 || index > gHeroCount) index = gHeroCount;
        gHeroList[index] = actor;
        if (index >= gHeroCount) gHeroCount = index + 1;
    } else if (index >= 0 && index < kMaxHeroes) {
        removeHero(gHeroList[index]);
    }
    return true;
}
