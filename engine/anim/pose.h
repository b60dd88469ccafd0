// Poses and bone sets: the data every animation operation works on.
//
// A pose is an array of one SPoseBone per skeleton bone, in bone order, each
// the bone's rotation, scale and translation relative to its parent. A
// CBoneSet restricts pose operations to sorted, non-overlapping ranges of
// bones, each with a weight; since a bone's subtree is a consecutive index
// range (parents precede children), a bone and everything below it is one
// block. Two neighbouring blocks of equal weight never touch: they are kept
// merged. The pose functions visit only the bones of the blocks and
// allocate nothing. Quaternion products here are Hamilton products in the
// written order (quatMul). Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/math/math_consts.h"
#include "engine/math/quat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"

class CSkeleton;

struct SPoseBone {
    CQuat rotation;
    CVector scale;
    CVector translation;

    // Bone-to-parent matrix: rotation rows scaled per axis, the translation
    // in row 3; the fourth column is not written.
    void computeBoneToParentMatrix(CXForm* out) const;
};

class CBoneSet {
public:
    struct Block {
        uint8_t first;  // first bone, inclusive
        uint8_t last;   // last bone, inclusive
        float weight;
    };

    // Results of isOverlap.
    enum {
        eOverlap_None = 0,
        eOverlap_Partial = 1,
        eOverlap_FirstInSecond = 2,
        eOverlap_SecondInFirst = 3,
    };

    CBoneSet() : skeleton(nullptr) {}

    // One block of that weight: every bone when bone < 0, else the bone and
    // its subtree.
    void reset(const CSkeleton* skeleton, int bone, float weight);
    // Bones first..last take weight w, overriding what they had; every other
    // bone keeps its block. Bones outside the set's skeleton are fatal.
    void addRange(int first, int last, float w);
    // Exactly one block from bone 0 to the skeleton's last bone.
    bool isAllBones() const;
    // Copies only when the blocks differ (the skeleton pointer included).
    CBoneSet& operator=(const CBoneSet& other);

    // Merges block i with the neighbours of equal weight that overlap or
    // touch it.
    void mergeBlock(int i);
    // How two blocks lie: none, partial (touching counts when !strict and
    // the weights are equal), or which lies within the other.
    static int isOverlap(Block a, Block b, bool strict);

    int count() const { return blocks.n(); }
    const Block& block(int i) const { return blocks[i]; }

    const CSkeleton* skeleton;
    Array<Block> blocks;

private:
    CBoneSet(const CBoneSet&) = delete;
};

// Textbook Hamilton product a b (a's rotation applied after b's in the
// column convention; the written order of the animation formulas).
CQuat quatMul(const CQuat& a, const CQuat& b);

// dst moves toward src: w = t x block weight, linear translation and
// scale, slerped rotation.
void tweenPoses(SPoseBone* dst, const SPoseBone* src, float t, const CBoneSet::Block* blocks, int count);
void tweenPoses(SPoseBone* dst, const SPoseBone* src, float t, const CBoneSet* set);

// The difference taking `from` to `to` (weights ignored): translation
// to - from, rotation inverse(from) to, scale to / from.
void computePoseDifference(SPoseBone* out, const SPoseBone* from, const SPoseBone* to,
                           const CBoneSet::Block* blocks, int count);
void computePoseDifference(SPoseBone* out, const SPoseBone* from, const SPoseBone* to, const CBoneSet* set);

// base with the difference applied at w = t x block weight; dst may be
// base.
void applyDifferenceToPose(SPoseBone* dst, const SPoseBone* base, const SPoseBone* diff, float t,
                           const CBoneSet::Block* blocks, int count);
void applyDifferenceToPose(SPoseBone* dst, const SPoseBone* base, const SPoseBone* diff, float t,
                           const CBoneSet* set);

// Home pose: translation the bone's origin, identity rotation, unit scale.
void poseToHome(SPoseBone* pose, const CBoneSet::Block* blocks, int count, const CVector* origins);
void poseToHome(SPoseBone* pose, const CBoneSet* set, const CVector* origins);

// Adds each bone's origin to its translation.
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet::Block* blocks, int count);
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet* set);
