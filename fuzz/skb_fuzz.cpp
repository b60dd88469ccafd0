// Skeleton files (".skb"): the input is read from memory into one skeleton
// kept for the process (a fatal report leaves its arrays to the next load,
// which empties them first); a skeleton that loads is looked up by every
// bone name and posed, and every animation tree is asked for poses, rates,
// root motion and tags across and beyond its frames and variable ranges,
// and its events are cached and walked.
#include "engine/anim/animation_event.h"
#include "engine/anim/pose.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/skeleton_fuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    CSkeleton* skeleton = fuzzSkeleton();
    if (!skeleton || size > 65536)
        return 0;
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        skeleton->loadStreamBinary(stream, "fuzz.skb");
        for (int i = 0; i < skeleton->getBoneCount(); ++i) {
            skeleton->findBoneByName(skeleton->getBone(i).name, nullptr);
            skeleton->boneBranchLevel(i, -1);
        }
        static SPoseBone pose[MAX_BONES];
        static CXForm matrices[MAX_BONES];
        for (SPoseBone& bone : pose) {
            bone.rotation = CQuat(1, 0, 0, 0);
            bone.scale = CVector(1, 1, 1);
            bone.translation = CVector(0, 0, 0);
        }
        skeleton->computeMatricesForPose(matrices, pose);
        FastString error;
        CStrList warnings;
        skeleton->cache(error, warnings);
        CAnimationVarContext vars;
        for (int a = 0; a < skeleton->getAnimationCount(); ++a) {
            skeleton->findAnimationByName(skeleton->getAnimation(a)->name, nullptr);
            for (float v : {-1.0f, 0.0f, 0.5f, 0.75f, 1.0f, 3.0f}) {
                for (int k = 0; k < skeleton->getVariableDefinitionCount(); ++k)
                    vars.setValue(skeleton->getVariableDefByIndex(k), v);
                for (float frame : {-3.0f, 0.0f, 10.5f, 1000.0f}) {
                    SGetPoseInfo info = {a, frame, v > 0.6f, nullptr, pose, -1, &vars};
                    skeleton->getPoseFrame(info);
                }
                const CSkeletalAnimationHierarchyOutput* tree = skeleton->getAnimation(a);
                CVector move;
                CQuat turn;
                tree->getFPS(vars, skeleton);
                tree->sumCanceledMovement(0.0f, 7.5f, &move, &turn, false, vars, skeleton);
                tree->getEndFrame();
                CXForm tag;
                tree->getTagToBodyMatrix(nullptr, "floor", &tag, 7.5f, v > 0.6f, vars, skeleton);
            }
            const CSkeletalAnimationHierarchyOutput* tree = skeleton->getAnimation(a);
            size_t names = 0;
            for (int e = tree->eventLists.firstEventAtOrAfter(0.0f); e < tree->getEventCount(); ++e) {
                const SAnimationEvent& event = tree->getEvent(e);
                if (event.type == eAnimationEvent_Sound)
                    names += std::strlen(event.sound->soundName) + std::strlen(event.sound->tag);
                else if (event.type == eAnimationEvent_Effect)
                    names += std::strlen(event.effect->effectName) + std::strlen(event.effect->tag);
            }
            (void)names;
        }
    });
    fuzzGuard([skeleton] { skeleton->freeMemory(); });
    return 0;
}
