// CQuintaraModule: the base of the effect and of every module of an effect.
//
// A module belongs to one effect (CEffect, which is itself a module and its
// own `effect`) and sits in the effect's flat module list at `index`; its
// children form the tree the effect runs. A module keeps no per-instance
// state: each instance hands it a block through its moduleMemory entry
// (CEffectInstance). A module owns its children and its shape and deletes
// them with itself; a duplicate (CEffect::createNewDuplicateModule) shares
// them, and every other object its source owns, and frees none of them.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"

class CBoundingBox3D;
class CEffect;
class CEffectInstance;
class CParticleSystemModule;
class CInStream;
class CQuintaraRefFrame;
class CQuintaraShape;
class CQuintaraVariable;
struct SDisplayListCallbackInfo;

// Most children of one module.
constexpr int kMaxQuintaraModuleChildren = 32;

// Module flags: set by the effect and many modules (tested by nothing),
// and the mark of a module that draws (it takes part in the render order).
constexpr uint32_t kQuintaraModuleFlag_Effect = 0x2;
constexpr uint32_t kQuintaraModuleFlag_Renders = 0x10;

// Declares a module class's assignFrom: the source, a module of the same
// class, assigned member by member.
#define QUINTARA_MODULE_ASSIGN(Class)                               \
    void assignFrom(const CQuintaraModule& source) override \
    {                                                               \
        *this = static_cast<const Class&>(source);                  \
    }

// Frame and shape references of a module record that name nothing.
constexpr int kQuintaraNoFrame = -3;
constexpr int kQuintaraNoShape = -1;
constexpr int kQuintaraNoModule = -1;

class CQuintaraModule {
public:
    CQuintaraModule();
    // Deletes every child, then the shape.
    virtual ~CQuintaraModule();

    // The module type code of the effect file; -1 for the base.
    virtual int getType() const { return -1; }
    // When enabled, caches each child.
    virtual void cache();
    // When enabled, processes each child in order.
    virtual void process(float dt, CEffectInstance* instance);
    // When enabled, renders each child.
    virtual void render(SDisplayListCallbackInfo* info, CEffectInstance* instance);
    // The empty box (1e37 / -1e37) unless a module draws.
    virtual void calculateBoundingBox(CBoundingBox3D& box, CEffectInstance* instance);
    virtual int getDisplayListFlags() const { return 0; }
    // The node-flag bits a renderer adds to the effect's first display-list
    // node (the quad and strip renderers' settings); 0 for other modules.
    virtual uint32_t getNodeFlagBits() const { return 0; }
    // Clears this module's moduleMemory entry; true.
    virtual bool setupInstance(CEffectInstance* instance);
    // Gives back this module's moduleMemory block, if any.
    virtual void killInstance(CEffectInstance* instance);
    virtual int getInstanceMemoryUsed(CEffectInstance*) const { return 0; }
    virtual int getMemorySizeInBytes() const = 0;
    // Reads the module base record (frame, shape, linked module, enabled,
    // render order, children); a reference outside the effect's lists is
    // fatal, naming the fault.
    virtual void loadBinary(CInStream& stream);
    virtual void removeVariablePointer(CQuintaraVariable*) {}
    // This module as a particle module (the particle system's children
    // that it runs); null for every other module.
    virtual CParticleSystemModule* asParticleSystemModule() { return nullptr; }
    // Assigns source, a module of this module's class, member by member:
    // strings and arrays are copied, pointers shared. Every class that can
    // be created declares its own (QUINTARA_MODULE_ASSIGN); a class that
    // owns objects from its construction frees them first.
    virtual void assignFrom(const CQuintaraModule& source) { *this = source; }

    DynamicString name;
    uint32_t flags;
    CQuintaraRefFrame* frame;
    CQuintaraShape* shape;
    CQuintaraModule* linkedModule;
    int index;
    bool enabled;
    int renderOrder;
    CEffect* effect;
    CQuintaraModule* parent;
    int childCount;
    CQuintaraModule* children[kMaxQuintaraModuleChildren];
    // Made by createNewDuplicateModule: the children, shape and other owned
    // objects it points to are its source's, and its destruction leaves
    // them alone.
    bool isDuplicate;

protected:
    // Member by member, for assignFrom only.
    CQuintaraModule& operator=(const CQuintaraModule&) = default;

private:
    CQuintaraModule(const CQuintaraModule&) = delete;
};
