// Effect instances: their reset and the memory they hand to their modules.
#include "engine/fx/effect_instance.h"

#include <cstring>

#include "engine/core/garbage_heap.h"
#include "engine/core/heap.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "engine/platform/gtfo.h"

CEffectInstance::CEffectInstance()
{
    reset();
}

CEffectInstance::~CEffectInstance()
{
    serial = 0;
    if (effect)
        for (int i = 0; i < effect->moduleCount; ++i)
            effect->modules[i]->killInstance(this);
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
    attachType = eEffectAttach_None;
    attachA = attachB = attachC = nullptr;
    attachBone = -1;
    std::memset(attachTag, 0, sizeof attachTag);
    bounds.min = CVector(1e37f, 1e37f, 1e37f);
    bounds.max = CVector(-1e37f, -1e37f, -1e37f);
    chainCallback = nullptr;
    chainData = nullptr;
    useInstanceHeap = true;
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
    void* moved = allocInstanceMemory(newSize);
    if (!moved)
        return nullptr;
    if (block) {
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
    return used;
}
