// Animation blend trees: the node classes a skeleton's animations are made of.
//
// Every playable animation of a skeleton is one CSkeletalAnimationHierarchyOutput,
// a named tree that owns its nodes and names one of them as its output. Raw
// nodes sample an animation file, crossfades blend their inputs along one
// animation variable, layers add the difference of two static poses onto a
// base, single-frame nodes pick one frame of their input by a variable,
// output nodes pass their input on and instance nodes play another tree
// found by name. Asked for a pose at a frame a tree writes one SPoseBone per
// requested bone; it also answers its rate, its root motion and the
// body-space transform of a named tag.
//
// Node classes are entity classes registered in gSkeletalBlendClassTypeRegistry
// by initAnimationSystemClasses, so skeleton files name them by class hash.
// Nodes are never placed in a level and leave the entity handle table when
// constructed. Every index a file gives (input node, variable, output node)
// is checked when the tree is read; a bad one stops the load with a message
// naming it. Pose evaluation allocates nothing: temporary poses come from the
// scratch stack. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/animation_event.h"
#include "engine/anim/pose.h"
#include "engine/core/qm_indirect_array.h"
#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_class_type.h"
#include "engine/file/userdata.h"

class CDeformableModelInstance;
class CInStream;
class CSkeletalAnimationFile;
class CSkeletalAnimationHierarchyOutput;
class CSkeleton;
class CStrList;
struct RangeDef;
struct SAnimationVarDef;

// Values of animation variables: up to 16 entries, then the parent's, then
// each definition's default value.
class CAnimationVarContext {
public:
    static constexpr int kMaxEntries = 16;
    struct Entry {
        const SAnimationVarDef* def;
        float value;
    };

    CAnimationVarContext() : parent(nullptr), count(0) {}
    // Sets the value of a definition, adding an entry when there is room.
    void setValue(const SAnimationVarDef* def, float value);
    const float* getValue(const SAnimationVarDef* def) const;
    // (value - minimum) / (maximum - minimum) of the definition; 0 when
    // the range is empty.
    float getNormalizedValue(const SAnimationVarDef* def) const;

    const CAnimationVarContext* parent;
    int32_t count;
    Entry entries[kMaxEntries];
};

// A pose request; nodes copy it, change the frame or the output pose and
// pass the copy to their inputs.
struct SGetPoseInfo {
    int32_t animation;
    float frame;
    bool mirror;
    const CBoneSet* boneSet;  // null: every bone
    SPoseBone* pose;          // one per skeleton bone
    int32_t channel;
    const CAnimationVarContext* vars;
};

struct SAnimationRange {
    const RangeDef* def;
    float startFrame;
    float endFrame;
    CUserDataList userData;
};

struct SAnimationStats {
    int32_t animationFileOverhead;
    int32_t keyCount;
    int32_t keyDataBytes;
    int32_t treeMemoryBytes;
    float lengthSeconds;
};

// Registers the ten node classes once; later calls do nothing until
// killAnimationSystemClasses empties the registry again.
void initAnimationSystemClasses();
void killAnimationSystemClasses();

// The class record and its registration, in every node class.
#define SKELETAL_NODE_CLASS_MEMBERS                                            \
    static CEntityClassType registryEntry;                                     \
    static int32_t fileVersion;                                                \
    static void initClass(CEntityClassTypeRegistry* registry);                 \
    const CEntityClassType* getClassType() const override { return &registryEntry; }

// The evaluation operations a node class overrides.
#define SKELETAL_NODE_EVALUATION                                                                               \
    void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const override;                          \
    float getFPS(const CAnimationVarContext& vars, const CSkeleton* skeleton) const override;                  \
    int sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation, bool mirror,          \
                            const CAnimationVarContext& vars, const CSkeleton* skeleton) const override;   \
    bool getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm* out, float frame,  \
                            bool mirror, const CAnimationVarContext& vars, const CSkeleton* skeleton)         \
        const override;

// Node flags read from the file.
enum {
    eSkeletalAnimFlag_Mirror = 1 << 0,
    eSkeletalAnimFlag_Reverse = 1 << 1,
    eSkeletalAnimFlag_ManualCache = 1 << 2,
    eSkeletalAnimFlag_FrozenFrame = 1 << 5,
};

// Most inputs a crossfade reports it takes.
constexpr int kMaxCrossfadeInputs = 128;
// Longest node name and file name on disc.
constexpr int kSkeletalAnimationNameSize = 64;
constexpr int kSkeletalAnimationFileNameSize = 128;

class CSkeletalAnimation : public CEntity {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static void initClass(CEntityClassTypeRegistry* registry);

    CSkeletalAnimation();
    ~CSkeletalAnimation() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode, CEntity*) override {}

    virtual void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const = 0;
    virtual float getFPS(const CAnimationVarContext& vars, const CSkeleton* skeleton) const = 0;
    // Root translation and rotation between two frames; bit 0 when the
    // translation is meaningful, bit 1 when the rotation is.
    virtual int sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation, bool mirror,
                                    const CAnimationVarContext& vars, const CSkeleton* skeleton) const = 0;
    // Transform of a named tag in body space at a frame; false when the tag
    // is not found. Tags bound to a bone follow the instance's current
    // matrix of that bone.
    virtual bool getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm* out,
                                    float frame, bool mirror, const CAnimationVarContext& vars,
                                    const CSkeleton* skeleton) const = 0;
    // Reads the node record; every fault stops the program.
    virtual void loadStreamBinary(CInStream& stream, CSkeleton* skeleton);
    virtual void setManualCacheFlag(bool on);
    // Attaches animation files; true on failure.
    virtual bool cacheAnimations(const CSkeleton* skeleton, String& error, CStrList& warnings);
    // cacheAnimations at most once per caching pass: a node reached again
    // (an input several nodes share, a library tree several instances play)
    // already has its files, and walking it again would repeat its whole
    // subtree each time, which grows exponentially with nesting.
    bool cacheAnimationsOnce(const CSkeleton* skeleton, String& error, CStrList& warnings);
    virtual void getStats(SAnimationStats* stats) const;
    virtual int getMaxAnimationInputCount() const { return 0; }
    virtual int getMaxVariableInputCount() const { return 0; }
    virtual int getAnimationInputCount() const { return 0; }
    virtual int getVariableInputCount() const { return 0; }
    virtual CSkeletalAnimation* getAnimationInput(int) const { return nullptr; }
    virtual const SAnimationVarDef* getVariableInput(int) const { return nullptr; }
    virtual void initAnimationInputList(int, CSkeletalAnimation**) {}
    virtual void initVariableInputList(int, const SAnimationVarDef**) {}
    virtual void setAnimationInput(int, CSkeletalAnimation*) {}

    // The last frame a channel plays before it moves on.
    float getEndFrame() const;
    int getSoundEventCount() const { return eventLists.soundData.n(); }
    int getEffectEventCount() const { return eventLists.effectData.n(); }
    int getEventCount() const { return eventLists.events.n(); }
    const SAnimationEvent& getEvent(int i) const { return eventLists.events[i]; }
    // Resolves the sounds and caches the effects of this node's events;
    // always true (effects that cannot be cached leave warnings).
    bool cacheSoundsAndEffects(String& error, CStrList& warnings);
    FastString getRawFileName(const CSkeleton* skeleton) const;
    // Back to the defaults; freeMemory also drops the file and the arrays.
    void reset();
    void freeMemory();
    // Takes a file (reference on the new one first, then the old dropped).
    void attachFile(const CSkeleton* skeleton, CSkeletalAnimationFile* file);

    // Animation input indices read from the record, replaced by nodes once
    // the tree is read.
    Array<int32_t> inputIndices;

    CSkeletalAnimationFile* animationFile;
    uint32_t flags;
    int32_t frameCount;
    int32_t boneCount;
    DynamicString name;
    DynamicString filename;
    // The tween time a record's default (negative) value stands for.
    static constexpr float kDefaultTweenTime = 0.2f;
    float entryTweenTime;
    bool entryTweenDefault;
    float exitTweenTime;
    bool exitTweenDefault;
    float entryFrame;
    int32_t nextAnimation;
    // Events with the sound and effect records they point into.
    SAnimationEventLists eventLists;
    IndirectArray<SAnimationRange> ranges;
    float fps;
    CSkeletalAnimationHierarchyOutput* owner;
    // The caching pass that last visited this node (0: none).
    uint32_t cachePass;

protected:
    void readVariables(CInStream& stream, CSkeleton* skeleton);
};

// Writes the identity over the request's bones (the skeleton's when none).
void writeIdentityPose(const SGetPoseInfo& info, const CSkeleton* skeleton);

class CSkeletalAnimationRaw : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const override;
    float getFPS(const CAnimationVarContext&, const CSkeleton*) const override { return rate; }
    int sumCanceledMovement(float from, float to, CVector* translation, CQuat* rotation, bool mirror,
                            const CAnimationVarContext& vars, const CSkeleton* skeleton) const override;
    bool getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm* out, float frame,
                            bool mirror, const CAnimationVarContext& vars, const CSkeleton* skeleton) const override;
    bool cacheAnimations(const CSkeleton* skeleton, String& error, CStrList& warnings) override;

    float rate = 30.0f;

private:
    float sampleFrame(float frame) const;
    // Root rotation and translation of this node from frame 0 to a frame.
    CXForm rootTransform(float frame, bool mirror, const CAnimationVarContext& vars, const CSkeleton* skeleton) const;
};

class CSkeletalAnimationCrossfade : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS
    ~CSkeletalAnimationCrossfade() override;

    SKELETAL_NODE_EVALUATION
    int getMaxAnimationInputCount() const override { return kMaxCrossfadeInputs; }
    int getMaxVariableInputCount() const override { return 1; }
    int getAnimationInputCount() const override { return inputCount; }
    int getVariableInputCount() const override { return variable ? 1 : 0; }
    CSkeletalAnimation* getAnimationInput(int i) const override;
    const SAnimationVarDef* getVariableInput(int i) const override { return i == 0 ? variable : nullptr; }
    void initAnimationInputList(int count, CSkeletalAnimation** list) override;
    void initVariableInputList(int count, const SAnimationVarDef** vars) override;
    void setAnimationInput(int i, CSkeletalAnimation* node) override;

    // The neighbours A (index i) and B (i + 1) and the blend t between
    // them for the variable's value, clamped to 0..1.
    struct SBlend {
        CSkeletalAnimation* a;
        CSkeletalAnimation* b;
        float t;
    };
    SBlend blendFor(const CAnimationVarContext* vars) const;
    // A frame of this node rescaled to an input's frame range.
    float inputFrame(const CSkeletalAnimation* input, float frame) const;

    int32_t inputCount = 0;
    const SAnimationVarDef* variable = nullptr;
    CSkeletalAnimation** inputs = nullptr;
};

class CSkeletalAnimationLayer : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    SKELETAL_NODE_EVALUATION
    void loadStreamBinary(CInStream& stream, CSkeleton* skeleton) override;
    int getMaxAnimationInputCount() const override { return layerType == 0 ? 2 : 3; }
    int getMaxVariableInputCount() const override { return 1; }
    int getAnimationInputCount() const override;
    int getVariableInputCount() const override { return variable ? 1 : 0; }
    CSkeletalAnimation* getAnimationInput(int i) const override;
    const SAnimationVarDef* getVariableInput(int i) const override { return i == 0 ? variable : nullptr; }
    void initAnimationInputList(int count, CSkeletalAnimation** list) override;
    void initVariableInputList(int count, const SAnimationVarDef** vars) override;
    void setAnimationInput(int i, CSkeletalAnimation* node) override;

    const SAnimationVarDef* variable = nullptr;
    CSkeletalAnimation* base = nullptr;
    CSkeletalAnimation* layer = nullptr;
    CSkeletalAnimation* reference = nullptr;
    int32_t layerType = 0;
};

class CSkeletalAnimationSingleFrame : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const override;
    float getFPS(const CAnimationVarContext& vars, const CSkeleton* skeleton) const override;
    int sumCanceledMovement(float, float, CVector*, CQuat*, bool, const CAnimationVarContext&,
                            const CSkeleton*) const override
    {
        return 0;
    }
    bool getTagToBodyMatrix(const CDeformableModelInstance* instance, const char* tag, CXForm* out, float frame,
                            bool mirror, const CAnimationVarContext& vars, const CSkeleton* skeleton) const override;
    int getMaxAnimationInputCount() const override { return 1; }
    int getMaxVariableInputCount() const override { return 1; }
    int getAnimationInputCount() const override { return inputCount; }
    int getVariableInputCount() const override { return variable ? 1 : 0; }
    CSkeletalAnimation* getAnimationInput(int i) const override { return i == 0 ? input : nullptr; }
    const SAnimationVarDef* getVariableInput(int i) const override { return i == 0 ? variable : nullptr; }
    void initAnimationInputList(int count, CSkeletalAnimation** list) override;
    void initVariableInputList(int count, const SAnimationVarDef** vars) override;
    void setAnimationInput(int i, CSkeletalAnimation* node) override;

    const SAnimationVarDef* variable = nullptr;
    int32_t inputCount = 0;
    CSkeletalAnimation* input = nullptr;
};

// Passes its single input on; everything forwards to it.
class CSkeletalAnimationOutput : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    SKELETAL_NODE_EVALUATION
    int getMaxAnimationInputCount() const override { return 1; }
    int getAnimationInputCount() const override { return inputCount; }
    CSkeletalAnimation* getAnimationInput(int i) const override { return i == 0 ? input : nullptr; }
    void initAnimationInputList(int count, CSkeletalAnimation** list) override;
    void setAnimationInput(int i, CSkeletalAnimation* node) override;

    int32_t inputCount = 0;
    CSkeletalAnimation* input = nullptr;
};

class CSkeletalAnimationLibraryOutput : public CSkeletalAnimationOutput {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    CSkeletalAnimationHierarchyOutput* libraryTree = nullptr;
};

// A whole tree: owns its nodes and forwards to its output node.
class CSkeletalAnimationHierarchyOutput : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    CSkeletalAnimationHierarchyOutput();
    ~CSkeletalAnimationHierarchyOutput() override;

    SKELETAL_NODE_EVALUATION
    // Its own record, then the nodes, their links and the output index.
    void loadStreamBinary(CInStream& stream, CSkeleton* skeleton) override;
    bool cacheAnimations(const CSkeleton* skeleton, String& error, CStrList& warnings) override;
    void getStats(SAnimationStats* stats) const override;

    // Every node without a file whose filename matches takes the file; the
    // frame counts above it follow, as caching sets them.
    void notifyAnimationFileCached(const CSkeleton* skeleton, CSkeletalAnimationFile* file);
    void markManualCacheAnimations(const CSkeleton*) {}
    // Deletes every node.
    void freeNodes();
    void refuseInputCycles(const CSkeleton* skeleton) const;
    // Forgets a node that is being destroyed.
    void removeNode(CSkeletalAnimation* node);

    Array<CSkeletalAnimation*> nodes;
    CSkeletalAnimation* outputNode = nullptr;
};

// Plays a library tree found by name; without one it answers the identity.
class CSkeletalAnimationInstance : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    SKELETAL_NODE_EVALUATION
    bool cacheAnimations(const CSkeleton* skeleton, String& error, CStrList& warnings) override;
    void getStats(SAnimationStats* stats) const override;

    CSkeletalAnimationLibraryOutput* target = nullptr;
};

// Plays another animation output found by name.
class CSkeletalAnimationHierarchyInstance : public CSkeletalAnimation {
public:
    SKELETAL_NODE_CLASS_MEMBERS

    SKELETAL_NODE_EVALUATION
    void setManualCacheFlag(bool on) override;
    // Sets the target tree and takes its name (empty for none).
    void setHierarchy(CSkeletalAnimationHierarchyOutput* tree);

    CSkeletalAnimationHierarchyOutput* targetTree = nullptr;
};

// Unit directions interpolated along the great circle.
CVector slerpVector(const CVector& a, const CVector& b, float t);
// Root motion of two nodes blended at t.
int sumCanceledMovementForAnimations(const CSkeletalAnimation* a, const CSkeletalAnimation* b, float t, float fromA,
                                     float toA, float fromB, float toB, CVector* translation, CQuat* rotation,
                                     bool mirror, const CAnimationVarContext& vars, const CSkeleton* skeleton);
