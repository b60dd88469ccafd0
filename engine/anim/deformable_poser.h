// IDeformableModelPoser: how a model instance produces and applies its
// channels' poses and reports animation changes and events to its owner.
//
// An instance without a poser of its own uses theDefaultDeformableModelPoser,
// whose operations are the base behaviour below. The base applyChannelToModel
// calls getModelChannelPose, which calls getModelPoseFrame, all through the
// virtual table, so an override of one changes the others' source.
#pragma once

#include "engine/anim/pose.h"

class CAnimInfo;
class CDeformableModelInstance;
struct SAnimationEvent;
struct SGetPoseInfo;

class IDeformableModelPoser {
public:
    IDeformableModelPoser() {}
    virtual ~IDeformableModelPoser() {}

    // The instance's model fills the request's output pose.
    virtual void getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info);
    // Lays the channel's pose onto the instance's pose.
    virtual void applyChannelToModel(CDeformableModelInstance& instance, int channel);
    // The channel's pose into out; returns its effective weight.
    virtual float getModelChannelPose(const CDeformableModelInstance& instance, SPoseBone* out, int channel);
    virtual void animationEventHandler(const SAnimationEvent*) {}
    // May change the request before it starts.
    virtual void onAnimationChanging(CAnimInfo&) {}
    virtual void onAnimationChanged(int) {}
};

extern IDeformableModelPoser theDefaultDeformableModelPoser;
extern IDeformableModelPoser* gDefaultDeformableModelPoser;

// True only while a channel's tween snapshot is being computed.
extern bool generatingPrevTweenPose;
