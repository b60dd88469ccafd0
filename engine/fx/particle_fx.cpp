// The particle effects system: its face toward the views, the effect name
// cache and the instance pool.
#include "engine/fx/particle_fx.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/anim/animation_event.h"
#include "engine/core/qmstring.h"
#include "engine/core/strutil.h"
#include "engine/file/file_path_manip.h"
#include "engine/game/levelprep_systems.h"
#include "engine/math/xform.h"
#include "engine/render/base_view.h"

CParticleFx* gFx = nullptr;

CParticleFx::CParticleFx() : viewPosition(0, 0, 0), viewAngles(kZeroEulerAngles), cachedCount(0), lastSerial(0)
{
    std::memset(instances, 0, sizeof instances);
}

void CParticleFx::setViewForProcess(const CVector& position, const CEulerAngles& angles)
{
    viewPosition = position;
    viewAngles = angles;
}

void CParticleFx::addToDisplayList(CDisplayList&)
{
    // Instances have no particles yet, so there is nothing to add.
}

void CParticleFx::addDebugToDisplayList(CDisplayList&) {}

namespace {

// The cache key: the name without the extension of its file part, cut to
// the name field.
void baseName(const char* name, char (&out)[kEffectNameSize])
{
    std::snprintf(out, sizeof out, "%s", name ? name : "");
    removeExtension(out);
}

}  // namespace

int CParticleFx::findEffect(const char* name) const
{
    char key[kEffectNameSize];
    baseName(name, key);
    for (int i = 0; i < cachedCount; ++i)
        if (!__zel_stricmp(cachedNames[i], key))
            return i;
    return -1;
}

bool CParticleFx::cacheEffect(const char* name, String& error, CStrList&)
{
    if (!name || !name[0] || findEffect(name) >= 0)
        return true;
    if (cachedCount >= kMaxCachedEffects) {
        error = FastString("Too many effects already cached (%d)", kMaxCachedEffects);
        return false;
    }
    baseName(name, cachedNames[cachedCount++]);
    return true;
}

SEffectInstance* CParticleFx::resolve(int handle)
{
    const int slot = (handle >> 16) & 0x7FFF;
    const uint16_t serial = uint16_t(handle & 0xFFFF);
    if (handle == 0 || serial == 0 || slot >= kMaxEffectInstances || instances[slot].serial != serial)
        return nullptr;
    return &instances[slot];
}

const SEffectInstance* CParticleFx::findInstance(int handle) const
{
    return const_cast<CParticleFx*>(this)->resolve(handle);
}

int CParticleFx::getLiveInstanceCount() const
{
    int n = 0;
    for (const SEffectInstance& i : instances)
        n += i.serial != 0;
    return n;
}

int CParticleFx::startEffect(const char* name, int group, bool)
{
    const int effect = findEffect(name);
    if (effect < 0)
        return 0;
    int slot = 0;
    while (slot < kMaxEffectInstances && instances[slot].serial != 0)
        ++slot;
    if (slot == kMaxEffectInstances)
        return 0;
    // The next serial no live instance carries, wrapping from 65535 to 1.
    bool inUse = true;
    while (inUse) {
        lastSerial = lastSerial == 0xFFFF ? 1 : uint16_t(lastSerial + 1);
        inUse = false;
        for (const SEffectInstance& i : instances)
            inUse = inUse || i.serial == lastSerial;
    }
    SEffectInstance& instance = instances[slot];
    std::memset(&instance, 0, sizeof instance);
    instance.serial = lastSerial;
    instance.group = group;
    instance.effect = effect;
    instance.orientation.identity();
    instance.bone = -1;
    return (slot << 16) | lastSerial;
}

bool CParticleFx::killEffect(int handle)
{
    SEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    std::memset(instance, 0, sizeof *instance);
    return true;
}

bool CParticleFx::releaseEffect(int handle)
{
    return killEffect(handle);
}

bool CParticleFx::placePosition(SEffectInstance& instance, const CVector& p)
{
    if (!(std::fabs(p.x) <= kEffectPositionLimit && std::fabs(p.y) <= kEffectPositionLimit &&
          std::fabs(p.z) <= kEffectPositionLimit))
        return false;
    instance.position = p;
    return true;
}

bool CParticleFx::setEffectPositionAndOrientation(int handle, const CXForm& xform)
{
    SEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    if (placePosition(*instance, xform.extractTrans()))
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                instance->orientation.m[c][r] = xform.m[r][c];
    return true;
}

bool CParticleFx::setEffectPositionAndOrientation(int handle, const CVector& position, const CMatrix& orientation)
{
    SEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    placePosition(*instance, position);
    instance->orientation = orientation;
    return true;
}

bool CParticleFx::attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model,
                                                    const CVector* position, const CMatrix* orientation, int bone)
{
    SEffectInstance* instance = resolve(handle);
    if (!instance)
        return false;
    instance->attachment = eEffectAttach_DeformableModel;
    instance->model = model;
    instance->modelPosition = position;
    instance->modelOrientation = orientation;
    instance->bone = bone;
    instance->tag[0] = 0;
    return true;
}

bool CParticleFx::attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model,
                                                   const CVector* position, const CMatrix* orientation,
                                                   const char* tag)
{
    if (!attachEffectToDeformableModelBone(handle, model, position, orientation, -1))
        return false;
    std::snprintf(resolve(handle)->tag, kEffectTagSize, "%s", tag ? tag : "");
    return true;
}

void CParticleFx::resetEffectInstances()
{
    std::memset(instances, 0, sizeof instances);
}

void CParticleFx::resetEffectCache()
{
    resetEffectInstances();
    cachedCount = 0;
}

void installParticleFx()
{
    if (!gFx)
        gFx = new CParticleFx;
    gBaseViewHooks.fxSetViewForProcess = [](const CVector& position, const CEulerAngles& angles) {
        gFx->setViewForProcess(position, angles);
    };
    gBaseViewHooks.fxAddToDisplayList = [](CDisplayList& list) { gFx->addToDisplayList(list); };
    gBaseViewHooks.fxAddDebugToDisplayList = [](CDisplayList& list) { gFx->addDebugToDisplayList(list); };
    gAnimationEffectHooks.cacheEffect = [](const char* name, String& error, CStrList& warnings) {
        return gFx->cacheEffect(name, error, warnings);
    };
    gAnimationEffectHooks.startEffect = [](const char* name, int group, bool useInstanceHeap) {
        return gFx->startEffect(name, group, useInstanceHeap);
    };
    gAnimationEffectHooks.attachToBone = [](int handle, const CDeformableModelInstance* model, const CVector* position,
                                            const CMatrix* orientation, int bone) {
        return gFx->attachEffectToDeformableModelBone(handle, model, position, orientation, bone);
    };
    gAnimationEffectHooks.attachToTag = [](int handle, const CDeformableModelInstance* model, const CVector* position,
                                           const CMatrix* orientation, const char* tag) {
        return gFx->attachEffectToDeformableModelTag(handle, model, position, orientation, tag);
    };
    gAnimationEffectHooks.placeEffect = [](int handle, const CXForm& xform) {
        return gFx->setEffectPositionAndOrientation(handle, xform);
    };
    gAnimationEffectHooks.releaseEffect = [](int handle) { return gFx->releaseEffect(handle); };
    gAnimationEffectHooks.killEffect = [](int handle) { return gFx->killEffect(handle); };
    gLevelPrepSystems.resetEffectInstances = [] { gFx->resetEffectInstances(); };
    gLevelPrepSystems.resetFxEffectCache = [] { gFx->resetEffectCache(); };
}
