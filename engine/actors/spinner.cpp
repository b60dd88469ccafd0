// CSpinner (see spinner.h).
#include "engine/actors/spinner.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/quat.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_rigid.h"

// Turns a model by adding up one wrapped spin angle and rebuilding the orientation from it and a
// fixed base, so rounding does not build up in the orientation itself. setup has to run first: it
// records the base orientation, resolves the sounds and settles which collision shape is used.
// After that enableSpin sets a state and a timer; process runs the timer down, scales the speed by
// it, turns the actor and queues its light. Script calls write the same fields that process reads,
// so a new speed or axis shows at the next process call.
int32_t CSpinner::fileVersion = 10;
CEntityClassType CSpinner::registryEntry("CSpinner", &CSpinner::CreateFunc, &CSpinner::fileVersion, 10,
                                         &CActor::registryEntry, sizeof(CSpinner), nullptr);

namespace {

const float kSpinnerPi = 3.14159265f;
// Query purposes: the camera push, and the two that always take the box.
const int32_t kSpinnerBoxOnlyPurpose = 1;
const int32_t kSpinnerCameraPushPurpose = 4;
const int32_t kSpinnerBoundingBoxPurpose = 7;
// Light blend modes handed to the light queue for a non-zero and a zero
// blendMode.
const int kSpinnerLightBlend = 1;
const int kSpinnerLightNoBlend = 5;

// ---- Script proxies.

CSpinner* spinnerObject(void* frame, int offset, const char* method)
{
    return actorScriptObject<CSpinner>(frame, offset, "CSpinner", method);
}

void CSpinner_getRPM_proxy(void* frame)
{
    // A frame without a usable spinner yields null, and the body is then skipped. Getters write
    // their result at frame offset 0; setters read their argument at offset 4.
    if (CSpinner* s = spinnerObject(frame, kActorScriptObjectScalarResult, "getRPM"))
        setVeskoFrameFloat(frame, 0, s->rpm);
}

void CSpinner_setRPM_proxy(void* frame)
{
    if (CSpinner* s = spinnerObject(frame, kActorScriptObjectNoResult, "setRPM"))
        s->setRPM(veskoFrameFloat(frame, 4));
}

void CSpinner_getAxisOfRotation_proxy(void* frame)
{
    if (CSpinner* s = spinnerObject(frame, kActorScriptObjectVectorResult, "getAxisOfRotation"))
        setVeskoFrameVector(frame, 0, s->axisOfRotation);
}

void CSpinner_setAxisOfRotation_proxy(void* frame)
{
    if (CSpinner* s = spinnerObject(frame, kActorScriptObjectNoResult, "setAxisOfRotation"))
        s->setAxisOfRotation(veskoFrameVector(frame, 4));
}

void CSpinner_enableSpin_proxy(void* frame)
{
    if (CSpinner* s = spinnerObject(frame, kActorScriptObjectNoResult, "enableSpin"))
        s->enableSpin(veskoFrameBool(frame, 4));
}

void CSpinner_enableLight_proxy(void* frame)
{
    if (CSpinner* s = spinnerObject(frame, kActorScriptObjectNoResult, "enableLight"))
        s->lightEnabled = veskoFrameBool(frame, 4);
}

// Pairs a script signature with the proxy that serves it. The types in the signature must agree
// with the frame reads and writes in the proxy: a float argument needs veskoFrameFloat, a vector
// needs veskoFrameVector.
const SActorScriptMethod kSpinnerMethods[] = {
    {"float getRPM()", CSpinner_getRPM_proxy},
    {"void setRPM(float rpm)", CSpinner_setRPM_proxy},
    {"vector getAxisOfRotation()", CSpinner_getAxisOfRotation_proxy},
    {"void setAxisOfRotation(vector axis)", CSpinner_setAxisOfRotation_proxy},
    {"void enableSpin(bool enable)", CSpinner_enableSpin_proxy},
    {"void enableLight(bool enable)", CSpinner_enableLight_proxy},
};

// Brings an angle into -pi to pi: 4.0 becomes 4.0 - 6.283 = -2.283. The comparison is negated so
// that a NaN also goes through remainder; NaN and infinite input both come out as NaN there and
// are returned as 0, so one bad step cannot stay in spinAngle.
float wrapAngle(float a)
{
    if (!(std::fabs(a) <= kSpinnerPi))
        a = std::remainder(a, 2 * kSpinnerPi);
    return a == a ? a : 0.0f;
}

}  // namespace

CEntity* CSpinner::CreateFunc()
{
    return new (std::nothrow) CSpinner;
}

void CSpinner::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // Without a registry the registration is skipped, but the properties and script methods are
    // still set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // Ties each level property to a member by offset and size, so a member whose type changes
    // needs its row changed too. spinState, spinTimer and lightEnabled are left out: they are
    // run-time state, not level data.
    const SActorProperty kProperties[] = {
        {P::eDataType_Int, "Model Type", "modelType", ENTITY_MEMBER_OFFSET(CSpinner, modelType), 4},
        {P::eDataType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CSpinner, modelInstance),
         int(sizeof(CModelInstance))},
        {P::eDataType_String, "Spin up sound", "spinUpWavName", ENTITY_MEMBER_OFFSET(CSpinner, spinUpWavName),
         int(sizeof(DynamicString))},
        {P::eDataType_String, "Loop sound", "loopWavName", ENTITY_MEMBER_OFFSET(CSpinner, loopWavName),
         int(sizeof(DynamicString))},
        {P::eDataType_String, "Spin down sound", "spinDownWavName", ENTITY_MEMBER_OFFSET(CSpinner, spinDownWavName),
         int(sizeof(DynamicString))},
        {P::eDataType_Int, "Axis coordinate space", "axisOfRotationType",
         ENTITY_MEMBER_OFFSET(CSpinner, axisOfRotationType), 4},
        {P::eDataType_CVector, "Axis of rotation", "axisOfRotation", ENTITY_MEMBER_OFFSET(CSpinner, axisOfRotation),
         int(sizeof(CVector))},
        {P::eDataType_Float, "RPM", "rpm", ENTITY_MEMBER_OFFSET(CSpinner, rpm), 4},
        {P::eDataType_Float, "Spin up time", "spinUpTime", ENTITY_MEMBER_OFFSET(CSpinner, spinUpTime), 4},
        {P::eDataType_Float, "Spin down time", "spinDownTime", ENTITY_MEMBER_OFFSET(CSpinner, spinDownTime), 4},
        {P::eDataType_Int, "Ground Type", "groundType", ENTITY_MEMBER_OFFSET(CSpinner, groundType), 4},
        {P::eDataType_Int, "Plot in shadow", "plotInShadowFlag", ENTITY_MEMBER_OFFSET(CSpinner, plotInShadowFlag), 4},
        {P::eDataType_Int, "Collision Type", "collisionType", ENTITY_MEMBER_OFFSET(CSpinner, collisionType), 4},
        {P::eDataType_Int, "Should emit light ?", "emitLight", ENTITY_MEMBER_OFFSET(CSpinner, emitLight), 4},
        {P::eDataType_Texture, "Spot texture", "spotTex", ENTITY_MEMBER_OFFSET(CSpinner, spotTex),
         int(sizeof(textureStruct))},
        {P::eDataType_Float, "Spot focal length", "spotFOV", ENTITY_MEMBER_OFFSET(CSpinner, spotFOV), 4},
        {P::eDataType_Float, "Spot Falloff", "spotFalloff", ENTITY_MEMBER_OFFSET(CSpinner, spotFalloff), 4},
        {P::eDataType_Unsigned, "Color", "onRGB", ENTITY_MEMBER_OFFSET(CSpinner, onRGB), 4},
        {P::eDataType_Int, "Blend Mode", "blendMode", ENTITY_MEMBER_OFFSET(CSpinner, blendMode), 4},
    };
    addActorProperties(t, kProperties);
    exportScriptClass();
}

void CSpinner::exportScriptClass()
{
    VeskoVirtualMachine::exportClass("CSpinner", "CActor", -1);
    exportActorScriptMethods("CSpinner", kSpinnerMethods);
}

CSpinner::CSpinner()
    : modelType(0), modelInstance("placeholder.smf"), axisOfRotationType(eSpinAxis_World), axisOfRotation(0, 1, 0),
      rpm(0), currentRpm(0), spinState(eSpinState_Stopped), spinUpTime(0), spinDownTime(0), spinTimer(0),
      groundType(0), plotInShadowFlag(1), collisionType(eSpinCollision_Box), collisionPart(-1), emitLight(0),
      spotFOV(28.0f), spotFalloff(255.0f), onRGB(0xFFFFFFFFu), blendMode(1), spinAngle(0), baseAngles(0, 0, 0),
      lightEnabled(true)
{
    processPriority = kProcessPriority;
    spotTex.setName("lights\\default_light.tga");
}

CSpinner::~CSpinner()
{
    // startSound hands these instances the address of pos and the actor itself, so they are
    // stopped while both still exist.
    loopSoundInstance.stop(false, false);
    spinUpSoundInstance.stop(false, false);
    spinDownSoundInstance.stop(false, false);
}

bool CSpinner::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // Both flags are cleared first and then rebuilt from the properties, so the outcome does not
    // depend on what they were before. Model type 1 is collided with but not drawn, type 2 has no
    // model at all, and other values are drawn.
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable);
    if (collisionType != eSpinCollision_None)
        actorFlags |= kActorFlagCollidable;
    if (modelType == 1)
        actorFlags |= kActorFlagCollidable;
    else if (modelType != 2)
        actorFlags |= kActorFlagRenderable;

    // Model type 2 skips the load, so code that needs the model has to test for that type or for a
    // missing model.
    if (modelType != 2 && !modelInstance.cache(error, warnings, true))
        return false;
    if (modelType == 1 && collisionType == eSpinCollision_None) {
        error.printf("CSpinner '%s' is model type 'collision only' but is set to collision type none - this will "
                     "not work.",
                     getName());
        return false;
    }
    // A turn about an axis given in no known space cannot be made.
    if (axisOfRotationType < eSpinAxis_World || axisOfRotationType > eSpinAxis_Parent) {
        error = "Bogus axis of rotation type";
        return false;
    }
    // collisionPart takes the model's part count as its index, or -1 when there is no collision
    // part. The -1 case falls back to box collision with a warning instead of failing the set-up.
    // Model type 2 does not come through here and keeps the constructor's -1, which also leads
    // collideWithMe to the box.
    if (collisionType == eSpinCollision_Part && modelType != 2) {
        const CModel* model = modelInstance.getModelPtr();
        collisionPart = model && model->collisionPartCount > 0 ? model->getPartCount() : -1;
        if (collisionPart < 0) {
            FastString warning("%s does not have a 'collision' part!  Forcing box collision.",
                               modelInstance.getModelName());
            warnings.add(warning);
            collisionType = eSpinCollision_Box;
        }
    }
    // With no model to measure, the box is half a unit on each side, centred on the actor in x and
    // z and standing on its position in y.
    if (modelType == 2)
        setBoundingBox(CBoundingBox3D(CVector(-0.25f, 0, -0.25f), CVector(0.25f, 0.5f, 0.25f)));
    else
        setBoundingBox(modelInstance.getBoundingBox());

    // Stored back as a unit vector, so getAxisOfRotation returns the level's axis at unit length
    // until a script sets another.
    axisOfRotation = unitAxis();
    if (emitLight && !CMini3D::cacheTexture(&spotTex, error, warnings))
        return false;

    // The present orientation becomes the base with no spin on it. Later turns are rebuilt from
    // baseAngles, so an orientation given to the actor from elsewhere after this point lasts only
    // until the next turn.
    spinAngle = 0;
    baseAngles = orient;
    loopSound.release();
    spinUpSound.release();
    spinDownSound.release();
    loopSound.find(loopWavName);
    spinUpSound.find(spinUpWavName);
    spinDownSound.find(spinDownWavName);
    return true;
}

CVector CSpinner::unitAxis() const
{
    // The negated test catches a NaN length as well as zero, and the second test an infinite one,
    // so the division is made with a usable length only. An axis of (0, 3, 4) has length 5 and
    // gives (0, 0.6, 0.8).
    const float length = axisOfRotation.length();
    if (!(length > 0) || !std::isfinite(length))
        return CVector(0, 1, 0);
    return axisOfRotation * (1.0f / length);
}

CVector CSpinner::getPivotPoint()
{
    return attachParent ? asActorBase(attachParent)->pos : pos;
}

CVector CSpinner::getAngularVel()
{
    CVector axis = unitAxis();
    // A parent-space axis on an unattached spinner matches neither branch and is used as a world
    // axis; spunAngles treats it the same way.
    if (axisOfRotationType == eSpinAxis_Parent && attachParent)
        axis = asActorBase(attachParent)->rotation.xformB2I(axis);
    else if (axisOfRotationType == eSpinAxis_Local)
        axis = rotation.xformB2I(axis);
    // Uses rpm rather than currentRpm, so the value is the same whether the spinner is stopped,
    // ramping or at full speed. 60 rpm gives 60 * pi / 30 = 6.283 radians per second.
    return axis * (rpm * kSpinnerPi / 30.0f);
}

void CSpinner::startSound(const HSound& sound, HSoundInstance& instance)
{
    // process asks for the loop sound on every turning frame, so the activity test is what keeps
    // it from being started over each time. It also means that a loop sound which has ended is
    // started again.
    if (sound && !instance.isActive())
        instance = sound.start(&pos, this);
}

void CSpinner::enableSpin(bool enable)
{
    // Only the settled state ignores a repeated call: enabling again during the spin-up puts
    // spinTimer back to the full spinUpTime, and disabling again during the spin-down does the
    // same with spinDownTime.
    if (enable) {
        if (spinState == eSpinState_Spinning)
            return;
        spinTimer = spinUpTime;
        spinState = eSpinState_SpinningUp;
        startSound(spinUpSound, spinUpSoundInstance);
        spinDownSoundInstance.stop(false, false);
    } else {
        if (spinState == eSpinState_Stopped)
            return;
        spinState = eSpinState_SpinningDown;
        spinTimer = spinDownTime;
        startSound(spinDownSound, spinDownSoundInstance);
        loopSoundInstance.stop(false, false);
        spinUpSoundInstance.stop(false, false);
    }
}

CEulerAngles CSpinner::spunAngles() const
{
    const CVector axis = unitAxis();
    if (axisOfRotationType == eSpinAxis_Local) {
        const CEulerAngles spin = quat2euler_L2P(quatRotAxis(spinAngle, axis));
        return CEulerAngles(baseAngles.pitch + spin.pitch, baseAngles.heading + spin.heading,
                            baseAngles.bank + spin.bank);
    }
    CVector worldAxis = axis;
    if (axisOfRotationType == eSpinAxis_Parent && attachParent)
        worldAxis = asActorBase(attachParent)->rotation.xformB2I(axis);
    // Order matters here: the base orientation comes first and the spin about the world-space axis
    // is applied to it.
    return quat2euler_L2P(euler2quat_L2P(baseAngles) * quatRotAxis(spinAngle, worldAxis));
}

void CSpinner::process(float dt)
{
    // The timer runs even while rpm is 0, though the state does not move on until rpm is set. It
    // is clamped to exactly 0 because the state changes below compare it with 0.
    spinTimer -= dt;
    if (spinTimer < 0)
        spinTimer = 0;
    bool turn = rpm != 0;
    if (turn) {
        currentRpm = rpm;
        if (spinState == eSpinState_SpinningUp && spinTimer == 0)
            spinState = eSpinState_Spinning;
        else if (spinState == eSpinState_SpinningDown && spinTimer == 0)
            spinState = eSpinState_Stopped;
        // The state changes come before this, so a ramp time of 0 reaches its final state without
        // a division by that time. With rpm 60, a ramp of 2 seconds and 0.5 seconds left, spinning
        // up gives 60 - 60 * 0.5 / 2 = 45 and spinning down gives 15.
        if (spinState == eSpinState_SpinningUp && spinUpTime > 0)
            currentRpm = rpm - rpm * spinTimer / spinUpTime;
        else if (spinState == eSpinState_SpinningDown && spinDownTime > 0)
            currentRpm = rpm * spinTimer / spinDownTime;
        else if (spinState == eSpinState_Stopped)
            turn = false;
    }
    if (turn) {
        // The turn is made free of the parent, then the spinner goes back
        // onto the same tag where it now stands.
        CActor* parent = attachParent;
        FastString tag;
        if (parent) {
            // Copied before detachMe, so the name is at hand for the re-attachment whatever
            // detaching does to attachedToTagName.
            tag = attachedToTagName;
            detachMe();
        }
        // At 60 rpm and a frame of 1/60 second the step is 0.1047 radians, or 6 degrees. Wrapping
        // keeps the sum small, so its precision does not fall off over a long run.
        spinAngle = wrapAngle(spinAngle + kRpmToRadians * currentRpm * dt);
        CActor* self = this;
        // The parent's axis is read while detached, so take it from the
        // parent directly.
        CEulerAngles angles;
        if (axisOfRotationType == eSpinAxis_Parent && parent) {
            const CVector worldAxis = asActorBase(parent)->rotation.xformB2I(unitAxis());
            angles = quat2euler_L2P(euler2quat_L2P(baseAngles) * quatRotAxis(spinAngle, worldAxis));
        } else {
            angles = spunAngles();
        }
        warpToEulerAngles(pos, angles);
        if (parent) {
            if (tag.isEmpty())
                asActorBase(parent)->attachActor(self);
            else
                asActorBase(parent)->attachActorToTag(self, tag, true);
        }
        // enableSpin(false) has already stopped the loop sound; without this test the next frame
        // of the spin-down would start it again.
        if (spinState != eSpinState_SpinningDown)
            startSound(loopSound, loopSoundInstance);
    }
    // Done on every call, turning or not, because the light is queued for one frame at a time. It
    // follows the turn so that the beam takes the new orientation.
    queueLight();
}

void CSpinner::queueLight()
{
    // emitLight is the level's choice, and setup loads the spot texture only when it is set;
    // lightEnabled is the switch that scripts flip during play.
    if (!emitLight || !lightEnabled || !gDynamicLightQueue)
        return;
    gDynamicLightQueue->addSpotNextFrame(&pos, &orient, spotFOV, spotFalloff, onRGB, &spotTex,
                                         blendMode ? kSpinnerLightBlend : kSpinnerLightNoBlend, true, effectGroup);
}

CDisplayListNode* CSpinner::addToDisplayList(CDisplayList& list)
{
    if (modelType == 2 || !modelInstance.hasModel())
        return nullptr;
    // Enters the actor's frame, so the box is tested in local space. It must be matched by
    // instanceRestore, which is why a rejected box leaves node null and falls through instead of
    // returning early.
    instance(list);
    int flags = modelInstance.getDisplayListFlags();
    if (plotInShadowFlag == 0)
        flags &= ~kNodeShadowCaster;
    const int seen = list.checkBox(getBoundingBox(), flags);
    CDisplayListNode* node = nullptr;
    if (seen & kNodeKeepBits) {
        SModelRenderOptions options;
        node = modelInstance.addToDisplayListNoTrivialReject(list, seen, this, options);
    }
    list.instanceRestore();
    return node;
}

bool CSpinner::collideWithPart(CCollisionInfo& query)
{
    if (!collideWithMyModelCollisionMeshes(query, modelInstance))
        return false;
    // Puts the spinner's ground type on the last entry of the result list, in place of the surface
    // the mesh test left there. A query without a result list, or with an empty one, has nothing
    // to change.
    if (query.results && query.resultCount > 0)
        query.results[query.resultCount - 1].context.surface = uint32_t(groundType);
    return true;
}

bool CSpinner::collideWithMe(CCollisionInfo& query)
{
    if (collisionType == eSpinCollision_None && query.purpose != kSpinnerBoundingBoxPurpose)
        return false;
    // The ground type is lent to the query for the length of the test and set back to 0 below, so
    // it does not carry over to whatever the query is tried on next.
    query.context.surface = uint32_t(groundType);
    bool hit;
    // The mesh test needs a found collision part, a loaded model and a purpose other than the
    // three box purposes. If one of these is lacking, the bounding box answers instead.
    if (collisionType == eSpinCollision_Part && collisionPart >= 0 && modelInstance.hasModel() &&
        query.purpose != kSpinnerBoxOnlyPurpose && query.purpose != kSpinnerCameraPushPurpose &&
        query.purpose != kSpinnerBoundingBoxPurpose)
        hit = collideWithPart(query);
    else
        hit = collideWithMyBoundingBox(query);
    query.context.surface = 0;
    return hit;
}
