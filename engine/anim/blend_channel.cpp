// Animation channels, requests and the shared tween snapshot pool.
#include "engine/anim/blend_channel.h"

#include <cmath>
#include <cstring>

#include "engine/math/math_consts.h"

// Holds a channel's playing and tween state, returns its pose snapshot to the shared pool, and
// computes the tween weight. The pool below serves every instance, so a snapshot kept too long can
// deny one to another channel. Both reset and the destructor reach releaseTweenPose, which also
// clears the pointer so that a second call does nothing.
CTweenPoseHeap gTweenPoseHeap;

CAnimInfo::CAnimInfo()
    : animation(-1),
      startFrame(0.0f),
      tweenTime(-1.0f),
      spare(-1.0f),
      weight(1.0f),
      channel(-1),
      speed(1.0f),
      endAction(eEndAction_Default),
      flags(0),
      referenceAnimation(-1),
      referenceFrame(0.0f),
      mirrorMode(0),
      prevPoseMode(ePrevTweenPose_IfTweening)
{
}

// tweenPose must be null before reset runs, because reset hands a non-null pointer back to the
// pool.
CBlendChannel::CBlendChannel() : tweenPose(nullptr)
{
    name[0] = '\0';
    reset();
}

CBlendChannel::~CBlendChannel()
{
    releaseTweenPose();
}

void CBlendChannel::releaseTweenPose()
{
    if (tweenPose) gTweenPoseHeap._remove(tweenPose);
    tweenPose = nullptr;
}

void CBlendChannel::clearTween()
{
    releaseTweenPose();
    tweenRemaining = 0.0f;
    tweenAnimation = -1;
    tweenFrame = -1.0f;
    tweenRate = 0.0f;
    tweenMirrored = false;
    tweenReferenceAnimation = -1;
    tweenReferenceFrame = 0.0f;
    tweenWeight = 1.0f;
    tweenFlags = 0;
    tweenSpeed = 1.0f;
    tweenEndAction = eEndAction_Default;
}

void CBlendChannel::reset()
{
    nextEvent = 0;
    type = eChannelType_Replace;
    weight = 1.0f;
    animation = 0;
    frame = 0.0f;
    mirrored = false;
    referenceAnimation = -1;
    referenceFrame = 0.0f;
    flags = 0;
    endAction = eEndAction_Default;
    speed = 1.0f;
    clearTween();
    changed = true;
    queuedCount = 0;
    priority = 0.0f;
}

float tweenInterpFunctionOverride(float remaining, uint32_t flags)
{
    float r = remaining;
    if (flags & eChannelFlag_EasedTween) {
        // Squared sine: 0.25 becomes about 0.146, 0.5 stays 0.5, and both ends change gently.
        float s = std::sin(kPi * 0.5f * r);
        r = s * s;
    }
    if (r < kAnimWeightEpsilon) return 0.0f;
    if (r > 1.0f - kAnimWeightEpsilon) return 1.0f;
    return r;
}
