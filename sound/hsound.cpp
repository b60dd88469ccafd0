// HSound and HSoundInstance (see hsound.h): thin handles over gSound.
#include "sound/hsound.h"

#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"

namespace {

const uint32_t kStopNow = 0;
const uint32_t kLinearCurve = 4;
// End of event (1) and duration (8).
const int kNotifiedFlags = 9;

}  // namespace

bool HSound::find(const char* name)
{
    if (!name || !name[0])
        return false;
    // Characters past the 128th are dropped before hashing, so two names that differ only after
    // that point get the same ID. The extra element leaves room for the terminator.
    char copy[kMaxSoundNameLength + 1];
    int i = 0;
    for (; i < kMaxSoundNameLength && name[i]; ++i)
        copy[i] = name[i];
    copy[i] = 0;
    mId = SND::SoundEngine::GetIDFromString(copy);
    return mId != 0;
}

HSoundInstance HSound::start(void* actor, const char* name, int controllerSpeakers, bool flag, float value) const
{
    if (!mId)
        return HSoundInstance();
    return gSound->playSound(mId, actor, name, controllerSpeakers, flag, value);
}

HSoundInstance HSound::prepare(void* actor, const char* name, int controllerSpeakers, bool flag, float value) const
{
    return start(actor, name, controllerSpeakers, flag, value);
}

HSoundInstance HSound::start(const CVector& position, void* actor, const char* name, int controllerSpeakers,
                             float value) const
{
    if (!mId)
        return HSoundInstance();
    return gSound->playPositionalSound(mId, position, actor, name, controllerSpeakers, value);
}

HSoundInstance HSound::start(const CVector* position, void* actor, const char* name, int controllerSpeakers,
                             float value) const
{
    // The position is dereferenced before the handle's ID is tested, so it must point to a vector
    // even when the handle is empty.
    return start(*position, actor, name, controllerSpeakers, value);
}

void HSound::startNotified(const CVector& position, HSoundInstance& instance, void* actor) const
{
    // The instance itself goes to the sound layer, not a copy, because the notifications write to
    // it at its own address.
    if (mId)
        gSound->playNotifiedPositionalSound(mId, position, instance, kNotifiedFlags, actor);
}

void HSound::seekToPosition(int positionMs, bool snapToNearestMarker, CActorBase* actor) const
{
    if (mId)
        gSound->seekToPosition(mId, positionMs, snapToNearestMarker, actor);
}

bool HSoundInstance::stop(bool, bool)
{
    // The ID is read once into a local, since the audio thread may clear the member between the
    // test and the call. An instance without an ID leaves the engine alone and still answers true.
    if (const uint32_t id = getPlayingID()) {
        SND::SoundEngine::StopPlayingID(id, kStopNow, kLinearCurve);
        __atomic_store_n(&mPlaying, false, __ATOMIC_RELAXED);
    }
    storeID(0);
    return true;
}

void HSoundInstance::stopAndForget()
{
    // The cancel uses this object's address as the cookie, so this must run on the very instance
    // given to startNotified; a copy has another address.
    stop();
    SND::SoundEngine::CancelEventCallbackCookie(this);
}

float HSoundInstance::getPlaybackTime() const
{
    int32_t positionMs = 0;
    // The engine answers in milliseconds: 1500 becomes 1.5.
    if (SND::SoundEngine::GetSourcePlayPosition(getPlayingID(), &positionMs, true) == SND_Success)
        return float(positionMs) / 1000.0f;
    return 0.0f;
}
