// Blend tree evaluation: the body-space transforms of named tags.
#include <cmath>

#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/skeleton_animation.h"
#include "engine/math/quat.h"

namespace {

// Blends closer than this to either neighbour use that neighbour alone.
const float kTagBlendEnds = 0.01f;

// The longest channel decides whether a tag moves: counts of 1, 12 and 1 give 12. A result of 1 or
// less means there is nothing to interpolate.
int largestKeyCount(const CSkeletalAnimationFile::STag& tag)
{
    int n = tag.translation.count;
    if (tag.rotation.count > n)
        n = tag.rotation.count;
    if (tag.scale.count > n)
        n = tag.scale.count;
    return n;
}

}  // namespace

// Root movement from frame 0 up to the given frame, as a matrix. Translation sits in row 3, so
// vectors multiply from the left and in a product the left factor applies first.
CXForm CSkeletalAnimationRaw::rootTransform(float frame, bool mirror, const CAnimationVarContext& vars,
                                            const CSkeleton* skeleton) const
{
    CVector translation;
    CQuat rotation;
    // Fills both locals even without an animation file, because it clears its outputs before
    // anything else.
    sumCanceledMovement(0.0f, frame, &translation, &rotation, mirror, vars, skeleton);
    CXForm x;
    x.identity();
    x.setRotationFromQuat(rotation);
    x.m[3][0] = translation.x;
    x.m[3][1] = translation.y;
    x.m[3][2] = translation.z;
    return x;
}

// Finds the tag by name and answers in one of two ways: a tag with a bone hash goes through the
// instance's bone matrix, others are read directly in body space. When the result is false, out
// has not been written.
bool CSkeletalAnimationRaw::getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tagName,
                                               CXForm* out, float frame, bool mirrorArg,
                                               const CAnimationVarContext& vars, const CSkeleton* skeleton) const
{
    if (!animationFile)
        return false;
    const int index = animationFile->findTagByName(tagName);
    if (index < 0)
        return false;
    const CSkeletalAnimationFile::STag& tag = animationFile->tags[index];
    const bool mirror = mirrorArg != ((flags & eSkeletalAnimFlag_Mirror) != 0);

    if (tag.boneHash != 0) {
        int bone = skeleton->findBoneByNameHash(tag.boneHash, nullptr);
        // A bone-bound tag needs the instance's matrix of its bone.
        if (bone < 0 || !instance)
            return false;
        // A mirrored tag hangs on the bone of the other side. A bone without a partner has a
        // negative mirrorBone and is kept.
        if (mirror && skeleton->getBone(bone).mirrorBone >= 0)
            bone = skeleton->getBone(bone).mirrorBone;
        *out = tag.getTagToBoneMatrixForFrame(sampleFrame(frame), mirror) * instance->getOneMatrix(bone);
        return true;
    }

    // A body-space tag between two whole frames is interpolated in the
    // space that moves with the root, so the root motion between the frames
    // does not bend its path.
    const float f0 = std::floor(frame);
    // Frame 7.25 lies between 7 and 8 and is tweened with weight 0.25. On a whole frame floor and
    // ceil agree, and the keys are read directly without the root motion.
    const float f1 = std::ceil(frame);
    if (animationFile->frameCount > 1 && largestKeyCount(tag) > 1 && f0 < f1) {
        // The tag's keys need sampleFrame, but rootTransform gets the plain frame:
        // sumCanceledMovement does the reversal itself, and a frame passed through sampleFrame
        // first would be reversed twice.
        const CXForm m0 = tag.getTagToBoneMatrixForFrame(sampleFrame(f0), mirror) *
                          rootTransform(f0, mirror, vars, skeleton);
        const CXForm m1 = tag.getTagToBoneMatrixForFrame(sampleFrame(f1), mirror) *
                          rootTransform(f1, mirror, vars, skeleton);
        *out = xformTween(m0, m1, frame - f0) * inverse(rootTransform(frame, mirror, vars, skeleton));
    } else {
        *out = tag.getTagToBoneMatrixForFrame(sampleFrame(frame), mirror);
    }
    return true;
}

// Chooses neighbours and weight with blendFor, as getPose does, so that a tag follows the blended
// pose. Each input is asked at its own rescaled frame.
bool CSkeletalAnimationCrossfade::getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag,
                                                     CXForm* out, float frame, bool mirror,
                                                     const CAnimationVarContext& vars,
                                                     const CSkeleton* skeleton) const
{
    const SBlend blend = blendFor(&vars);
    if (blend.t < kTagBlendEnds || blend.t > 1.0f - kTagBlendEnds) {
        const CSkeletalAnimation* one = blend.t < kTagBlendEnds ? blend.a : blend.b;
        return one && one->getTagToBodyMatrix(instance, tag, out, inputFrame(one, frame), mirror, vars, skeleton);
    }
    CXForm ma, mb;
    // An input that lacks the tag leaves its matrix at the identity, which then enters the tween
    // with its normal weight.
    ma.identity();
    mb.identity();
    // The |= below does not short-circuit, so the second input is evaluated even if the first has
    // the tag. One hit is enough for true; out is written either way.
    bool found = false;
    if (blend.a)
        found |= blend.a->getTagToBodyMatrix(instance, tag, &ma, inputFrame(blend.a, frame), mirror, vars, skeleton);
    if (blend.b)
        found |= blend.b->getTagToBodyMatrix(instance, tag, &mb, inputFrame(blend.b, frame), mirror, vars, skeleton);
    *out = xformTween(ma, mb, blend.t);
    return found;
}

// Nodes that answer with one other node's tag, or with none.
#define FORWARDING_TAG_NODE(Class, target)                                                                          \
    bool Class::getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm* out,          \
                                   float frame, bool mirror, const CAnimationVarContext& vars,                      \
                                   const CSkeleton* skeleton) const                                                 \
    {                                                                                                               \
        return target && target->getTagToBodyMatrix(instance, tag, out, frame, mirror, vars, skeleton);             \
    }

// A layer answers with its base's tags and asks neither the reference nor the layer node. In all
// these nodes a missing target gives false and leaves out untouched.
FORWARDING_TAG_NODE(CSkeletalAnimationLayer, base)
FORWARDING_TAG_NODE(CSkeletalAnimationSingleFrame, input)
FORWARDING_TAG_NODE(CSkeletalAnimationOutput, input)
FORWARDING_TAG_NODE(CSkeletalAnimationHierarchyOutput, outputNode)
FORWARDING_TAG_NODE(CSkeletalAnimationInstance, target)
FORWARDING_TAG_NODE(CSkeletalAnimationHierarchyInstance, targetTree)
