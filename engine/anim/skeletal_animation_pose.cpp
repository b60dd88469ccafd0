// Blend tree evaluation: poses, rates and root motion of every node class.
#include <cmath>

#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/anim/skeleton_animation.h"
#include "engine/core/scratch.h"

namespace {

// Blends closer than this to either neighbour use that neighbour alone.
const float kBlendEnds = 0.01f;
// Rate of a node that has nothing to answer with.
const float kDefaultRate = 30.0f;

// A request without a bone set stands for the whole skeleton, so callers can leave boneSet null.
const CBoneSet& requestedBones(const SGetPoseInfo& info, const CSkeleton* skeleton)
{
    return info.boneSet ? *info.boneSet : skeleton->getAllBones();
}

// Binary search over the set's blocks, whose first and last are both inclusive. The blocks must be
// ascending and must not overlap, or the halving drops the wrong side. With blocks 0..3 and 8..10,
// bone 9 first meets block 0, lies past 3, moves lo to 1 and is found there. An empty set starts
// with hi at -1 and gives false.
bool inBoneSet(const CBoneSet& set, int bone)
{
    int lo = 0;
    int hi = set.count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const CBoneSet::Block& b = set.block(mid);
        if (bone < b.first)
            hi = mid - 1;
        else if (bone > b.last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

// CQuat takes w first, so 1, 0, 0, 0 is no rotation.
void setIdentity(SPoseBone& bone)
{
    bone.rotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
    bone.scale = CVector(1.0f, 1.0f, 1.0f);
    bone.translation = CVector(0.0f, 0.0f, 0.0f);
}

// The input's pose, or the identity when there is no input.
void inputPose(const CSkeletalAnimation* input, const SGetPoseInfo& info, const CSkeleton* skeleton)
{
    if (input)
        input->getPose(info, skeleton);
    else
        writeIdentityPose(info, skeleton);
}

// Frames of a node of `ownFrames` frames mapped onto `inputFrames` frames;
// a node of one frame maps everything to frame 0 instead of dividing by 0.
// In floats, so that a damaged count at the end of the int range does not
// overflow.
float rescaleFrame(float frame, int inputFrames, int ownFrames)
{
    // Frame 5 of a node of 11 frames on an input of 21 frames becomes 5 * 20 / 10 = 10; first and
    // last frames map onto each other.
    if (ownFrames <= 1)
        return 0.0f;
    return frame * (float(inputFrames) - 1.0f) / (float(ownFrames) - 1.0f);
}

// A variable outside 0..1 is clamped; one that is not a number (a range of
// zero width, or damaged values) counts as 0.
float clampUnit(float v)
{
    // Written as a negated test because every comparison with NaN is false: v <= 0 would let NaN
    // through, while !(v > 0) turns it into 0.
    return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void clearMotion(CVector* translation, CQuat* rotation)
{
    *translation = CVector(0.0f, 0.0f, 0.0f);
    *rotation = CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace

// Touches just the requested bones; other entries of info.pose keep what they held, so a partial
// request can be written over an existing pose.
void writeIdentityPose(const SGetPoseInfo& info, const CSkeleton* skeleton)
{
    const CBoneSet& set = requestedBones(info, skeleton);
    for (int b = 0; b < set.count(); ++b)
        for (int i = set.block(b).first; i <= set.block(b).last; ++i)
            setIdentity(info.pose[i]);
}

// ---------------------------------------------------------------------------
// Raw

float CSkeletalAnimationRaw::sampleFrame(float frame) const
{
    // The upper clamp has to come before the lower one: with a frame count of 0, last is -1, and
    // the second clamp lifts the result back to 0.
    const float last = float(frameCount - 1);
    if (frame > last)
        frame = last;
    if (frame < 0.0f)
        frame = 0.0f;
    // Reversal works on the clamped frame. With 31 frames, frame 10 becomes 20, and frame 40 is
    // first held at 30 and then becomes 0.
    if (flags & eSkeletalAnimFlag_Reverse)
        frame = (last < 0.0f ? 0.0f : last) - frame;
    return frame;
}

// Walks the skeleton's matchup records and the file's tracks side by side, both by name hash. Each
// requested bone starts at the identity and takes over whichever channels the file has tracks for.
// Rotation keys are then turned by the record's orientation and, if needed, mirrored.
void CSkeletalAnimationRaw::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const
{
    const float frame = sampleFrame(info.frame);
    if (!animationFile) {
        writeIdentityPose(info, skeleton);
        return;
    }
    // The request and the node's own flag cancel each other, so a mirrored request of a mirrored
    // node plays the keys unmirrored. The result also picks the matchup list, so bone numbers and
    // the reflection at the end of the loop agree.
    const bool mirror = info.mirror != ((flags & eSkeletalAnimFlag_Mirror) != 0);
    const SBoneMatchup* matchup =
        mirror ? skeleton->getMirroredBoneMatchupList() : skeleton->getBoneMatchupList();
    // A set that covers all bones is treated like no set, which saves a search for every record.
    const CBoneSet* set = info.boneSet && !info.boneSet->isAllBones() ? info.boneSet : nullptr;
    const SBoneAnimationTrack* tracks = animationFile->tracks;
    const int trackCount = animationFile->trackCount;
    // The smaller of the two counts bounds r, so the loop goes past neither the animation's bone
    // count nor the skeleton's.
    const int records = boneCount < skeleton->getBoneCount() ? boneCount : skeleton->getBoneCount();

    // The track cursor moves forward and is not reset between records, so tracks and matchup
    // records must both be in ascending order of nameHash. A record out of order would find its
    // tracks already passed and keep the identity.
    int t = 0;
    for (int r = 0; r < records; ++r) {
        const SBoneMatchup& m = matchup[r];
        // Skipping comes before the identity is written, so bones outside the set stay as the
        // caller left them. The cursor may lag behind after a skip; the next accepted record
        // catches it up.
        if (set ? !inBoneSet(*set, m.bone) : false)
            continue;
        SPoseBone& out = info.pose[m.bone];
        setIdentity(out);
        while (t < trackCount && tracks[t].nameHash < m.nameHash)
            ++t;
        // Reads ahead with k and leaves t at the first matching track, so one bone can take
        // several channels and a following record with the same hash sees the same tracks again.
        for (int k = t; k < trackCount && tracks[k].nameHash == m.nameHash; ++k) {
            const SKeyFrameList& list = tracks[k].list;
            if (list.type == eKeyFrame_Translation) {
                out.translation = list.vector(frame);
            } else if (list.type == eKeyFrame_Scale) {
                out.scale = list.vector(frame);
            } else if (list.type >= eKeyFrame_Heading && list.type <= eKeyFrame_Quat3) {
                // The range test relies on the rotation key types standing together in the enum
                // from eKeyFrame_Heading to eKeyFrame_Quat3. A type outside the tested values
                // leaves the bone unchanged.
                const CQuat q = list.quat(frame);
                const CVector v(q.x, q.y, q.z);
                const CMatrix& o = m.orientation;
                // Turns the rotation's axis by the record's orientation and keeps w, and with it
                // the angle. For a pure rotation matrix this equals conjugating the key by it,
                // which expresses the same turn in other axes.
                out.rotation = CQuat(q.w, o.m[0][0] * v.x + o.m[0][1] * v.y + o.m[0][2] * v.z,
                                     o.m[1][0] * v.x + o.m[1][1] * v.y + o.m[1][2] * v.z,
                                     o.m[2][0] * v.x + o.m[2][1] * v.y + o.m[2][2] * v.z);
            }
        }
        // Reflection in the plane x = 0. Negating w and x gives the same rotation as negating y
        // and z, since q and -q turn alike: a turn about x is kept, while turns about y and z
        // change direction.
        if (mirror) {
            out.rotation.w = -out.rotation.w;
            out.rotation.x = -out.rotation.x;
            out.translation.x = -out.translation.x;
        }
    }
}

int CSkeletalAnimationRaw::sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation,
                                               bool mirror, const CAnimationVarContext&, const CSkeleton*) const
{
    // Cleared before the first return, so the caller gets zero motion when there is no file.
    clearMotion(translation, rotation);
    if (!animationFile)
        return 0;
    // A reversed node hands the file a backward span: with 31 frames, 0 to 10 becomes 30 to 20.
    // Without the reverse flag the frames go on as they came, without clamping.
    if (flags & eSkeletalAnimFlag_Reverse) {
        from = sampleFrame(from);
        to = sampleFrame(to);
    }
    const int result = animationFile->sumCanceledMovement(from, to, translation, rotation);
    // The same reflection as in getPose, so that root motion and bones stay on the same side.
    if (mirror != ((flags & eSkeletalAnimFlag_Mirror) != 0)) {
        translation->x = -translation->x;
        rotation->w = -rotation->w;
        rotation->x = -rotation->x;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Crossfade

CSkeletalAnimationCrossfade::SBlend CSkeletalAnimationCrossfade::blendFor(const CAnimationVarContext* vars) const
{
    SBlend blend = {nullptr, nullptr, 0.0f};
    if (inputCount <= 0)
        return blend;
    // The variable is clamped to its range so the neighbours stay inside
    // the input list.
    const float v = variable && vars ? clampUnit(vars->getNormalizedValue(variable)) : 0.0f;
    // The range is cut into inputCount - 1 equal parts, and t is the position inside one part.
    // With 4 inputs and v = 0.5, i is int(1.5) = 1 and t is 3 * (0.5 - 1/3) = 0.5, halfway between
    // inputs 1 and 2. At v = 1, i is 3, b is null and t is 0, so the last input stands alone.
    const int last = inputCount - 1;
    int i = int(v * float(last));
    if (i > last)
        i = last;
    blend.a = inputs[i];
    blend.b = i + 1 < inputCount ? inputs[i + 1] : nullptr;
    blend.t = last > 0 ? float(last) * (v - float(i) / float(last)) : 0.0f;
    return blend;
}

// A null input counts as 0 frames. The frame that results has no effect, because the pose and
// motion paths check the input before using it.
float CSkeletalAnimationCrossfade::inputFrame(const CSkeletalAnimation* input, float frame) const
{
    return rescaleFrame(frame, input ? input->frameCount : 0, frameCount);
}

void CSkeletalAnimationCrossfade::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const
{
    if (!info.vars)
        return;
    const SBlend blend = blendFor(info.vars);
    SGetPoseInfo request = info;
    // Near an end one input writes straight into the caller's pose, which saves the scratch buffer
    // and a second evaluation. A blend without inputs has t = 0 and a null, and so ends as the
    // identity.
    if (blend.t < kBlendEnds || blend.t > 1.0f - kBlendEnds) {
        const CSkeletalAnimation* one = blend.t < kBlendEnds ? blend.a : blend.b;
        request.frame = inputFrame(one, info.frame);
        inputPose(one, request, skeleton);
        return;
    }
    request.frame = inputFrame(blend.a, info.frame);
    inputPose(blend.a, request, skeleton);

    // Sized for the whole skeleton even for a small bone set, because poses are indexed by bone
    // number.
    const int bytes = skeleton->getBoneCount() * int(sizeof(SPoseBone));
    SPoseBone* scratch = static_cast<SPoseBone*>(pushScratchMemory(bytes));
    request.pose = scratch;
    request.frame = inputFrame(blend.b, info.frame);
    inputPose(blend.b, request, skeleton);
    // The first input already lies in info.pose and is tweened in place with the second. The bone
    // set keeps the tween away from scratch entries that were not written.
    tweenPoses(info.pose, scratch, blend.t, &requestedBones(info, skeleton));
    popScratchMemory(bytes);
}

// Scales each input's rate by the ratio of frame spans, so the input keeps its duration after
// inputFrame has stretched it. For 31 own frames and an input of 61 frames at rate 30 the rate is
// 30 * 30 / 60 = 15, and both last 2 seconds. An input that is missing or has at most one frame
// counts with the default rate.
float CSkeletalAnimationCrossfade::getFPS(const CAnimationVarContext& vars, const CSkeleton* skeleton) const
{
    const SBlend blend = blendFor(&vars);
    float rates[2] = {kDefaultRate, kDefaultRate};
    const CSkeletalAnimation* ends[2] = {blend.a, blend.b};
    for (int k = 0; k < 2; ++k)
        if (ends[k] && ends[k]->frameCount > 1)
            rates[k] = ends[k]->getFPS(vars, skeleton) * float(frameCount - 1) / float(ends[k]->frameCount - 1);
    if (blend.t < kBlendEnds)
        return rates[0];
    if (blend.t > 1.0f - kBlendEnds)
        return rates[1];
    return rates[0] + blend.t * (rates[1] - rates[0]);
}

int CSkeletalAnimationCrossfade::sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation,
                                                     bool mirror, const CAnimationVarContext& vars,
                                                     const CSkeleton* skeleton) const
{
    clearMotion(translation, rotation);
    const SBlend blend = blendFor(&vars);
    // The same end test as in getPose, so root motion comes from the input that supplies the pose.
    if (blend.t < kBlendEnds || blend.t > 1.0f - kBlendEnds) {
        const CSkeletalAnimation* one = blend.t < kBlendEnds ? blend.a : blend.b;
        if (!one)
            return 0;
        return one->sumCanceledMovement(inputFrame(one, from), inputFrame(one, to), translation, rotation, mirror,
                                        vars, skeleton);
    }
    return sumCanceledMovementForAnimations(blend.a, blend.b, blend.t, inputFrame(blend.a, from),
                                            inputFrame(blend.a, to), inputFrame(blend.b, from),
                                            inputFrame(blend.b, to), translation, rotation, mirror, vars, skeleton);
}

// Expects unit vectors: a * b is their dot product, taken as the cosine of the angle. For
// perpendicular vectors at t = 0.5 both weights are sin(45 degrees) = 0.707, so the result keeps
// length 1 where a linear blend would shrink to 0.707.
CVector slerpVector(const CVector& a, const CVector& b, float t)
{
    if (t <= 0.0f)
        return a;
    if (t >= 1.0f)
        return b;
    const float d = a * b;
    float wa = 1.0f - t;
    float wb = t;
    // For nearly parallel or opposite vectors s approaches 0 and the division would blow up, so
    // the linear weights stay.
    if (std::fabs(d) <= 0.99999f) {
        const float s = std::sqrt(1.0f - d * d);
        const float angle = std::atan2(s, d);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    return a * wa + b * wb;
}

// Blends the length and the direction of the two translations separately. Two perpendicular moves
// of length 10 blend halfway to a move of length 10, not 7.07. The rotation is written in every
// case, but with both inputs still the translation is left as it was, so callers must clear it
// first, as the crossfade does.
int sumCanceledMovementForAnimations(const CSkeletalAnimation* a, const CSkeletalAnimation* b, float t, float fromA,
                                     float toA, float fromB, float toB, CVector* translation, CQuat* rotation,
                                     bool mirror, const CAnimationVarContext& vars, const CSkeleton* skeleton)
{
    CVector va, vb;
    CQuat qa, qb;
    // A missing input keeps these cleared values and so takes part in the blend as standing still.
    clearMotion(&va, &qa);
    clearMotion(&vb, &qb);
    int result = 0;
    if (a)
        result |= a->sumCanceledMovement(fromA, toA, &va, &qa, mirror, vars, skeleton);
    if (b)
        result |= b->sumCanceledMovement(fromB, toB, &vb, &qb, mirror, vars, skeleton);
    *rotation = slerp(qa, qb, t);
    const float la = va.length();
    const float lb = vb.length();
    const float length = la + t * (lb - la);
    // Below this length a translation has no usable direction, and dividing by its length would
    // magnify noise. If just one side moves, the plain linear blend is used.
    const float kStill = 0.001f;
    if (la > kStill && lb > kStill) {
        CVector dir = slerpVector(va * (1.0f / la), vb * (1.0f / lb), t);
        dir.normalize();
        *translation = dir * length;
    } else if (la > kStill || lb > kStill) {
        *translation = va * (1.0f - t) + vb * t;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Layer

void CSkeletalAnimationLayer::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const
{
    // Layer type 1 measures the layer against the reference node, other types against the base
    // itself.
    const CSkeletalAnimation* ref = layerType == 1 ? reference : base;
    inputPose(base, info, skeleton);

    const int bytes = skeleton->getBoneCount() * int(sizeof(SPoseBone));
    SPoseBone* refPose = static_cast<SPoseBone*>(pushScratchMemory(bytes));
    SPoseBone* layerPose = static_cast<SPoseBone*>(pushScratchMemory(bytes));
    SGetPoseInfo request = info;
    // Reference and layer are both sampled at frame 0, so the added offset can follow the
    // variables in info but not info.frame.
    request.frame = 0.0f;
    request.pose = refPose;
    inputPose(ref, request, skeleton);
    request.pose = layerPose;
    inputPose(layer, request, skeleton);
    const CBoneSet* set = &requestedBones(info, skeleton);
    // The difference replaces the reference pose, so refPose holds an offset from here on, which
    // is then added to the base pose at full weight.
    computePoseDifference(refPose, refPose, layerPose, set);
    applyDifferenceToPose(info.pose, info.pose, refPose, 1.0f, set);
    // One pop for each push, with the same size, as scratch memory is a stack.
    popScratchMemory(bytes);
    popScratchMemory(bytes);
}

float CSkeletalAnimationLayer::getFPS(const CAnimationVarContext& vars, const CSkeleton* skeleton) const
{
    return base ? base->getFPS(vars, skeleton) : kDefaultRate;
}

// Root motion is the base's alone, like the rate; the layer contributes to the pose and not to the
// movement.
int CSkeletalAnimationLayer::sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation,
                                                 bool mirror, const CAnimationVarContext& vars,
                                                 const CSkeleton* skeleton) const
{
    clearMotion(translation, rotation);
    return base ? base->sumCanceledMovement(from, to, translation, rotation, mirror, vars, skeleton) : 0;
}

// ---------------------------------------------------------------------------
// Single frame

void CSkeletalAnimationSingleFrame::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const
{
    if (!input) {
        writeIdentityPose(info, skeleton);
        return;
    }
    // Clamped so the frame stays inside the input.
    const float v = variable && info.vars ? clampUnit(info.vars->getNormalizedValue(variable)) : 0.0f;
    SGetPoseInfo request = info;
    // The variable chooses the frame and info.frame is ignored: with 21 input frames and v = 0.25
    // the pose is that of frame 5.
    request.frame = input->frameCount > 1 ? v * float(input->frameCount - 1) : 0.0f;
    input->getPose(request, skeleton);
}

float CSkeletalAnimationSingleFrame::getFPS(const CAnimationVarContext& vars, const CSkeleton* skeleton) const
{
    return input ? input->getFPS(vars, skeleton) : kDefaultRate;
}

// ---------------------------------------------------------------------------
// Forwarding nodes

namespace {

// Can reach inputPose because all unnamed namespaces of one source file are the same namespace.
void forwardPose(const CSkeletalAnimation* to, const SGetPoseInfo& info, const CSkeleton* skeleton)
{
    inputPose(to, info, skeleton);
}

float forwardFPS(const CSkeletalAnimation* to, const CAnimationVarContext& vars, const CSkeleton* skeleton)
{
    return to ? to->getFPS(vars, skeleton) : kDefaultRate;
}

// Unlike a plain forward, a missing target still has to clear both outputs, since callers read
// them whatever the result is.
int forwardMotion(const CSkeletalAnimation* to, float from, float until, CVector* translation, CQuat* rotation,
                  bool mirror, const CAnimationVarContext& vars, const CSkeleton* skeleton)
{
    if (!to) {
        clearMotion(translation, rotation);
        return 0;
    }
    return to->sumCanceledMovement(from, until, translation, rotation, mirror, vars, skeleton);
}

}  // namespace

// Defines the three evaluation methods of a node that hands everything on to one member, with
// frames not rescaled. The target is pasted in as a member name. A line comment inside the macro
// would swallow the lines joined to it.
#define FORWARDING_NODE(Class, target)                                                                             \
    void Class::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const                                 \
    {                                                                                                              \
        forwardPose(target, info, skeleton);                                                                       \
    }                                                                                                              \
    float Class::getFPS(const CAnimationVarContext& vars, const CSkeleton* skeleton) const                         \
    {                                                                                                              \
        return forwardFPS(target, vars, skeleton);                                                                 \
    }                                                                                                              \
    int Class::sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation, bool mirror,       \
                                   const CAnimationVarContext& vars, const CSkeleton* skeleton) const              \
    {                                                                                                              \
        return forwardMotion(target, from, to, translation, rotation, mirror, vars, skeleton);                    \
    }

FORWARDING_NODE(CSkeletalAnimationOutput, input)
FORWARDING_NODE(CSkeletalAnimationHierarchyOutput, outputNode)
// An instance whose name matched no tree has no target and answers the
// identity pose, rate 30 and no root motion.
FORWARDING_NODE(CSkeletalAnimationInstance, target)
FORWARDING_NODE(CSkeletalAnimationHierarchyInstance, targetTree)
