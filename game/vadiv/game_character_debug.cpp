// The characters' debug drawing, asked for by the game's debug views: each
// actor of the engine's character list that is a CCharacter adds its own.
#include "game/actors/character.h"
#include "game/vadiv/game.h"

namespace {

void forEachCharacter(const SGameBaseActorLists& lists, CDisplayList& list,
                      void (CCharacter::*draw)(CDisplayList&))
{
    for (int i = 0; i < lists.characterCount; ++i) {
        CEntity* character = CEntity::cast(lists.characters[i], CCharacter::registryEntry.nameHash);
        if (character)
            (static_cast<CCharacter*>(character)->*draw)(list);
    }
}

}  // namespace

void CGame::addCharacterAniDebugToDisplayList(CDisplayList& list)
{
    forEachCharacter(getActorLists(), list, &CCharacter::addDebugAniToDisplayList);
}

void CGame::addCharacterDebugToDisplayList(CDisplayList& list)
{
    forEachCharacter(getActorLists(), list, &CCharacter::addDebugToDisplayList);
}

void CGame::addCharacterAIDebugToDisplayList(CDisplayList& list)
{
    forEachCharacter(getActorLists(), list, &CCharacter::addAIDebugToDisplayList);
}
