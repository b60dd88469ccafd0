// CCharacterBase: class record, construction and the soft-body query.
#include "engine/anim/character_base.h"

#include "engine/anim/soft_body_sim.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"

// Registers the character base with the entity system as a child of CActor, exports it to the
// script machine and gives new characters their defaults. Network creation goes straight on to
// CActor.
int32_t CCharacterBase::fileVersion = 1;
CEntityClassType CCharacterBase::registryEntry("CCharacterBase", nullptr, &CCharacterBase::fileVersion, 1,
                                               &CActor::registryEntry, static_cast<int32_t>(sizeof(CCharacterBase)),
                                               nullptr);

CCharacterBase::CCharacterBase()
    : softBodySim(nullptr),
      gameView(nullptr),
      centerOfGravity(0.0f, 0.0f, 0.0f),
      animDisplacement(0.0f, 0.0f, 0.0f),
      derivedValue(0.25f)
{
}

// Neither softBodySim nor gameView is freed here, so whoever creates the simulation must also
// delete it.
CCharacterBase::~CCharacterBase() {}

void CCharacterBase::initClass(CEntityClassTypeRegistry* registry)
{
    // Without a registry only this registration is skipped; properties are still inherited and the
    // script class is still exported.
    if (registry) registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CCharacterBase", "CActor", -1);
}

void CCharacterBase::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

bool CCharacterBase::isSoftBodyActive()
{
    return softBodySim && softBodySim->isSBSActive();
}
