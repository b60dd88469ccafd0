// CSkeleton: the shared, read-only description of one rig.
//
// A skeleton holds at most MAX_BONES bones in an order where a parent comes
// before its children and a bone's subtree is the consecutive index range
// from the bone to its last descendant. Two matchup lists (plain and
// mirrored), sorted by bone name hash, let animation files drive bones by
// hash. It also carries the named animation ranges and variables, the head
// and eye bones used by look-at, the transition table of its ".atb" file
// and two lists of animation trees (the playable outputs and the library).
//
// Skeletons come from "skeletal\<name>.skb" (with "placeholder.skb" standing
// in for a missing file) and its companion ".atb", or from package chunks.
// Malformed skeleton files stop the program through the fatal report; only
// a missing file is a recoverable failure. The skeleton owns its trees and
// variable definitions. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/anim_limits.h"
#include "engine/anim/pose.h"
#include "engine/core/qm_indirect_array.h"
#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/math/dirmat.h"
#include "engine/math/xform.h"

class CEntityClassTypeRegistry;
class CInStream;
class CSkeletalAnimationHierarchyOutput;
class CStrList;
struct SGetPoseInfo;

// The registry of animation tree node classes; skeleton files carry its
// class table and must match it.
extern CEntityClassTypeRegistry gSkeletalBlendClassTypeRegistry;
constexpr int kSkeletalBlendClassCapacity = 10;

// Size of one bone record in a skeleton file.
constexpr int kSkeletonBoneRecordSize = 76;
constexpr int kBoneNameSize = 24;
constexpr int kRangeNameSize = 32;
constexpr int kVariableNameSize = 24;
constexpr int kTransitionNameSize = 128;

struct SSkeletonBone {
    char name[kBoneNameSize];  // zero-terminated
    int32_t nameHash;          // computeStringHashIgnoreCase(name, 0), as stored
    int32_t parent;            // -1 for a root
    int32_t mirrorBone;        // bone whose tracks drive this one mirrored, -1 none
    CMatrix orientation;       // canonical space to bone space
    int32_t lastDescendant;    // last index of the bone's subtree
};

struct SBoneMatchup {
    int32_t nameHash;
    int32_t bone;
    CMatrix orientation;
};

struct RangeDef {
    DynamicString name;
    int32_t value;  // the identifier animation ranges store, not an index
};

struct SAnimationVarDef {
    char name[kVariableNameSize];
    float value;
    float minimum;
    float maximum;

    void setRange(float min, float max)
    {
        minimum = min;
        maximum = max;
    }
};

class CAnimTransitionNode {
public:
    CAnimTransitionNode() : values{0.2f, 0.2f} {}
    // Deep copy of the name, the values and every child.
    CAnimTransitionNode& operator=(const CAnimTransitionNode& other);

    DynamicString name;
    float values[2];
    Array<CAnimTransitionNode> children;

private:
    CAnimTransitionNode(const CAnimTransitionNode&) = delete;
};

class CSkeleton {
public:
    // Statistics of the skeleton and its trees.
    struct SStats {
        int32_t animationFileOverhead;
        int32_t keyCount;
        int32_t keyDataBytes;
        int32_t treeMemoryBytes;
        float totalAnimationSeconds;
        int32_t ownMemorySize;
    };

    CSkeleton();
    virtual ~CSkeleton();
    // Reference counting belongs to the cache's entries; here they do nothing.
    virtual void addRef() {}
    virtual void removeRef() {}

    // Loads "skeletal\<name>.skb" (or the placeholder) and its ".atb". False
    // only when no skeleton file opens; a missing ".atb" leaves its message
    // in error and still succeeds.
    bool load(const char* name, String& error, CStrList& warnings);
    // Reads a skeleton file from the stream's position; every failure is
    // fatal. The skeleton is named `name` with the extension ".skl".
    void loadStreamBinary(CInStream& stream, const char* name);
    // Reads a transition file and appends its rows; a bad version is fatal.
    void loadStreamBinary_ATB(CInStream& stream, const char* name);
    // Caches the sounds and effects of every animation output.
    bool cache(String& error, CStrList& warnings);
    void freeMemory();
    void freeAnimationList();

    int findBoneByName(const char* name, char* error) const;
    int findBoneByNameHash(int hash, char* error) const;
    int findAnimationByName(const char* name, char* error) const;
    // The animation file of an output's raw tree; "" for an index outside
    // the outputs.
    const char* getAnimationRawFileName(int index) const;
    int findRangeByName(const char* name, char* error) const;
    // The range definition whose value equals value; null when none.
    const RangeDef* getRangeDefByValue(int value) const;
    // The pose of one animation output at one frame; an index outside the
    // outputs is fatal.
    void getPoseFrame(const SGetPoseInfo& info) const;
    // Links library outputs, owners and instance targets, then caches the
    // trees' animation files; true when a tree's caching failed.
    bool postLoadResolveReferences(String& error, CStrList& warnings);
    int getRangeDefinitionCount() const { return rangeDefs.n(); }
    int getVariableDefinitionCount() const { return variableDefs.n(); }
    SAnimationVarDef* getVariableDefByName(const char* name) const;
    SAnimationVarDef* getVariableDefByIndex(int index) { return &variableDefs[index]; }
    SAnimationVarDef* addVariableDef(String& unused);

    // Parent steps from bone up to ancestor; -1 when the walk passes the
    // root (the steps taken when ancestor is negative).
    int boneBranchLevel(int bone, int ancestor) const;
    // Bone-to-body matrices of a pose, one per bone.
    void computeMatricesForPose(CXForm* out, const SPoseBone* pose) const;
    // One bone's body matrix: its bone-to-parent matrix times the parent's
    // body matrix (null for a root); `local` is scratch for the former.
    static void computeBoneMatrix(CXForm* out, const SPoseBone& bone, const CXForm* parent, CXForm* local);
    void getStats(SStats* stats) const;

    const char* getName() const { return name; }
    int getBoneCount() const { return boneCount; }
    const SSkeletonBone& getBone(int i) const { return bones[i]; }
    const SBoneMatchup* getBoneMatchupList() const { return boneMatchup; }
    const SBoneMatchup* getMirroredBoneMatchupList() const { return mirroredBoneMatchup; }
    const RangeDef& getRangeDef(int i) const { return rangeDefs[i]; }
    int getTransitionCount() const { return transitions.n(); }
    const CAnimTransitionNode& getTransition(int i) const { return transitions[i]; }
    int getAnimationCount() const { return animationOutputs.n(); }
    int getLibraryCount() const { return animationLibrary.n(); }
    const CBoneSet& getAllBones() const { return allBones; }
    CSkeletalAnimationHierarchyOutput* getAnimation(int i) const { return animationOutputs[i]; }
    CSkeletalAnimationHierarchyOutput* getLibraryTree(int i) const { return animationLibrary[i]; }

    // The folder animation files are loaded from ("animations").
    static const char* defaultBaseExportPath;

    char name[128];
    int32_t boneCount;
    SSkeletonBone bones[MAX_BONES];
    CBoneSet allBones;
    SBoneMatchup boneMatchup[MAX_BONES];
    SBoneMatchup mirroredBoneMatchup[MAX_BONES];
    Array<RangeDef> rangeDefs;
    Array<CAnimTransitionNode> transitions;
    IndirectArray<SAnimationVarDef> variableDefs;
    int32_t headBone;
    int32_t eyeBone1;
    int32_t eyeBone2;
    Array<CSkeletalAnimationHierarchyOutput*> animationOutputs;
    Array<CSkeletalAnimationHierarchyOutput*> animationLibrary;

private:
    void computeBoneMatchupLists();
    void checkBoneRecords(const char* fileName) const;
    void readTrees(CInStream& stream, Array<CSkeletalAnimationHierarchyOutput*>& list, const char* outOfMemory);
    void resolveTreeReferences(CSkeletalAnimationHierarchyOutput* tree, CStrList& warnings);
    void breakInstanceCycles(CSkeletalAnimationHierarchyOutput* tree, CStrList& warnings);

    CSkeleton(const CSkeleton&) = delete;
    CSkeleton& operator=(const CSkeleton&) = delete;
};
