// Effect instances: their reset and the memory they hand to their modules.
#include "engine/fx/effect_instance.h"
#include "engine/fx/particle_system.h"

#include <cstring>

#include "engine/core/garbage_heap.h"
#include "engine/core/heap.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_module.h"
#include "engine/fx/quintara_effect.h"
#include "engine/fx/quintara_variable.h"
#include "engine/platform/gtfo.h"

CEffectInstance::CEffectInstance()
{
    // Reset writes null over the block pointers without freeing them, which fits a new instance
    // that owns no memory yet.
    reset();
}

CEffectInstance::~CEffectInstance()
{
    serial = 0;
    if (effect) {
        // The particles' post-death hooks run first (a meta effect releases
        // its children there).
        for (int i = 0; i < effect->moduleCount; ++i)
            if (effect->modules[i]->getType() == 1)
                static_cast<CParticleSystem*>(effect->modules[i])->removeAllParticles(this);
        // This is a second walk so that the hooks above run while the other modules' memory is
        // still there; a single loop would free some of it too early.
        for (int i = 0; i < effect->moduleCount; ++i)
            effect->modules[i]->killInstance(this);
    }
    // The records go back after the modules are done, through the same heap choice that served
    // them, so useInstanceHeap must still hold its old value here.
    freeInstanceMemory(codeInputs);
    codeInputs = nullptr;
    frameInstances.reset();
}

void CEffectInstance::reset()
{
    serial = 0;
    group = 0;
    effect = nullptr;
    for (void*& block : moduleMemory)
        block = nullptr;
    position = CVector(0, 0, 0);
    orientation.identity();
    age = 0;
    duration = 0;
    state = eEffectInstance_Inactive;
    startDelay = 0;
    frameInstances.reset();
    // Extreme view values and a time of -1 mark that no frame computation has been made for this
    // instance.
    viewStamp.viewPosition = kMaxVector;
    viewStamp.viewAngles = kMaxEulerAngles;
    viewStamp.time = -1;
    attachType = eEffectAttach_None;
    attachA = attachB = attachC = nullptr;
    attachBone = -1;
    std::memset(attachTag, 0, sizeof attachTag);
    // A minimum above the maximum on every axis is the empty box, which the display-list code
    // recognises by that very test.
    bounds.min = CVector(1e37f, 1e37f, 1e37f);
    bounds.max = CVector(-1e37f, -1e37f, -1e37f);
    chainCallback = nullptr;
    chainData = nullptr;
    useInstanceHeap = true;
    codeInputs = nullptr;
}

void* CEffectInstance::allocInstanceMemory(int size)
{
    if (useInstanceHeap)
        return reinterpret_cast<void*>(gQuintaraHeap.allocMemory(size));
    void* block = ourMalloc2(size);
    if (!block)
        GTFO("CEffectInstance::allocInstanceMemory - Out of memory trying to allocate %d bytes", size);
    return block;
}

void CEffectInstance::freeInstanceMemory(void* block)
{
    if (!block)
        return;
    // The block itself does not tell which heap it came from. The flag must therefore not change
    // while the instance or its modules hold memory.
    if (useInstanceHeap)
        gQuintaraHeap.freeMemory(reinterpret_cast<unsigned long>(block));
    else
        ourFree2(block);
}

void* CEffectInstance::reallocInstanceMemory(void* block, int oldSize, int newSize)
{
    if (!useInstanceHeap) {
        void* moved = ourRealloc2(block, newSize);
        if (!moved)
            GTFO("CEffectInstance::reallocInstanceMemory - Out of memory trying to reallocate %d bytes", newSize);
        return moved;
    }
    // The instance heap path takes the new block before giving up the old one, so for a moment the
    // heap needs room for both.
    void* moved = allocInstanceMemory(newSize);
    if (!moved)
        return nullptr;
    if (block) {
        // Only the smaller size is copied: growing from 64 to 96 bytes copies 64 and leaves the
        // last 32 unset, and shrinking from 96 to 64 copies 64.
        std::memcpy(moved, block, static_cast<size_t>(oldSize < newSize ? oldSize : newSize));
        freeInstanceMemory(block);
    }
    return moved;
}

int CEffectInstance::getInstanceMemoryUsed() const
{
    int used = 0;
    if (effect)
        for (int i = 0; i < effect->moduleCount; ++i)
            used += effect->modules[i]->getInstanceMemoryUsed(const_cast<CEffectInstance*>(this));
    return used + frameInstances.getInstanceMemoryUsed();
}

SQntFrameInstance* CEffectInstance::getFrameInstance(const CQuintaraModule* module)
{
    return module && module->frame ? frameInstances.getFrameInstance(module->frame->getFrameIndex()) : nullptr;
}

const SQntCodeInput* CEffectInstance::findCodeInput(const CQuintaraVariable* variable) const
{
    if (!effect || !codeInputs)
        return nullptr;
    // Records are matched by the variable's address. The loop is bounded by the effect's count, so
    // the array must hold at least that many records.
    for (int i = 0; i < effect->codeInputCount; ++i)
        if (codeInputs[i].variable == variable)
            return &codeInputs[i];
    return nullptr;
}

float CEffectInstance::getCodeInputValue(const CFloatCodeInput* input) const
{
    const SQntCodeInput* record = findCodeInput(input);
    return record ? record->value.f[0] : 0.0f;
}

CVector CEffectInstance::getCodeInputValue(const CVectorCodeInput* input) const
{
    const SQntCodeInput* record = findCodeInput(input);
    return record ? CVector(record->value.f[0], record->value.f[1], record->value.f[2]) : kZeroVector;
}

CEulerAngles CEffectInstance::getCodeInputValue(const COrientCodeInput* input) const
{
    const SQntCodeInput* record = findCodeInput(input);
    return record ? CEulerAngles(record->value.f[0], record->value.f[1], record->value.f[2]) : kZeroEulerAngles;
}

uint32_t CEffectInstance::getCodeInputValue(const CColorCodeInput* input) const
{
    const SQntCodeInput* record = findCodeInput(input);
    return record ? record->value.color : 0xFFFFFFFFu;
}
