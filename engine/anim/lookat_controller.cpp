// CLookatController: set-up of the look-at channels, blinks, glances and
// the targets written into the channels each frame.
#include "engine/anim/lookat_controller.h"

#include <cmath>
#include <cstring>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/core/qmstring.h"
#include "engine/core/scratch.h"
#include "engine/math/math_consts.h"
#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"

const char* const kLookatLidBones[kLookatLidCount] = {"bone_L_eye_lolid", "bone_R_eye_lolid", "bone_L_eye_uplid",
                                                      "bone_R_eye_uplid"};

namespace {

const char* const kHeadVariables[3] = {"lookAtPosX", "lookAtPosY", "lookAtPosZ"};
const char* const kEyeVariables[3] = {"eyeLookAtPosX", "eyeLookAtPosY", "eyeLookAtPosZ"};
// Range given to the look variables the controller creates.
constexpr float kLookVariableRange = 1e30f;
// Distance of the aim point beyond the target, along the line from the head.
constexpr float kAimDistance = 10.0f;

bool validBone(const CSkeleton* rig, int bone) { return bone >= 0 && bone < rig->getBoneCount(); }

// The skeleton's definition of that name, created with an open range when
// it has none.
const SAnimationVarDef* lookVariable(CSkeleton* rig, const char* name)
{
    SAnimationVarDef* def = rig->getVariableDefByName(name);
    if (def) return def;
    FastString unused;
    def = rig->addVariableDef(unused);
    if (!def) GTFO("Out of Skeleton Animation Variables");
    std::strncpy(def->name, name, kVariableNameSize - 1);
    def->name[kVariableNameSize - 1] = '\0';
    def->setRange(-kLookVariableRange, kLookVariableRange);
    def->value = 0.0f;
    return def;
}

// Writes target + d into the three variables of the channel, each clamped
// to its definition's range.
void writeTarget(CAnimationVarContext& vars, const SAnimationVarDef* const defs[3], const CVector& point)
{
    const float v[3] = {point.x, point.y, point.z};
    for (int i = 0; i < 3; ++i) {
        if (!defs[i]) continue;
        vars.setValue(defs[i], limit(defs[i]->minimum, v[i], defs[i]->maximum));
    }
}

// The direction from `from` to `to` at length kAimDistance; zero when they
// meet, and when the distance is too large for a float (an infinite target
// would otherwise give inf * 0, not a number).
CVector aimOffset(const CVector& to, const CVector& from)
{
    CVector d = to - from;
    const float length = d.length();
    if (length > 0.0f && std::isfinite(length)) return d * (kAimDistance / length);
    return CVector(0.0f, 0.0f, 0.0f);
}

// Fades a look channel toward `on` over tweenTime; a tween time of 0 or
// less switches at once.
void pushLookChannel(CDeformableModelInstance& instance, int channel, int on, float tweenTime, float rateScale,
                     float weight)
{
    CBlendChannel* c = instance.getChannel(channel);
    if (!c) return;
    const bool wasTweening = c->tweenRemaining > 0.0f;
    instance.generatePrevTweenPose(channel, ePrevTweenPose_IfTweening);
    // A snapshot left from an earlier switch is not the pose shown now.
    if (!wasTweening) c->releaseTweenPose();
    if (tweenTime > 0.0f) {
        c->tweenRemaining = 1.0f;
        c->tweenAnimation = c->animation;
        c->tweenFrame = c->frame;
        c->tweenVariables = c->variables;
        c->tweenWeight = c->weight;
        c->tweenFlags = c->flags;
        c->tweenRate = rateScale / tweenTime;
    } else {
        c->clearTween();
    }
    c->animation = on;
    c->flags = eChannelFlag_EasedTween;
    // As for any channel, a weight that is not a number counts as none.
    c->weight = std::isnan(weight) ? 0.0f : weight;
}

// Eye limits: for every whole frame of "eye_moves", the smaller and larger
// pitch and heading of the two eyes widen the limits (which start at 0)
// and record that frame.
void measureEyeLimits(CDeformableModelInstance& instance)
{
    const CSkeleton* rig = instance.getSkeletonPtr();
    const int moves = rig->findAnimationByName("eye_moves", nullptr);
    if (moves <= 0) return;
    float* limits = instance.eyeLimits;
    for (int i = 0; i < 8; ++i) limits[i] = 0.0f;
    const int bytes = int(sizeof(SPoseBone)) * instance.getBoneCount();
    SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(bytes));
    const int frames = rig->getAnimation(moves)->frameCount;
    for (int f = 0; f < frames; ++f) {
        instance.getPoseFrameRaw({moves, float(f), false, nullptr, scratch, -1, &instance.getVarContext()});
        const CEulerAngles a = quat2euler_L2P(scratch[rig->eyeBone1].rotation);
        const CEulerAngles b = quat2euler_L2P(scratch[rig->eyeBone2].rotation);
        const float headingLow = std::fmin(a.heading, b.heading), headingHigh = std::fmax(a.heading, b.heading);
        const float pitchLow = std::fmin(a.pitch, b.pitch), pitchHigh = std::fmax(a.pitch, b.pitch);
        const float values[4] = {headingLow, headingHigh, pitchLow, pitchHigh};
        for (int k = 0; k < 4; ++k) {
            float* slot = &limits[2 * k];
            const bool wider = (k % 2 == 0) ? values[k] < slot[0] : values[k] > slot[0];
            if (wider) {
                slot[0] = values[k];
                slot[1] = float(f);
            }
        }
    }
    popScratchMemory(bytes);
}

}  // namespace

CLookatController::CLookatController()
    : flags(0),
      blinkTimer(0.0f),
      blinkInterval(1.0f),
      eyeTarget(0.0f, 0.0f, 0.0f),
      glanceTimer(0.0f),
      glanceDirection(0),
      headTarget(0.0f, 0.0f, 0.0f),
      lookTime(0.0f),
      instance(nullptr)
{
}

void CLookatController::init(CDeformableModelInstance& target)
{
    CSkeleton* rig = target.getSkeletonPtr();
    const int head = rig->headBone;
    if (!validBone(rig, head)) return;
    const int neck = rig->getBone(head).parent;
    if (!validBone(rig, neck)) return;

    instance = &target;
    const int headLook = target.addChannel(kHeadLookPriority, neck, "HeadLook", eChannelType_HeadLook);
    if (headLook < 0) return;
    target.headLookChannel = headLook;
    for (int i = 0; i < 3; ++i) target.headLookVars[i] = lookVariable(rig, kHeadVariables[i]);
    if (target.addChannel(kHeadAnimationPriority, neck, "HeadAnimation", eChannelType_Additive) < 0) return;
    for (int i = 0; i < 3; ++i) target.eyeLookVars[i] = lookVariable(rig, kEyeVariables[i]);
    flags |= eLookatFlag_Head;

    int bones[kLookatLidCount + 2];
    for (int i = 0; i < kLookatLidCount; ++i) {
        bones[i] = rig->findBoneByName(kLookatLidBones[i], nullptr);
        if (!validBone(rig, bones[i])) return;
    }
    bones[kLookatLidCount] = rig->eyeBone1;
    bones[kLookatLidCount + 1] = rig->eyeBone2;
    if (!validBone(rig, rig->eyeBone1) || !validBone(rig, rig->eyeBone2)) return;

    const int eyeLook = target.addChannel(kEyeLookPriority, neck, "EyeLook", eChannelType_EyeLook);
    if (eyeLook < 0) return;
    target.eyeLookChannel = eyeLook;
    const int eyeAnimation = target.addChannel(kEyeAnimationPriority, head, "EyeAnimation", eChannelType_Additive);
    if (eyeAnimation < 0) return;
    CBoneSet& set = target.getChannel(eyeAnimation)->boneSet;
    set.blocks.n(0);
    for (int bone : bones) set.addRange(bone, bone, 1.0f);

    measureEyeLimits(target);
    flags |= eLookatFlag_Eyes;
}

void CLookatController::process(float dt)
{
    if (!instance) return;
    // A step that is not a finite time would stay in the timers for good:
    // no blink again and a look target that is not a number.
    if (!std::isfinite(dt)) dt = 0.0f;
    blinkInterval -= dt / 5.0f;
    if (blinkInterval < 1.0f) blinkInterval = 1.0f;
    glanceTimer -= dt;
    lookTime += dt;
    blinkTimer -= dt;
    if (blinkTimer <= 0.0f) blink(true);
    applyToModelInstance();
}

void CLookatController::activateNewLookat(const CVector&, float tweenTime, float weight)
{
    pushAnimationState(1, tweenTime, weight);
    lookTime = 0.0f;
    glanceTimer = 0.0f;
    glanceDirection = 0;
}

void CLookatController::deactivateLookat(float tweenTime) { pushAnimationState(0, tweenTime, 1.0f); }

void CLookatController::updateLookat(const CVector& target)
{
    if (!(flags & eLookatFlag_Head)) return;
    // A target that is not a point turns nothing: the look stays where it was.
    if (std::isnan(target.x) || std::isnan(target.y) || std::isnan(target.z)) return;
    headTarget = target;
    eyeTarget = target;
}

void CLookatController::pushAnimationState(int on, float tweenTime, float weight)
{
    blink(on == 0);
    if (!instance || !(flags & eLookatFlag_Head)) return;
    pushLookChannel(*instance, instance->headLookChannel, on, tweenTime, 1.0f, weight);
    // The eyes follow ten times faster than the head.
    if (flags & eLookatFlag_Eyes) pushLookChannel(*instance, instance->eyeLookChannel, on, tweenTime, 10.0f, 1.0f);
}

void CLookatController::applyToModelInstance()
{
    if (!instance || !(flags & eLookatFlag_Head)) return;
    const CSkeleton* rig = instance->getSkeletonPtr();
    const CVector origin = instance->getBoneOrgInBodySpace(rig->headBone);

    CVector d = aimOffset(headTarget, origin);
    d.x += 0.1f * fsin(kHalfPi + 1.25f * lookTime);
    d.y += 0.05f * fsin(2.0f * lookTime);
    CBlendChannel* head = instance->getChannel(instance->headLookChannel);
    if (head) writeTarget(head->variables, instance->headLookVars, headTarget + d);

    if (!(flags & eLookatFlag_Eyes)) return;
    CVector e = aimOffset(eyeTarget, origin);
    if (glanceTimer <= 0.0f) {
        glanceDirection = iRand(0, 4);
        glanceTimer = 1.0f + randomUnit();
    }
    switch (glanceDirection) {
        case 0: e.y += 0.8f; break;
        case 1: e.x += 1.0f; break;
        case 2: e.y -= 2.0f; break;
        case 3: e.x -= 1.0f; break;
        default: break;
    }
    CBlendChannel* eyes = instance->getChannel(instance->eyeLookChannel);
    if (eyes) writeTarget(eyes->variables, instance->eyeLookVars, eyeTarget + e);
}

void CLookatController::blink(bool normal)
{
    if (!instance || !(flags & eLookatFlag_Eyes)) return;
    const CSkeleton* rig = instance->getSkeletonPtr();
    int animation = rig->findAnimationByName("blink", nullptr);
    float speed = 1.0f;
    if (!normal) {
        const int second = rig->findAnimationByName("blink2", nullptr);
        if (second > 0) animation = second;
        else speed = 0.5f;
    }
    const int channel = instance->findChannelByName("EyeAnimation");
    if (animation <= 0 || channel < 0) return;

    CAnimInfo request;
    request.animation = animation;
    request.startFrame = 0.0f;
    request.tweenTime = 0.0f;
    request.weight = 1.0f;
    request.channel = channel;
    request.speed = speed + (-0.075f + 0.15f * randomUnit());
    instance->setAnimation(request);

    blinkTimer = blinkInterval * (1.0f + 4.0f * randomUnit());
    blinkInterval = limit(1.0f, blinkInterval + 0.2f + 0.3f * randomUnit(), 2.0f);
}

CVector constrainLookVector(float angle, CVector v, CXForm*)
{
    const float forward = v.z < 0.1f ? 0.1f : v.z;
    CVector side(v.x, v.y, 0.0f);
    const float most = std::tan(angle) * forward;
    const float length = side.length();
    if (length > most && length > 0.0f) side = side * (most / length);
    return CVector(side.x, side.y, forward);
}

CXForm computeMatrixHelper(const CSkeleton* skeleton, SPoseBone* pose, int bone)
{
    CXForm local;
    pose[bone].computeBoneToParentMatrix(&local);
    local.m[0][3] = local.m[1][3] = local.m[2][3] = 0.0f;
    local.m[3][3] = 1.0f;
    // Parents precede their children; anything else ends the walk.
    const int parent = skeleton->getBone(bone).parent;
    if (parent < 0 || parent >= bone) return local;
    CXForm out;
    matrixConcatenate(&out, local, computeMatrixHelper(skeleton, pose, parent));
    return out;
}

void matrixConcatenate(CXForm* out, const CXForm& a, const CXForm& b) { *out = a * b; }

float limit(float low, float value, float high)
{
    if (value < low) return low;
    if (value > high) return high;
    return value;
}
