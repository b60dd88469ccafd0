// CEffectInstance: one running effect, living in a node of the manager's
// pool (CQuintara) and constructed and destroyed there in place.
//
// The effect (CEffect) is shared; everything that changes per instance is
// here or in memory the instance hands to its modules: from the instance
// heap gQuintaraHeap (useInstanceHeap, where a full heap gives null) or from
// the MEM2 heap (where a failure is fatal). Destroying an instance clears
// its serial first, so its handle stops resolving at once, then lets every
// module give back what it took. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/fx/qnt_instance_context.h"
#include "engine/fx/ref_frame.h"
#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CEffect;
class CQuintaraModule;
class CQuintaraVariable;

// A placement whose every element is a number: a NaN or infinite one from
// elsewhere (an actor gone bad) is not taken, so it cannot spread into the
// instance's particles and their child effects.
inline bool qntIsFinite(const CMatrix& m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.m[r][c]))
                return false;
    return true;
}

// The value of one code input of an instance: one float (type 8), three
// floats (types 18 and 30) or one ARGB colour (type 31). When `source` is
// set, the attachment step copies the value from it every frame.
struct SQntCodeInput {
    CQuintaraVariable* variable;
    union {
        float f[3];
        uint32_t color;
    } value;
    const void* source;
};

// Most modules of one effect (the size of the effect's module list).
constexpr int kMaxQuintaraModules = 96;
// A tag name of an attachment holds at most 23 characters.
constexpr int kQuintaraAttachTagSize = 24;

enum EEffectInstanceState {
    eEffectInstance_Invalid = -1,
    eEffectInstance_Inactive = 0,
    eEffectInstance_Queued = 1,
    eEffectInstance_Released = 2,
    eEffectInstance_Active = 3,
    eEffectInstance_Hibernating = 4,
};

// What the attachment step follows every frame.
enum EEffectAttachType {
    eEffectAttach_None = 0,
    eEffectAttach_PositionAndOrientation = 1,
    eEffectAttach_DeformableModel = 3,
    eEffectAttach_SkeletalEmitter = 4,
};

typedef void (*EffectChainCallback)(CDisplayList&, CDisplayListNode*, void*);

class CEffectInstance : public CQntInstanceContext {
public:
    CEffectInstance();
    ~CEffectInstance() override;

    // Clears everything: no effect, no memory, identity placement, Inactive,
    // no attachment, the instance heap chosen.
    void reset();

    // Module memory from the heap `useInstanceHeap` chooses: null when the
    // instance heap has no room; fatal when the MEM2 heap has none.
    void* allocInstanceMemory(int size) override;
    void freeInstanceMemory(void* block) override;
    // With the instance heap a new block (null, keeping the old one, when
    // there is no room); with the MEM2 heap a resize, fatal on failure.
    void* reallocInstanceMemory(void* block, int oldSize, int newSize);
    int getInstanceMemoryUsed() const;
    // The frame instance of the module's reference frame.
    SQntFrameInstance* getFrameInstance(const CQuintaraModule* module);

    // A code input's value; without a record for the variable 0, the zero
    // vector, zero angles or white.
    float getCodeInputValue(const CFloatCodeInput* input) const override;
    CVector getCodeInputValue(const CVectorCodeInput* input) const override;
    CEulerAngles getCodeInputValue(const COrientCodeInput* input) const override;
    uint32_t getCodeInputValue(const CColorCodeInput* input) const override;
    const CVector& getPlacementPosition() const override { return position; }
    const CMatrix& getPlacementRotation() const override { return orientation; }
    SQntFrameInstanceArray& getFrameInstanceArray() override { return frameInstances; }
    SQntViewStamp& getViewStamp() override { return viewStamp; }

    int serial;
    int group;
    CEffect* effect;
    void* moduleMemory[kMaxQuintaraModules];
    CVector position;
    CMatrix orientation;
    float age;
    float duration;
    int state;  // EEffectInstanceState
    float startDelay;
    SQntFrameInstanceArray frameInstances;
    // The view and time of the last frame computation.
    SQntViewStamp viewStamp;
    int attachType;  // EEffectAttachType
    const void* attachA;
    const void* attachB;
    const void* attachC;
    int attachBone;
    char attachTag[kQuintaraAttachTagSize];
    CBoundingBox3D bounds;
    EffectChainCallback chainCallback;
    void* chainData;
    bool useInstanceHeap;
    // One record per code-input variable of the effect, or null.
    SQntCodeInput* codeInputs;

private:
    const SQntCodeInput* findCodeInput(const CQuintaraVariable* variable) const;

    CEffectInstance(const CEffectInstance&) = delete;
    CEffectInstance& operator=(const CEffectInstance&) = delete;
};
