// CDeformableModelInstance: building the pose from the channels, tween
// snapshots, and the pose operations the channels use.
#include <cstring>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/core/scratch.h"

namespace {

// Each scratch push below is matched by a pop of this same size, so both must be worked out from
// the same bone count.
int poseBytes(int bones)
{
    return int(sizeof(SPoseBone)) * bones;
}

}  // namespace

void CDeformableModelInstance::poseToAnimation()
{
    const CSkeleton* rig = getSkeletonPtr();
    // The pose is first reset to home in full, so a bone that no channel drives does not keep its
    // value from the last call.
    invalidateMatrices(nullptr);
    ::poseToHome(pose, &rig->getAllBones(), &model->getBoneOrigin(0));
    // channelOrder maps a place in the order to a slot. With the order 2, 0, slot 2 is applied
    // first and slot 0 then works on the pose it left.
    for (int i = 0; i < channelCount; ++i) {
        const int channel = channelOrder[i];
        if (channels[channel].isActive()) poser->applyChannelToModel(*this, channel);
    }
}

void CDeformableModelInstance::poseToHome(const CBoneSet* set)
{
    const CBoneSet* bones = set ? set : &getSkeletonPtr()->getAllBones();
    // The matrices are invalidated for the same bones that are rewritten; the others keep theirs.
    invalidateMatrices(bones);
    ::poseToHome(pose, bones, &model->getBoneOrigin(0));
}

void CDeformableModelInstance::generatePrevTweenPose(int channel, EPrevTweenPoseFlag mode)
{
    // This is the only index check on the path: takeTweenSnapshot indexes the channels directly
    // and needs a valid slot.
    if (!checkChannelIndex(channel, "generatePrevTweenPose")) return;
    takeTweenSnapshot(channel, mode);
}

bool CDeformableModelInstance::takeTweenSnapshot(int channel, EPrevTweenPoseFlag mode)
{
    CBlendChannel& c = channels[channel];
    if (mode == ePrevTweenPose_Never) return false;
    // Written as a negated test so that a NaN also counts as not tweening.
    if (mode == ePrevTweenPose_IfTweening && !(c.tweenRemaining > 0.0f)) return false;
    // A channel that already has a snapshot reuses it, so an empty free list stops only a channel
    // without one. Leaving before the scratch push means there is nothing to pop.
    if (!c.tweenPose && !gTweenPoseHeap.freeList) return false;

    SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(poseBytes(boneCount)));
    // The flag is up only while the channel is sampled. Sampling into scratch leaves the existing
    // snapshot intact until the weight is known to be positive.
    generatingPrevTweenPose = true;
    const float w = poser->getModelChannelPose(*this, scratch, channel);
    generatingPrevTweenPose = false;
    const bool taken = w > 0.0f;
    if (taken) {
        if (!c.tweenPose) c.tweenPose = gTweenPoseHeap._add();
        // Only the bones of the channel's set are copied; the rest of the snapshot is left as it
        // was.
        copyPose(c.tweenPose->item()->bones, scratch, &c.boneSet);
        c.weight = w;
    }
    popScratchMemory(poseBytes(boneCount));
    return taken;
}

void CDeformableModelInstance::copyPose(SPoseBone* dst, const SPoseBone* src, const CBoneSet* set) const
{
    if (!set || set->isAllBones()) {
        std::memcpy(static_cast<void*>(dst), src, sizeof(SPoseBone) * size_t(boneCount));
        return;
    }
    for (int i = 0; i < set->count(); ++i) {
        const CBoneSet::Block& b = set->block(i);
        // Blocks include their last bone and may run past the skeleton. With 40 bones, a block 36
        // to 50 copies bones 36 to 39, and a block 45 to 50 copies none.
        const int last = b.last < boneCount ? b.last : boneCount - 1;
        if (last >= b.first)
            std::memcpy(static_cast<void*>(dst + b.first), src + b.first, sizeof(SPoseBone) * size_t(last - b.first + 1));
    }
}

void CDeformableModelInstance::tweenPoses(SPoseBone* dst, const SPoseBone* src, float t, const CBoneSet* set) const
{
    // A weight that is not a number counts as none, as for channel weights:
    // blended in, it would leave NaNs in every bone of the set.
    if (!(t > kAnimWeightEpsilon)) return;
    // So close to full weight the source simply replaces the target, with no blend.
    if (t > 1.0f - kAnimWeightEpsilon) {
        copyPose(dst, src, set);
        return;
    }
    ::tweenPoses(dst, src, t, set ? set : &getSkeletonPtr()->getAllBones());
}

void CDeformableModelInstance::tweenPoseToFrame(const SGetPoseInfo& info, float t) const
{
    if (!(t > kAnimWeightEpsilon)) return;
    SGetPoseInfo request = info;
    if (!request.boneSet) request.boneSet = &getSkeletonPtr()->getAllBones();
    if (!request.vars) request.vars = &varContext;
    // At full weight the frame is written straight into the caller's pose, which saves the scratch
    // buffer and the blend.
    if (t > 1.0f - kAnimWeightEpsilon) {
        poser->getModelPoseFrame(*this, request);
        return;
    }
    SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(poseBytes(boneCount)));
    // The frame goes to scratch, while info.pose still holds the pose to blend it into.
    request.pose = scratch;
    poser->getModelPoseFrame(*this, request);
    ::tweenPoses(info.pose, scratch, t, request.boneSet);
    popScratchMemory(poseBytes(boneCount));
}

void CDeformableModelInstance::tweenToPose(const SPoseBone* source, float t, const CBoneSet* set)
{
    if (!(t > kAnimWeightEpsilon)) return;
    tweenPoses(pose, source, t, set);
    // tweenPoses works on any buffer and leaves the matrices alone, so a change to the instance's
    // own pose must invalidate them here.
    invalidateMatrices(set);
}

void CDeformableModelInstance::setPose(const SPoseBone* source, const CBoneSet* set)
{
    copyPose(pose, source, set);
    invalidateMatrices(set);
}

void CDeformableModelInstance::computeFrameDifference(SPoseBone* out, int refAnimation, float refFrame, int animation,
                                                      float frame, const CBoneSet* set, bool refMirrored,
                                                      bool mirrored, const CAnimationVarContext* vars) const
{
    const CBoneSet* bones = set ? set : &getSkeletonPtr()->getAllBones();
    SPoseBone* from = static_cast<SPoseBone*>(pushScratchMemory(poseBytes(boneCount)));
    SPoseBone* to = static_cast<SPoseBone*>(pushScratchMemory(poseBytes(boneCount)));
    // Both frames are sampled for the same bones as the difference, since scratch entries outside
    // the set are not filled in.
    getPoseFrameRaw({refAnimation, refFrame, refMirrored, bones, from, -1, vars});
    getPoseFrameRaw({animation, frame, mirrored, bones, to, -1, vars});
    computePoseDifference(out, from, to, bones);
    // Two pops for the two pushes above.
    popScratchMemory(poseBytes(boneCount));
    popScratchMemory(poseBytes(boneCount));
}

void CDeformableModelInstance::getPoseFrameRaw(const SGetPoseInfo& info) const
{
    // The instance's own check names it when no skeleton is bound.
    getSkeletonPtr();
    model->getPoseFrame(info);
}
