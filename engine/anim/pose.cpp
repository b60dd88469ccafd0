// Bone sets and the pose functions.
#include "engine/anim/pose.h"

#include <cmath>

#include "engine/anim/skeleton.h"
#include "engine/platform/gtfo.h"

namespace {

// Bone indices a block can hold.
const int kBlockBoneLimit = 256;

// Difference weights this close to 1 take the exact path.
const float kFullWeightTolerance = 0.001f;

}  // namespace

// The order matters: with i = (0, 1, 0, 0) and j = (0, 0, 1, 0), i times j gives (0, 0, 0, 1),
// while j times i gives (0, 0, 0, -1). The components are passed to CQuat with w first.
CQuat quatMul(const CQuat& a, const CQuat& b)
{
    return CQuat(a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
                 a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                 a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                 a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w);
}

// Each matrix row is the image of one bone axis, so multiplying a row by its scale component
// stretches the bone along its own axis before the rotation. A quarter turn about z (w = z =
// 0.7071) gives row 0 = (0, 1, 0): x turns into y.
void SPoseBone::computeBoneToParentMatrix(CXForm* out) const
{
    const float w = rotation.w, x = rotation.x, y = rotation.y, z = rotation.z;
    // Dividing by the squared length makes the result a pure rotation even when the quaternion has
    // drifted from unit length. An all-zero quaternion would divide by zero, so the rotation must
    // not be zero.
    const float s = 2.0f / (w * w + x * x + y * y + z * z);
    out->m[0][0] = (1.0f - s * (y * y + z * z)) * scale.x;
    out->m[0][1] = s * (x * y + w * z) * scale.x;
    out->m[0][2] = s * (x * z - w * y) * scale.x;
    out->m[1][0] = s * (x * y - w * z) * scale.y;
    out->m[1][1] = (1.0f - s * (x * x + z * z)) * scale.y;
    out->m[1][2] = s * (y * z + w * x) * scale.y;
    out->m[2][0] = s * (x * z + w * y) * scale.z;
    out->m[2][1] = s * (y * z - w * x) * scale.z;
    out->m[2][2] = (1.0f - s * (x * x + y * y)) * scale.z;
    out->m[3][0] = translation.x;
    out->m[3][1] = translation.y;
    out->m[3][2] = translation.z;
}

// ---------------------------------------------------------------------------
// CBoneSet

void CBoneSet::reset(const CSkeleton* skel, int bone, float weight)
{
    skeleton = skel;
    // Without a skeleton the count is 0, so a negative bone gives an empty set and any other bone
    // is fatal.
    const int boneCount = skel ? skel->getBoneCount() : 0;
    int first = 0;
    int last = boneCount - 1;
    if (bone >= 0) {
        if (bone >= boneCount)
            GTFO("CBoneSet::reset - bone %d outside the skeleton's %d bones (limit %d)", bone, boneCount, MAX_BONES);
        // A subtree is a consecutive index range starting at its root, so the bone and its last
        // descendant describe it completely.
        first = bone;
        last = skel->getBone(bone).lastDescendant;
    }
    // This happens only when there are no bones at all; an empty set makes the pose functions do
    // nothing.
    if (last < first) {
        blocks.n(0);
        return;
    }
    blocks.n(1);
    blocks[0].first = static_cast<uint8_t>(first);
    blocks[0].last = static_cast<uint8_t>(last);
    blocks[0].weight = weight;
}

void CBoneSet::addRange(int first, int last, float w)
{
    // A set without a skeleton accepts every index a uint8_t can hold, 0 to 255.
    const int limit = skeleton ? skeleton->getBoneCount() : kBlockBoneLimit;
    if (first < 0 || last < first || last >= limit)
        GTFO("CBoneSet::addRange - bones %d to %d outside the skeleton's %d bones (limit %d)", first, last, limit,
             skeleton ? MAX_BONES : kBlockBoneLimit);

    // The result by its effect: every old block keeps the parts outside
    // first..last, the new block fills first..last, then touching blocks of
    // equal weight merge. Non-overlapping blocks never exceed the bone range.
    Block out[kBlockBoneLimit + 1];
    int n = 0;
    bool placed = false;
    const Block added = {static_cast<uint8_t>(first), static_cast<uint8_t>(last), w};
    for (int i = 0; i < blocks.n(); ++i) {
        const Block b = blocks[i];
        // The first old block that lies wholly behind the new range marks its place; inserting it
        // before that block keeps the list sorted.
        if (!placed && b.first > last) {
            out[n++] = added;
            placed = true;
        }
        if (b.last < first || b.first > last) {
            out[n++] = b;
            continue;
        }
        if (b.first < first)
            out[n++] = {b.first, static_cast<uint8_t>(first - 1), b.weight};
        // The new block goes in after the left remainder and before the right one, and only once
        // even when it covers several old blocks.
        if (!placed) {
            out[n++] = added;
            placed = true;
        }
        if (b.last > last)
            out[n++] = {static_cast<uint8_t>(last + 1), b.last, b.weight};
    }
    if (!placed)
        out[n++] = added;

    blocks.n(n);
    for (int i = 0; i < n; ++i)
        blocks[i] = out[i];
    // The count is read again on each turn because merging shortens the list.
    for (int i = 0; i < blocks.n(); ++i)
        mergeBlock(i);
}

// Weights are compared exactly, so blocks whose weights differ only by rounding stay apart. The
// list must already be sorted by first bone.
void CBoneSet::mergeBlock(int i)
{
    if (i < 0 || i >= blocks.n())
        return;
    // Absorb following blocks first, then let the previous block absorb this.
    while (i + 1 < blocks.n() && blocks[i].weight == blocks[i + 1].weight &&
           blocks[i].last + 1 >= blocks[i + 1].first) {
        if (blocks[i + 1].last > blocks[i].last)
            blocks[i].last = blocks[i + 1].last;
        // Closing the gap puts the next candidate at i + 1, so the loop tests it against the grown
        // block without moving i.
        for (int j = i + 1; j + 1 < blocks.n(); ++j)
            blocks[j] = blocks[j + 1];
        blocks.n(blocks.n() - 1);
    }
    if (i > 0 && blocks[i - 1].weight == blocks[i].weight && blocks[i - 1].last + 1 >= blocks[i].first) {
        if (blocks[i].last > blocks[i - 1].last)
            blocks[i - 1].last = blocks[i].last;
        for (int j = i; j + 1 < blocks.n(); ++j)
            blocks[j] = blocks[j + 1];
        blocks.n(blocks.n() - 1);
    }
}

// Containment is tested before partial overlap, and two identical ranges count as the first within
// the second. Blocks 0 to 5 and 3 to 8 overlap partially; 0 to 2 and 3 to 8 only touch, which is
// partial for equal weights when not strict and none otherwise.
int CBoneSet::isOverlap(Block a, Block b, bool strict)
{
    // Ordering the two by first bone leaves only one direction to test; the final answer is then
    // given in terms of a and b again.
    const bool swapped = b.first < a.first;
    const Block& early = swapped ? b : a;
    const Block& late = swapped ? a : b;
    const bool earlyInLate = early.first == late.first && early.last <= late.last;
    const bool lateInEarly = late.first >= early.first && late.last <= early.last;
    if (earlyInLate || lateInEarly) {
        const bool aInB = a.first >= b.first && a.last <= b.last;
        return aInB ? eOverlap_FirstInSecond : eOverlap_SecondInFirst;
    }
    if (early.last + 1 > late.first)
        return eOverlap_Partial;
    if (early.last + 1 == late.first)
        return (!strict && a.weight == b.weight) ? eOverlap_Partial : eOverlap_None;
    return eOverlap_None;
}

bool CBoneSet::isAllBones() const
{
    // The weight plays no part here, so a set covering every bone at weight 0.5 also qualifies.
    return skeleton && blocks.n() == 1 && blocks[0].first == 0 && blocks[0].last + 1 == skeleton->getBoneCount();
}

CBoneSet& CBoneSet::operator=(const CBoneSet& other)
{
    if (this == &other)
        return *this;
    // The counts are compared first so that the loop never indexes past the end of the shorter
    // list.
    bool same = blocks.n() == other.blocks.n();
    for (int i = 0; same && i < blocks.n(); ++i)
        same = blocks[i].first == other.blocks[i].first && blocks[i].last == other.blocks[i].last &&
               blocks[i].weight == other.blocks[i].weight;
    if (same)
        return *this;
    skeleton = other.skeleton;
    blocks.n(other.blocks.n());
    for (int i = 0; i < blocks.n(); ++i)
        blocks[i] = other.blocks[i];
    return *this;
}

// ---------------------------------------------------------------------------
// Pose functions

void tweenPoses(SPoseBone* dst, const SPoseBone* src, float t, const CBoneSet::Block* blocks, int count)
{
    for (int b = 0; b < count; ++b) {
        const float w = t * blocks[b].weight;
        for (int i = blocks[b].first; i <= blocks[b].last; ++i) {
            dst[i].translation += (src[i].translation - dst[i].translation) * w;
            dst[i].scale += (src[i].scale - dst[i].scale) * w;
            dst[i].rotation = slerp(dst[i].rotation, src[i].rotation, w);
        }
    }
}

void computePoseDifference(SPoseBone* out, const SPoseBone* from, const SPoseBone* to,
                           const CBoneSet::Block* blocks, int count)
{
    for (int b = 0; b < count; ++b) {
        for (int i = blocks[b].first; i <= blocks[b].last; ++i) {
            // Working on copies lets out be the same array as from or to.
            const SPoseBone f = from[i];
            const SPoseBone d = to[i];
            out[i].translation = d.translation - f.translation;
            // Negating w instead of x, y and z gives the inverse of a unit quaternion with its
            // sign flipped, which is the same rotation. Equal poses therefore yield (-1, 0, 0, 0),
            // not (1, 0, 0, 0); both mean no turn.
            out[i].rotation = quatMul(CQuat(-f.rotation.w, f.rotation.x, f.rotation.y, f.rotation.z), d.rotation);
            // Scales are compared as ratios, so no component of the from scale may be 0.
            out[i].scale = CVector(d.scale.x / f.scale.x, d.scale.y / f.scale.y, d.scale.z / f.scale.z);
        }
    }
}

namespace {

// base x diff^w for one scale component; an exact 1.0 keeps the base.
float scaleByPower(float base, float diff, float w)
{
    if (diff == 1.0f)
        return base;
    // The logarithm needs diff above 0. For example base 2, diff 4 and w 0.5 give 2 times 4 to the
    // power 0.5, which is 4.
    return base * static_cast<float>(std::exp(w * std::log(diff)));
}

}  // namespace

// Undoes computePoseDifference: at full weight, the from pose plus its difference gives the to
// pose again. The difference rotation must stand on the right because it was built as
// inverse(from) times to.
void applyDifferenceToPose(SPoseBone* dst, const SPoseBone* base, const SPoseBone* diff, float t,
                           const CBoneSet::Block* blocks, int count)
{
    for (int b = 0; b < count; ++b) {
        const float w = t * blocks[b].weight;
        // At full weight plain products replace quatPow and the exp and log pair, which saves time
        // and their rounding. A w of 0.9995 still counts as full, while 0.998 does not.
        const bool full = std::fabs(w - 1.0f) < kFullWeightTolerance;
        for (int i = blocks[b].first; i <= blocks[b].last; ++i) {
            const SPoseBone p = base[i];
            const SPoseBone d = diff[i];
            if (full) {
                dst[i].translation = p.translation + d.translation;
                dst[i].rotation = quatMul(p.rotation, d.rotation);
                dst[i].scale = CVector(p.scale.x * d.scale.x, p.scale.y * d.scale.y, p.scale.z * d.scale.z);
            } else {
                dst[i].translation = p.translation + d.translation * w;
                dst[i].rotation = quatMul(p.rotation, quatPow(d.rotation, w));
                dst[i].scale = CVector(scaleByPower(p.scale.x, d.scale.x, w), scaleByPower(p.scale.y, d.scale.y, w),
                                       scaleByPower(p.scale.z, d.scale.z, w));
            }
        }
    }
}

void poseToHome(SPoseBone* pose, const CBoneSet::Block* blocks, int count, const CVector* origins)
{
    for (int b = 0; b < count; ++b) {
        for (int i = blocks[b].first; i <= blocks[b].last; ++i) {
            // origins is indexed by bone number, not by position within the block, so it must
            // reach at least the last bone of the blocks.
            pose[i].translation = origins[i];
            pose[i].rotation.identity();
            pose[i].scale = CVector(1.0f, 1.0f, 1.0f);
        }
    }
}

// Turns translations stored relative to the bone origins into full ones. It adds on every call, so
// it must run once per pose.
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet::Block* blocks, int count)
{
    for (int b = 0; b < count; ++b)
        for (int i = blocks[b].first; i <= blocks[b].last; ++i)
            pose[i].translation += origins[i];
}

// The CBoneSet forms use the set's blocks.
void tweenPoses(SPoseBone* dst, const SPoseBone* src, float t, const CBoneSet* set)
{
    // The set must not be null. An empty one passes a count of 0, so the buffer is not read and
    // the pose stays as it is.
    tweenPoses(dst, src, t, set->blocks.buffer, set->blocks.n());
}

void computePoseDifference(SPoseBone* out, const SPoseBone* from, const SPoseBone* to, const CBoneSet* set)
{
    computePoseDifference(out, from, to, set->blocks.buffer, set->blocks.n());
}

void applyDifferenceToPose(SPoseBone* dst, const SPoseBone* base, const SPoseBone* diff, float t,
                           const CBoneSet* set)
{
    applyDifferenceToPose(dst, base, diff, t, set->blocks.buffer, set->blocks.n());
}

void poseToHome(SPoseBone* pose, const CBoneSet* set, const CVector* origins)
{
    poseToHome(pose, set->blocks.buffer, set->blocks.n(), origins);
}

void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet* set)
{
    addDefaultBoneOrgToPose(pose, origins, set->blocks.buffer, set->blocks.n());
}
