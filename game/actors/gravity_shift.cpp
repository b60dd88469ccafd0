// CGravityShift (see gravity_shift.h).
#include "game/actors/gravity_shift.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/actors/bone_sim_actor.h"
#include "engine/actors/physics_object.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/math_consts.h"
#include "engine/physics/body.h"
#include "engine/script/vesko_vm.h"
#include "engine/world/portal_set.h"

int32_t CGravityShift::fileVersion = 1;
CEntityClassType CGravityShift::registryEntry("CGravityShift", &CGravityShift::CreateFunc,
                                              &CGravityShift::fileVersion, 1, &CActor::registryEntry,
                                              sizeof(CGravityShift), nullptr);

namespace {

const char* const kGravityShiftClass = "CGravityShift";
// The world's pull that the swing replaces (feet per second squared).
const float kShiftGravity = 32.0f;
// The vertical margin of the box below the feet and above the top.
const float kShiftBoxMargin = 0.1f;
// The most actors of each searched class that one startShift looks at.
const int kShiftMaxFound = 256;
// A period below this is raised to it by setSpeed.
const float kShiftMinScriptPeriod = 1.0f;

void CGravityShift_startShift_proxy(void* frame)
{
    CGravityShift* self =
        actorScriptObject<CGravityShift>(frame, kActorScriptObjectNoResult, kGravityShiftClass, "startShift");
    if (self)
        self->startShift();
}

void CGravityShift_stopShift_proxy(void* frame)
{
    CGravityShift* self =
        actorScriptObject<CGravityShift>(frame, kActorScriptObjectNoResult, kGravityShiftClass, "stopShift");
    if (self)
        self->stopShift();
}

void CGravityShift_setSpeed_proxy(void* frame)
{
    CGravityShift* self =
        actorScriptObject<CGravityShift>(frame, kActorScriptObjectNoResult, kGravityShiftClass, "setSpeed");
    if (self)
        self->setSpeed(veskoFrameFloat(frame, 4));
}

const SActorScriptMethod kGravityShiftMethods[] = {
    {"void startShift()", CGravityShift_startShift_proxy},
    {"void stopShift()", CGravityShift_stopShift_proxy},
    {"void setSpeed(float period = 8.0f)", CGravityShift_setSpeed_proxy},
};

} // namespace

CEntity* CGravityShift::CreateFunc()
{
    return new (std::nothrow) CGravityShift;
}

void CGravityShift::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    const SActorProperty properties[] = {
        {P::eDataType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(CGravityShift, size), int(sizeof(CVector))},
        {P::eDataType_Float, "Period", "period", ENTITY_MEMBER_OFFSET(CGravityShift, period), int(sizeof(float))},
        {P::eDataType_CVector, "Direction", "direction", ENTITY_MEMBER_OFFSET(CGravityShift, direction),
         int(sizeof(CVector))},
        {P::eDataType_CString, "Actor name filter wildcard", "filterBaseName",
         ENTITY_MEMBER_OFFSET(CGravityShift, filterBaseName), kGravityShiftFilterSize},
    };
    addActorProperties(registryEntry, properties);
    exportScript();
}

void CGravityShift::exportScript()
{
    VeskoVirtualMachine::exportClass(kGravityShiftClass, "CActor", -1);
    exportActorScriptMethods(kGravityShiftClass, kGravityShiftMethods);
}

CGravityShift::CGravityShift()
    : size(5, 5, 5), period(8.0f), direction(1, 0, 0), shifting(false), stopRequested(false), phase(0.0f)
{
    std::memset(filterBaseName, 0, sizeof filterBaseName);
    filterBaseName[0] = '*';
}

CGravityShift::~CGravityShift() {}

void CGravityShift::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

bool CGravityShift::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable);
    actorFlags |= kActorFlagWantsProcessing;
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, -kShiftBoxMargin, -size.z / 2),
                                  CVector(size.x / 2, size.y + kShiftBoxMargin, size.z / 2)));
    return true;
}

void CGravityShift::setSpeed(float)
{
    if (period < kShiftMinScriptPeriod)
        period = kShiftMinScriptPeriod;
}

bool CGravityShift::nameMatches(const CActor* actor) const
{
    // The level text may fill the whole buffer.
    char filter[kGravityShiftFilterSize];
    std::memcpy(filter, filterBaseName, sizeof filter);
    filter[kGravityShiftFilterSize - 1] = '\0';
    if (__zel_stricmp(filter, "*") == 0)
        return true;
    return simplePatternMatch(filter, asActorBase(actor)->getName(), true);
}

dxBody* CGravityShift::bodyOf(CActor* actor)
{
    if (!actor)
        return nullptr;
    CActorBase* base = asActorBase(actor);
    if (base->isOfTypeHash(CPhysicsObjectBase::registryEntry.nameHash))
        return static_cast<CPhysicsObjectBase*>(base)->getODEBody(nullptr);
    if (base->isOfTypeHash(CBoneSimActorBase::registryEntry.nameHash)) {
        const CSoftBodySim* sim = static_cast<CBoneSimActorBase*>(base)->getSoftBodySim();
        const CSoftBodyBone* root = sim ? sim->getBone(0) : nullptr;
        return root ? root->body : nullptr;
    }
    return nullptr;
}

bool CGravityShift::containsPoint(const CVector& world) const
{
    // The offset taken into the volume's frame (the columns of the rotation
    // are the local axes).
    const CVector local = rotation.xformI2B(world - pos);
    const CBoundingBox3D& box = getBoundingBox();
    return local.x >= box.min.x && local.x <= box.max.x && local.y >= box.min.y && local.y <= box.max.y &&
           local.z >= box.min.z && local.z <= box.max.z;
}

void CGravityShift::takeActor(CActor* actor)
{
    const CEntityHandle<CActor> handle(actor);
    for (int i = 0; i < items.n(); ++i)
        if (items[i].actor == handle)
            return;
    items.add()->actor = handle;
}

void CGravityShift::dropDeletedItems()
{
    int kept = 0;
    for (int i = 0; i < items.n(); ++i)
        if (items[i].actor.ptr())
            items[kept++] = items[i];
    items.n(kept);
}

void CGravityShift::startShift()
{
    stopRequested = false;
    if (shifting)
        return;
    dropDeletedItems();
    if (gPortalSet) {
        // The actor's bounding sphere: the box's world centre and half its
        // diagonal.
        const CVector centre = getBoundsCenter();
        const float radius = boundingSphereRadius;
        // Physics objects first, then the bone-simulated actors, each in the
        // order the search returns them.
        for (const char* type : {"CPhysicsObject", "CBoneSimActor"}) {
            CActor* found[kShiftMaxFound];
            const int count = gPortalSet->findActorsInVicinity(centre, radius, found, kShiftMaxFound, type,
                                                               0xFFFFFFFFu);
            for (int i = 0; i < count; ++i) {
                if (!nameMatches(found[i]))
                    continue;
                dxBody* body = bodyOf(found[i]);
                if (!body)
                    continue;
                const float* p = BodyGetPosition(body);
                if (containsPoint(CVector(p[0], p[1], p[2])))
                    takeActor(found[i]);
            }
        }
    }
    for (int i = 0; i < items.n(); ++i)
        if (dxBody* body = bodyOf(items[i].actor.ptr()))
            BodyEnable(body);
    shifting = true;
}

CVector CGravityShift::shiftedGravity() const
{
    // A period that is not positive cannot make a cycle: the pull stays
    // straight down.
    const float theta = period > 0.0f ? kTwoPi * phase / period : 0.0f;
    const float s = std::sin(theta);
    return CVector(kShiftGravity * direction.x * s, -kShiftGravity * std::fabs(std::cos(theta)),
                   kShiftGravity * direction.z * s);
}

void CGravityShift::process(float deltaT)
{
    // A step that is not a number would stop the cycle for good.
    if (std::isfinite(deltaT))
        phase += kPi * deltaT;
    if (phase > period)
        phase -= period;
    if (!shifting)
        return;
    if (stopRequested) {
        shifting = false;
        return;
    }
    const CVector g = shiftedGravity();
    for (int i = 0; i < items.n(); ++i) {
        dxBody* body = bodyOf(items[i].actor.ptr());
        if (!body)
            continue;
        // Cancels the world's pull and applies the swung one. A level
        // direction that is not a number, or so large that the force
        // overflows, would turn the body's state into NaN: no push then.
        const float m = BodyGetMassValue(body);
        const float fx = m * g.x, fy = m * (kShiftGravity + g.y), fz = m * g.z;
        if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(fz))
            continue;
        BodyAddExternalForce(body, fx, fy, fz);
    }
}
