// The game's side of its characters: the presentation step that runs after
// every actor is posed, and the view services characters use (the camera
// of the view that follows one, resetting it, shaking the views).
#include "game/actors/character.h"
#include "game/actors/character_view_hooks.h"
#include "game/vadiv/game.h"
#include "game/vadiv/game_cinematic.h"

void CGame::processCharacterPresentation(float dt)
{
    const SGameBaseActorLists& lists = getActorLists();
    for (int i = 0; i < lists.characterCount; ++i) {
        CEntity* entity = CEntity::cast(lists.characters[i], CCharacter::registryEntry.nameHash);
        if (!entity)
            continue;
        CCharacter* character = static_cast<CCharacter*>(entity);
        if (!(asActorBase(character)->actorFlags & kActorFlagProcessing))
            continue;
        character->processPresentationPostPose(dt);
        character->processViewDependent(dt);
    }
}

void installCharacterViewServices()
{
    SCharacterViewHooks& h = gCharacterViewHooks;
    h.getCamera = [](const CGameView* view, CVector* position, CEulerAngles* angles) {
        *position = view->position;
        *angles = view->orientation;
    };
    h.resetCamera = [](CGameView* view) { view->resetCamera(); };
    // The main view is the game's one game view.
    h.shakeCameras = [](float strength, float duration, float rampUp, float rampDown) {
        if (gRenderView)
            gRenderView->shakeCamera(strength, duration, rampUp, rampDown);
    };
}

void uninstallCharacterViewServices()
{
    gCharacterViewHooks.shakeCameras = nullptr;
    gCharacterViewHooks.resetCamera = nullptr;
    gCharacterViewHooks.getCamera = nullptr;
}
