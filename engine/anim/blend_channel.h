// Animation channels of a model instance and the requests that start them.
//
// A CBlendChannel plays one animation output of the instance's skeleton over
// a bone set, with a weight, a speed and a priority that orders it among the
// instance's channels. When a new animation starts with a tween time, the
// channel keeps the old one as its tween source and fades from it; it may
// also hold a frozen snapshot of the pose it showed, taken from the global
// pool gTweenPoseHeap (ten snapshots shared by every instance). CAnimInfo is
// one request to start an animation on a channel. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/anim_limits.h"
#include "engine/anim/pose.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/core/qm_staticheap.h"

// How a channel's pose is combined with the channels below it.
enum EChannelType {
    eChannelType_Replace = 0,
    eChannelType_Additive = 1,
    eChannelType_HeadLook = 2,
    eChannelType_EyeLook = 3,
    eChannelType_ExternalPose = 4,
};

// When a starting tween freezes the pose the channel showed.
enum EPrevTweenPoseFlag {
    ePrevTweenPose_IfTweening = 0,
    ePrevTweenPose_Always = 1,
    ePrevTweenPose_Never = 2,
};

// Channel flag bits used by the instance (the others are the animation's).
enum {
    eChannelFlag_EasedTween = 0x10,
    eChannelFlag_FrozenFrame = 0x20,
};

// End actions of a channel; 0 or more names the animation that follows.
enum {
    eEndAction_Default = -1,
    eEndAction_Hold = -2,
    eEndAction_Loop = -3,
};

constexpr int kMaxBlendChannels = 9;
constexpr int kBlendChannelNameSize = 64;
// Tween snapshots that may exist at once across every instance.
constexpr int kTweenPoseHeapSize = 10;

// One full pose of MAX_BONES bones.
struct SBones {
    SPoseBone bones[MAX_BONES];
};

typedef StaticHeap<SBones, kTweenPoseHeapSize> CTweenPoseHeap;
extern CTweenPoseHeap gTweenPoseHeap;

class CAnimInfo {
public:
    CAnimInfo();

    int32_t animation;
    float startFrame;
    float tweenTime;  // negative: the animation's entryTweenTime
    float spare;      // not read by the instance
    float weight;
    int32_t channel;  // -1: channel 0
    float speed;
    int32_t endAction;  // -1: the animation's nextAnimation
    uint32_t flags;
    int32_t referenceAnimation;
    float referenceFrame;
    int32_t mirrorMode;  // 0 keep, 1 toggle, 2 mirrored, 3 not mirrored
    EPrevTweenPoseFlag prevPoseMode;
};

class CBlendChannel {
public:
    CBlendChannel();
    ~CBlendChannel();
    // Back to an idle channel; name, bone set and contexts are kept.
    void reset();
    // Playing an animation or fading one out.
    bool isActive() const { return animation > 0 || tweenRemaining > 0.0f; }
    // Returns the tween snapshot to the pool.
    void releaseTweenPose();
    // Ends the tween: snapshot returned, tween state cleared.
    void clearTween();

    char name[kBlendChannelNameSize];
    float priority;
    int32_t nextEvent;
    int32_t animation;
    float frame;
    bool mirrored;
    int32_t referenceAnimation;
    float referenceFrame;
    float weight;
    uint32_t flags;
    float speed;
    int32_t endAction;
    float tweenRemaining;
    float tweenRate;
    float tweenFrame;
    int32_t tweenAnimation;
    bool tweenMirrored;
    int32_t tweenReferenceAnimation;
    float tweenReferenceFrame;
    float tweenWeight;
    uint32_t tweenFlags;
    float tweenSpeed;
    int32_t tweenEndAction;
    CTweenPoseHeap::Node* tweenPose;  // snapshot from gTweenPoseHeap, or null
    EChannelType type;
    CBoneSet boneSet;
    bool changed;
    CAnimInfo queued;
    int32_t queuedCount;
    CAnimationVarContext variables;
    CAnimationVarContext tweenVariables;

    const SPoseBone* snapshot() const { return tweenPose ? tweenPose->item()->bones : nullptr; }

private:
    CBlendChannel(const CBlendChannel&) = delete;
    CBlendChannel& operator=(const CBlendChannel&) = delete;
};

// Weight of a tween's source for its remaining value (1 at the start, 0 at
// the end), eased when the flags ask for it, snapped near 0 and 1.
float tweenInterpFunctionOverride(float remaining, uint32_t flags);
