// CDeformableModelInstance::advance: channel time, tweens, end actions,
// events and root motion.
#include <cmath>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/instance_events.h"
#include "engine/anim/skeleton.h"

namespace {

// Sub-steps one channel may take in one advance; time past the last is dropped.
constexpr int kMaxAdvanceSteps = 10;
// Seconds below which a channel's step is done.
constexpr float kAdvanceTimeEpsilon = 0.00001f;

bool timeStandsStill(EChannelType type)
{
    return type == eChannelType_HeadLook || type == eChannelType_EyeLook || type == eChannelType_ExternalPose;
}

}  // namespace

void CDeformableModelInstance::gatherRootMotion(const CSkeletalAnimation* animation, float from, float to,
                                                bool mirrored, const CAnimationVarContext& vars, float weight)
{
    if (!animation) return;
    CVector translation(0.0f, 0.0f, 0.0f);
    CQuat turn(1.0f, 0.0f, 0.0f, 0.0f);
    const int result = animation->sumCanceledMovement(from, to, &translation, &turn, mirrored, vars, skeleton);
    if (result & 1) movement += translation * weight;
    if (result & 2) rotation = quatMul(rotation, turn);
}

void CDeformableModelInstance::advance(float dt)
{
    for (int i = 0; i < channelCount; ++i) {
        const int channel = channelOrder[i];
        if (channels[channel].isActive()) advanceChannel(channel, dt);
    }
}

float CDeformableModelInstance::advanceTween(CBlendChannel& c, float seconds, float unlimitedSeconds)
{
    if (!(c.tweenRemaining > 0.0f)) return 0.0f;
    c.tweenRemaining -= seconds * c.tweenRate;
    // A tween that ran out within the step weighs nothing: the eased curve
    // would turn an overshoot below 0 back into a weight.
    if (!(c.tweenRemaining > 0.0f)) {
        c.clearTween();
        return 0.0f;
    }
    const float w = tweenInterpFunctionOverride(c.tweenRemaining, c.flags);
    // A tween from animation 0 fades in from nothing: no source to advance.
    const CSkeletalAnimation* source = c.tweenAnimation > 0 ? animationAt(c.tweenAnimation) : nullptr;
    if (!source) return w;
    const float fps = source->getFPS(c.tweenVariables, skeleton);
    const float next = c.tweenFrame + unlimitedSeconds * (std::isfinite(fps) ? fps : 0.0f);
    const float last = float(source->frameCount - 1);
    const float motionWeight = c.tweenWeight * w;
    if (next >= last) {
        if (c.tweenFrame < last)
            gatherRootMotion(source, c.tweenFrame, last, c.tweenMirrored, c.tweenVariables, motionWeight);
        if (c.tweenEndAction == eEndAction_Loop) {
            c.tweenFrame = last > 0.0f ? (next / last - std::floor(next / last)) * last : 0.0f;
            gatherRootMotion(source, 0.0f, c.tweenFrame, c.tweenMirrored, c.tweenVariables, motionWeight);
        } else {
            c.tweenFrame = last > 0.0f ? last : 0.0f;
        }
    } else {
        gatherRootMotion(source, c.tweenFrame, next, c.tweenMirrored, c.tweenVariables, motionWeight);
        c.tweenFrame = next;
    }
    return w;
}

void CDeformableModelInstance::advanceChannel(int channel, float dt)
{
    CBlendChannel& c = channels[channel];
    if (timeStandsStill(c.type)) {
        // Their tweens run on real time, whatever the channel's speed.
        if (c.tweenRemaining > 0.0f && dt > 0.0f) {
            c.tweenRemaining -= dt * c.tweenRate;
            if (!(c.tweenRemaining > 0.0f)) c.clearTween();
        }
        return;
    }
    float t = dt * c.speed;
    for (int step = 0; step < kMaxAdvanceSteps && t > kAdvanceTimeEpsilon; ++step) {
        // Animation 0 plays nothing, whatever tree the skeleton keeps at
        // index 0: a stopped channel only runs down its tween.
        const CSkeletalAnimation* a = c.animation > 0 ? animationAt(c.animation) : nullptr;
        const bool frozen = (c.flags & eChannelFlag_FrozenFrame) != 0;
        float fps = a ? a->getFPS(c.variables, skeleton) : 0.0f;
        if (!(fps > 0.0f) || !std::isfinite(fps)) fps = 0.0f;

        // Frames this step may consume, limited by the end unless holding.
        float f = t * fps;
        float end = a ? float(a->frameCount - 1) : 0.0f;
        if (!frozen && a) end -= a->exitTweenTime * fps;
        if (!(end > 0.0f)) end = 0.0f;
        float left = end - c.frame;
        if (!(left > 0.0f)) left = 0.0f;
        if (c.endAction != eEndAction_Hold && f > left) f = left;
        const float unlimited = f;

        // The next event cuts the step short.
        bool eventDue = false;
        if (!(c.tweenRemaining > 0.0f && frozen) && c.nextEvent < animationEventCount(a)) {
            float distance = animationEventFrame(a, c.nextEvent) - c.frame;
            if (distance < 0.0f) distance = 0.0f;
            if (distance <= f) {
                f = distance;
                eventDue = true;
            }
        }
        float seconds = fps > 0.0f ? f / fps : t;
        float unlimitedSeconds = fps > 0.0f ? unlimited / fps : t;
        if (end == 0.0f) seconds = t;
        // A frozen frame consumes none of the step: its tween takes all of it,
        // or a channel frozen at its end frame would never finish its tween.
        if (frozen) seconds = unlimitedSeconds = t;

        const float w = advanceTween(c, seconds, unlimitedSeconds);
        const float weight = c.weight * (1.0f - w);

        if (frozen) {
            t = 0.0f;
        } else if (eventDue) {
            t -= seconds;
            if (t < 0.0f) t = 0.0f;
            const float eventFrame = animationEventFrame(a, c.nextEvent);
            gatherRootMotion(a, c.frame, eventFrame, c.mirrored, c.variables, weight);
            c.frame = eventFrame;
            const SAnimationEvent* event = animationEvent(a, c.nextEvent);
            ++c.nextEvent;
            poser->animationEventHandler(event);
        } else if (left > f) {
            gatherRootMotion(a, c.frame, c.frame + f, c.mirrored, c.variables, weight);
            c.frame += f;
            t = 0.0f;
        } else {
            gatherRootMotion(a, c.frame, end, c.mirrored, c.variables, weight);
            c.frame = end;
            t -= seconds;
            if (t < 0.0f) t = 0.0f;
            if (c.queuedCount > 0) {
                --c.queuedCount;
                const CAnimInfo queued = c.queued;
                _setAnimation(queued);
            } else if (c.endAction == eEndAction_Loop) {
                c.frame = 0.0f;
                c.nextEvent = firstEventFrom(a, 0.0f);
            } else if (c.endAction >= 0 && a && checkAnimationIndex(c.endAction, "advance")) {
                CAnimInfo next;
                next.animation = c.endAction;
                next.startFrame = a->entryFrame;
                next.tweenTime = a->exitTweenTime;
                next.channel = channel;
                c.queuedCount = 0;
                _setAnimation(next);
            } else {
                // Hold, and any end action that names no animation.
                t = 0.0f;
            }
        }
    }
}
