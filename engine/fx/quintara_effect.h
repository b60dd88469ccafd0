// CEffect: a loaded, shareable effect: its variables, its reference frames
// and its flat list of modules arranged as a tree whose root is the effect
// itself. Read from a compiled effect file (".qnb", version 35) or a "_qnt"
// package chunk by loadBinary, made usable by cache(), destroyed by the
// manager when its cache is reset; it never changes in between. The effect
// runs its instances (CEffectInstance) through its instance operations.
// Main thread only.
#pragma once

#include "engine/core/qmarray.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/qnt_instance_context.h"
#include "engine/fx/quintara_module.h"
#include "engine/fx/ref_frame.h"

class CDisplayList;
class CInStream;
class CQuintaraVariable;

// The only effect file version read.
constexpr int kCurrentQuintaraBinaryVersion = 35;
// Most render groups, and most modules in one group.
constexpr int kMaxQuintaraRenderGroups = 16;
constexpr int kMaxQuintaraRenderGroupModules = 16;
// Longest effect name, extension included.
constexpr int kMaxQuintaraNameLength = 255;
// A variable reference that names no variable.
constexpr int kQuintaraNoVariable = -8;
// The longest pre-run an effect file may ask for: a longer one (or one that
// is not a number) would run the instance ahead for minutes inside one
// frame, so loading cuts it to this.
constexpr float kMaxQuintaraPrerunTime = 60.0f;
// The step of a pre-run: 1/30 s.
constexpr float kQuintaraPrerunDT = 1.0f / 30.0f;

// Module type codes of the effect file. Only the codes whose classes are
// built are created; the others are refused as unknown.
enum EQuintaraModuleType {
    eQuintaraModule_None = 0,
    eQuintaraModule_Effect = 0,
    eQuintaraModule_ParticleSystem = 1,
    eQuintaraModule_LastCode = 33,
};

struct SQntRenderGroup {
    int moduleIndex[kMaxQuintaraRenderGroupModules];
    float sortDistance[kMaxQuintaraRenderGroupModules];
    int count;  // -1 ends the list of groups
};

class CEffect : public CQuintaraModule, public CQntVariableOwner {
public:
    CEffect();
    ~CEffect() override;

    int getType() const override { return eQuintaraModule_Effect; }
    int getMemorySizeInBytes() const override;
    // Reads a whole effect file. A wrong version, an unknown module or
    // variable type, too many modules or children, or an index outside its
    // list stops the program with a report naming the fault.
    void loadBinary(CInStream& stream) override;
    // Builds the render order, caches the top-level modules, counts the code
    // inputs and marks the effect cached.
    void cache() override;
    // The per-frame step of an instance: start delay, pre-run, age,
    // release, duration, attachment, the effect's frame, then the modules.
    void process(float dt, CEffectInstance* instance) override;
    void removeVariablePointer(CQuintaraVariable* variable) override;
    // Reads one variable reference: -8 none, -2 to -7 the built-in
    // constants, else an index into the variables; any other value is fatal.
    void readAndAssignVariableBinary(CQuintaraVariable** slot, CInStream& stream) override;

    // Lets every module take its per-instance memory; false when one cannot.
    bool setupEffectInstance(CEffectInstance* instance);
    // Steps of `slice` while more than `slice` of `time` remains, then the
    // remainder.
    void processWithTimeSlice(float time, float slice, CEffectInstance* instance);
    // Moves the instance to what it is attached to.
    void processAttachment(CEffectInstance* instance);
    // Adds the instance as at most two display-list nodes, hibernates it
    // when nothing of it is seen and nothing keeps it awake, and wakes a
    // hibernating instance whose old bounds are seen (effect_display_list.cpp).
    virtual void addToDisplayList(CDisplayList& list, CEffectInstance* instance);

    // The module at index, null outside the list.
    CQuintaraModule* getModuleFromIndex(int i) const;
    // The frame a file reference names (the effect's own or a global one),
    // null for none.
    CQuintaraRefFrame* getFrameFromIndex(int ref) const;
    // A new module of a built type owned by this effect; null for a code
    // without a class.
    CQuintaraModule* createNewModule(int type);
    // A new module of the source's type (createNewModule) assigned the
    // source member by member: strings, arrays and sound handles copied;
    // frame, shape, linked module, parent, children and every other object
    // pointed to shared, and left to the source to free. Null for a null
    // source or a type that cannot be created. The duplicate is a view of
    // its source: it is not loaded or cached itself, and it goes before the
    // source does.
    CQuintaraModule* createNewDuplicateModule(const CQuintaraModule* source);
    // Groups the drawing modules by render order (stable, ascending).
    void calculateRenderOrder();

    // The base name is the cache key (the effect name without extension).
    bool isCached;
    float duration;
    float sortBias;
    float startDelay;
    float prerunTime;
    int moduleCount;
    CQuintaraModule* modules[kMaxQuintaraModules];
    Array<CQuintaraVariable*> variables;
    int codeInputCount;
    CQuintaraRefFrameArray frames;
    SQntRenderGroup renderGroups[kMaxQuintaraRenderGroups];
};
