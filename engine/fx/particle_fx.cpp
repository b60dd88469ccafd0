// The effects' face toward game code, and the start-up's install of the
// effect entries of the lower layers' seam tables.
#include "engine/fx/particle_fx.h"

#include "engine/anim/animation_event.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_hooks.h"
#include "engine/file/package.h"
#include "engine/fx/particle_emitters.h"
#include "engine/fx/quintara_effect.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/physics/physobj_props.h"
#include "engine/render/base_view.h"
#include "engine/world/breaker.h"

namespace {
// Fills and clears the callback entries through which views, animation events, actors, breakers,
// physics properties, memory reports and level preparation reach the effects code. Most callbacks
// call gFx, which passes the call on to gQuintara; a few call gQuintara directly. The int handle
// that a start callback returns is what the place, attach, release and kill callbacks take later.
// Install and uninstall must name the same entries, because one that is set but not cleared would
// still lead here after uninstall.
CParticleFx theParticleFx;
}

// The object has static storage and no data members, so gFx is valid without any allocation and
// nothing has to free it.
CParticleFx* gFx = &theParticleFx;

// Static because it changes only the shared handler table, so it needs no CParticleFx object.
void CParticleFx::addPackageLoadHandlers()
{
    // There is one slot per package type, and the assignment replaces whatever handler the slot
    // held before.
    gGameBaseSystems.packageHandlers[eGamePackageHandler_qnt] = CQuintara::packageHandler__qnt;
}

void CParticleFx::removePackageLoadHandlers()
{
    // The slot becomes null; a handler that was there before the install is not put back.
    gGameBaseSystems.packageHandlers[eGamePackageHandler_qnt] = nullptr;
}

// Every step is a plain assignment, so a second call leaves the same entries in place. The lambdas
// capture nothing and read gFx or gQuintara when they are called, not when they are installed.
void installParticleFx()
{
    CParticleFx::addPackageLoadHandlers();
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
    // Animation places an effect by a full transform, while the actor and breaker entries pass a
    // position and angles. The lambda's parameter types pick the matching
    // setEffectPositionAndOrientation overload.
    gAnimationEffectHooks.placeEffect = [](int handle, const CXForm& xform) {
        return gFx->setEffectPositionAndOrientation(handle, xform);
    };
    gAnimationEffectHooks.releaseEffect = [](int handle) { return gFx->releaseEffect(handle); };
    gAnimationEffectHooks.killEffect = [](int handle) { return gFx->killEffect(handle); };
    gAnimationEffectHooks.describeEffect = [](const char* name, float* length, bool* skeletalEmitter) {
        const CEffect* effect = gQuintara->getEffect(name);
        // On an unknown name neither output is written, so a caller must check the result before
        // it reads length or skeletalEmitter.
        if (!effect)
            return false;
        *length = effect->duration;
        *skeletalEmitter = false;
        // Module slots may be null and are skipped. One skeletal emitter is enough to set the
        // flag, and later modules cannot clear it again.
        for (int i = 0; i < effect->moduleCount; ++i)
            if (effect->modules[i] && effect->modules[i]->getType() == kSkeletalEmitterType)
                *skeletalEmitter = true;
        return true;
    };
    gAnimationEffectHooks.attachSkeletalEmitter = [](int handle, const CDeformableModelInstance* model,
                                                     const CVector* position, const CMatrix* orientation) {
        // CParticleFx has no wrapper for this call, so it goes straight to the manager.
        return gQuintara->attachEffectSkeletalEmitterToDeformableModel(handle, model, position, orientation);
    };
    // Starts the effect in group 0 and attaches it to the caller's position and rotation, which
    // are handed on as pointers rather than values. The attach result is not looked at, so the
    // caller gets the handle that startEffect gave in either case.
    gActorEffectHooks.startTrackedEffect = [](const char* name, const CVector* position, const CMatrix* rotation) {
        const int handle = gFx->startEffect(name, 0, true);
        gFx->attachEffectPositionAndOrientation(handle, position, rotation);
        return handle;
    };
    gActorEffectHooks.cacheEffect = [](const char* name, String& error, CStrList& warnings) {
        return gFx->cacheEffect(name, error, warnings);
    };
    gActorEffectHooks.startEffect = [](const char* name, int group, bool useInstanceHeap) {
        return gFx->startEffect(name, group, useInstanceHeap);
    };
    gActorEffectHooks.killEffect = [](int handle) { return gFx->killEffect(handle); };
    gActorEffectHooks.releaseEffect = [](int handle) { return gFx->releaseEffect(handle); };
    gActorEffectHooks.isEffectActive = [](int handle) { return gFx->isEffectActive(handle); };
    gActorEffectHooks.placeEffect = [](int handle, const CVector& position, const CEulerAngles& angles) {
        return gFx->setEffectPositionAndOrientation(handle, position, angles);
    };
    gActorEffectHooks.setEffectDuration = [](int handle, float seconds) {
        return gFx->setEffectDuration(handle, seconds);
    };
    gBreakerEffectHooks.cacheEffect = [](const char* name) {
        // The breaker entry has no parameters for messages, so the error and warnings go into
        // locals that end with the call, and the success flag is dropped too.
        FastString error;
        CStrList warnings;
        gFx->cacheEffect(name, error, warnings);
    };
    gBreakerEffectHooks.startEffect = [](const char* name, const CVector& position, const CEulerAngles& angles) {
        // The start must come first because the placement needs its handle. Unlike
        // startTrackedEffect, this sets the position and angles once, by value.
        const int handle = gFx->startEffect(name, 0, true);
        gFx->setEffectPositionAndOrientation(handle, position, angles);
        return handle;
    };
    gPhysicsPropsHooks.cacheEffect = [](const char* name, String& error, CStrList& warnings) {
        return gFx->cacheEffect(name, error, warnings);
    };
    gMemoryReportHooks.particleFx = [](COutStream& stream, bool detailed) {
        gFx->getMemoryUsageReport(stream, detailed);
    };
    gLevelPrepSystems.resetEffectInstances = [] { gFx->resetEffectInstances(); };
    // CParticleFx::resetEffectCache forwards to gQuintara->resetEffectCache, so this entry and the
    // next one end in the same manager function.
    gLevelPrepSystems.resetFxEffectCache = [] { gFx->resetEffectCache(); };
    gLevelPrepSystems.resetQuintaraEffectCache = [] { gQuintara->resetEffectCache(); };
}

// Clears the entries in the reverse order of the install, with the package handler last. From here
// on, code that uses these tables must test an entry before calling it.
void uninstallParticleFx()
{
    gLevelPrepSystems.resetQuintaraEffectCache = nullptr;
    gLevelPrepSystems.resetFxEffectCache = nullptr;
    gLevelPrepSystems.resetEffectInstances = nullptr;
    gMemoryReportHooks.particleFx = nullptr;
    gPhysicsPropsHooks.cacheEffect = nullptr;
    gBreakerEffectHooks.startEffect = nullptr;
    gBreakerEffectHooks.cacheEffect = nullptr;
    gActorEffectHooks.setEffectDuration = nullptr;
    gActorEffectHooks.placeEffect = nullptr;
    gActorEffectHooks.isEffectActive = nullptr;
    gActorEffectHooks.releaseEffect = nullptr;
    gActorEffectHooks.killEffect = nullptr;
    gActorEffectHooks.startEffect = nullptr;
    gActorEffectHooks.cacheEffect = nullptr;
    gActorEffectHooks.startTrackedEffect = nullptr;
    gAnimationEffectHooks.attachSkeletalEmitter = nullptr;
    gAnimationEffectHooks.describeEffect = nullptr;
    gAnimationEffectHooks.killEffect = nullptr;
    gAnimationEffectHooks.releaseEffect = nullptr;
    gAnimationEffectHooks.placeEffect = nullptr;
    gAnimationEffectHooks.attachToTag = nullptr;
    gAnimationEffectHooks.attachToBone = nullptr;
    gAnimationEffectHooks.startEffect = nullptr;
    gAnimationEffectHooks.cacheEffect = nullptr;
    gBaseViewHooks.fxAddDebugToDisplayList = nullptr;
    gBaseViewHooks.fxAddToDisplayList = nullptr;
    gBaseViewHooks.fxSetViewForProcess = nullptr;
    CParticleFx::removePackageLoadHandlers();
}
