// CSoundEngine: the game's sound layer over the sound engine.
//
// Brings the engine up and down, loads and unloads banks by name (32 bank
// slots), keeps the sound game objects of the game's actors (IDs 39 to 678)
// and other objects (679 to 934) beside the fixed ones (3 to 38), and
// drives listener 0 from the camera. It posts the events that sound
// handles start, each on the actor's own game object or the next of the
// round-robin objects 7 to 38, keeps the music (object 5) and ambience
// (object 6), pauses, mutes, keeps five volume channels and gives sounds
// the environments of the zones around them (snd_layer_play.cpp). One
// static instance; the game reaches it through gSoundBase (the abstract
// interface) and gSound. Its tables are changed by the game thread only;
// the bank thread's load callback only writes the result and then the done
// flag; the audio thread's marker and beat delivery reads the actor table
// under its lock.
//
// All the engine's memory comes from one sound heap of 4,304,896 bytes
// taken from MEM2 (sndHeap); the allocation hooks draw from it and stop the
// program when it is exhausted.
#pragma once

#include "engine/core/remote_heap.h"
#include "sdk/os/os.h"
#include "sound/hsound.h"
#include "sound/snd_types.h"

#include <cstdint>

class CActorBase;
class CInStream;
class CVector;
class CEulerAngles;
class ISndEnvironmentZone;

const int kSndBankSlots = 32;
const int kSndBankNameLength = 32;
const int kSndActorObjects = 640;
const int kSndNonActorObjects = 256;
const int kSndEnvironmentSlots = 10;
const uint32_t kSndFirstActorObject = 39;
const uint32_t kSndFirstNonActorObject = 679;
const uint32_t kSndHeapSize = 0x41B000;  // 4,304,896 bytes
const uint32_t kSndMusicObject = 5;
const uint32_t kSndAmbienceObject = 6;
const uint32_t kSndFirstRoundRobinObject = 7;
const uint32_t kSndLastRoundRobinObject = 38;
const int kSndVolumeChannels = 5;
const int kSndMusicNameLength = 128;
// Notifications of sounds posted for actors: markers, music beats and
// play-position tracking.
const uint32_t kSndActorPostFlags = 0x10104;

// The volume channels and the game parameters that carry their volumes.
enum kVolumeControlEnum {
    eVolumeControl_Effects = 0,
    eVolumeControl_Dialog = 1,
    eVolumeControl_Music = 2,
    eVolumeControl_Ambience = 3,
    eVolumeControl_FMV = 4,
};
extern const char* const kVolumeChannelParameters[kSndVolumeChannels];

extern const char* const kSndInitBankFilename;          // "Init.bnk"
extern const char* const kSndProjectBankFilename;       // "Global.bnk"
extern const char* const kSndProjectDialogBankFilename; // "Global_VO.bnk"
extern const char* const kSndProjectVOBankFilename;     // "Global_VO.bnk"

// The abstract interface the game holds (gSoundBase).
class CSoundEngineBase {
public:
    virtual ~CSoundEngineBase() {}
    virtual bool init(const char* name, bool unused) = 0;
    virtual void kill() = 0;
    virtual bool isInitialized() = 0;
    virtual void readIni() {}
    virtual void writeIni() {}
    virtual void removeUnused() = 0;
    virtual void process(float frameTime) = 0;
    virtual void stop() = 0;
    virtual void stopAllInstances(void* actor, bool unused) = 0;
    virtual bool registerActorGameObject(const CActorBase* actor, const char* name) = 0;
    virtual bool registerNonActorGameObject(const void* key, const char* name) = 0;
    virtual void unregisterActorGameObject(const CActorBase* actor) = 0;
    virtual void unregisterNonActorGameObject(const void* key) = 0;
    virtual uint32_t getGameObjectIDForNonActor(const void* key) = 0;
    virtual void setPositionAndOrientationForNonActorGameObject(const void* key, const CVector* position,
                                                                const CVector* orientation) = 0;
    virtual void setParameter(const char* name, float value, const CActorBase* actor) = 0;
    virtual void setState(const char* group, const char* state) = 0;
    virtual bool setSwitch(const char* group, const char* state, const CActorBase* actor) = 0;
    virtual bool setMusicSwitch(const char* group, const char* state) = 0;
    virtual bool setAmbienceSwitch(const char* group, const char* state) = 0;
    virtual void resetLoadedBanks() {}
    virtual void pause(bool paused, bool unused) = 0;
    virtual bool getMute() = 0;
    virtual void setMute(bool muted) = 0;
    virtual void toggleMute() = 0;
    virtual HSoundInstance prepareSound(uint32_t eventID, void* actor) = 0;
    virtual HSoundInstance startSound(uint32_t eventID, void* actor) = 0;
    virtual void setListenerCount(int) {}
    virtual void setListenerEnabled(int, bool) {}
    virtual void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles,
                             int listener) = 0;
    virtual void setMusic(const char* name) = 0;
    virtual void setAmbience(const char* name) = 0;
    virtual bool startMusic() = 0;
    virtual bool startAmbience() = 0;
    virtual void stopMusic() = 0;
    virtual void stopAmbience() = 0;
    virtual void disableBackgroundMusic() {}
    virtual void enableBackgroundMusic() {}
    virtual float getChannelVolume(int channel) = 0;
    virtual void setChannelVolume(int channel, float volume) = 0;
    virtual void setDefaultChannelVolumes() = 0;
    virtual float getCurrentChannelVolume(int channel) = 0;
    virtual bool setMasterReverb(int) { return true; }
    virtual bool setMasterReverb(const char*) { return true; }
    virtual void addDebugVars() {}
    virtual void addDebugToDisplayList() {}
    virtual void memoryUsageReport() {}
    // The video-audio path is fed by nothing yet.
    virtual int configureTheoraAudio() { return 0; }
    virtual int startTheoraAudio() { return 0; }
    virtual int stopTheoraAudio() { return 0; }
    virtual int readyForMoreTheoraAudioData() { return 0; }
    virtual int submitTheoraAudioBuffer() { return 0; }
};

class CSoundEngine : public CSoundEngineBase {
public:
    CSoundEngine();

    bool init(const char* name, bool unused) override;
    void kill() override;
    bool isInitialized() override { return mInitialized; }
    // The stream device the game's IO hook serves, 0xFFFFFFFF before init.
    uint32_t streamDeviceID() const { return mStreamDeviceID; }
    void removeUnused() override;
    void process(float frameTime) override;
    void stop() override;
    void stopAllInstances(void* actor, bool unused) override;
    bool registerActorGameObject(const CActorBase* actor, const char* name) override;
    bool registerNonActorGameObject(const void* key, const char* name) override;
    void unregisterActorGameObject(const CActorBase* actor) override;
    void unregisterNonActorGameObject(const void* key) override;
    uint32_t getGameObjectIDForNonActor(const void* key) override;
    void setPositionAndOrientationForNonActorGameObject(const void* key, const CVector* position,
                                                        const CVector* orientation) override;
    void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles,
                     int listener) override;

    // Playback (snd_layer_play.cpp). The game object is the override when
    // set, else the actor's entry, else the pointer's non-actor entry, else
    // the next round-robin object (7 to 38, then 7 again).
    HSoundInstance playSound(uint32_t eventID, void* actor, const char* name, int controllerSpeakers, bool,
                             float);
    HSoundInstance playPositionalSound(uint32_t eventID, const CVector& position, void* actor, const char* name,
                                       int controllerSpeakers, float);
    void playNotifiedPositionalSound(uint32_t eventID, const CVector& position, HSoundInstance& instance,
                                     int callbackFlags, void* actor);
    HSoundInstance prepareSound(uint32_t, void*) override { return HSoundInstance(); }
    HSoundInstance startSound(uint32_t, void*) override { return HSoundInstance(); }
    void seekToPosition(uint32_t eventID, long positionMs, bool snapToNearestMarker, const CActorBase* actor);

    void setParameter(const char* name, float value, const CActorBase* actor) override;
    void setState(const char* group, const char* state) override;
    bool setSwitch(const char* group, const char* state, const CActorBase* actor) override;
    bool setMusicSwitch(const char* group, const char* state) override;
    bool setAmbienceSwitch(const char* group, const char* state) override;

    void setMusic(const char* name) override;
    void setAmbience(const char* name) override;
    bool startMusic() override;
    bool startAmbience() override;
    void stopMusic() override;
    void stopAmbience() override;
    const char* getMusicName() const { return mMusic.name; }
    const HSoundInstance& getMusicInstance() const { return mMusic.instance; }

    void pause(bool paused, bool unused) override;
    bool getMute() override { return mMute; }
    void setMute(bool muted) override;
    void toggleMute() override { setMute(!getMute()); }

    float getChannelVolume(int channel) override;
    void setChannelVolume(int channel, float volume) override;
    void setDefaultChannelVolumes() override;
    float getCurrentChannelVolume(int channel) override;

    bool registerEnvironmentObject(const ISndEnvironmentZone* zone);
    void unregisterEnvironmentObject(const ISndEnvironmentZone* zone);
    void applyEnvironmentForActor(void* actor, const CVector* position);
    struct SoundEnvironmentValue;
    void setEnvironmentsValues(void* actor, const SoundEnvironmentValue* first, const SoundEnvironmentValue* second,
                               const SoundEnvironmentValue* third, const SoundEnvironmentValue* fourth);
    void setDryLevelValue(void* actor, float level);
    void setEnvironmentVolume(const char* name, float volume);
    void bypassEnvironment(const char* name, bool bypass);
    void setEnvironmentIndividualSpeakerVolumes(const char*, float, float, float, float, float, float, float, float)
    {
    }

    // Wii Remote speakers.
    void controllerConnectCallback(int remote, int reason);
    SNDRESULT controllerSpeakerEnable();
    void controllerSpeakerDisable();

    // Calls the marker (or beat) handler of the actor when it is still in
    // the actor table; the table stays locked during the call, so an actor
    // cannot leave the table (and be destroyed) while its handler runs.
    // Any other pointer is ignored. Runs on the audio thread.
    void notifyActor(const void* cookie, const char* markerLabel, bool beat);

    bool loadBank(const char* path);
    bool loadBank(const char* name, CInStream& stream);
    bool unloadBank(const char* name);
    static void loadBankCallback(uint32_t bankID, SNDRESULT result, SndMemPoolId memPoolId, void* cookie);

    // The game object of an actor, or kSndInvalidGameObject.
    uint32_t getGameObjectIDForActor(const CActorBase* actor) const;
    // The bank slot holding the name (".bnk" form, any case), or -1.
    int findBank(const char* bnkName) const;
    const char* getBankName(int slot) const { return mBanks[slot].name; }

    struct SBankSlot {
        char name[kSndBankNameLength + 1];
        uint32_t bankID;  // 0: free
        void* data;       // the bank pool copy of a package bank, or null
        uint32_t size;
    };
    struct SSoundChannel {
        float baseFactor = 1.0f;
        float defaultVolume = 1.0f;
        float userVolume = 1.0f;
    };
    struct SoundEnvironmentValue {
        const char* name;
        float ratio;
        float debugValue;
    };

private:
    // The game object of a sound, environment or dry level (see playSound).
    uint32_t chooseGameObject(void* actor);
    // The actor's or key's own object, or kSndInvalidGameObject.
    uint32_t ownGameObject(void* actor);
    void setControllerSpeakers(uint32_t object, int controllerSpeakers);
    struct SMusicSlot;
    void setBackground(SMusicSlot& slot, uint32_t object, const char* name);
    bool startBackground(SMusicSlot& slot, uint32_t object);
    void stopBackground(SMusicSlot& slot);
    bool setBackgroundSwitch(uint32_t object, const char* group, const char* state);

    // Forms "%s.bnk" from the path's base name into out; false (with the
    // "too long" warning) when it has more than 32 characters or is empty.
    bool bankNameOf(const char* path, char* out) const;
    int freeBankSlot() const;
    void clearBankSlot(int slot);

    SBankSlot mBanks[kSndBankSlots];
    volatile bool mLoadDone;
    volatile SNDRESULT mLoadResult;
    bool mInitialized;
    uint32_t mStreamDeviceID;
    int mVolumeChannelCount;
    SSoundChannel mChannels[kSndVolumeChannels];
    uint32_t mRoundRobin;
    const ISndEnvironmentZone* mEnvironments[kSndEnvironmentSlots];
    struct SActorEntry {
        const CActorBase* actor;
        uint32_t id;
    } mActors[kSndActorObjects];
    struct SNonActorEntry {
        const void* key;
        uint32_t id;
    } mNonActors[kSndNonActorObjects];
    // The actor table's lock: the audio thread's marker and beat delivery
    // against the game thread's registration changes.
    OSMutex mActorLock;
    struct SMusicSlot {
        HSound sound;
        HSoundInstance instance;
        char name[kSndMusicNameLength + 1];
    };
    SMusicSlot mMusic;
    SMusicSlot mAmbience;
    int32_t mGameObjectOverride;
    bool mMute;
};

extern CSoundEngineBase* gSoundBase;
extern CSoundEngine* gSound;
extern CRemoteHeap sndHeap;
extern void* sndHeapPtr;
extern SndMemPoolId gBankMemoryPoolId;
// Guards the video-audio voices (made once by the first init).
extern OSMutex streamingMutex;
// The pause state; g_bAudioPaused is read by the platform layer and game.
extern bool bAmPaused;
extern bool g_bAudioPaused;

// The layer's notification callback (installed by its posts): ends and
// durations go to the HSoundInstance cookie, markers and beats to the
// actor cookie. Audio thread.
void SoundInformationNotificationCallback(uint32_t type, void* info);

// The "_bnk" package chunk handler: loadBank(name, stream) on gSound.
void packageHandler__bnk(int tag, const char* name, CInStream& stream);
// Takes the sound heap from MEM2 unless it exists (fatal when it cannot),
// and gives it back.
void sndInitHeap();
void sndKillHeap();
// The engine's assertion hook: does nothing.
void sndAssertHook(const char* expression, const char* file, int line);
