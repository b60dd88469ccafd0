// Skeleton files (".skb"): the input is read from memory into one skeleton
// kept for the process (a fatal report leaves its arrays to the next load,
// which empties them first); a skeleton that loads is looked up by every
// bone name and posed.
#include "engine/anim/pose.h"
#include "engine/anim/skeleton.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/skeleton_fuzz.h"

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
    });
    fuzzGuard([skeleton] { skeleton->freeMemory(); });
    return 0;
}
