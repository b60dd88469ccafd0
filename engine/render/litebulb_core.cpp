// The shared part of the light bulb actors (see litebulb_core.h).
#include "engine/render/litebulb_core.h"

#include "engine/core/strutil.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/math/random.h"
#include "engine/render/display_list.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_info.h"
#include "engine/render/model.h"
#include "engine/render/model_rigid.h"
#include "engine/render/skybox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstddef>

namespace {

// Largest random draw plus one (the draws are 31-bit).
constexpr float kRandomRange = 2147483648.0f;
// How far a light linked to the lightning jitters on each axis.
constexpr float kLightningJitter = 0.1f;

// A flicker phase length between min and max.
float randomPhase(float min, float max)
{
    // With times 0.05 and 0.25, a draw of 1073741824 is half the range and gives 0.05 + 0.2 * 0.5
    // = 0.15. Equal times give a fixed phase length.
    return min + (max - min) * (float(randomStep()) / kRandomRange);
}

// A draw in [-kLightningJitter, kLightningJitter).
float randomJitter()
{
    // A draw of 0 gives -0.1 and a draw of half the range gives 0.
    return -kLightningJitter + 2.0f * kLightningJitter * (float(randomStep()) / kRandomRange);
}

// atan(offset / height); no offset is no tilt, also at height 0 (where the
// quotient would be 0 / 0 and the angle NaN).
float tiltAngle(float offset, float height)
{
    // The sign follows the quotient, as this is not atan2: offset 5 at height -50 gives about -0.1
    // radians. A non-zero offset at height 0 gives a quarter turn.
    return offset == 0.0f ? 0.0f : std::atan(offset / height);
}

}  // namespace

// Offset of a core member within the bulb class: where the core starts plus the member's place in
// it. It relies on a parameter named coreOffset in the calling function.
#define CORE_OFFSET(member) (coreOffset + offsetof(SLiteBulbCore, member))

unsigned lerpARGB(unsigned a, unsigned b, float t)
{
    unsigned out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Channels are blended as floats so that b - a may be negative, which would wrap in
        // unsigned arithmetic.
        const float ca = float((a >> shift) & 0xFFu);
        const float cb = float((b >> shift) & 0xFFu);
        const float v = std::trunc(ca + t * (cb - ca));
        // Halfway from 0 to 255 is 127.5, truncated to 127. The negated test also sends NaN to 0,
        // and clamping before the conversion keeps one channel from spilling into the next when t
        // lies outside 0 to 1.
        const unsigned c = !(v > 0.0f) ? 0u : v >= 255.0f ? 255u : unsigned(v);
        out |= c << shift;
    }
    return out;
}

float liteBulbLightning()
{
    return gSkyBox ? gSkyBox->getLightningIntensity() : 0.0f;
}

// The flicker starts in an on phase of length 0, so the first processFlicker call of a lit,
// flickering bulb goes straight to an off phase. Part indices of -1 mean no part.
SLiteBulbCore::SLiteBulbCore()
    : onRGB(0x808080u), onIntensity(1.0f), isOn(true), connectToLightning(false), turnOffDuringLightning(false),
      collisionFlag(0), groundType(0), useFlicker(false), offRGB(0), offIntensity(1.0f), interpolateFlicker(false),
      minFlickerOnTime(0.05f), maxFlickerOnTime(0.25f), minFlickerOffTime(0.05f), maxFlickerOffTime(0.25f),
      heightOffset(50.0f), deltaMultiplier(10.0f), lightOnPart(-1), lightOffPart(-1), partsValid(false),
      flickerOn(true), flickerDuration(0.0f), flickerTimer(0.0f), influenceCount(0), influences(),
      restPosition(0, 0, 0), restOrientation(kZeroEulerAngles)
{
}

SLiteBulbCore::~SLiteBulbCore()
{
    for (CEntityHandle<CActor>& h : hActor)
        h = CEntityHandle<CActor>();
}

// Kept apart from addSharedProperties so that a bulb class can register properties of its own
// between the two groups, as CLiteBulb does with its gobo frames.
void SLiteBulbCore::addOnProperties(CEntityClassType& t, unsigned long coreOffset)
{
    typedef CEntityProperty P;
    t.add(P::eDataType_Unsigned, "Color", "onRGB", CORE_OFFSET(onRGB), true, sizeof(uint32_t));
    t.add(P::eDataType_Float, "Intensity", "onIntensity", CORE_OFFSET(onIntensity), true, sizeof(float));
    t.add(P::eDataType_Bool, "Is initially ON", "isOn", CORE_OFFSET(isOn), true, sizeof(bool));
}

void SLiteBulbCore::addSharedProperties(CEntityClassType& t, unsigned long coreOffset)
{
    typedef CEntityProperty P;
    t.add(P::eDataType_Bool, "Connect switch to lightning", "connectToLightning", CORE_OFFSET(connectToLightning),
          true, sizeof(bool));
    t.add(P::eDataType_Bool, "Turn off light during lightning", "turnOffDuringLightning",
          CORE_OFFSET(turnOffDuringLightning), true, sizeof(bool));
    t.add(P::eDataType_CModelInstance, "Model File", "modelInstance", CORE_OFFSET(modelInstance), true,
          sizeof(CModelInstance));
    t.add(P::eDataType_Int, "Should collide", "collisionFlag", CORE_OFFSET(collisionFlag), true, sizeof(int32_t));
    t.add(P::eDataType_Int, "Ground Type", "groundType", CORE_OFFSET(groundType), true, sizeof(int32_t));
    t.add(P::eDataType_Bool, "Should Flicker", "useFlicker", CORE_OFFSET(useFlicker), true, sizeof(bool));
    t.add(P::eDataType_Unsigned, "Flicker OFF color", "offRGB", CORE_OFFSET(offRGB), true, sizeof(uint32_t));
    t.add(P::eDataType_Float, "Flicker OFF intensity", "offIntensity", CORE_OFFSET(offIntensity), true,
          sizeof(float));
    t.add(P::eDataType_Bool, "Interpolate flicker", "interpolateFlicker", CORE_OFFSET(interpolateFlicker), true,
          sizeof(bool));
    t.add(P::eDataType_Float, "Min flicker ON time", "minFlickerOnTime", CORE_OFFSET(minFlickerOnTime), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Max flicker ON time", "maxFlickerOnTime", CORE_OFFSET(maxFlickerOnTime), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Min flicker OFF time", "minFlickerOffTime", CORE_OFFSET(minFlickerOffTime), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Max flicker OFF time", "maxFlickerOffTime", CORE_OFFSET(maxFlickerOffTime), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Height offset", "heightOffset", CORE_OFFSET(heightOffset), true, sizeof(float));
    t.add(P::eDataType_Float, "Multiplier on position offset", "deltaMultiplier", CORE_OFFSET(deltaMultiplier), true,
          sizeof(float));
    static const char* const kLabels[kMaxInfluences] = {"Influence 1", "Influence 2", "Influence 3", "Influence 4",
                                                        "Influence 5", "Influence 6", "Influence 7", "Influence 8",
                                                        "Influence 9", "Influence 10"};
    static const char* const kKeys[kMaxInfluences] = {"hActor0", "hActor1", "hActor2", "hActor3", "hActor4",
                                                      "hActor5", "hActor6", "hActor7", "hActor8", "hActor9"};
    // Handle i lies i handle sizes past the start of the array. Both name tables must hold
    // kMaxInfluences entries.
    for (int i = 0; i < kMaxInfluences; ++i)
        t.add(P::eDataType_HActor, kLabels[i], kKeys[i], CORE_OFFSET(hActor) + i * sizeof(CEntityHandle<CActor>),
              true, sizeof(CEntityHandle<CActor>));
}

void SLiteBulbCore::takeActorPose(const CActorBase& actor, CDynamicLightInfo& light) const
{
    // Copies at most 31 characters. strncpy adds no terminator when the name fills that space, so
    // the next line writes one.
    std::strncpy(light.name, actor.getName(), sizeof light.name - 1);
    light.name[sizeof light.name - 1] = 0;
    light.position = actor.pos;
    light.angles = actor.orient;
    light.orientation = actor.rotation;
    // Has to follow the copies above, because the derived matrices must match the new pose.
    light.precomputeStuff();
}

bool SLiteBulbCore::setupLight(CActorBase& actor, CDynamicLightInfo& light, String& error, CStrList& warnings)
{
    // Colour and intensity come from the registered on values, replacing whatever the light info
    // held before.
    light.colour = onRGB;
    light.intensity = onIntensity;
    takeActorPose(actor, light);
    if (!setupModel(error, warnings))
        return false;
    // Taken after takeActorPose, so the box reflects the current pose and derived values.
    CBoundingBox3D box = light.getBodyBoundingBox();
    if (hasModelName() && modelInstance.hasModel())
        box.add(modelInstance.getBoundingBox());
    actor.setBoundingBox(box);
    return true;
}

void SLiteBulbCore::beginFrame(CActorBase& actor, float dt)
{
    // Influences may move the actor, while the flicker only changes timer, phase and parts.
    processInfluences(actor);
    processFlicker(dt);
}

bool SLiteBulbCore::setupModel(String& error, CStrList& warnings)
{
    // Cleared first, so that a repeated setup without a model, or one that fails to load, does not
    // keep part indices of an earlier model.
    lightOnPart = lightOffPart = -1;
    partsValid = false;
    if (!hasModelName())
        return true;
    if (!modelInstance.cache(error, warnings, true))
        return false;
    lightOnPart = modelInstance.findPartByName("light_on");
    lightOffPart = modelInstance.findPartByName("light_off");
    // Both parts are needed for switching. If the model lacks either, showParts does nothing and
    // the model stays as it is.
    partsValid = lightOnPart >= 0 && lightOffPart >= 0;
    showParts(isOn);
    return true;
}

void SLiteBulbCore::setupActor(CActorBase& actor)
{
    if (hasModelName()) {
        actor.actorFlags |= kActorFlagRenderable;
        if (collisionFlag != 0)
            actor.actorFlags |= kActorFlagCollidable;
        else
            actor.actorFlags &= ~uint32_t(kActorFlagCollidable);
    } else {
        // Without a model "Should collide" has no effect. The renderable flag is left as it was.
        actor.actorFlags &= ~uint32_t(kActorFlagCollidable);
    }
    // The list is rebuilt from handles that resolve now and is packed: if only hActor0 and hActor4
    // resolve, they take entries 0 and 1. It must be complete before influenceCentre, which
    // searches it.
    influenceCount = 0;
    for (const CEntityHandle<CActor>& h : hActor)
        if (CActor* a = h.ptr())
            influences[influenceCount++] = a;
    // With influences, the rest position is their average focus point and not where the light was
    // placed. processInfluences measures movement from this same point, so it starts at zero.
    if (influenceCount == 0 || !influenceCentre(restPosition))
        restPosition = actor.pos;
    restOrientation = actor.orient;
}

bool SLiteBulbCore::influenceCentre(CVector& centre) const
{
    // Only influences whose handle still resolves count: an actor deleted
    // since set-up must not be read through the pointer kept for it.
    CVector sum(0, 0, 0);
    int live = 0;
    for (const CEntityHandle<CActor>& h : hActor) {
        CActor* a = h.ptr();
        // A handle that now leads to an actor not recorded at setup is left out too, since the
        // rest position was not computed with it.
        if (!a || std::find(influences, influences + influenceCount, a) == influences + influenceCount)
            continue;
        sum += asActorBase(a)->getFocusPoint();
        ++live;
    }
    // Returns before the division and leaves the output untouched, so callers must check the
    // result before using it.
    if (live == 0)
        return false;
    centre = sum * (1.0f / float(live));
    return true;
}

void SLiteBulbCore::showParts(bool on)
{
    if (!partsValid)
        return;
    // The two parts are shown in opposition: exactly one of them is switched on.
    modelInstance.setPartStatus(lightOnPart, on);
    modelInstance.setPartStatus(lightOffPart, !on);
}

void SLiteBulbCore::activate(bool on)
{
    isOn = on;
    showParts(on);
}

void SLiteBulbCore::processInfluences(CActorBase& actor)
{
    CVector centre;
    // With no live influence the actor keeps its last pose.
    if (influenceCount <= 0 || !influenceCentre(centre))
        return;
    const CVector delta = centre - restPosition;
    // Tilt is added to the stored rest angles, not to the current ones, so it does not build up
    // from frame to frame.
    CEulerAngles angles = restOrientation;
    if (heightOffset > 0.0f) {
        // Height of the centre relative to a point heightOffset above the rest position. With the
        // default 50 and no vertical movement v is -50, so a z shift of 5 changes the pitch by
        // atan(5 / -50), about -0.1 radians. A heightOffset of 0 or less turns tilting off.
        const float v = centre.y - (restPosition.y + heightOffset);
        angles.pitch += tiltAngle(delta.z, v);
        angles.bank += tiltAngle(delta.x, v);
    }
    // The light moves by a multiple of the influences' shift: at the default multiplier 10, a
    // shift of 0.5 moves it by 5.
    const CVector position = restPosition + delta * deltaMultiplier;
    actor.setPosEulerAngles(&position, &angles);
}

void SLiteBulbCore::processFlicker(float dt)
{
    // While the light is off the timer stands still, and the phase resumes where it stopped. For a
    // light linked to the lightning, isOn here is still the result of the previous frame.
    if (!useFlicker || !isOn)
        return;
    flickerTimer -= dt;
    if (flickerTimer > 0.0f)
        return;
    flickerOn = !flickerOn;
    // The new length replaces the timer, so time overrun is not carried over and a long frame
    // changes phase at most once.
    flickerTimer = flickerOn ? randomPhase(minFlickerOnTime, maxFlickerOnTime)
                             : randomPhase(minFlickerOffTime, maxFlickerOffTime);
    showParts(flickerOn);
    // Keeps the full length of the phase; updateColour divides the remaining time by it to find
    // the progress.
    flickerDuration = flickerTimer;
}

void SLiteBulbCore::processLightning(CActorBase& actor)
{
    if (!connectToLightning)
        return;
    // A linked light is switched anew each frame, which overrides the initial setting and any call
    // to activate.
    isOn = false;
    if (liteBulbLightning() <= 0.0f)
        return;
    isOn = true;
    // Separate variables fix the order of the draws; as constructor arguments they could be
    // evaluated in any order.
    const float x = randomJitter();
    const float y = randomJitter();
    const float z = randomJitter();
    // Jitter is taken about the rest position, so successive frames do not drift away from it.
    const CVector position = restPosition + CVector(x, y, z);
    actor.setPos(&position, nullptr);
}

bool SLiteBulbCore::updateColour(const CActorBase& actor, CDynamicLightInfo& light) const
{
    const bool flickering = useFlicker;
    // The off colour is tested as a whole word, so an off colour of 0 makes the off phase dark at
    // once, even with interpolation.
    if (!isOn || (turnOffDuringLightning && liteBulbLightning() > 0.0f) ||
        (flickering && !flickerOn && offRGB == 0)) {
        // This 0 is also the signal to queueLight to skip the light. The intensity and shadow
        // owner keep their earlier values.
        light.colour = 0;
        return false;
    }
    if (flickering && interpolateFlicker) {
        // A phase of length 0 (both times 0) counts as finished.
        const float k = flickerDuration > 0.0f ? 1.0f - flickerTimer / flickerDuration : 1.0f;
        // k runs from 0 at the start of a phase towards 1 at its end, and each phase blends from
        // the other state into its own. With 0.05 left of 0.2, k is 0.75, so an on phase has
        // covered three quarters of the way from the off to the on values.
        if (flickerOn) {
            light.colour = lerpARGB(offRGB, onRGB, k);
            light.intensity = offIntensity + k * (onIntensity - offIntensity);
        } else {
            light.colour = lerpARGB(onRGB, offRGB, k);
            light.intensity = onIntensity + k * (offIntensity - onIntensity);
        }
    } else if (flickering) {
        light.colour = flickerOn ? onRGB : offRGB;
        light.intensity = flickerOn ? onIntensity : offIntensity;
    } else {
        light.colour = onRGB;
        light.intensity = onIntensity;
    }
    light.shadowOwner = int32_t(actor.effectGroup);
    return true;
}

void SLiteBulbCore::queueLight(CActorBase& actor, const CDynamicLightInfo& light) const
{
    // An on colour of 0 is dropped here as well, and so is a light set to affect neither actors
    // nor the set.
    if (light.colour == 0 || (light.lightActorFlag == 0 && light.lightSetFlag == 0))
        return;
    if (actor.roomCount == CActorBase::kMaxRooms)
        actor.reinsertIntoBsp();
    if (gDynamicLightQueue)
        gDynamicLightQueue->addDynamicLightNextFrame(light);
}

CDisplayListNode* SLiteBulbCore::addToDisplayList(const CActorBase& actor, CDisplayList& list)
{
    // The transform is applied even when there is no model, and is paired with instanceRestore
    // below. An early return between them would leave the list with this actor's transform.
    actor.instance(list);
    CDisplayListNode* node = nullptr;
    if (hasModelName())
        node = modelInstance.addToDisplayList(list, const_cast<CActorBase*>(&actor), SModelRenderOptions());
    list.instanceRestore();
    return node;
}

namespace {

struct SLightFloatKey {
    const char* key;
    float CBasicLightInfo::*member;
};

// One table serves both reading and writing, so a float added here is handled in both directions
// under the same key.
const SLightFloatKey kLightFloatKeys[] = {
    {"lightInfo.innerFalloff", &CBasicLightInfo::innerFalloff},
    {"lightInfo.fallOff", &CBasicLightInfo::fallOff},
    {"lightInfo.focalLength", &CBasicLightInfo::focalLength},
    {"lightInfo.nearClip", &CBasicLightInfo::nearClip},
};

}  // namespace

bool readLiteBulbLightText(const char* tag, CInStream& in, CDynamicLightInfo& light, String& error, bool& handled)
{
    // Set before any reading, so that a failed read reports a known tag with a bad value and not
    // an unknown tag.
    handled = true;
    if (__zel_stricmp(tag, "lightInfo.lightMode") == 0) {
        // Read into a local first, so a failed read leaves the light type unchanged.
        int mode = 0;
        if (!CRWBase::readText_int(in, &mode, error))
            return false;
        light.lightType = mode;
        return true;
    }
    for (const SLightFloatKey& k : kLightFloatKeys)
        if (__zel_stricmp(tag, k.key) == 0)
            return CRWBase::readText_float(in, &(light.*k.member), error, false);
    handled = false;
    return false;
}

bool writeLiteBulbLightText(CWriter& writer, const CDynamicLightInfo& light, String& error)
{
    // Keys are written in table order; a failure leaves those already written in the output.
    for (const SLightFloatKey& k : kLightFloatKeys)
        if (!writer.write_float(k.key, &(light.*k.member), error))
            return false;
    return true;
}
