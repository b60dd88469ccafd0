// CWindActor (see wind_actor.h).
#include "engine/actors/wind_actor.h"

#include <cmath>

#include <new>

#include "engine/actors/actor_script.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gameloop_systems.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"

// Supplies wind as a direction with a randomly varying strength. Heading, pitch and the upper
// magnitude are turned into windVel by setup and by the script setters, which all go through
// rebuildWindVel; process and getWindVel then keep the direction and draw a new length. The game
// loop reaches this through two hooks that installWindServices sets, along with the global actor
// held in gWind. uninstallWindServices must run before that actor goes away by other means, since
// it deletes it.
CWindActor* gWind = nullptr;

int32_t CWindActor::fileVersion = 1;
CEntityClassType CWindActor::registryEntry("CWindActor", &CWindActor::CreateFunc, &CWindActor::fileVersion, 1,
                                           &CActor::registryEntry, sizeof(CWindActor), nullptr);

namespace {

const float kDegreesToRadians = 0.01745329f;
const char* const kWindClass = "CWindActor";

// Frame: object, angle or magnitude.
template <void (CWindActor::*Setter)(float)> void windSetter(void* frame, const char* method)
{
    // When actorScriptObject yields no wind actor, the script call has no effect.
    if (CWindActor* wind = actorScriptObject<CWindActor>(frame, kActorScriptObjectNoResult, kWindClass, method))
        (wind->*Setter)(veskoFrameFloat(frame, 4));
}

void CWindActor_setHeading_proxy(void* frame) { windSetter<&CWindActor::setHeading>(frame, "setHeading"); }
void CWindActor_setPitch_proxy(void* frame) { windSetter<&CWindActor::setPitch>(frame, "setPitch"); }
void CWindActor_setMagnitudeMax_proxy(void* frame)
{
    windSetter<&CWindActor::setMagnitudeMax>(frame, "setMagnitudeMax");
}
void CWindActor_setMagnitudeMin_proxy(void* frame)
{
    windSetter<&CWindActor::setMagnitudeMin>(frame, "setMagnitudeMin");
}

// Each signature takes a single float, which is what windSetter reads from the frame; a method
// with other arguments needs its own proxy.
const SActorScriptMethod kWindMethods[] = {
    {"void setHeading(float angle)", CWindActor_setHeading_proxy},
    {"void setPitch(float angle)", CWindActor_setPitch_proxy},
    {"void setMagnitudeMax(float mag)", CWindActor_setMagnitudeMax_proxy},
    {"void setMagnitudeMin(float mag)", CWindActor_setMagnitudeMin_proxy},
};

} // namespace

CEntity* CWindActor::CreateFunc()
{
    return new (std::nothrow) CWindActor;
}

void CWindActor::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CVector, "Size", "triggerSize", ENTITY_MEMBER_OFFSET(CWindActor, triggerSize), true,
          sizeof(CVector));
    t.add(P::eDataType_Float, "Horizontal Angle", "heading", ENTITY_MEMBER_OFFSET(CWindActor, heading), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Vertical Angle", "pitch", ENTITY_MEMBER_OFFSET(CWindActor, pitch), true,
          sizeof(float));
    // The labels differ from the use: this is the upper end of the strength and the next property
    // the lower end, not a swing around it. Values of 10 and 4 give strengths from 4 to 10.
    t.add(P::eDataType_Float, "Force Magnitude", "magMax", ENTITY_MEMBER_OFFSET(CWindActor, magMax), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Fluxuation", "magMin", ENTITY_MEMBER_OFFSET(CWindActor, magMin), true, sizeof(float));
    VeskoVirtualMachine::exportClass(kWindClass, "CActor", -1);
    exportActorScriptMethods(kWindClass, kWindMethods);
}

CWindActor::CWindActor()
    : triggerSize(5, 9, 5), heading(0), pitch(0), magMax(0), magMin(0), windVel(0, 0, 0)
{
}

bool CWindActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    const CVector half(triggerSize.x / 2, 0, triggerSize.z / 2);
    // The box is centred in x and z but stands on the actor's position. The default size of 5, 9,
    // 5 gives -2.5 to 2.5 across and 0 to 9 in height.
    setBoundingBox(CBoundingBox3D(CVector(-half.x, 0, -half.z), CVector(half.x, triggerSize.y, half.z)));
    rebuildWindVel();
    return true;
}

// Heading and pitch are relative to the actor, whose rotation is applied last. It is read at this
// moment, so turning the actor later does not turn windVel until the next rebuild.
void CWindActor::rebuildWindVel()
{
    CVector direction = orient2Delta(CEulerAngles(pitch * kDegreesToRadians, heading * kDegreesToRadians, 0));
    direction.setLength(magMax);
    windVel = rotation.xformB2I(direction);
}

float CWindActor::drawStrength() const
{
    // With magMin 2 and magMax 6, a draw of 0.25 gives 3. A minimum above the maximum still works,
    // as the range then runs downwards.
    return magMin + (magMax - magMin) * randomUnit();
}

void CWindActor::process(float)
{
    windVel.setLength(drawStrength());
}

// The point is ignored, so the wind is the same inside and outside the box. The strength is drawn
// afresh per call, so two callers in one frame can get different values.
bool CWindActor::getWindVel(const CVector&, CVector* velocity)
{
    *velocity = windVel;
    velocity->setLength(drawStrength());
    return true;
}

void CWindActor::setHeading(float angle)
{
    // Written as a negation so that a NaN is refused too; both ends of the range are accepted, and
    // a refused angle leaves the wind unchanged.
    if (!(angle >= 0 && angle <= 360))
        return;
    heading = angle;
    rebuildWindVel();
}

void CWindActor::setPitch(float angle)
{
    if (!(angle >= -180 && angle <= 180))
        return;
    pitch = angle;
    rebuildWindVel();
}

void CWindActor::setMagnitudeMax(float magnitude)
{
    // An infinite strength would make the wind vector NaN for every cloth
    // that asks: refused like a negative one.
    if (!(magnitude >= 0) || !std::isfinite(magnitude))
        return;
    magMax = magnitude;
    rebuildWindVel();
}

void CWindActor::setMagnitudeMin(float magnitude)
{
    // An infinite strength would make the wind vector NaN for every cloth
    // that asks: refused like a negative one.
    if (!(magnitude >= 0) || !std::isfinite(magnitude))
        return;
    magMin = magnitude;
    rebuildWindVel();
}

void installWindServices()
{
    // A second call keeps the existing actor. If the allocation fails, gWind stays null and
    // getGlobalWind returns null.
    if (!gWind)
        gWind = new (std::nothrow) CWindActor;
    gGameLoopSystems.getGlobalWind = []() -> CActor* { return gWind; };
    gGameLoopSystems.getWindVel = [](CActor* actor, const CVector& point, CVector* velocity) {
        static const int32_t windHash = CEntityClassTypeRegistry::computeHash("CWindActor");
        // The class is checked before the static_cast below; a null actor or one of another class
        // returns false and leaves velocity untouched.
        if (!actor || !CEntity::cast(asActorBase(actor), windHash))
            return false;
        return static_cast<CWindActor*>(actor)->getWindVel(point, velocity);
    };
}

void uninstallWindServices()
{
    // The hooks are cleared first, so nothing can reach the actor through them once it is deleted.
    gGameLoopSystems.getWindVel = nullptr;
    gGameLoopSystems.getGlobalWind = nullptr;
    delete gWind;
    gWind = nullptr;
}
