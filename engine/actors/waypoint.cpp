// CWayPoint (see waypoint.h).
#include "engine/actors/waypoint.h"

#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/box3d.h"
#include "engine/script/vesko_vm.h"

// Describes the waypoint class to the entity system and the script machine, and turns a plain
// actor into a passive marker. The static registryEntry carries the factory, version and parent
// class; initClass adds the handle property to it, and setup then prepares each instance.
int32_t CWayPoint::fileVersion = 3;
CEntityClassType CWayPoint::registryEntry("CWayPoint", &CWayPoint::CreateFunc, &CWayPoint::fileVersion, 3,
                                          &CActor::registryEntry, sizeof(CWayPoint), nullptr);

CEntity* CWayPoint::CreateFunc()
{
    return new (std::nothrow) CWayPoint;
}

void CWayPoint::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips just the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    registryEntry.add(CEntityProperty::eDataType_HActor, "AutoJump To Waypoint", "m_hAutojumpToWaypoint",
                      ENTITY_MEMBER_OFFSET(CWayPoint, hAutojumpToWaypoint), true, sizeof(CEntityHandle<CActor>));
    VeskoVirtualMachine::exportClass("CWayPoint", "CActor", -1);
}

CWayPoint::~CWayPoint()
{
    hAutojumpToWaypoint = CEntityHandle<CActor>();
}

bool CWayPoint::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // Done after CActor::setup, so these flags end up cleared whatever the base class set.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing);
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, 0, -0.5f), CVector(0.5f, 1, 0.5f)));
    return true;
}
