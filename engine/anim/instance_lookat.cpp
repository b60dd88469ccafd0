// CDeformableModelInstance: turning a pose toward a look target.
//
// The look-at controller that fills the head and eye targets is not built
// yet; until it is, the look channels pass the pose through unchanged.
#include "engine/anim/deformable_model_instance.h"

void CDeformableModelInstance::applyHeadLookAt(SPoseBone*, const CAnimationVarContext*) const {}

void CDeformableModelInstance::applyEyeLookAt(SPoseBone*, const CAnimationVarContext*) const {}
