// The sound-effect and camera-shake modules.
#include "engine/fx/quintara_sound_shake.h"

#include <new>

#include "engine/core/strlist.h"
#include "engine/file/qmstream_binary.h"
#include "engine/fx/effect_instance.h"
#include "engine/fx/fx_game_views.h"
#include "engine/fx/quintara_effect.h"
#include "engine/math/mathutil.h"
#include "sound/sound_engine.h"

// Zero-initialised, so both hooks are null until something sets them; the camera shake tests them
// before calling through.
SQntGameViewHooks gQntGameViewHooks = {};

namespace {

// The name of an instance's sound game object when it plays no effect.
const char* const kNoEffectObjectName = "Quintara Effect";

}  // namespace

// ---- Sound effect ------------------------------------------------------------

CQuintaraSoundEffect::SInstanceBlock* CQuintaraSoundEffect::getBlock(CEffectInstance* instance) const
{
    return static_cast<SInstanceBlock*>(instance->moduleMemory[index]);
}

// Both handles are released before the names are resolved again, so the method can run repeatedly
// after a name changes. The error text and warnings are local and end with the call.
void CQuintaraSoundEffect::cache()
{
    DynamicString error;
    CStrList warnings;
    startSound.release();
    releaseSound.release();
    startSound.cache(startSoundName, error, warnings);
    releaseSound.cache(releaseSoundName, error, warnings);
}

bool CQuintaraSoundEffect::setupInstance(CEffectInstance* instance)
{
    void* memory = instance->allocInstanceMemory(static_cast<int>(sizeof(SInstanceBlock)));
    if (!memory)
        return false;
    instance->moduleMemory[index] = memory;
    // The instance memory is raw, so the block is built in place; the sound handle must be
    // constructed before it can be assigned. killInstance makes the matching destructor call.
    SInstanceBlock* block = new (memory) SInstanceBlock;
    block->playState = ePlayState_Nothing;
    const char* name = instance->effect ? static_cast<const char*>(instance->effect->name) : "";
    // The instance's address is the key of the sound game object, and process and killInstance
    // pass the same address. The fallback name serves both a missing effect and an effect with an
    // empty name.
    gSoundBase->registerNonActorGameObject(instance, instance->effect && *name ? name : kNoEffectObjectName);
    return true;
}

// Shared by process and killInstance. Moving the state on to ReleasePlayed is what keeps a kill
// that follows a normal release from starting the sound a second time.
void CQuintaraSoundEffect::startRelease(CEffectInstance* instance, SInstanceBlock* block)
{
    block->playing = releaseSound.start(instance->position, instance, nullptr, 0, 0.0f);
    block->playState = ePlayState_ReleasePlayed;
}

void CQuintaraSoundEffect::process(float, CEffectInstance* instance)
{
    SInstanceBlock* block = getBlock(instance);
    // Without a start sound the state stays at Nothing, so the release sound is not started
    // either, here or in killInstance.
    if (!enabled || !startSound || !block)
        return;
    // Each call makes at most one transition. An instance that is already Released at its first
    // call matches neither branch and stays silent.
    if (block->playState == ePlayState_Nothing && instance->state == eEffectInstance_Active) {
        block->playing = startSound.start(instance->position, instance, nullptr, 0, 0.0f);
        block->playState = ePlayState_StartPlayed;
    } else if (block->playState == ePlayState_StartPlayed && instance->state == eEffectInstance_Released) {
        // Once: an instance stays Released for as long as its particles
        // take to die.
        startRelease(instance, block);
    }
    const CVector direction = orient2Delta(instance->orientation.extractPBH());
    gSoundBase->setPositionAndOrientationForNonActorGameObject(instance, &instance->position, &direction);
}

void CQuintaraSoundEffect::killInstance(CEffectInstance* instance)
{
    // A null block means set-up found no room and registered no game object, so only the base
    // clean-up is left to do.
    if (SInstanceBlock* block = getBlock(instance)) {
        // Must come before the game object is unregistered, because the release sound is started
        // on that object.
        if (block->playState == ePlayState_StartPlayed)
            startRelease(instance, block);
        // The sound plays on; only the handle is forgotten.
        block->playing.~HSoundInstance();
        gSoundBase->unregisterNonActorGameObject(instance);
    }
    // Last, because the base call gives up the block that the lines above still use.
    CQuintaraModule::killInstance(instance);
}

int CQuintaraSoundEffect::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return instance->moduleMemory[index] ? static_cast<int>(sizeof(SInstanceBlock)) : 0;
}

void CQuintaraSoundEffect::loadBinary(CInStream& stream)
{
    CQuintaraModule::loadBinary(stream);
    startSoundName.readBinary(stream, -4);
    releaseSoundName.readBinary(stream, -4);
}

// ---- Camera shake ------------------------------------------------------------

CQuintaraCameraShake::CQuintaraCameraShake()
    : triggerTime(0), triggered(false), strength(0), duration(0), rampUpTime(0), rampDownTime(0), speed(0)
{
}

bool CQuintaraCameraShake::setupInstance(CEffectInstance* instance)
{
    auto* block = static_cast<SInstanceBlock*>(instance->allocInstanceMemory(static_cast<int>(sizeof(SInstanceBlock))));
    if (!block)
        return false;
    // The instance keeps its own copy of the shake values, so later changes to the module leave it
    // alone. triggerTime is not copied; process reads it from the module.
    instance->moduleMemory[index] = block;
    *block = {strength, duration, rampUpTime, rampDownTime, speed};
    triggered = false;
    return true;
}

void CQuintaraCameraShake::process(float, CEffectInstance* instance)
{
    const auto* block = static_cast<const SInstanceBlock*>(instance->moduleMemory[index]);
    // The comparison is strict: with a triggerTime of 0.5, an age of exactly 0.5 still waits for a
    // later call.
    if (!enabled || !block || triggered || !(instance->age > triggerTime))
        return;
    // Set before the strength and the hooks are tested, so a zero strength or absent hooks use up
    // the trigger as well.
    triggered = true;
    if (block->strength == 0 || !gQntGameViewHooks.count || !gQntGameViewHooks.shakeDueToScript)
        return;
    const int views = gQntGameViewHooks.count();
    for (int i = 0; i < views; ++i)
        gQntGameViewHooks.shakeDueToScript(i, block->strength, block->duration, block->rampUpTime,
                                           block->rampDownTime, block->speed);
}

int CQuintaraCameraShake::getInstanceMemoryUsed(CEffectInstance* instance) const
{
    return instance->moduleMemory[index] ? static_cast<int>(sizeof(SInstanceBlock)) : 0;
}

void CQuintaraCameraShake::loadBinary(CInStream& stream)
{
    CQuintaraModule::loadBinary(stream);
    readBinary(stream, &triggerTime);
    // The record holds duration before strength, the reverse of the block's field order; swapping
    // these reads would exchange the two values.
    readBinary(stream, &duration);
    readBinary(stream, &strength);
    readBinary(stream, &rampUpTime);
    readBinary(stream, &rampDownTime);
    readBinary(stream, &speed);
}

CQuintaraModule* createQuintaraSoundShakeModule(int type)
{
    if (type == kQuintaraModuleType_SoundEffect)
        return new CQuintaraSoundEffect;
    if (type == kQuintaraModuleType_CameraShake)
        return new CQuintaraCameraShake;
    return nullptr;
}
