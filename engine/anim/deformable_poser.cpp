// The base poser: channel poses through the model, events ignored.
#include "engine/anim/deformable_poser.h"

#include <cmath>

#include "engine/anim/deformable_model_instance.h"
#include "engine/core/scratch.h"

// Turns one animation channel into a pose with an effective weight and lays it onto the instance's
// pose. applyChannelToModel borrows a scratch pose, has getModelChannelPose fill it by channel
// type, then merges it by the returned weight, as a difference for additive channels and as a
// tween for the others. That weight is the playing animation's share, weight * (1 - tw), plus the
// fading source's share, tweenWeight * tw, so two full weights still add up to 1 halfway through a
// tween. Shares at or below kAnimWeightEpsilon count as nothing. Scratch memory is popped by the
// function that pushed it, with the same size.
IDeformableModelPoser theDefaultDeformableModelPoser;
IDeformableModelPoser* gDefaultDeformableModelPoser = &theDefaultDeformableModelPoser;
bool generatingPrevTweenPose = false;

void IDeformableModelPoser::getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info)
{
    instance.getPoseFrameRaw(info);
}

namespace {

int poseBytes(const CDeformableModelInstance& instance)
{
    return int(sizeof(SPoseBone)) * instance.getBoneCount();
}

// 0 at or below the threshold, 1 above 1 - threshold.
float snapWeight(float w)
{
    if (w < kAnimWeightEpsilon) return 0.0f;
    if (w > 1.0f - kAnimWeightEpsilon) return 1.0f;
    return w;
}

// Blends out toward the channel's snapshot by t, or copies it when the
// channel's own pose carries no weight.
void blendTowardSnapshot(const CDeformableModelInstance& instance, const CBlendChannel& c, SPoseBone* out, float w,
                         float t)
{
    // With no weight of its own the channel may not have written out at all (animation 0), so the
    // snapshot has to replace it; blending would mix in whatever the buffer held.
    if (w <= kAnimWeightEpsilon) instance.copyPose(out, c.snapshot(), &c.boneSet);
    else instance.tweenPoses(out, c.snapshot(), t, &c.boneSet);
}

// With weight 1, tweenWeight 0.5 and tw 0.25 the result is 0.75 + 0.125 = 0.875. A tween from
// animation 0 without a snapshot adds no share, so the channel simply fades in from 0.
float replacePose(IDeformableModelPoser& poser, const CDeformableModelInstance& instance, const CBlendChannel& c,
                  SPoseBone* out, int channel, float tw)
{
    float w = 0.0f;
    if (c.animation > 0) {
        // Goes through the poser's virtual call, so an override that supplies its own frames is
        // used here too.
        poser.getModelPoseFrame(instance, {c.animation, c.frame, c.mirrored, &c.boneSet, out, channel, &c.variables});
        w = c.weight * (1.0f - tw);
    }
    if (tw > kAnimWeightEpsilon) {
        const SGetPoseInfo tween = {c.tweenAnimation, c.tweenFrame, c.tweenMirrored, &c.boneSet,
                                    out,              channel,      &c.tweenVariables};
        // A snapshot takes precedence over the tween animation, whose frame is then not sampled.
        if (c.snapshot()) {
            blendTowardSnapshot(instance, c, out, w, tw);
            w += c.tweenWeight * tw;
        } else if (c.tweenAnimation > 0) {
            if (w <= kAnimWeightEpsilon) poser.getModelPoseFrame(instance, tween);
            else instance.tweenPoseToFrame(tween, tw);
            w += c.tweenWeight * tw;
        }
    }
    return snapWeight(w);
}

float additivePose(const CDeformableModelInstance& instance, const CBlendChannel& c, SPoseBone* out, float tw)
{
    float w = 0.0f;
    if (c.animation > 0) {
        // A negative reference means the animation itself: animation 7 with reference -1 and
        // reference frame 0 gives the change since its own frame 0.
        const int reference = c.referenceAnimation < 0 ? c.animation : c.referenceAnimation;
        instance.computeFrameDifference(out, reference, c.referenceFrame, c.animation, c.frame, &c.boneSet,
                                        c.mirrored, c.mirrored, &c.variables);
        w = c.weight * (1.0f - tw);
    }
    if (tw > kAnimWeightEpsilon) {
        if (c.snapshot()) {
            blendTowardSnapshot(instance, c, out, w, tw);
            w += c.tweenWeight * tw;
        } else if (c.tweenAnimation > 0) {
            const int reference = c.tweenReferenceAnimation < 0 ? c.tweenAnimation : c.tweenReferenceAnimation;
            SPoseBone* target = out;
            // out already holds the current difference, so the source's difference needs a buffer
            // of its own before the two can be blended. Without a current share it is written
            // straight into out and nothing is pushed.
            if (w > kAnimWeightEpsilon) target = static_cast<SPoseBone*>(pushScratchMemory(poseBytes(instance)));
            instance.computeFrameDifference(target, reference, c.tweenReferenceFrame, c.tweenAnimation,
                                            c.tweenFrame, &c.boneSet, c.tweenMirrored, c.tweenMirrored,
                                            &c.tweenVariables);
            if (target != out) {
                instance.tweenPoses(out, target, tw, &c.boneSet);
                popScratchMemory(poseBytes(instance));
            }
            w += c.tweenWeight * tw;
        }
    }
    // Unlike snapWeight this has no upper snap: an additive weight of 1.5 stays 1.5, while a
    // negative sum becomes 0.
    return w < kAnimWeightEpsilon ? 0.0f : w;
}

float lookPose(const CDeformableModelInstance& instance, const CBlendChannel& c, SPoseBone* out, float tw)
{
    const bool eyes = c.type == eChannelType_EyeLook;
    auto look = [&](SPoseBone* pose, const CAnimationVarContext* vars) {
        if (eyes) instance.applyEyeLookAt(pose, vars);
        else instance.applyHeadLookAt(pose, vars);
    };
    // Look-at turns bones of an existing pose, so it starts from what the instance's pose holds
    // now; the result depends on which channels were applied before.
    instance.copyPose(out, instance.getPosePtr(), nullptr);
    // During a tween snapshot the pose is handed back unturned at full weight.
    if (generatingPrevTweenPose) return 1.0f;

    SPoseBone* source = nullptr;
    // Both looks must start from the same unturned pose, so a copy is kept before the first look
    // changes out. It is needed only when two looks will be blended; a snapshot or a single look
    // does without it.
    if (c.tweenRemaining > kAnimWeightEpsilon && !c.snapshot() && c.tweenAnimation > 0 && c.animation > 0) {
        source = static_cast<SPoseBone*>(pushScratchMemory(poseBytes(instance)));
        instance.copyPose(source, out, nullptr);
    }
    float w = 0.0f;
    if (c.animation > 0 && tw < 1.0f) {
        look(out, &c.variables);
        w = c.weight * (1.0f - tw);
    }
    if (tw > kAnimWeightEpsilon) {
        // The eyes scale the blend by the source's weight, the head does not: tweenWeight 0.5 and
        // tw 0.4 give 0.2 for eyes and 0.4 for the head.
        const float factor = eyes ? c.tweenWeight * tw : tw;
        if (c.snapshot()) {
            blendTowardSnapshot(instance, c, out, w, factor);
            w += c.tweenWeight * tw;
        } else if (c.tweenAnimation > 0) {
            if (w > kAnimWeightEpsilon && source) {
                look(source, &c.tweenVariables);
                instance.tweenPoses(out, source, factor, &c.boneSet);
            } else {
                look(out, &c.tweenVariables);
            }
            w += c.tweenWeight * tw;
        }
    }
    if (source) popScratchMemory(poseBytes(instance));
    return snapWeight(w);
}

float externalPose(const CDeformableModelInstance& instance, const CBlendChannel& c, SPoseBone* out, float tw)
{
    // Without an external pose there is nothing to copy.
    if (!instance.getExternalPose()) return 0.0f;
    instance.copyPose(out, instance.getExternalPose(), &c.boneSet);
    // The animation index acts as a switch. With weight 1 and tw 0.25, a channel switched on has
    // reached 0.75, and one switched off still has 0.25 left.
    return c.animation > 0 ? c.weight * (1.0f - tw) : c.weight * tw;
}

}  // namespace

float IDeformableModelPoser::getModelChannelPose(const CDeformableModelInstance& instance, SPoseBone* out,
                                                 int channel)
{
    const CBlendChannel* c = instance.getChannel(channel);
    if (!c || !c->isActive()) return 0.0f;
    // tw is the share of the tween's source: tweenRemaining starts at 1 and runs down to 0, shaped
    // by the channel's flags.
    const float tw = tweenInterpFunctionOverride(c->tweenRemaining, c->flags);
    switch (c->type) {
        case eChannelType_Additive: return additivePose(instance, *c, out, tw);
        case eChannelType_HeadLook:
        case eChannelType_EyeLook: return lookPose(instance, *c, out, tw);
        case eChannelType_ExternalPose: return externalPose(instance, *c, out, tw);
        default: return replacePose(*this, instance, *c, out, channel, tw);
    }
}

void IDeformableModelPoser::applyChannelToModel(CDeformableModelInstance& instance, int channel)
{
    const CBlendChannel* c = instance.getChannel(channel);
    if (!c || instance.getBoneCount() <= 0) return;
    SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(poseBytes(instance)));
    const float w = getModelChannelPose(instance, scratch, channel);
    if (c->type == eChannelType_Additive) {
        // Tests the magnitude, so a negative weight returned by an override is applied as well.
        if (std::fabs(w) > kAnimWeightEpsilon) {
            applyDifferenceToPose(instance.pose, instance.pose, scratch, w, &c->boneSet);
            // applyDifferenceToPose sees only the pose array, not the instance, so the matrices
            // built from the old pose must be marked invalid here or later queries would keep
            // returning them.
            instance.invalidateMatrices(&c->boneSet);
        }
    } else {
        instance.tweenToPose(scratch, w, &c->boneSet);
    }
    popScratchMemory(poseBytes(instance));
}
