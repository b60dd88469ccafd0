// CDeformableModelInstance: pose and matrix queries, direct bone edits, the
// per-frame bone delta and the approximate geometric tests.
//
// A query computes only the matrices it needs: the bone asked for and the
// ancestors whose matrices are not valid, walking up to the first valid one
// and computing back down. Setters invalidate the bone's subtree only.
#include "engine/anim/deformable_model_instance.h"

#include <cstring>

#include "engine/anim/skeleton.h"
#include "engine/math/mathutil.h"
#include "engine/math/quat.h"

namespace {

// Built once and kept for the whole run, so getOneMatrix can return a reference to it for an
// unknown bone.
const CXForm& identityMatrix()
{
    static const CXForm identity = [] {
        CXForm x;
        x.identity();
        return x;
    }();
    return identity;
}

// True for a bone of the instance's skeleton; else a warning naming it.
bool knownBone(const CDeformableModelInstance& instance, int bone, const char* caller)
{
    const int count = instance.getSkeletonPtr()->getBoneCount();
    if (bone >= 0 && bone < count)
        return true;
    redText(DEBUG_CHANNEL_SKELETON, "CDeformableModelInstance::%s - bogus bone %d (%d in skeleton)", caller, bone,
            count);
    return false;
}

// Marks the bone and everything below it for recomputation.
void invalidateSubtree(CDeformableModelInstance& instance, int bone)
{
    CBoneSet subtree;
    // A bone's matrix is built on its parent's, so a change to one bone makes every matrix below
    // it stale, while its ancestors and siblings stay valid.
    subtree.reset(instance.getSkeletonPtr(), bone, 1.0f);
    instance.invalidateMatrices(&subtree);
}

}  // namespace

void CDeformableModelInstance::getPose(SPoseBone* out) const
{
    // Copies the pose as it stands, without applying the channels again. The buffer needs room for
    // boneCount bones.
    std::memcpy(out, pose, sizeof(SPoseBone) * size_t(boneCount));
}

// The reference points into the instance's matrix array, so a later recomputation can change what
// it shows; copy the matrix to keep it. An unknown bone gives the identity.
const CXForm& CDeformableModelInstance::getOneMatrix(int bone) const
{
    if (!knownBone(*this, bone, "getOneMatrix"))
        return identityMatrix();
    // Must come before any matrix is recomputed, or the previous matrices that getBoneDelta
    // compares with would be lost.
    savePreviousMatrices();
    if (matrixState != eMatrixState_Invalid && boneMatrixState[bone] == 0)
        return boneMatrices[bone];
    const CSkeleton* rig = getSkeletonPtr();
    // While the whole state is invalid the per-bone marks mean nothing. All are set to invalid
    // before switching to per-bone tracking, or an old zero would pass for a valid matrix.
    if (matrixState == eMatrixState_Invalid) {
        std::memset(boneMatrixState, kBoneMatrixInvalid, sizeof boneMatrixState);
        matrixState = eMatrixState_PerBone;
    }
    // The bone and its invalid ancestors, nearest first.
    int chain[MAX_BONES];
    int length = 0;
    // If bone 7 hangs from 3 and 3 from 0, and only 0 is valid, the chain becomes 7, 3. The walk
    // stops at 0.
    for (int b = bone; b >= 0 && boneMatrixState[b] != 0 && length < MAX_BONES; b = rig->getBone(b).parent)
        chain[length++] = b;
    CXForm local;
    while (length > 0) {
        // Taken from the end, so the parent's matrix is ready before the child uses it: 3 first,
        // then 7.
        const int b = chain[--length];
        const int parent = rig->getBone(b).parent;
        CSkeleton::computeBoneMatrix(&boneMatrices[b], pose[b], parent < 0 ? nullptr : &boneMatrices[parent], &local);
        boneMatrixState[b] = 0;
    }
    return boneMatrices[bone];
}

CVector CDeformableModelInstance::getBoneOrgInBodySpace(int bone) const
{
    // An unknown bone gives the origin, the translation of the identity matrix.
    return getOneMatrix(bone).extractTrans();
}

CVector CDeformableModelInstance::getBoneOrgInParentBoneSpace(int bone) const
{
    if (!knownBone(*this, bone, "getBoneOrgInParentBoneSpace"))
        return CVector(0, 0, 0);
    // The pose is stored relative to the parent, so no matrix has to be computed.
    return pose[bone].translation;
}

CQuat CDeformableModelInstance::getBoneOrientInParentBoneSpace(int bone) const
{
    if (!knownBone(*this, bone, "getBoneOrientInParentBoneSpace"))
        return CQuat(1, 0, 0, 0);
    return pose[bone].rotation;
}

CQuat CDeformableModelInstance::calcBoneOrientInBodySpace(int bone) const
{
    if (!knownBone(*this, bone, "calcBoneOrientInBodySpace"))
        return CQuat(1, 0, 0, 0);
    const CSkeleton* rig = getSkeletonPtr();
    // Each rotation turns before its parent's, as the bone matrices do.
    CQuat orientation = pose[bone].rotation;
    // Works from the pose rotations alone, so it needs no valid matrices and no bone scale enters
    // the result. For bone 7 under 3 under 0 the product is 7 * 3 * 0.
    for (int b = rig->getBone(bone).parent; b >= 0; b = rig->getBone(b).parent)
        orientation = orientation * pose[b].rotation;
    return orientation;
}

void CDeformableModelInstance::getBoneCanonicalToBodyMatrix(int bone, CXForm* out) const
{
    if (!knownBone(*this, bone, "getBoneCanonicalToBodyMatrix")) {
        *out = identityMatrix();
        return;
    }
    // Called for its effect: it brings this bone's entry in boneMatrices up to date, and
    // canonicalToBody reads that array next.
    getOneMatrix(bone);
    *out = model->canonicalToBody(bone, boneMatrices);
}

CXForm CDeformableModelInstance::getCanonicalToWorldTransform(int bone, const CVector& position,
                                                              const CMatrix& orientation)
{
    CXForm canonicalToBody;
    getBoneCanonicalToBodyMatrix(bone, &canonicalToBody);
    // The owner's direction matrix: its transpose is the rotation block.
    CXForm owner;
    owner.identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            owner.m[r][c] = orientation.m[c][r];
    // The translation sits in the fourth row, so transforms apply from left to right: the product
    // below goes from canonical to body space, then to the world.
    owner.m[3][0] = position.x;
    owner.m[3][1] = position.y;
    owner.m[3][2] = position.z;
    return canonicalToBody * owner;
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& point)
{
    if (!knownBone(*this, bone, "setBoneOrgInBodySpace"))
        return;
    const int parent = getSkeletonPtr()->getBone(bone).parent;
    // The pose holds parent-space translations, so the point goes back through the parent's body
    // matrix. A root has no parent, and its body-space point is stored as it is.
    pose[bone].translation = parent < 0 ? point : point * inverse(getOneMatrix(parent));
    // Only the bone and those below it go stale; the parent matrix just used stays valid.
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneScale(int bone, const CVector& scale)
{
    if (!knownBone(*this, bone, "setBoneScale"))
        return;
    pose[bone].scale = scale;
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneOrientInParentBoneSpace(int bone, const CQuat& q)
{
    if (!knownBone(*this, bone, "setBoneOrientInParentBoneSpace"))
        return;
    pose[bone].rotation = q;
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& q)
{
    if (!knownBone(*this, bone, "setBoneOrientInBodySpace"))
        return;
    const int parent = getSkeletonPtr()->getBone(bone).parent;
    // Body rotation is local * parent, so local is q * the inverse of parent. The conjugate equals
    // the inverse only for unit quaternions, so the pose rotations must be normalized.
    pose[bone].rotation = parent < 0 ? q : q * conjugate(calcBoneOrientInBodySpace(parent));
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& m)
{
    if (!knownBone(*this, bone, "setBoneOrientInCanonicalBodySpace"))
        return;
    CXForm canonicalToBody;
    // Only the rotation block is filled from m; the identity supplies a zero translation.
    canonicalToBody.identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            canonicalToBody.m[r][c] = m.m[r][c];
    // Multiplying from the left by the inverse canonical orientation takes that factor off and
    // leaves the bone's body rotation, which is then passed on as a quaternion.
    const CXForm body = inverse(model->canonicalOrientation(bone)) * canonicalToBody;
    setBoneOrientInBodySpace(bone, euler2quat_L2P(body.extractPBH_L2P()));
}

void CDeformableModelInstance::getBoneDelta(int bone, CVector* position, CEulerAngles* angles)
{
    if (!knownBone(*this, bone, "getBoneDelta")) {
        if (position)
            *position = CVector(0, 0, 0);
        if (angles)
            *angles = CEulerAngles(0, 0, 0);
        return;
    }
    // This call must come before previousMatrices is read, since it is what saves the previous
    // matrices. Either output pointer may be null if the caller does not need that part.
    const CXForm& current = getOneMatrix(bone);
    const CXForm& previous = previousMatrices[bone];
    if (position)
        *position = current.extractTrans() - previous.extractTrans();
    if (!angles)
        return;
    const CXForm uncanonical = inverse(model->canonicalOrientation(bone));
    const CEulerAngles now = (current * uncanonical).extractPBH_L2P();
    const CEulerAngles before = (previous * uncanonical).extractPBH_L2P();
    // The plain difference can jump by a full turn. From 3.1 to -3.1 it is -6.2, which wraps to
    // about 0.08, the short way round.
    angles->pitch = wrapPi(now.pitch - before.pitch);
    angles->heading = wrapPi(now.heading - before.heading);
    angles->bank = wrapPi(now.bank - before.bank);
}

bool CDeformableModelInstance::getTagToBodyMatrixForChannel(int channel, const char* tag, CXForm* out,
                                                            float& weight) const
{
    // Cleared first, so each failing path reports no weight.
    weight = 0.0f;
    const CBlendChannel* c = getChannel(channel);
    if (!c)
        return false;
    const CSkeleton* rig = getSkeletonPtr();
    // tween is the share still held by the animation being left. At 0.25 the playing animation
    // counts for 0.75.
    const float tween = tweenInterpFunctionOverride(c->tweenRemaining, c->flags);
    // A stopped or idle channel (animation 0) and a look or external-pose
    // channel play no animation: only the tween source and the model's tag
    // answer for them.
    const CSkeletalAnimation* playing = playingAnimation(*c);
    if (playing && playing->getTagToBodyMatrix(this, tag, out, c->frame, c->mirrored, c->variables, rig)) {
        weight = 1.0f - tween;
        // With next to no tween left, the playing animation answers alone and the weight is made
        // exactly 1, which getTagToBodyMatrix tests for.
        if (weight > 1.0f - kAnimWeightEpsilon) {
            weight = 1.0f;
            return true;
        }
    }
    const CSkeletalAnimation* leaving = tween > 0.0f ? tweenSourceAnimation(*c) : nullptr;
    CXForm fading;
    if (leaving &&
        leaving->getTagToBodyMatrix(this, tag, &fading, c->tweenFrame, c->tweenMirrored, c->variables, rig)) {
        *out = weight > 0.0f ? xformTween(*out, fading, tween) : fading;
        // With the tag in both animations, 0.75 and 0.25 add up to 1. If only the animation being
        // left has it, its matrix is used whole but reported with weight 0.25.
        weight += tween;
    }
    return weight > 0.0f;
}

bool CDeformableModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out, float* weight, int channel) const
{
    getSkeletonPtr();
    float total = 0.0f;
    if (channel == -1) {
        // Every active channel in slot order, each blended in by its weight.
        for (int i = 0; i < kMaxBlendChannels; ++i) {
            // Inactive channels and those whose animations lack the tag add neither a matrix nor
            // weight.
            if (!channels[i].isActive())
                continue;
            CXForm m;
            float w = 0.0f;
            if (!getTagToBodyMatrixForChannel(i, tag, &m, w))
                continue;
            *out = total > 0.0f ? xformTween(*out, m, w) : m;
            // The first matrix found is taken whole and later ones are blended over it. Weights of
            // 1 and 0.5 sum to 1.5, which is why the total is clamped below.
            total += w;
        }
    } else {
        getTagToBodyMatrixForChannel(channel, tag, out, total);
    }
    total = total < 0.0f ? 0.0f : (total > 1.0f ? 1.0f : total);
    if (weight)
        *weight = total;
    // The exact comparison is sound because both the clamp and the per-channel result produce
    // exactly 1 at full weight.
    if (total == 1.0f)
        return true;
    // What the animations leave is the model's own tag, on its bone.
    const int index = model->findTagByName(tag);
    // Without a model tag to fill the gap, a partial answer still succeeds and keeps its partial
    // weight. With no answer at all, out is not written.
    if (index < 0)
        return total > 0.0f;
    // A tag without a bone already holds its body-space transform; any other goes through its
    // bone's matrix. At a total of 0.75 the model's tag fills the remaining 0.25.
    const SModelTag& modelTag = model->getTag(index);
    const CXForm still =
        modelTag.bone == kUnboundTagBone ? modelTag.transform : modelTag.transform * getOneMatrix(modelTag.bone);
    *out = total > 0.0f ? xformTween(still, *out, total) : still;
    // The model's tag has made up the missing share, so the answer is now complete.
    if (weight)
        *weight = 1.0f;
    return true;
}

float CDeformableModelInstance::approxRayTrace(const CVector* start, const CVector* end) const
{
    // The trace may meet any bone, so all matrices are brought up to date, after the previous ones
    // are saved.
    savePreviousMatrices();
    updateAllMatrices();
    // The model takes the segment as a start and a direction.
    const CVector delta = *end - *start;
    return model->approxRayTrace(start, &delta, boneMatrices, partStatus);
}

float CDeformableModelInstance::approxFindDistanceToPoint(const CVector& point, CVector* closest) const
{
    // Same order as in approxRayTrace: save the previous matrices, then update them all.
    savePreviousMatrices();
    updateAllMatrices();
    return model->approxFindDistanceToPoint(point, boneMatrices, partStatus, closest);
}
