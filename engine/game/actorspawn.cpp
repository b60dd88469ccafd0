// Spawning actors from templates, reusing the transient recycler's actors.
#include "engine/entity/actor.h"
#include "engine/game/gamebase.h"
#include "engine/math/dirmat.h"

CActor* CGameBase::spawnDynamicActor(CActor* templateActor, CVector position, CEulerAngles angles)
{
    if (!templateActor) return nullptr;
    const CEntity* templateEntity = asActorBase(templateActor);
    CActor* actor = nullptr;
    for (CActor* a = transientRecycler.head; a; a = asActorBase(a)->getNextActor()) {
        if (asActorBase(a)->getTemplateEntity() != templateEntity) continue;
        actor = a;
        // A reused actor goes back to the level's list: out of both chains it
        // could neither be found nor be deleted with the level.
        asActorBase(actor)->detachFromList();
        addActorToList(actor);
        break;
    }
    if (!actor) {
        // Listed, named and set up by the actor itself.
        actor = CActor::createDynamic(asActorBase(templateActor), nullptr);
        if (!actor) return nullptr;
    }
    CMatrix rotation;
    rotation.genMatrix(angles);
    asActorBase(actor)->warpTo(position, rotation, false);
    return actor;
}
