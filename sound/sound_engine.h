// CSoundEngine: the game's sound layer over the sound engine.
//
// Brings the engine up and down, loads and unloads banks by name (32 bank
// slots), keeps the sound game objects of the game's actors (IDs 39 to 678)
// and other objects (679 to 934) beside the fixed ones (3 to 38), and
// drives listener 0 from the camera. One static instance; the game reaches
// it through gSoundBase (the abstract interface) and gSound. Its tables are
// changed by the game thread only; the bank thread's load callback only
// writes the result and then the done flag.
//
// All the engine's memory comes from one sound heap of 4,304,896 bytes
// taken from MEM2 (sndHeap); the allocation hooks draw from it and stop the
// program when it is exhausted.
#pragma once

#include "engine/core/remote_heap.h"
#include "sound/snd_types.h"

#include <cstdint>

class CActorBase;
class CInStream;
class CVector;
class CEulerAngles;

const int kSndBankSlots = 32;
const int kSndBankNameLength = 32;
const int kSndActorObjects = 640;
const int kSndNonActorObjects = 256;
const int kSndEnvironmentSlots = 10;
const uint32_t kSndFirstActorObject = 39;
const uint32_t kSndFirstNonActorObject = 679;
const uint32_t kSndHeapSize = 0x41B000;  // 4,304,896 bytes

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
    virtual bool registerActorGameObject(const CActorBase* actor, const char* name) = 0;
    virtual bool registerNonActorGameObject(const void* key, const char* name) = 0;
    virtual void unregisterActorGameObject(const CActorBase* actor) = 0;
    virtual void unregisterNonActorGameObject(const void* key) = 0;
    virtual uint32_t getGameObjectIDForNonActor(const void* key) = 0;
    virtual void setPositionAndOrientationForNonActorGameObject(const void* key, const CVector* position,
                                                                const CVector* orientation) = 0;
    virtual void resetLoadedBanks() {}
    virtual void setListenerCount(int) {}
    virtual void setListenerEnabled(int, bool) {}
    virtual void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles,
                             int listener) = 0;
    virtual void disableBackgroundMusic() {}
    virtual void enableBackgroundMusic() {}
    virtual bool setMasterReverb(int) { return true; }
    virtual bool setMasterReverb(const char*) { return true; }
    virtual void addDebugVars() {}
    virtual void addDebugToDisplayList() {}
    virtual void memoryUsageReport() {}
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
    bool registerActorGameObject(const CActorBase* actor, const char* name) override;
    bool registerNonActorGameObject(const void* key, const char* name) override;
    void unregisterActorGameObject(const CActorBase* actor) override;
    void unregisterNonActorGameObject(const void* key) override;
    uint32_t getGameObjectIDForNonActor(const void* key) override;
    void setPositionAndOrientationForNonActorGameObject(const void* key, const CVector* position,
                                                        const CVector* orientation) override;
    void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* angles,
                     int listener) override;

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
    SSoundChannel mChannels[5];
    uint32_t mRoundRobin;
    void* mEnvironments[kSndEnvironmentSlots];
    struct SActorEntry {
        const CActorBase* actor;
        uint32_t id;
    } mActors[kSndActorObjects];
    struct SNonActorEntry {
        const void* key;
        uint32_t id;
    } mNonActors[kSndNonActorObjects];
    int32_t mGameObjectOverride;
    bool mMute;
};

extern CSoundEngineBase* gSoundBase;
extern CSoundEngine* gSound;
extern CRemoteHeap sndHeap;
extern void* sndHeapPtr;
extern SndMemPoolId gBankMemoryPoolId;
// Guards the video-audio voices (made once by the first init).
extern struct OSMutex streamingMutex;

// The "_bnk" package chunk handler: loadBank(name, stream) on gSound.
void packageHandler__bnk(int tag, const char* name, CInStream& stream);
// Takes the sound heap from MEM2 unless it exists (fatal when it cannot),
// and gives it back.
void sndInitHeap();
void sndKillHeap();
// The engine's assertion hook: does nothing.
void sndAssertHook(const char* expression, const char* file, int line);
