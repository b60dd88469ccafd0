// CConbelt (see conbelt.h).
#include "engine/actors/conbelt.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_script.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/math/xform.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/physics.h"

int32_t CConbelt::fileVersion = 1;
CEntityClassType CConbelt::registryEntry("CConbelt", &CConbelt::CreateFunc, &CConbelt::fileVersion, 1,
                                         &CActor::registryEntry, sizeof(CConbelt), nullptr);

namespace {

// Query purposes that pass through the belt (1, and 4 the camera push).
const int32_t kConbeltPassPurposeA = 1;
const int32_t kConbeltPassPurposeB = 4;
// The box's smallest and largest side (the world's coordinate range).
const float kConbeltMinSide = 0.01f;
const float kConbeltMaxSide = 65534.0f;

void CConbelt_setSpeed_proxy(void* frame)
{
    // The message keeps the method's older name.
    if (CConbelt* b = actorScriptObject<CConbelt>(frame, kActorScriptObjectNoResult, "CConbelt", "setConveyorSpeed"))
        b->movementSpeed = veskoFrameFloat(frame, 4);
}

const SActorScriptMethod kConbeltMethods[] = {
    {"void setSpeed(float speed)", CConbelt_setSpeed_proxy},
};

bool conveyorOfActor(CActor* actor, SConveyorState* out)
{
    CEntity* entity = actor ? CEntity::cast(asActorBase(actor), CConbelt::registryEntry.nameHash) : nullptr;
    if (!entity)
        return false;
    const CConbelt* belt = static_cast<const CConbelt*>(entity);
    out->enabled = belt->isEnabled();
    out->currentDirection = belt->currentDirection;
    // The contact step pushes bodies at this speed; one that is not a
    // number or is infinite pushes nothing.
    out->movementSpeed = std::isfinite(belt->movementSpeed) ? belt->movementSpeed : 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out->orientation[3 * i + j] = belt->rotation.m[i][j];
    return true;
}

float side(float value)
{
    return value >= kConbeltMinSide && value <= kConbeltMaxSide ? value : kConbeltMinSide;
}

}  // namespace

void installConveyorServices()
{
    gContactActorHooks.getConveyor = conveyorOfActor;
}

void uninstallConveyorServices()
{
    gContactActorHooks.getConveyor = nullptr;
}

CEntity* CConbelt::CreateFunc()
{
    return new (std::nothrow) CConbelt;
}

void CConbelt::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_Float, "Movement Speed Ft/Sec", "movementSpeed", ENTITY_MEMBER_OFFSET(CConbelt, movementSpeed),
          true, 4);
    t.add(P::eDataType_Int, "Current Direction", "currentDirection",
          ENTITY_MEMBER_OFFSET(CConbelt, currentDirection), true, 4);
    exportScriptClass();
}

void CConbelt::exportScriptClass()
{
    VeskoVirtualMachine::exportClass("CConbelt", "CActor", -1);
    exportActorScriptMethods("CConbelt", kConbeltMethods);
}

CConbelt::CConbelt() : size(4.0f, 1.0f, 4.0f), movementSpeed(1.0f), currentDirection(eConbelt_PlusZ), geom(nullptr)
{
}

CConbelt::~CConbelt()
{
    destroyGeom();
}

void CConbelt::destroyGeom()
{
    if (geom)
        GeomDestroy(geom);
    geom = nullptr;
}

int CConbelt::getMemorySizeInBytes() const
{
    return CActor::getMemorySizeInBytes() + (geom ? GeomGetSizeInBytes(geom) : 0);
}

bool CConbelt::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (tag && !__zel_stricmp(tag, "size"))
        return CRWBase::readText_CVector(in, &size, error);
    return CActorBase::readPropertyText(tag, in, error);
}

bool CConbelt::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    return writer.write_CVector("size", &size, error);
}

bool CConbelt::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    actorFlags |= kActorFlagCollidable | kActorFlagWantsProcessing;
    // A side the level gives as less than the smallest (or not a number)
    // is the smallest.
    const CVector box(side(size.x), side(size.y), side(size.z));
    setBoundingBox(CBoundingBox3D(CVector(-box.x / 2, 0, -box.z / 2), CVector(box.x / 2, box.y, box.z / 2)));
    actorFlags &= ~uint32_t(kActorFlagRenderable);

    destroyGeom();
    geom = CreateBox(gPhysics ? gPhysics->mainSpace : nullptr, box.x, box.y, box.z);
    GeomSetMaterial(geom, eGeomMaterial_Conveyor);
    GeomSetActor(geom, this);
    const CVector centre = getBoundsCenter();
    GeomSetPosition(geom, centre.x, centre.y, centre.z);
    float R[12];
    geomInfoRotation3x4(rotation, R);
    GeomSetRotation(geom, R);
    GeomSetCategoryBits(geom, kCategoryBits);
    GeomSetCollideBits(geom, kCollideBits);
    return true;
}

CVector CConbelt::localDirection() const
{
    switch (currentDirection) {
    case eConbelt_PlusZ:
        return CVector(0, 0, 1);
    case eConbelt_MinusZ:
        return CVector(0, 0, -1);
    case eConbelt_MinusX:
        return CVector(-1, 0, 0);
    case eConbelt_PlusX:
        return CVector(1, 0, 0);
    default:
        return CVector(0, 0, 0);
    }
}

void CConbelt::process(float dt)
{
    const CVector step = rotation.xformB2I(localDirection() * (movementSpeed * dt));
    // A speed or a frame time that is not a number or is infinite would
    // carry the actors on the belt to NaN: such a step moves nothing.
    if (!step.isFinite())
        return;
    updateActorsRestingOnMe(pos + step, orient);
}

void CConbelt::updateActorsRestingOnMe(const CVector& newPos, const CEulerAngles& newAngles)
{
    CXForm here, moved;
    here.setupLocalToParent(pos, orient);
    moved.setupLocalToParent(newPos, newAngles);
    // The move in the belt's own frame. An attached actor's place relative
    // to the belt takes the move, so that it is carried on frame after
    // frame rather than standing one step ahead.
    const CXForm toLocal = inverse(here);
    const CVector localStep = newPos * toLocal;
    for (CActor* link = firstAttachedChild; link;) {
        CActorBase* child = asActorBase(link);
        link = child->nextAttachedSibling;
        child->attachXform.m[3][0] += localStep.x;
        child->attachXform.m[3][1] += localStep.y;
        child->attachXform.m[3][2] += localStep.z;
        child->warpToObjectToWorld(child->attachXform * here);
    }
    notifyRidersOfMove(toLocal * moved, pos, rotation);
}

bool CConbelt::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == kConbeltPassPurposeA || query.purpose == kConbeltPassPurposeB)
        return false;
    const bool hit = collideWithMyBoundingBox(query);
    query.context.surface = 0;
    return hit;
}
