// HSound and HSoundInstance: the game's sound handles.
//
// HSound is a cached sound event: one 32-bit event ID, the sound engine's
// FNV-1 hash of the lower-cased name (at most kMaxSoundNameLength
// characters count); 0 when empty. It holds no reference to the event or
// its bank and is cheap to copy. Starting it asks the sound layer
// (gSound) to post the event on the actor's game object, or on the next
// round-robin object without one.
//
// HSoundInstance is one posted instance. Its playing ID is its first
// member and the layer's notification callback finds it there, on the
// audio thread, for sounds started with notification (startNotified): the
// callback clears the playing flag and ID when the sound ends and stores
// its length. The owner reads those fields without a lock and must keep
// the instance alive while such a sound may still call back.
//
// SoundGlobals is the script class of the sound exports; it keeps the 500
// handles that scripts cache ("cacheSfx") until releaseScriptHandles.
#pragma once

#include <cstdint>

class CActor;
class CActorBase;
class CStrList;
class CVector;
class String;

constexpr int kMaxSoundNameLength = 128;

class HSoundInstance;

class HSound {
public:
    HSound() {}
    ~HSound() { mId = 0; }

    // Store the ID of the named event; true when it is not 0. A null or
    // empty name gives false and keeps the earlier ID. Whether a loaded
    // bank holds the event is not checked.
    bool find(const char* name);
    bool cache(const char* name, bool = false) { return find(name); }
    bool cache(const char* name, String&, CStrList&, bool = false) { return find(name); }
    void release() { mId = 0; }
    explicit operator bool() const { return mId != 0; }
    HSound& operator=(int id)
    {
        mId = uint32_t(id);
        return *this;
    }

    // Post the event on the actor's game object (round robin without one),
    // with marker and beat notifications to the actor; an empty instance
    // when the handle is empty.
    HSoundInstance start(void* actor, const char* name = nullptr, int controllerSpeakers = 0, bool = false,
                         float = 0.0f) const;
    // The same: it plays the sound.
    HSoundInstance prepare(void* actor, const char* name = nullptr, int controllerSpeakers = 0, bool = false,
                           float = 0.0f) const;
    // Post the event at a position.
    HSoundInstance start(const CVector& position, void* actor, const char* name = nullptr,
                         int controllerSpeakers = 0, float = 0.0f) const;
    HSoundInstance start(const CVector* position, void* actor, const char* name = nullptr,
                         int controllerSpeakers = 0, float = 0.0f) const;
    // Post at a position with end-of-event and duration notifications into
    // instance; nothing (instance untouched) when the handle is empty.
    void startNotified(const CVector& position, HSoundInstance& instance, void* actor) const;
    // Move the event's sounds on the actor's object (all objects without
    // one) to positionMs.
    void seekToPosition(int positionMs, bool snapToNearestMarker, CActorBase* actor) const;
    // 0.0: lengths come from notifications of instances.
    float getLengthInSeconds() const { return 0.0f; }

    uint32_t getId() const { return mId; }

private:
    uint32_t mId = 0;
};

class HSoundInstance {
public:
    static const uint32_t kInvalidHandle = 0;

    HSoundInstance() {}
    HSoundInstance(int playingID) : mPlayingID(uint32_t(playingID)) {}
    HSoundInstance(const HSoundInstance& other) = default;
    ~HSoundInstance() { storeID(0); }
    // Assignment copies only the playing ID.
    HSoundInstance& operator=(const HSoundInstance& other)
    {
        storeID(other.getPlayingID());
        return *this;
    }
    HSoundInstance& operator=(int playingID)
    {
        storeID(uint32_t(playingID));
        return *this;
    }

    bool isActive() const { return getPlayingID() != 0; }
    explicit operator bool() const { return getPlayingID() != 0; }
    // Forget the sound without stopping it.
    void release() { storeID(0); }
    // Stop the playing ID at once; the instance is empty afterwards.
    bool stop(bool = false, bool = false);
    // Stops the sound and makes sure no notification reaches this instance
    // any more: for an owner about to free it while a sound it started
    // with notification may still be playing.
    void stopAndForget();
    // Seconds played, or 0.0 when the engine does not know the sound.
    float getPlaybackTime() const;

    // The engine's notifications set these from the audio thread while the
    // owner reads them on its own: each field is read and written whole.
    bool isPlaying() const { return __atomic_load_n(&mPlaying, __ATOMIC_RELAXED); }
    // Clearing the flag also forgets the playing ID.
    void setIsPlaying(bool playing)
    {
        __atomic_store_n(&mPlaying, playing, __ATOMIC_RELAXED);
        if (!playing)
            storeID(0);
    }
    void setLengthInSeconds(float seconds) { __atomic_store(&mLength, &seconds, __ATOMIC_RELAXED); }
    float getLengthInSeconds() const
    {
        float seconds = 0.0f;
        __atomic_load(&mLength, &seconds, __ATOMIC_RELAXED);
        return seconds;
    }
    void setEventID(uint32_t eventID) { mEventID = eventID; }
    uint32_t getEventID() const { return mEventID; }
    uint32_t getPlayingID() const { return __atomic_load_n(&mPlayingID, __ATOMIC_RELAXED); }

    // Volumes, pitch and positions come from the banks and game objects:
    // these do nothing.
    bool start() { return true; }
    bool pause(bool) { return true; }
    bool setVolume(float) { return true; }
    bool setFrequency(float) { return true; }
    bool setPosition(const CVector&) { return true; }
    bool setVelocity(const CVector&) { return true; }
    bool setCueVolume(float) { return true; }
    bool setMinMaxDist(float, float) { return true; }

private:
    void storeID(uint32_t id) { __atomic_store_n(&mPlayingID, id, __ATOMIC_RELAXED); }

    uint32_t mPlayingID = 0;  // first: the notification callback reads it
    uint32_t mEventID = 0;
    float mLength = 0.0f;
    bool mPlaying = false;
};

// The speaker bits of the script enumeration EControllerSpeaker.
enum EControllerSpeaker {
    eControllerSpeaker_None = 0,
    eControllerSpeaker_1 = 2,
    eControllerSpeaker_2 = 4,
    eControllerSpeaker_3 = 8,
    eControllerSpeaker_4 = 16,
    eControllerSpeaker_Only = 32,  // the chosen remotes only, not the main output
};

class SoundGlobals {
public:
    static const int kScriptHandles = 500;

    // Exports the enumeration and the sound functions to the script
    // machine (once per machine init).
    static void initClass();

    static HSound scriptHandles[kScriptHandles];
    static int scriptHandleCount;

private:
    static void initClass_IMPL();
};

// The game's own shortcuts to the sound layer.
bool soundEventGlobal(const char* eventName);
bool soundEventActor(const char* eventName, CActor* actor);
bool setMusic(const char* name);
bool loadBank(const char* name);
bool unloadBank(const char* name);
// Empties the 500 script handles (called by the layer's removeUnused).
void releaseScriptHandles();
