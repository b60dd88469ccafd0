// installSoundLayerServices (see sound_services.h).
#include "sound/sound_services.h"

#include "engine/core/textdb.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/controller.h"
#include "engine/platform/resetbutton.h"
#include "sound/hsound.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"

namespace {

// The forwarders in this namespace look up gSoundBase or gSound at each call instead of capturing
// it at install time. The object may therefore be created or replaced after installation, but it
// must exist by the time a hook runs, as the pointers are not checked.
bool registerActorGameObject(const CActorBase* actor, const char* name)
{
    return gSoundBase->registerActorGameObject(actor, name);
}

void unregisterActorGameObject(const CActorBase* actor)
{
    gSoundBase->unregisterActorGameObject(actor);
}

void removeUnusedSound()
{
    gSoundBase->removeUnused();
}

void processSound()
{
    // The hooks take no argument, so videos and console screens both step the sound with the same
    // fixed 0.0f.
    gSoundBase->process(0.0f);
}

void stopSound()
{
    gSoundBase->stop();
}

void stopAllSoundInstances()
{
    gSoundBase->stopAllInstances(nullptr, true);
}

void pauseSound(bool paused)
{
    // One function serves both the video and the console screen hooks; the second argument stays
    // true for pausing and resuming alike.
    gSoundBase->pause(paused, true);
}

bool soundIsPaused()
{
    // Reads the global flag directly, so this query, unlike the pause itself, does not need
    // gSoundBase to exist.
    return g_bAudioPaused;
}

void postSoundEvent(const char* name)
{
    soundEventGlobal(name);
}

void speakerDisable()
{
    gSound->controllerSpeakerDisable();
}

void controllerConnect(int channel, int reason)
{
    // Remote matters go through gSound, not gSoundBase, so both pointers must be set before the
    // full set of hooks can be used.
    gSound->controllerConnectCallback(channel, reason);
}

void stopMusic()
{
    gSoundBase->stopMusic();
}

void startMusic()
{
    gSoundBase->startMusic();
}

void stopAmbience()
{
    gSoundBase->stopAmbience();
}

void startAmbience()
{
    gSoundBase->startAmbience();
}

void disableBackgroundMusic()
{
    gSoundBase->disableBackgroundMusic();
}

void enableBackgroundMusic()
{
    gSoundBase->enableBackgroundMusic();
}

// A dialog line speaks through the sound event named like its tag.
uint32_t dialogSoundId(const char* name)
{
    return SND::SoundEngine::GetIDFromString(name);
}

}  // namespace

// Only stores function addresses and calls nothing in the sound layer, so it can run before the
// sound objects exist. Repeating it writes the same values again. Earlier slot contents are
// overwritten without being saved.
void installSoundLayerServices()
{
    // The package handler goes into the table as it is, with no forwarder, at the index of its
    // package type.
    gGameBaseSystems.packageHandlers[eGamePackageHandler_bnk] = packageHandler__bnk;
    gActorSoundHooks.registerActorGameObject = registerActorGameObject;
    gActorSoundHooks.unregisterActorGameObject = unregisterActorGameObject;
    gLevelPrepSystems.removeUnusedSound = removeUnusedSound;
    gGameVideoSystems.processSound = processSound;
    gGameVideoSystems.disableBackgroundMusic = disableBackgroundMusic;
    gGameVideoSystems.enableBackgroundMusic = enableBackgroundMusic;
    gConsoleScreenHooks.soundProcess = processSound;
    gResetHooks.stopSound = stopSound;
    gLevelPrepSystems.stopAllSoundInstances = stopAllSoundInstances;
    gGameVideoSystems.stopMusic = stopMusic;
    gGameVideoSystems.startMusic = startMusic;
    gGameVideoSystems.stopAmbience = stopAmbience;
    gGameVideoSystems.startAmbience = startAmbience;
    gGameVideoSystems.pauseSound = pauseSound;
    gConsoleScreenHooks.soundIsPaused = soundIsPaused;
    gConsoleScreenHooks.soundPause = pauseSound;
    gConsoleScreenHooks.soundPostEvent = postSoundEvent;
    gConsoleScreenHooks.speakerDisable = speakerDisable;
    gControllerHooks.controllerConnect = controllerConnect;
    gDialogSoundIdFcn = dialogSoundId;
}

// Clears the slots in the reverse order of installation. They become null instead of regaining
// earlier values, so a hook added to the install function needs its own line here, or it would
// still point into the sound layer afterwards.
void uninstallSoundLayerServices()
{
    gDialogSoundIdFcn = nullptr;
    gControllerHooks.controllerConnect = nullptr;
    gConsoleScreenHooks.speakerDisable = nullptr;
    gConsoleScreenHooks.soundPostEvent = nullptr;
    gConsoleScreenHooks.soundPause = nullptr;
    gConsoleScreenHooks.soundIsPaused = nullptr;
    gGameVideoSystems.pauseSound = nullptr;
    gGameVideoSystems.startAmbience = nullptr;
    gGameVideoSystems.stopAmbience = nullptr;
    gGameVideoSystems.startMusic = nullptr;
    gGameVideoSystems.stopMusic = nullptr;
    gLevelPrepSystems.stopAllSoundInstances = nullptr;
    gResetHooks.stopSound = nullptr;
    gConsoleScreenHooks.soundProcess = nullptr;
    gGameVideoSystems.enableBackgroundMusic = nullptr;
    gGameVideoSystems.disableBackgroundMusic = nullptr;
    gGameVideoSystems.processSound = nullptr;
    gLevelPrepSystems.removeUnusedSound = nullptr;
    gActorSoundHooks.unregisterActorGameObject = nullptr;
    gActorSoundHooks.registerActorGameObject = nullptr;
    gGameBaseSystems.packageHandlers[eGamePackageHandler_bnk] = nullptr;
}
