// The base poser: channel poses through the model, events ignored.
#include "engine/anim/deformable_poser.h"

#include "engine/anim/deformable_model_instance.h"

IDeformableModelPoser theDefaultDeformableModelPoser;
IDeformableModelPoser* gDefaultDeformableModelPoser = &theDefaultDeformableModelPoser;
bool generatingPrevTweenPose = false;

void IDeformableModelPoser::getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info)
{
    instance.getPoseFrameRaw(info);
}
