// CLookatController: turns a character's head and eyes toward a point,
// blinks from time to time and lets the eyes wander while they look.
//
// The controller adds four channels to its model instance: "HeadLook" (the
// neck and head turn toward the head target), "HeadAnimation" (free for
// additive head animations), "EyeLook" (both eyes and their lids follow the
// eye target) and "EyeAnimation" (the blinks, over the lids and eyes only).
// The targets reach the look channels as the animation variables
// "lookAtPosX/Y/Z" and "eyeLookAtPosX/Y/Z" of the channels' contexts, so the
// turns are computed inside the instance's normal pose building and tweened
// in and out like any animation. Randomness (blinks, glances) comes from
// the shared generator gRandomNumber, so a seed repeats the same behaviour.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CDeformableModelInstance;
class CSkeleton;
struct SPoseBone;

// Look-at flag bits.
enum {
    eLookatFlag_Head = 0x1,  // head channels and variables set up
    eLookatFlag_Eyes = 0x2,  // eye channels set up
};

// Channel priorities of the look-at channels.
constexpr float kHeadLookPriority = 70.0f;
constexpr float kHeadAnimationPriority = 71.0f;
constexpr float kEyeLookPriority = 72.0f;
constexpr float kEyeAnimationPriority = 73.0f;

// The lid bones the eye channels move.
constexpr int kLookatLidCount = 4;
extern const char* const kLookatLidBones[kLookatLidCount];

class CLookatController {
public:
    CLookatController();

    // Adds the channels and variables to the instance as far as its
    // skeleton allows (flags tell how far); measures the eye limits on
    // "eye_moves" when the skeleton has it.
    void init(CDeformableModelInstance& instance);
    // Per-frame update: blink timers, glances, targets into the channels.
    void process(float dt);
    // Fades look-at in; targets come from updateLookat.
    void activateNewLookat(const CVector& unused, float tweenTime, float weight);
    // Fades look-at out.
    void deactivateLookat(float tweenTime);
    // Head and eyes both look at the body-space point.
    void updateLookat(const CVector& target);
    // Switches the look channels on (1) or off (0) with a tween.
    void pushAnimationState(int on, float tweenTime, float weight);
    // Writes the targets into the look channels' variables.
    void applyToModelInstance();
    // Starts a blink: the normal one, or the second or slow one.
    void blink(bool normal);

    uint32_t flags;
    float blinkTimer;
    float blinkInterval;
    CVector eyeTarget;
    float glanceTimer;
    int32_t glanceDirection;
    CVector headTarget;
    float lookTime;
    CDeformableModelInstance* instance;
};

// v kept within the cone of half-angle `angle` around +Z: the forward part
// at least 0.1, the sideways part at most tan(angle) times it. The matrix
// is not used.
CVector constrainLookVector(float angle, CVector v, CXForm* unused);
// The bone's body matrix computed from the given pose.
CXForm computeMatrixHelper(const CSkeleton* skeleton, SPoseBone* pose, int bone);
// out = a x b (a applied first).
void matrixConcatenate(CXForm* out, const CXForm& a, const CXForm& b);
// value clamped to low ... high.
float limit(float low, float value, float high);
