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

namespace {

// Marks the bone and everything below it for recomputation.
void invalidateSubtree(CDeformableModelInstance& instance, int bone)
{
    CBoneSet subtree;
    subtree.reset(instance.getSkeletonPtr(), bone, 1.0f);
    instance.invalidateMatrices(&subtree);
}

}  // namespace

void CDeformableModelInstance::getPose(SPoseBone* out) const
{
    std::memcpy(out, pose, sizeof(SPoseBone) * size_t(boneCount));
}

const CXForm& CDeformableModelInstance::getOneMatrix(int bone) const
{
    savePreviousMatrices();
    if (matrixState != eMatrixState_Invalid && boneMatrixState[bone] == 0)
        return boneMatrices[bone];
    const CSkeleton* rig = getSkeletonPtr();
    if (matrixState == eMatrixState_Invalid) {
        std::memset(boneMatrixState, kBoneMatrixInvalid, sizeof boneMatrixState);
        matrixState = eMatrixState_PerBone;
    }
    // The bone and its invalid ancestors, nearest first.
    int chain[MAX_BONES];
    int length = 0;
    for (int b = bone; b >= 0 && boneMatrixState[b] != 0 && length < MAX_BONES; b = rig->getBone(b).parent)
        chain[length++] = b;
    CXForm local;
    while (length > 0) {
        const int b = chain[--length];
        const int parent = rig->getBone(b).parent;
        CSkeleton::computeBoneMatrix(&boneMatrices[b], pose[b], parent < 0 ? nullptr : &boneMatrices[parent], &local);
        boneMatrixState[b] = 0;
    }
    return boneMatrices[bone];
}

CVector CDeformableModelInstance::getBoneOrgInBodySpace(int bone) const
{
    return getOneMatrix(bone).extractTrans();
}

CVector CDeformableModelInstance::getBoneOrgInParentBoneSpace(int bone) const
{
    return pose[bone].translation;
}

CQuat CDeformableModelInstance::getBoneOrientInParentBoneSpace(int bone) const
{
    return pose[bone].rotation;
}

CQuat CDeformableModelInstance::calcBoneOrientInBodySpace(int bone) const
{
    const CSkeleton* rig = getSkeletonPtr();
    // Each rotation turns before its parent's, as the bone matrices do.
    CQuat orientation = pose[bone].rotation;
    for (int b = rig->getBone(bone).parent; b >= 0; b = rig->getBone(b).parent)
        orientation = orientation * pose[b].rotation;
    return orientation;
}

void CDeformableModelInstance::getBoneCanonicalToBodyMatrix(int bone, CXForm* out) const
{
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
    owner.m[3][0] = position.x;
    owner.m[3][1] = position.y;
    owner.m[3][2] = position.z;
    return canonicalToBody * owner;
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& point)
{
    const int parent = getSkeletonPtr()->getBone(bone).parent;
    pose[bone].translation = parent < 0 ? point : point * inverse(getOneMatrix(parent));
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneScale(int bone, const CVector& scale)
{
    pose[bone].scale = scale;
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneOrientInParentBoneSpace(int bone, const CQuat& q)
{
    pose[bone].rotation = q;
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& q)
{
    const int parent = getSkeletonPtr()->getBone(bone).parent;
    pose[bone].rotation = parent < 0 ? q : q * conjugate(calcBoneOrientInBodySpace(parent));
    invalidateSubtree(*this, bone);
}

void CDeformableModelInstance::setBoneOrientInCanonicalBodySpace(int bone, const CMatrix& m)
{
    CXForm canonicalToBody;
    canonicalToBody.identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            canonicalToBody.m[r][c] = m.m[r][c];
    const CXForm body = inverse(model->canonicalOrientation(bone)) * canonicalToBody;
    setBoneOrientInBodySpace(bone, euler2quat_L2P(body.extractPBH_L2P()));
}

void CDeformableModelInstance::getBoneDelta(int bone, CVector* position, CEulerAngles* angles)
{
    const CXForm& current = getOneMatrix(bone);
    const CXForm& previous = previousMatrices[bone];
    if (position)
        *position = current.extractTrans() - previous.extractTrans();
    if (!angles)
        return;
    const CXForm uncanonical = inverse(model->canonicalOrientation(bone));
    const CEulerAngles now = (current * uncanonical).extractPBH_L2P();
    const CEulerAngles before = (previous * uncanonical).extractPBH_L2P();
    angles->pitch = wrapPi(now.pitch - before.pitch);
    angles->heading = wrapPi(now.heading - before.heading);
    angles->bank = wrapPi(now.bank - before.bank);
}

float CDeformableModelInstance::approxRayTrace(const CVector* start, const CVector* end) const
{
    savePreviousMatrices();
    updateAllMatrices();
    // The model takes the segment as a start and a direction.
    const CVector delta = *end - *start;
    return model->approxRayTrace(start, &delta, boneMatrices, partStatus);
}

float CDeformableModelInstance::approxFindDistanceToPoint(const CVector& point, CVector* closest) const
{
    savePreviousMatrices();
    updateAllMatrices();
    return model->approxFindDistanceToPoint(point, boneMatrices, partStatus, closest);
}
