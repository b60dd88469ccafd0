// Bone sets and the pose functions.
#include "engine/anim/pose.h"
#include "engine/math/math_consts.h"
#include "tests/engine/anim/anim_fixture.h"

#include <cmath>

namespace {

// Tests bone sets, which are lists of bone ranges each with a weight, and the pose functions that
// walk such ranges. SBlock is a plain copy of a range that can be compared and printed; the
// fixture turns lists of them into a CBoneSet and back, so results can be checked against tables.
// The pose tests need no skeleton: they pass raw blocks and small pose arrays straight to the
// functions and work out by hand what each weight should give.
struct SBlock {
    int first, last;
    float weight;
};

class BoneSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Twelve bones in a single chain, so the subtree of bone k is always k to 11.
        CSkbBuilder b;
        for (int i = 0; i < 12; ++i)
            b.addBone("b" + hostNumber(i), i - 1);
        loadSkeleton(skeleton, b.build());
    }
    void setBlocks(CBoneSet& set, const std::vector<SBlock>& blocks)
    {
        // Writes the blocks directly and not through addRange, so a table row's starting state
        // does not depend on the method under test.
        set.skeleton = &skeleton;
        set.blocks.n(int(blocks.size()));
        for (size_t i = 0; i < blocks.size(); ++i)
            set.blocks[int(i)] = {uint8_t(blocks[i].first), uint8_t(blocks[i].last), blocks[i].weight};
    }
    std::vector<SBlock> blocksOf(const CBoneSet& set)
    {
        std::vector<SBlock> out;
        for (int i = 0; i < set.count(); ++i)
            out.push_back({set.block(i).first, set.block(i).last, set.block(i).weight});
        return out;
    }
    CSkeleton skeleton;
};

bool operator==(const SBlock& a, const SBlock& b)
{
    // The weights are compared exactly. That holds because addRange stores or keeps weights and
    // never computes new ones.
    return a.first == b.first && a.last == b.last && a.weight == b.weight;
}

// Lets a failed comparison print its blocks as readable ranges.
std::ostream& operator<<(std::ostream& o, const SBlock& b)
{
    return o << "(" << b.first << ", " << b.last << ", " << b.weight << ")";
}

TEST_F(BoneSetTest, AddRangeTable) {
    struct Case {
        const char* what;
        std::vector<SBlock> before;
        SBlock added;
        std::vector<SBlock> after;
    };
    // The rows share one rule: the added range takes over every bone it covers, older blocks keep
    // only what lies outside it, and touching blocks of equal weight join. Adding 1 to 6 over
    // {0-1, 3-4, 6-7} trims the first block to 0, swallows 3-4 and trims the last to 7. Blocks
    // stay in bone order without overlapping.
    const Case cases[] = {
        {"into an empty set", {}, {2, 4, 0.5f}, {{2, 4, 0.5f}}},
        {"touching, equal weight, merges", {{0, 3, 0.7f}}, {4, 6, 0.7f}, {{0, 6, 0.7f}}},
        {"touching, other weight, stays apart", {{0, 3, 0.7f}}, {4, 6, 0.2f}, {{0, 3, 0.7f}, {4, 6, 0.2f}}},
        {"over three blocks",
         {{0, 1, 1.0f}, {3, 4, 0.2f}, {6, 7, 0.3f}},
         {1, 6, 0.5f},
         {{0, 0, 1.0f}, {1, 6, 0.5f}, {7, 7, 0.3f}}},
        {"inside splits", {{0, 9, 1.0f}}, {2, 3, 0.5f}, {{0, 1, 1.0f}, {2, 3, 0.5f}, {4, 9, 1.0f}}},
        {"exact range changes the weight", {{0, 1, 1.0f}, {2, 3, 0.5f}}, {2, 3, 0.8f}, {{0, 1, 1.0f}, {2, 3, 0.8f}}},
        {"exact range merges with equal neighbours",
         {{0, 1, 1.0f}, {2, 3, 0.5f}, {4, 5, 1.0f}},
         {2, 3, 1.0f},
         {{0, 5, 1.0f}}},
        {"before everything", {{5, 6, 1.0f}}, {0, 2, 0.5f}, {{0, 2, 0.5f}, {5, 6, 1.0f}}},
        {"after everything", {{0, 1, 1.0f}}, {5, 6, 0.5f}, {{0, 1, 1.0f}, {5, 6, 0.5f}}},
        {"covers a block whole", {{3, 4, 0.2f}}, {2, 6, 0.9f}, {{2, 6, 0.9f}}},
        {"same first bone", {{2, 8, 1.0f}}, {2, 4, 0.5f}, {{2, 4, 0.5f}, {5, 8, 1.0f}}},
        {"same last bone", {{2, 8, 1.0f}}, {6, 8, 0.5f}, {{2, 5, 1.0f}, {6, 8, 0.5f}}},
    };
    for (const Case& c : cases) {
        CBoneSet set;
        setBlocks(set, c.before);
        set.addRange(c.added.first, c.added.last, c.added.weight);
        EXPECT_EQ(blocksOf(set), c.after) << c.what;
    }
}

TEST_F(BoneSetTest, ResetCoversAllBonesOrOneSubtree) {
    CBoneSet set;
    // A root of -1 stands for the whole skeleton.
    set.reset(&skeleton, -1, 1.0f);
    EXPECT_TRUE(set.isAllBones());
    set.reset(&skeleton, 0, 0.5f);  // bone 0 is the root of every bone
    EXPECT_TRUE(set.isAllBones());
    set.reset(&skeleton, 4, 1.0f);
    EXPECT_FALSE(set.isAllBones());
    // One block is enough for a subtree because its bones are numbered in a row.
    EXPECT_EQ(blocksOf(set), (std::vector<SBlock>{{4, 11, 1.0f}}));

    CSkeleton rig;
    loadSkeleton(rig, spineRig().build());
    set.reset(&rig, 1, 1.0f);  // hips: spine, head and both legs
    // The rig has seven bones, so bones 0 and 6 stay outside this subtree.
    EXPECT_EQ(blocksOf(set), (std::vector<SBlock>{{1, 5, 1.0f}}));
}

TEST_F(BoneSetTest, IsOverlapCases) {
    using B = CBoneSet::Block;
    // Bone 4 lies between the two ranges, so they neither share a bone nor touch.
    EXPECT_EQ(CBoneSet::isOverlap(B{0, 3, 1}, B{5, 6, 1}, false), CBoneSet::eOverlap_None);
    // Ranges that only touch count as partial when their weights are equal, since they could
    // become one block. Passing true drops that case and asks for a shared bone; different weights
    // drop it too.
    EXPECT_EQ(CBoneSet::isOverlap(B{0, 3, 1}, B{4, 6, 1}, false), CBoneSet::eOverlap_Partial);
    EXPECT_EQ(CBoneSet::isOverlap(B{0, 3, 1}, B{4, 6, 1}, true), CBoneSet::eOverlap_None);
    EXPECT_EQ(CBoneSet::isOverlap(B{0, 3, 1}, B{4, 6, 0.5f}, false), CBoneSet::eOverlap_None);
    // Bones 3 and 4 are in both ranges, and neither range contains the other.
    EXPECT_EQ(CBoneSet::isOverlap(B{0, 4, 1}, B{3, 6, 1}, false), CBoneSet::eOverlap_Partial);
    EXPECT_EQ(CBoneSet::isOverlap(B{2, 3, 1}, B{0, 9, 1}, false), CBoneSet::eOverlap_FirstInSecond);
    EXPECT_EQ(CBoneSet::isOverlap(B{0, 9, 1}, B{2, 3, 1}, false), CBoneSet::eOverlap_SecondInFirst);
}

TEST_F(BoneSetTest, AssignmentCopiesOnlyDifferentBlocks) {
    CSkeleton other;
    loadSkeleton(other, spineRig().build());
    CBoneSet a, b;
    a.reset(&skeleton, 2, 1.0f);
    b.reset(&other, -1, 1.0f);
    b = a;
    EXPECT_EQ(b.skeleton, &skeleton);
    EXPECT_EQ(blocksOf(b), blocksOf(a));
    // Same blocks: nothing is copied, the skeleton pointer included.
    b.skeleton = &other;
    b = a;
    EXPECT_EQ(b.skeleton, &other);
}

TEST_F(BoneSetTest, RangeOutsideTheSkeletonIsFatal) {
    CBoneSet set;
    set.reset(&skeleton, -1, 1.0f);
    // The bones are 0 to 11, so 12 is the first one outside. The message is matched as a regular
    // expression, hence the escaped parentheses.
    EXPECT_DEATH(set.addRange(3, 12, 1.0f), "bones 3 to 12 outside the skeleton's 12 bones \\(limit 55\\)");
}

// ---------------------------------------------------------------------------

SPoseBone poseBone(CQuat r, CVector s, CVector t)
{
    SPoseBone p;
    p.rotation = r;
    p.scale = s;
    p.translation = t;
    return p;
}

// Compares rotations and not raw numbers: b is flipped when the dot product shows it on the
// opposite side.
void expectQuatNear(const CQuat& a, const CQuat& b, float tol = 1e-5f)
{
    // q and -q are one rotation.
    const float sign = (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, sign * b.w, tol);
    EXPECT_NEAR(a.x, sign * b.x, tol);
    EXPECT_NEAR(a.y, sign * b.y, tol);
    EXPECT_NEAR(a.z, sign * b.z, tol);
}

TEST(PoseMaths, DifferenceThenApplyRestoresTheTarget) {
    const SPoseBone from[2] = {poseBone(quatHeading(0.3f), CVector(1, 2, 4), CVector(1, 0, 0)),
                               poseBone(quatPitch(-0.7f), CVector(2, 2, 2), CVector(0, 5, 1))};
    const SPoseBone to[2] = {poseBone(quatHPB(1.0f, 0.2f, -0.4f), CVector(2, 1, 4), CVector(3, 1, -2)),
                             poseBone(quatBank(0.9f), CVector(1, 4, 0.5f), CVector(0, 0, 0))};
    // The block only chooses which bones are worked on. At 0.25 the difference is still stored
    // whole, and the weight is applied when the difference is.
    const CBoneSet::Block all = {0, 1, 0.25f};  // weights do not matter to the difference
    SPoseBone diff[2], out[2];
    computePoseDifference(diff, from, to, &all, 1);
    const CBoneSet::Block full = {0, 1, 1.0f};
    // At full weight the difference must lead from the first pose exactly to the second, within
    // rounding.
    applyDifferenceToPose(out, from, diff, 1.0f, &full, 1);
    for (int i = 0; i < 2; ++i) {
        expectQuatNear(out[i].rotation, to[i].rotation);
        EXPECT_NEAR(out[i].translation.x, to[i].translation.x, 1e-5f);
        EXPECT_NEAR(out[i].translation.z, to[i].translation.z, 1e-5f);
        EXPECT_NEAR(out[i].scale.y, to[i].scale.y, 1e-5f);
    }
    // Half the difference: half the turn, half the way, the geometric mean.
    const CBoneSet::Block half = {0, 0, 0.5f};
    applyDifferenceToPose(out, from, diff, 1.0f, &half, 1);
    // Translation moves in a straight line: halfway from 1 to 3 is 2.
    EXPECT_NEAR(out[0].translation.x, 2.0f, 1e-5f);
    // Scale is stored as a ratio and raised to the weight: from 1 to 2 the ratio is 2, and half of
    // it gives 1 * 2^0.5, about 1.414, not 1.5.
    EXPECT_NEAR(out[0].scale.x, std::sqrt(2.0f), 1e-5f);
    // The base rotation comes first in the product and the partial turn second; quaternion
    // products depend on this order.
    expectQuatNear(out[0].rotation, quatMul(from[0].rotation, quatPow(diff[0].rotation, 0.5f)));
}

TEST(PoseMaths, NearlyFullWeightTakesTheExactPathAndUnitScaleKeepsTheBase) {
    SPoseBone base[1] = {poseBone(quatHeading(0.0f), CVector(0.0f, -3.0f, 2.0f), CVector(0, 0, 0))};
    SPoseBone diff[1] = {poseBone(quatHeading(0.5f), CVector(1.0f, 1.0f, 4.0f), CVector(1, 1, 1))};
    // Close enough to 1 to be treated as full weight, which skips the powers and gives exact
    // results.
    const CBoneSet::Block b = {0, 0, 0.9995f};
    SPoseBone out[1];
    applyDifferenceToPose(out, base, diff, 1.0f, &b, 1);
    EXPECT_EQ(out[0].translation, CVector(1, 1, 1));  // full: not scaled by 0.9995
    // Base scale 2 times the ratio 4. Raising 4 to 0.9995 first would fall just short of 8.
    EXPECT_EQ(out[0].scale.z, 8.0f);
    // A unit difference keeps a zero or negative base component.
    const CBoneSet::Block partial = {0, 0, 0.5f};
    // Output and base are the same array here, so the function must also work in place.
    applyDifferenceToPose(base, base, diff, 1.0f, &partial, 1);
    EXPECT_EQ(base[0].scale.x, 0.0f);
    EXPECT_EQ(base[0].scale.y, -3.0f);
    // 2 * 4^0.5 = 4.
    EXPECT_NEAR(base[0].scale.z, 4.0f, 1e-5f);
}

TEST(PoseMaths, TweenMovesOnlyTheBlocksByTheirWeight) {
    SPoseBone dst[3], src[3];
    for (int i = 0; i < 3; ++i) {
        dst[i] = poseBone(CQuat(1, 0, 0, 0), CVector(1, 1, 1), CVector(0, 0, 0));
        src[i] = poseBone(quatHeading(1.0f), CVector(3, 3, 3), CVector(10, 0, 0));
    }
    // Bone 1 is left out of both blocks to show that a gap is not touched.
    const CBoneSet::Block blocks[2] = {{0, 0, 1.0f}, {2, 2, 0.5f}};
    // Each bone moves by the tween amount times its block's weight: 0.5 * 1 for bone 0 and 0.5 *
    // 0.5 = 0.25 for bone 2. The first array is both the start and the result.
    tweenPoses(dst, src, 0.5f, blocks, 2);
    EXPECT_FLOAT_EQ(dst[0].translation.x, 5.0f);
    // Tweening blends scale in a straight line, from 1 to 3 halfway is 2, unlike the ratio used
    // when applying a difference.
    EXPECT_FLOAT_EQ(dst[0].scale.x, 2.0f);
    expectQuatNear(dst[0].rotation, quatHeading(0.5f));
    EXPECT_FLOAT_EQ(dst[1].translation.x, 0.0f);  // not in the set
    // A quarter of the way from 0 to 10.
    EXPECT_FLOAT_EQ(dst[2].translation.x, 2.5f);
    expectQuatNear(dst[2].rotation, quatHeading(0.25f));
}

TEST(PoseMaths, HomePoseAndOrigins) {
    const CVector origins[3] = {CVector(0, 1, 0), CVector(0, 2, 0), CVector(3, 0, 0)};
    SPoseBone pose[3];
    for (SPoseBone& p : pose)
        p = poseBone(quatBank(1.0f), CVector(2, 2, 2), CVector(5, 5, 5));
    const CBoneSet::Block first = {0, 1, 0.3f};
    // The block's weight of 0.3 plays no part: its bones go home completely, and bone 2 outside it
    // keeps its old values.
    poseToHome(pose, &first, 1, origins);
    EXPECT_EQ(pose[1].translation, origins[1]);
    EXPECT_EQ(pose[1].scale, CVector(1, 1, 1));
    EXPECT_EQ(pose[1].rotation.w, 1.0f);
    EXPECT_EQ(pose[2].translation, CVector(5, 5, 5));
    const CBoneSet::Block all = {0, 2, 1.0f};
    addDefaultBoneOrgToPose(pose, origins, &all, 1);
    // The origin is added to what the pose holds. Bone 0 was already at its origin (0, 1, 0), so
    // it ends at twice that.
    EXPECT_EQ(pose[0].translation, CVector(0, 2, 0));
    // Bone 2 was never sent home, so its (5, 5, 5) gains the origin (3, 0, 0).
    EXPECT_EQ(pose[2].translation, CVector(8, 5, 5));
}

TEST(PoseMaths, BoneToParentMatrixScalesBeforeRotating) {
    // Three different scales show which axis each one lands on after the turn.
    SPoseBone p = poseBone(quatHeading(kPi / 2), CVector(2, 3, 4), CVector(7, 8, 9));
    CXForm m;
    p.computeBoneToParentMatrix(&m);
    // A quarter turn about Y takes local X to -Z (row-vector convention of
    // this engine's rotation rows) and keeps Y; rows carry the scale.
    const CVector x = CVector(1, 0, 0) * m;
    const CVector y = CVector(0, 1, 0) * m;
    EXPECT_NEAR(x.x, 7.0f, 1e-5f);
    // X is stretched by its own scale of 2, turned to -Z and then moved: 9 - 2 = 7. Rotating first
    // would pick up the Z scale of 4 and give 5.
    EXPECT_NEAR(x.z, 9.0f - 2.0f, 1e-5f);
    EXPECT_NEAR(y.y, 8.0f + 3.0f, 1e-5f);
    // The translation sits in row 3 untouched by scale or rotation.
    EXPECT_EQ(m.m[3][0], 7.0f);
}

}  // namespace
