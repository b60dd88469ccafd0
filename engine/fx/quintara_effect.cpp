// Effects: the module factory, the render order, caching and the per-frame
// step of an instance.
#include "engine/fx/quintara_effect.h"

#include <algorithm>

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/game/asset_build_deps.h"
#include "engine/platform/gtfo.h"

CEffect::CEffect()
    : isCached(false), duration(0), sortBias(0), startDelay(0), prerunTime(0), moduleCount(0), codeInputCount(-1)
{
    flags |= kQuintaraModuleFlag_Effect;
    effect = this;
    for (CQuintaraModule*& module : modules)
        module = nullptr;
    for (SQntRenderGroup& group : renderGroups) {
        for (int i = 0; i < kMaxQuintaraRenderGroupModules; ++i) {
            group.moduleIndex[i] = -1;
            group.sortDistance[i] = 0;
        }
        group.count = 0;
    }
}

CEffect::~CEffect()
{
    // The tree owns its modules; a listed module no record names as a child
    // belongs to no tree and goes here.
    for (int i = 0; i < moduleCount; ++i)
        if (modules[i] && !modules[i]->parent)
            delete modules[i];
}

int CEffect::getMemorySizeInBytes() const
{
    int size = static_cast<int>(sizeof *this);
    for (int i = 0; i < moduleCount; ++i)
        size += modules[i]->getMemorySizeInBytes();
    return size;
}

void CEffect::loadBinary(CInStream& stream)
{
    uint32_t version = 0;
    readBinary(stream, &version);
    if (version != static_cast<uint32_t>(kCurrentQuintaraBinaryVersion))
        GTFO("Invalid effect version %d.  Current version is %d.", static_cast<int>(version),
             kCurrentQuintaraBinaryVersion);
    skipAssetBuildDependencyList(stream);
    readBinary(stream, &duration);
    readBinary(stream, &sortBias);
    readBinary(stream, &startDelay);
    readBinary(stream, &prerunTime);
    uint32_t variableCount = 0;
    readBinary(stream, &variableCount);
    if (variableCount != 0)
        GTFO("QUINTARA - Out of memory");
    uint32_t frameCount = 0;
    readBinary(stream, &frameCount);
    if (frameCount != 0)
        GTFO("createNewReferenceFrame() - Out of memory\n");
    uint32_t count = 0;
    readBinary(stream, &count);
    if (count > static_cast<uint32_t>(kMaxQuintaraModules))
        GTFO("QUINTARA: Effect with %u modules (at most %d)", count, kMaxQuintaraModules);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t type = 0;
        readBinary(stream, &type);
        CQuintaraModule* module = createNewModule(type);
        if (!module)
            GTFO("QUINTARA: Unknown module type %d", static_cast<int>(type));
        modules[moduleCount++] = module;
    }
    for (int i = 0; i < moduleCount; ++i) {
        modules[i]->index = i;
        modules[i]->loadBinary(stream);
    }
    CQuintaraModule::loadBinary(stream);
    frame = getFrameFromIndex(0);
}

CQuintaraModule* CEffect::getModuleFromIndex(int i) const
{
    return i >= 0 && i < moduleCount ? modules[i] : nullptr;
}

CQuintaraRefFrame* CEffect::getFrameFromIndex(int) const
{
    return nullptr;
}

CQuintaraModule* CEffect::createNewModule(int)
{
    // No module class is built yet.
    return nullptr;
}

void CEffect::calculateRenderOrder()
{
    struct SPair {
        int module;
        int order;
    };
    SPair pairs[kMaxQuintaraModules];
    int pairCount = 0;
    for (int i = 0; i < moduleCount; ++i)
        if (modules[i]->flags & kQuintaraModuleFlag_Renders)
            pairs[pairCount++] = {i, modules[i]->renderOrder};
    std::stable_sort(pairs, pairs + pairCount, [](const SPair& a, const SPair& b) { return a.order < b.order; });
    int groups = 0;
    for (int i = 0; i < pairCount; ++i) {
        if (i == 0 || pairs[i].order != pairs[i - 1].order) {
            if (groups == kMaxQuintaraRenderGroups)
                break;
            renderGroups[groups++].count = 0;
        }
        SQntRenderGroup& group = renderGroups[groups - 1];
        if (group.count < kMaxQuintaraRenderGroupModules)
            group.moduleIndex[group.count++] = pairs[i].module;
    }
    if (groups < kMaxQuintaraRenderGroups)
        renderGroups[groups].count = -1;
}

void CEffect::cache()
{
    calculateRenderOrder();
    for (int i = 0; i < childCount; ++i)
        children[i]->cache();
    codeInputCount = 0;
    isCached = true;
}

bool CEffect::setupEffectInstance(CEffectInstance* instance)
{
    for (int i = 0; i < moduleCount; ++i)
        if (!modules[i]->setupInstance(instance))
            return false;
    return true;
}

void CEffect::processWithTimeSlice(float time, float slice, CEffectInstance* instance)
{
    while (time > slice) {
        process(slice, instance);
        time -= slice;
    }
    process(time, instance);
}

void CEffect::processAttachment(CEffectInstance* instance)
{
    if (instance->attachType == eEffectAttach_PositionAndOrientation) {
        if (instance->attachA)
            instance->position = *static_cast<const CVector*>(instance->attachA);
        if (instance->attachB)
            instance->orientation = *static_cast<const CMatrix*>(instance->attachB);
    }
}

void CEffect::process(float dt, CEffectInstance* instance)
{
    if (instance->state == eEffectInstance_Inactive || instance->state == eEffectInstance_Hibernating)
        return;
    if (instance->state == eEffectInstance_Queued) {
        instance->startDelay -= dt;
        if (instance->startDelay > 0)
            return;
        instance->state = eEffectInstance_Active;
        if (prerunTime > 0)
            processWithTimeSlice(prerunTime, kQuintaraPrerunDT, instance);
    }
    instance->age += dt;
    if (instance->state == eEffectInstance_Released) {
        // No particle system holds a released instance back yet.
        instance->state = eEffectInstance_Inactive;
        return;
    }
    if (instance->duration > 0 && instance->age >= instance->duration)
        instance->state = eEffectInstance_Released;
    processAttachment(instance);
    CQuintaraModule::process(dt, instance);
}

void CEffect::addToDisplayList(CDisplayList&, CEffectInstance*) {}
