// The model instance queries behind the actors' collision and model seams.
#include "engine/anim/instance_query_services.h"

#include "engine/anim/deformable_model_instance.h"
#include "engine/entity/actor_collide_hooks.h"
#include "engine/entity/actor_hooks.h"

// Each hook set here has its reset in uninstallModelInstanceQueryServices, so a new hook must be
// added in both.
void installModelInstanceQueryServices()
{
    gActorCollideHooks.dfmApproxRayTrace = [](CDeformableModelInstance* instance, const CVector& start,
                                              const CVector& end) { return instance->approxRayTrace(&start, &end); };
    // The instance is ignored: the normal is a static of CDeformableModel, shared by all
    // instances, so read it before another trace is run. The intersected part works the same way.
    gActorCollideHooks.dfmIntersectionNormal = [](CDeformableModelInstance*) {
        return CDeformableModel::intersectionNormal;
    };
    gActorCollideHooks.dfmIntersectedPart = [](CDeformableModelInstance*) { return CDeformableModel::intersectedPart; };
    gActorCollideHooks.dfmApproxDistanceToPoint = [](CDeformableModelInstance* instance, const CVector& point,
                                                     CVector* closest) {
        return instance->approxFindDistanceToPoint(point, closest);
    };
    gActorCollideHooks.dfmBoneCanonicalToBody = [](CDeformableModelInstance* instance, int bone) {
        CXForm x;
        // An unknown bone gives the identity matrix.
        instance->getBoneCanonicalToBodyMatrix(bone, &x);
        return x;
    };
    // The model is checked first because the tag lookup falls back on the model's own tags. The -1
    // blends all active channels, and the null says the weight is not wanted.
    gActorModelHooks.dfmTagToBody = [](CDeformableModelInstance* instance, const char* tag, CXForm* out) {
        return instance->getModelPtr() && instance->getTagToBodyMatrix(tag, out, nullptr, -1);
    };
}

// Sets the hooks to null; it does not bring back values they held before the install.
void uninstallModelInstanceQueryServices()
{
    gActorModelHooks.dfmTagToBody = nullptr;
    gActorCollideHooks.dfmBoneCanonicalToBody = nullptr;
    gActorCollideHooks.dfmApproxDistanceToPoint = nullptr;
    gActorCollideHooks.dfmIntersectedPart = nullptr;
    gActorCollideHooks.dfmIntersectionNormal = nullptr;
    gActorCollideHooks.dfmApproxRayTrace = nullptr;
}
