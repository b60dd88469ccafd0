// CCharacter: class record, look-at and animation requests.
#include "game/actors/character.h"

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"

int32_t CCharacter::fileVersion = 1;
CEntityClassType CCharacter::registryEntry("CCharacter", nullptr, &CCharacter::fileVersion, 1,
                                           &CCharacterBase::registryEntry, static_cast<int32_t>(sizeof(CCharacter)),
                                           nullptr);

CCharacter::CCharacter() : modelInstance(nullptr), lookAtSetting(0) {}

CCharacter::~CCharacter() {}

void CCharacter::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry) registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CCharacter", "CCharacterBase", -1);
}

void CCharacter::setModelInstance(CDeformableModelInstance* instance)
{
    // The instance already carries this character's look-at channels.
    if (instance == modelInstance) return;
    lookat = CLookatController();
    modelInstance = instance;
    if (instance) lookat.init(*instance);
}

void CCharacter::lookAt(CActor* target)
{
    const bool wasLooking = !lookAtTarget.isNull() && lookAtTarget.ptr();
    lookAtTarget = target ? CEntityHandle<CActor>(target) : CEntityHandle<CActor>();
    if (target && !wasLooking) lookat.activateNewLookat(target->pos, kCharacterLookTweenTime, 1.0f);
    else if (!target && wasLooking) lookat.deactivateLookat(kCharacterLookTweenTime);
}

void CCharacter::process(float dt)
{
    CCharacterBase::process(dt);
    CActor* target = lookAtTarget.ptr();
    if (!target && !lookAtTarget.isNull()) {
        // The target is gone: stop looking.
        lookAtTarget = CEntityHandle<CActor>();
        lookat.deactivateLookat(kCharacterLookTweenTime);
    }
    if (target) lookat.updateLookat(rotation.xformI2B(target->pos - pos));
    lookat.process(dt);
}

void CCharacter::setAnimation(CAnimInfo& request)
{
    currentAnimation = request;
    if (modelInstance) modelInstance->setAnimation(request);
}

void CCharacter::setAnimation(int animation, float startFrame, float tweenTime, int channel)
{
    CAnimInfo request(animation, startFrame, tweenTime, channel);
    setAnimation(request);
}
