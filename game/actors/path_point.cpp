// CPathPoint (see path_point.h).
#include "game/actors/path_point.h"

#include <new>

#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/box3d.h"
#include "engine/script/vesko_vm.h"

// Registers a marker box with the entity system and gives its placed size a shape. initClass fills
// the one registry entry that all instances share, and the factory makes an object from it. setup
// then turns the loaded size into the actor's local box.
int32_t CPathPoint::fileVersion = 5;
CEntityClassType CPathPoint::registryEntry("CPathPoint", &CPathPoint::CreateFunc, &CPathPoint::fileVersion, 5,
                                           &CActor::registryEntry, sizeof(CPathPoint), nullptr);

CEntity* CPathPoint::CreateFunc()
{
    return new (std::nothrow) CPathPoint;
}

void CPathPoint::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // A null registry skips just the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_Bool, "On Left Side", "leftSide", ENTITY_MEMBER_OFFSET(CPathPoint, leftSide), true, 1);
    t.add(P::eDataType_Unsigned, "Type flags", "type", ENTITY_MEMBER_OFFSET(CPathPoint, typeFlags), true,
          sizeof(uint32_t));
    t.add(P::eDataType_Int, "Rule", "fleeCellRule", ENTITY_MEMBER_OFFSET(CPathPoint, fleeCellRule), true,
          sizeof(int32_t));
    t.add(P::eDataType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(CPathPoint, size), true, sizeof(CVector));
    VeskoVirtualMachine::exportClass("CPathPoint", "CActor", -1);
}

CPathPoint::CPathPoint() : leftSide(true), typeFlags(0), fleeCellRule(0), size(1.0f, 1.0f, 1.0f)
{
}

bool CPathPoint::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    restOnActorValid = false;
    // Cleared after the base setup, so these bits are off whatever it left in them.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing);
    // Centred in x and z, rising from the position in y: size (2, 3, 4) gives (-1, 0, -2) to (1,
    // 3, 2).
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, 0.0f, -size.z / 2), CVector(size.x / 2, size.y, size.z / 2)));
    return true;
}
