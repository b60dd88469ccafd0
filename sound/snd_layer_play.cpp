// CSoundEngine: posting sounds on game objects, the notification callback,
// music and ambience, game syncs by name, pause and mute, volume channels,
// environments and the Wii Remote speakers (see sound_engine.h).
#include "engine/entity/actorbase.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_environment_zone.h"
#include "sound/snd_playing_mgr.h"
#include "sound/snd_registry.h"
#include "sound/sound_engine.h"

#include <cstring>
#include <initializer_list>

// Turns the game's calls on actors, event IDs and names into calls on the sound engine. A play
// call picks a game object, applies the environment zones around it, sets its position or
// controller routing and then posts the event. Callbacks come back through
// SoundInformationNotificationCallback, which updates a sound instance or passes markers and beats
// to a registered actor under mActorLock. Music and ambience share one slot mechanism, which sets
// mGameObjectOverride while a piece starts. Pause and mute only post global events, and channel
// volumes go out as global parameters.
bool bAmPaused = false;
bool g_bAudioPaused = false;

// Indexed by channel number, in step with mChannels, so the order here must follow the channels.
const char* const kVolumeChannelParameters[kSndVolumeChannels] = {"Effects_Volume", "Dialog_Volume", "Music_Volume",
                                                                  "Ambience_Volume", "FMV_Volume"};

namespace {

// Marks mGameObjectOverride as unset, so an object whose ID casts to -1 cannot be an override.
const int32_t kNoOverride = -1;
const uint32_t kLinearCurve = 4;
// A positional sound faces up.
const float kUpOrientation[3] = {0.0f, 1.0f, 0.0f};

// Speaker bits of EControllerSpeaker to the engine's controller mask:
// remotes 1 to 4 in bits 0 to 3, the main output in 0x1000 unless "only".
uint32_t controllerMask(int controllerSpeakers)
{
    // Bits 1 and 2 (value 6) become mask 3, or 0x1003 once the main output is added.
    uint32_t mask = (uint32_t(controllerSpeakers) >> 1) & 0xF;
    if (!(controllerSpeakers & eControllerSpeaker_Only))
        mask |= 0x1000;
    return mask;
}

SndSoundPosition soundPositionAt(const CVector& position)
{
    SndSoundPosition p = {{position.x, position.y, position.z},
                          {kUpOrientation[0], kUpOrientation[1], kUpOrientation[2]}};
    return p;
}

// The cookie's type depends on the post: playNotifiedPositionalSound passes its instance,
// playSound the actor. The cast holds only for callbacks of a post that passed an instance.
HSoundInstance* instanceCookie(void* info)
{
    return static_cast<HSoundInstance*>(static_cast<SndCallbackInfo*>(info)->pCookie);
}

}  // namespace

void SoundInformationNotificationCallback(uint32_t type, void* info)
{
    SndCallbackInfo* record = static_cast<SndCallbackInfo*>(info);
    switch (type) {
    case SndCallback_EndOfEvent: {
        HSoundInstance* instance = instanceCookie(info);
        // A reused instance holds a newer sound: leave it.
        if (instance && instance->getPlayingID() == record->playingID)
            instance->setIsPlaying(false);
        break;
    }
    case SndCallback_Duration: {
        HSoundInstance* instance = instanceCookie(info);
        // The same test as at the end of an event keeps an older sound's length off a reused
        // instance. The engine reports milliseconds: 2500 is stored as 2.5 seconds.
        if (instance && instance->getPlayingID() == record->playingID)
            instance->setLengthInSeconds(static_cast<SndDurationCallbackInfo*>(info)->fDuration / 1000.0f);
        break;
    }
    case SndCallback_Marker:
        // Here the cookie is the actor given to playSound. It goes on as a bare address, because
        // the actor may have left the list since the post.
        gSound->notifyActor(record->pCookie, static_cast<SndMarkerCallbackInfo*>(info)->strLabel, false);
        break;
    case SndCallback_MusicSyncBeat:
        gSound->notifyActor(record->pCookie, nullptr, true);
        break;
    default:
        break;
    }
}

void CSoundEngine::notifyActor(const void* cookie, const char* markerLabel, bool beat)
{
    if (!cookie)
        return;
    // The cookie is compared with the listed actors and not dereferenced before one matches. The
    // lock stays held while the actor's own callback runs, so that code must not wait for a thread
    // that needs mActorLock.
    OSLockMutex(&mActorLock);
    for (const SActorEntry& e : mActors) {
        if (e.actor != cookie)
            continue;
        CActorBase* actor = const_cast<CActorBase*>(e.actor);
        if (beat)
            actor->soundBeatCallback();
        else
            actor->soundMarkerCallback(markerLabel ? markerLabel : "");
        break;
    }
    OSUnlockMutex(&mActorLock);
}

uint32_t CSoundEngine::ownGameObject(void* actor)
{
    // The override wins even over a null actor, which is how a background sound started without an
    // actor reaches its object.
    if (mGameObjectOverride != kNoOverride)
        return uint32_t(mGameObjectOverride);
    if (!actor)
        return kSndInvalidGameObject;
    // The pointer may be an actor or some other registered key, so both lookups are tried before
    // giving up.
    uint32_t id = getGameObjectIDForActor(static_cast<const CActorBase*>(actor));
    if (id == kSndInvalidGameObject)
        id = getGameObjectIDForNonActor(actor);
    return id;
}

uint32_t CSoundEngine::chooseGameObject(void* actor)
{
    uint32_t id = ownGameObject(actor);
    if (id != kSndInvalidGameObject)
        return id;
    // Sounds without an object of their own take the next one of a ring. Position and routing
    // belong to the object, so sharing a single one would let each new sound move the one before
    // it.
    id = mRoundRobin;
    if (++mRoundRobin > kSndLastRoundRobinObject)
        mRoundRobin = kSndFirstRoundRobinObject;
    return id;
}

void CSoundEngine::setControllerSpeakers(uint32_t object, int controllerSpeakers)
{
    // Without speaker bits the object keeps the routing it had.
    if (object != kSndInvalidGameObject && controllerSpeakers != 0)
        SND::SoundEngine::Wii::SetActiveControllers(object, controllerMask(controllerSpeakers));
}

HSoundInstance CSoundEngine::playSound(uint32_t eventID, void* actor, const char*, int controllerSpeakers, bool,
                                       float)
{
    // The object is prepared before the post so that the sound starts with its environment and
    // routing. A round-robin object gets no environment, as applyEnvironmentForActor looks the
    // actor up by itself.
    uint32_t object = chooseGameObject(actor);
    applyEnvironmentForActor(actor, nullptr);
    setControllerSpeakers(object, controllerSpeakers);
    SndPlayingID id = SND::SoundEngine::PostEvent(eventID, object, kSndActorPostFlags,
                                                  SoundInformationNotificationCallback, actor, 0, nullptr);
    return HSoundInstance(int(id));
}

HSoundInstance CSoundEngine::playPositionalSound(uint32_t eventID, const CVector& position, void* actor,
                                                 const char*, int controllerSpeakers, float)
{
    uint32_t object = chooseGameObject(actor);
    applyEnvironmentForActor(actor, &position);
    // The position belongs to the object, not to this one sound, so anything else playing on the
    // actor's object moves with it.
    SND::SoundEngine::SetPosition(object, soundPositionAt(position), kSndInvalidGameObject);
    setControllerSpeakers(object, controllerSpeakers);
    // Posted without flags or callback: the returned instance is not told when the sound ends.
    SndPlayingID id = SND::SoundEngine::PostEvent(eventID, object, 0, nullptr, nullptr, 0, nullptr);
    return HSoundInstance(int(id));
}

void CSoundEngine::playNotifiedPositionalSound(uint32_t eventID, const CVector& position, HSoundInstance& instance,
                                               int callbackFlags, void* actor)
{
    uint32_t object = chooseGameObject(actor);
    SND::SoundEngine::SetPosition(object, soundPositionAt(position), kSndInvalidGameObject);
    applyEnvironmentForActor(actor, &position);
    // The address of the caller's instance is the cookie, so the instance must stay where it is
    // until the last callback of this sound.
    SndPlayingID id = SND::SoundEngine::PostEvent(eventID, object, uint32_t(callbackFlags),
                                                  SoundInformationNotificationCallback, &instance, 0, nullptr);
    instance = int(id);
    // An ID of 0 means that nothing was posted. The instance then holds 0 but keeps its earlier
    // playing flag and event ID.
    if (id) {
        instance.setIsPlaying(true);
        instance.setEventID(eventID);
    }
}

void CSoundEngine::seekToPosition(uint32_t eventID, long positionMs, bool snapToNearestMarker,
                                  const CActorBase* actor)
{
    SND::SoundEngine::SeekOnEvent(eventID, getGameObjectIDForActor(actor), int32_t(positionMs), snapToNearestMarker);
}

void CSoundEngine::stop()
{
    if (mInitialized)
        SND::SoundEngine::StopAll(kSndInvalidGameObject);
}

void CSoundEngine::stopAllInstances(void* actor, bool)
{
    if (!actor) {
        SND::SoundEngine::StopAll(kSndInvalidGameObject);
        return;
    }
    uint32_t id = getGameObjectIDForActor(static_cast<const CActorBase*>(actor));
    // An actor without an object stops nothing. Passing the invalid ID on would stop every sound,
    // as the branch for a null actor does on purpose.
    if (id != kSndInvalidGameObject)
        SND::SoundEngine::StopAll(id);
}

void CSoundEngine::setParameter(const char* name, float value, const CActorBase* actor)
{
    // Without an entry the value is the global one, for every object.
    SND::SoundEngine::SetRTPCValue(name, value, getGameObjectIDForActor(actor), 0, kLinearCurve);
}

void CSoundEngine::setState(const char* group, const char* state)
{
    if (group && state)
        SND::SoundEngine::SetState(group, state);
}

bool CSoundEngine::setSwitch(const char* group, const char* state, const CActorBase* actor)
{
    uint32_t id = getGameObjectIDForActor(actor);
    // A parameter may fall back to a global value, but a switch needs an object, so an
    // unregistered actor is refused here.
    if (!group || !state || id == kSndInvalidGameObject)
        return false;
    return SND::SoundEngine::SetSwitch(group, state, id) == SND_Success;
}

bool CSoundEngine::setBackgroundSwitch(uint32_t object, const char* group, const char* state)
{
    if (!group || !state)
        return false;
    return SND::SoundEngine::SetSwitch(group, state, object) == SND_Success;
}

bool CSoundEngine::setMusicSwitch(const char* group, const char* state)
{
    return setBackgroundSwitch(kSndMusicObject, group, state);
}

bool CSoundEngine::setAmbienceSwitch(const char* group, const char* state)
{
    return setBackgroundSwitch(kSndAmbienceObject, group, state);
}

void CSoundEngine::setBackground(SMusicSlot& slot, uint32_t object, const char* name)
{
    if (!name) {
        // A null name empties the slot. The instance is stopped before the sound it came from is
        // released.
        slot.instance.stop(true, false);
        slot.instance = 0;
        slot.sound.release();
        slot.name[0] = 0;
        return;
    }
    // The previous instance is replaced, not stopped: the banks' music
    // decides how one piece gives way to the next.
    mGameObjectOverride = int32_t(object);
    // Both calls run under the override, so the start needs no actor to land on the slot's object.
    slot.sound.cache(name);
    slot.instance = slot.sound.start(nullptr);
    // Must be undone before any other sound is played, or that sound would land on the background
    // object too.
    mGameObjectOverride = kNoOverride;
    strncpy(slot.name, name, kSndMusicNameLength);
    // strncpy writes no terminator when the name fills the length, so the array needs one char
    // more than kSndMusicNameLength. Longer names are cut.
    slot.name[kSndMusicNameLength] = 0;
}

bool CSoundEngine::startBackground(SMusicSlot& slot, uint32_t object)
{
    // Only a piece that is active but not playing is started; false therefore also means that it
    // is already playing.
    if (!slot.instance.isActive() || slot.instance.isPlaying())
        return false;
    mGameObjectOverride = int32_t(object);
    bool result = slot.instance.start();
    mGameObjectOverride = kNoOverride;
    return result;
}

void CSoundEngine::stopBackground(SMusicSlot& slot)
{
    // The slot keeps its name and its cached sound, unlike after setBackground with a null name.
    if (slot.instance.isActive())
        slot.instance.stop(true, false);
}

void CSoundEngine::setMusic(const char* name)
{
    setBackground(mMusic, kSndMusicObject, name);
}

void CSoundEngine::setAmbience(const char* name)
{
    setBackground(mAmbience, kSndAmbienceObject, name);
}

bool CSoundEngine::startMusic()
{
    return startBackground(mMusic, kSndMusicObject);
}

bool CSoundEngine::startAmbience()
{
    return startBackground(mAmbience, kSndAmbienceObject);
}

void CSoundEngine::stopMusic()
{
    stopBackground(mMusic);
}

void CSoundEngine::stopAmbience()
{
    stopBackground(mAmbience);
}

void CSoundEngine::pause(bool paused, bool)
{
    if (!SND::SoundEngine::IsInitialized())
        return;
    // The banks decide what these events do; the layer stops nothing.
    if (paused && !bAmPaused) {
        // Events go out only when the state changes, and calls do not nest: two pauses followed by
        // one unpause resume the audio.
        bAmPaused = true;
        soundEventGlobal("Pause_Audio");
    } else if (!paused && bAmPaused) {
        bAmPaused = false;
        soundEventGlobal("Unpause_Audio");
    }
    g_bAudioPaused = bAmPaused;
}

void CSoundEngine::setMute(bool muted)
{
    mMute = muted;
    // Unlike pause, this posts its event on each call, even when the state stays the same.
    soundEventGlobal(muted ? "Mute_Master_Audio_Bus" : "UnMute_Master_Audio_Bus");
}

float CSoundEngine::getChannelVolume(int channel)
{
    if (channel < 0 || channel >= kSndVolumeChannels)
        return 0.0f;
    return mChannels[channel].userVolume;
}

void CSoundEngine::setChannelVolume(int channel, float volume)
{
    if (channel < 0 || channel >= kSndVolumeChannels)
        return;
    // Stored before the send, because getCurrentChannelVolume reads it back. With a baseFactor of
    // 0.8 and a volume of 0.5 the engine gets 0.4, while getChannelVolume still answers 0.5.
    mChannels[channel].userVolume = volume;
    setParameter(kVolumeChannelParameters[channel], getCurrentChannelVolume(channel), nullptr);
}

void CSoundEngine::setDefaultChannelVolumes()
{
    for (int i = 0; i < kSndVolumeChannels; ++i)
        setChannelVolume(i, mChannels[i].defaultVolume);
}

float CSoundEngine::getCurrentChannelVolume(int channel)
{
    if (channel < 0 || channel >= kSndVolumeChannels)
        return 0.0f;
    return mChannels[channel].baseFactor * mChannels[channel].userVolume;
}

bool CSoundEngine::registerEnvironmentObject(const ISndEnvironmentZone* zone)
{
    int freeSlot = -1;
    // The scan does not stop at the first hole: with slot 0 empty and the zone already in slot 1,
    // it must be found there rather than entered twice.
    for (int i = 0; i < kSndEnvironmentSlots; ++i) {
        if (mEnvironments[i] == zone)
            return true;
        if (!mEnvironments[i] && freeSlot < 0)
            freeSlot = i;
    }
    if (!zone || freeSlot < 0)
        return false;
    // Only the pointer is kept, so a zone must be unregistered before it is destroyed.
    mEnvironments[freeSlot] = zone;
    return true;
}

void CSoundEngine::unregisterEnvironmentObject(const ISndEnvironmentZone* zone)
{
    // Slots are cleared in place and the others do not move up, which keeps the order in which
    // applyEnvironmentForActor asks the zones.
    for (const ISndEnvironmentZone*& slot : mEnvironments) {
        if (slot == zone && zone)
            slot = nullptr;
    }
}

void CSoundEngine::applyEnvironmentForActor(void* actor, const CVector* position)
{
    if (!actor)
        return;
    CVector point;
    if (position) {
        point = *position;
    } else {
        const CActorBase* base = static_cast<const CActorBase*>(actor);
        // Without a position the pointer is read as an actor, which is only valid once the actor
        // lookup has found it; another kind of key stops here.
        if (getGameObjectIDForActor(base) == kSndInvalidGameObject)
            return;
        point = base->pos;
    }
    const int kKept = 4;
    SoundEnvironmentValue kept[kKept];
    int count = 0;
    for (const ISndEnvironmentZone* zone : mEnvironments) {
        // Only a codePoint of 0 counts as holding the point.
        if (!zone || zone->codePoint(point) != 0)
            continue;
        SoundEnvironmentValue values[4] = {};
        zone->vGetEnvironmentSettings(values[0], values[1], values[2], values[3]);
        for (const SoundEnvironmentValue& v : values) {
            // First come, first kept, in slot order: if one zone names three environments and the
            // next names two, the second zone's last one is dropped. Entries without a name take
            // no place.
            if (count < kKept && v.name && v.name[0])
                kept[count++] = {v.name, v.ratio, 0.0f};
        }
    }
    // When no zone applies, four nulls are still passed on, so the engine is told of zero values
    // instead of hearing nothing.
    setEnvironmentsValues(actor, count > 0 ? &kept[0] : nullptr, count > 1 ? &kept[1] : nullptr,
                          count > 2 ? &kept[2] : nullptr, count > 3 ? &kept[3] : nullptr);
}

void CSoundEngine::setEnvironmentsValues(void* actor, const SoundEnvironmentValue* first,
                                         const SoundEnvironmentValue* second, const SoundEnvironmentValue* third,
                                         const SoundEnvironmentValue* fourth)
{
    // An object of no known actor or key gets nothing: a round-robin object
    // would hand the values to whatever sound plays on it next.
    uint32_t object = ownGameObject(actor);
    // The actor is tested as well as the object, because under an override ownGameObject gives a
    // valid object even for a null actor.
    if (!actor || object == kSndInvalidGameObject)
        return;
    // The engine keeps three values per object: a fourth is dropped rather
    // than losing all four.
    SndEnvironmentValue values[CSndRegisteredObj::kMaxEnvironments];
    uint32_t count = 0;
    for (const SoundEnvironmentValue* v : {first, second, third, fourth}) {
        // Nulls are skipped and the gaps close up: with only first and third given, they land in
        // values 0 and 1 and count is 2.
        if (v && count < CSndRegisteredObj::kMaxEnvironments)
            values[count++] = {SND::SoundEngine::GetIDFromString(v->name), v->ratio};
    }
    SND::SoundEngine::SetGameObjectEnvironmentsValues(object, values, count);
}

void CSoundEngine::setDryLevelValue(void* actor, float level)
{
    uint32_t object = ownGameObject(actor);
    // Follows the rule of setEnvironmentsValues: no level is left behind on a round-robin object.
    if (actor && object != kSndInvalidGameObject)
        SND::SoundEngine::SetGameObjectDryLevelValue(object, level);
}

void CSoundEngine::setEnvironmentVolume(const char* name, float volume)
{
    if (name)
        SND::SoundEngine::SetEnvironmentVolume(SND::SoundEngine::GetIDFromString(name), volume);
}

void CSoundEngine::bypassEnvironment(const char* name, bool bypass)
{
    if (name)
        SND::SoundEngine::BypassEnvironment(SND::SoundEngine::GetIDFromString(name), bypass);
}

void CSoundEngine::controllerConnectCallback(int remote, int reason)
{
    SND::SoundEngine::Wii::ConnectCallback(remote, reason);
}

SNDRESULT CSoundEngine::controllerSpeakerEnable()
{
    SNDRESULT result;
    // Asks again at once for as long as the device is not ready, so the caller is held here until
    // some other result comes.
    while ((result = SND::SoundEngine::Wii::ActivateRemoteSpeakers()) == SND_DeviceNotReady) {
    }
    return result;
}

void CSoundEngine::controllerSpeakerDisable()
{
    SND::SoundEngine::Wii::DeactivateRemoteSpeakers(false);
}
