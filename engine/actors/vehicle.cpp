// CVehicle (see vehicle.h).
#include "engine/actors/vehicle.h"

#include <cmath>
#include <cstdio>

#include "engine/actors/actor_body.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/physics/body.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/render/model_cache.h"
#include "engine/script/vesko_vm.h"

// Keeps an actor and its physics body in one pose, and turns collisions and damage into wake-ups
// and forces on that body. Pose data runs both ways: setPos pushes the actor's pose to the body
// through placeBodyFromPose, and the physics step's callback pulls it back through simUpdate. A
// subclass calls setupActorAndModel, then createBody, then fills the geoms, and ends with
// finishBodySetup, which places and enables what the earlier steps made.
int32_t CVehicle::fileVersion = 1;
CEntityClassType CVehicle::registryEntry("CVehicle", nullptr, &CVehicle::fileVersion, 1, &CActor::registryEntry,
                                         sizeof(CVehicle), nullptr);

void CVehicle::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    // Runs with a null registry too, which skips just the registration.
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CVehicle", "CActor", -1);
}

CVehicle::CVehicle() : body(nullptr), cog(0, 0, 0), lastAttackId(0), localPlayerIndex(-1) {}

CVehicle::~CVehicle()
{
    removeHero(this);
    // The body holds this vehicle as its callback context, so it has to go before the object does.
    destroyBody();
    geoms.freeMemory();
}

void CVehicle::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

// ---- Pose -------------------------------------------------------------------

CVector CVehicle::bodyPosition() const
{
    // Needs a live body. The result is the centre of gravity, not the actor's origin.
    const float* p = BodyGetPosition(body);
    return CVector(p[0], p[1], p[2]);
}

CMatrix CVehicle::bodyRotation() const
{
    return geomInfoMatrixFrom3x4(BodyGetRotation(body));
}

void CVehicle::placeBody()
{
    placeBodyFromPose(true);
}

void CVehicle::placeBodyFromPose(bool withPosition)
{
    if (!body)
        return;
    if (withPosition) {
        // With pos (10, 0, 0), no rotation and cog (0, 1, 0) the body goes to (10, 1, 0).
        // simUpdate subtracts the same rotated offset, so a round trip gives pos back.
        const CVector p = pos + rotation.xformB2I(cog);
        BodySetPosition(body, p.x, p.y, p.z);
    }
    float R[12];
    geomInfoRotation3x4(rotation, R);
    BodySetRotation(body, R);
}

void CVehicle::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // The base call comes first because placeBodyFromPose reads the pos and rotation it updates.
    CActorBase::setPos(position, rotationMatrix);
    placeBodyFromPose(position != nullptr);
}

void CVehicle::warpTo(const CVector& position, const CMatrix& orient)
{
    CActorBase::warpTo(position, orient, false);
}

void CVehicle::simUpdate()
{
    if (!body)
        return;
    const CMatrix R = bodyRotation();
    const CVector newPos = bodyPosition() - R.xformB2I(cog);
    // The qualified call bypasses CVehicle::setPos, which would write the pose just read straight
    // back into the body.
    CActorBase::setPos(&newPos, &R);
    if (newPos.y < kFallOutHeight)
        disableBodyAndGeoms();
}

void CVehicle::bodyMovedCallback(void* context)
{
    if (context)
        static_cast<CVehicle*>(context)->simUpdate();
}

// ---- Queries ----------------------------------------------------------------

float CVehicle::getSpeed() const
{
    if (!body)
        return 0.0f;
    const float* v = BodyGetLinearVel(body);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void CVehicle::calcInertialForce(const CVector& targetVelocity, CVector& force)
{
    force = CVector(0, 0, 0);
    if (!body || !gPhysics)
        return;
    const float* v = BodyGetLinearVel(body);
    // Mass times velocity change times the impulse scalar: mass 2, going from 3 to 5 along x with
    // a scalar of 60, gives 2 * 2 * 60 = 240.
    const float scale = BodyGetMassValue(body) * gPhysics->getImpulseScalar();
    force = CVector((targetVelocity.x - v[0]) * scale, (targetVelocity.y - v[1]) * scale,
                    (targetVelocity.z - v[2]) * scale);
}

bool CVehicle::collideWithMe(CCollisionInfo& query)
{
    if (query.purpose == kQueryLineOfSight || query.purpose == kQueryCameraPush)
        return false;
    const bool hit = collideWithMyBoundingBox(query);
    // Written on a miss too; the early return above leaves the query untouched.
    query.context.surface = 0;
    if (hit && query.purpose == eCollisionPurpose_General)
        enableBodyAndGeoms();
    return hit;
}

// ---- Body set-up --------------------------------------------------------------

bool CVehicle::setupActorAndModel(CModelInstance& model, String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    return model.cache(error, warnings, true);
}

bool CVehicle::createBody(const Mass& mass, String& error)
{
    SActorBodyDesc desc;
    desc.actor = this;
    desc.notifyContext = this;
    desc.moved = bodyMovedCallback;
    desc.mass = &mass;
    // The pointer is overwritten here, so a caller that already has a body calls destroyBody
    // first.
    body = createActorBody(name, desc, error);
    if (!body)
        return false;
    // A subclass with an offset centre sets cog after this call and before finishBodySetup, which
    // places the body by it.
    cog = CVector(0, 0, 0);
    return true;
}

void CVehicle::destroyBody()
{
    if (body) {
        BodyDestroy(body);
        // Cleared so that a later call, such as the destructor's, does nothing.
        body = nullptr;
    }
}

bool CVehicle::geomSetupFailed(const char* geomError, String& error)
{
    error = geomError;
    return false;
}

void CVehicle::finishBodySetup()
{
    geoms.setActor(this);
    placeBody();
    enableBodyAndGeoms();
}

void CVehicle::enableBodyAndGeoms()
{
    if (body)
        BodyEnable(body);
    geoms.enable();
}

void CVehicle::disableBodyAndGeoms()
{
    if (body)
        BodyDisable(body);
    geoms.disable();
}

// ---- Damage and driving -------------------------------------------------------

bool CVehicle::damagePush(SDamageInfo& damage, float scale)
{
    // Just the latest id is remembered: 7, 7, 8 passes, stops, passes, while 7, 8, 7 passes three
    // times.
    if (damage.attackId == lastAttackId)
        return false;
    // Stored before the source test, so a record refused below still uses up its id.
    lastAttackId = damage.attackId;
    const CVector& source = damage.wSourceOfDamage;
    if (source.x == 0.0f && source.y == 0.0f && source.z == 0.0f && !damage.getWhoFired())
        return false;
    enableBodyAndGeoms();
    if (body && gPhysics) {
        const CVector& v = damage.notify.otherVelocity;
        const float k = gPhysics->getImpulseScalar() * scale;
        BodyAddForce(body, v.x * k, v.y * k, v.z * k);
    }
    return true;
}

SControlInstance* CVehicle::drivingControls() const
{
    if (localPlayerIndex < 0 || !gGameBase)
        return nullptr;
    return gGameBase->getControlInstance(localPlayerIndex);
}
