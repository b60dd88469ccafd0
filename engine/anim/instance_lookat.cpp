// CDeformableModelInstance: turning a pose toward a look target.
//
// The look channels call these on their copy of the instance's pose with
// the target held in the channel's variables. The neck takes half of the
// turn toward the head target and the head the rest, each within 30 degrees
// of its parent's forward (+Z) direction; the eyes turn fully toward the eye
// target, and when the skeleton has "eye_moves" their lids follow and their
// turns stay within the extremes measured on it.
#include <cmath>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/lookat_controller.h"
#include "engine/anim/skeleton.h"
#include "engine/core/scratch.h"
#include "engine/math/mathutil.h"
#include "engine/math/quat.h"

namespace {

// Each look turn stays within this angle of its parent's forward direction.
const float kLookCone = kPi / 6.0f;

CVector lookTarget(const CAnimationVarContext* vars, const SAnimationVarDef* const defs[3])
{
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        if (vars && defs[i]) v[i] = *vars->getValue(defs[i]);
    return CVector(v[0], v[1], v[2]);
}

CXForm boneToParent(const SPoseBone& bone)
{
    CXForm x;
    bone.computeBoneToParentMatrix(&x);
    return x;
}

CVector unit(CVector v)
{
    v.normalize();
    return v;
}

// The direction from `origin` to `target` kept within the look cone of the
// frame, in body space.
CVector coneDirection(const CXForm& frame, const CVector& origin, const CVector& target)
{
    CMatrix axes;
    frame.extractDirMatrix_L2P(&axes);
    const CVector local = constrainLookVector(kLookCone, axes.xformI2B(target - origin), nullptr);
    return unit(axes.xformB2I(local));
}

// The bone's rotation turned in body space by q, with `parent` the body
// orientation of its parent in the instance's pose.
CQuat turnInBodySpace(const CQuat& rotation, const CQuat& parent, const CQuat& q)
{
    return rotation * parent * q * conjugate(parent);
}

// Blends the lids toward their pose at frame `frame` of "eye_moves" by t.
void moveLids(const CDeformableModelInstance& instance, SPoseBone* pose, SPoseBone* sample, int moves, float frame,
              const CBoneSet::Block* lids, int lidCount, float t)
{
    if (t <= 0.0f) return;
    instance.getPoseFrameRaw({moves, frame, false, nullptr, sample, -1, &instance.getVarContext()});
    tweenPoses(pose, sample, t, lids, lidCount);
}

// value / extreme limited to 0 ... 1; 0 for an extreme of 0.
float lidWeight(float value, float extreme)
{
    return extreme != 0.0f ? limit(0.0f, value / extreme, 1.0f) : 0.0f;
}

}  // namespace

void CDeformableModelInstance::applyHeadLookAt(SPoseBone* out, const CAnimationVarContext* vars) const
{
    const CSkeleton* rig = getSkeletonPtr();
    const int head = rig->headBone;
    if (head < 0 || head >= boneCount) return;
    const int neck = rig->getBone(head).parent;
    if (neck < 0 || neck >= head) return;
    const int above = rig->getBone(neck).parent;

    CXForm parentMatrix;
    parentMatrix.identity();
    CQuat parentOrient(1.0f, 0.0f, 0.0f, 0.0f);
    if (above >= 0 && above < neck) {
        parentMatrix = computeMatrixHelper(rig, out, above);
        parentOrient = calcBoneOrientInBodySpace(above);
    }
    const CVector target = lookTarget(vars, headLookVars);

    // Neck: half of the turn toward the target, within the cone of its parent.
    CXForm neckMatrix = boneToParent(out[neck]) * parentMatrix;
    const CVector neckDir = coneDirection(parentMatrix, neckMatrix.extractTrans(), target);
    float angle;
    CVector axis;
    quatRotVectorIntoVector(unit(neckMatrix.getZAxis_L2P()), neckDir).extractAngleAndAxis(&angle, &axis);
    const CQuat half = quatRotAxis(angle * 0.5f, axis);
    out[neck].rotation = turnInBodySpace(out[neck].rotation, parentOrient, half);

    // Head: the rest of the turn, within the cone of the turned neck.
    neckMatrix = boneToParent(out[neck]) * parentMatrix;
    const CXForm headMatrix = boneToParent(out[head]) * neckMatrix;
    const CVector headDir = coneDirection(neckMatrix, headMatrix.extractTrans(), target);
    const CQuat turn = quatRotVectorIntoVector(unit(headMatrix.getZAxis_L2P()), headDir);
    out[head].rotation = turnInBodySpace(out[head].rotation, calcBoneOrientInBodySpace(neck), turn);
}

void CDeformableModelInstance::applyEyeLookAt(SPoseBone* out, const CAnimationVarContext* vars) const
{
    const CSkeleton* rig = getSkeletonPtr();
    const int head = rig->headBone;
    const int eyes[2] = {rig->eyeBone1, rig->eyeBone2};
    if (head < 0 || head >= boneCount || rig->getBone(head).parent < 0) return;
    for (int eye : eyes)
        if (eye < 0 || eye >= boneCount) return;

    const CXForm headMatrix = computeMatrixHelper(rig, out, head);
    const CQuat headInverse = conjugate(xform2quat(headMatrix));
    const CVector target = lookTarget(vars, eyeLookVars);
    CQuat turns[2];
    for (int i = 0; i < 2; ++i) {
        const CXForm eyeMatrix = boneToParent(out[eyes[i]]) * headMatrix;
        turns[i] = euler2quat_L2P(delta2Orient(target - eyeMatrix.extractTrans())) * headInverse;
    }

    const int moves = rig->findAnimationByName("eye_moves", nullptr);
    if (moves > 0) {
        CBoneSet::Block lids[kLookatLidCount];
        int lidCount = 0;
        for (const char* name : kLookatLidBones) {
            const int bone = rig->findBoneByName(name, nullptr);
            if (bone >= 0 && bone < boneCount) lids[lidCount++] = {uint8_t(bone), uint8_t(bone), 1.0f};
        }
        // Blocks must be in bone order.
        for (int i = 1; i < lidCount; ++i)
            for (int j = i; j > 0 && lids[j - 1].first > lids[j].first; --j) {
                const CBoneSet::Block swap = lids[j];
                lids[j] = lids[j - 1];
                lids[j - 1] = swap;
            }
        const int bytes = int(sizeof(SPoseBone)) * boneCount;
        SPoseBone* sample = static_cast<SPoseBone*>(pushScratchMemory(bytes));
        // eyeLimits: minimum heading, its frame, maximum heading, its frame,
        // then the same for pitch.
        const CEulerAngles first = quat2euler_L2P(turns[0]);
        const int pitchSlot = first.pitch > 0.0f ? 6 : 4;
        moveLids(*this, out, sample, moves, eyeLimits[pitchSlot + 1], lids, lidCount,
                 lidWeight(first.pitch, eyeLimits[pitchSlot]));
        const int headingSlot = first.heading > 0.0f ? 2 : 0;
        moveLids(*this, out, sample, moves, eyeLimits[headingSlot + 1], lids, lidCount,
                 lidWeight(first.heading, eyeLimits[headingSlot]));
        popScratchMemory(bytes);
        for (CQuat& turn : turns) {
            CEulerAngles e = quat2euler_L2P(turn);
            e.pitch = limit(eyeLimits[4], e.pitch, eyeLimits[6]);
            e.heading = limit(eyeLimits[0], e.heading, eyeLimits[2]);
            turn = euler2quat_L2P(e);
        }
    }
    out[eyes[0]].rotation = turns[0];
    out[eyes[1]].rotation = turns[1];
}
