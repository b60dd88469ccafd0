// CSoundEngine: start-up, shut-down, banks and game objects (see
// sound_engine.h), and the sound heap behind the engine's allocation hooks.
#include "sound/sound_engine.h"

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/entity/actorbase.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream.h"
#include "engine/math/mathutil.h"
#include "engine/platform/discerror.h"
#include "engine/platform/gtfo.h"
#include "sdk/os/os.h"
#include "sdk/sc/sc.h"
#include "sound/snd_alloc_hooks.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"
#include "sound/snd_file_access.h"
#include "sound/snd_stream_mgr.h"
#include "sound/snd_reverb_fx.h"
#include "sound/snd_theora_source.h"
#include "sound/snd_voice_systems.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Starts and stops the sound engine, keeps the table of loaded banks, ties game objects to engine
// object IDs, and supplies the heap behind the allocation hooks. init builds the layers bottom up,
// from the heap through the memory manager, streaming, the bank pool and the engine to music,
// plug-ins, banks and fixed objects, and kill returns each handle to its unset value so that init
// can run again. Both ways of loading a bank share one slot table, where a non-zero bankID marks a
// slot in use. Actors and other keys have tables of their own, where a null pointer marks a free
// entry and the entry's index fixes its ID. On each call process sends the registered actors'
// positions and then has the engine render.
const char* const kSndInitBankFilename = "Init.bnk";
const char* const kSndProjectBankFilename = "Global.bnk";
const char* const kSndProjectDialogBankFilename = "Global_VO.bnk";
// The same file as the dialog bank, so a single slot serves both names.
const char* const kSndProjectVOBankFilename = "Global_VO.bnk";

CRemoteHeap sndHeap;
// Null while there is no heap; sndInitHeap relies on this to make it only once.
void* sndHeapPtr = nullptr;
OSMutex streamingMutex;
// Not reset by kill, so a second start-up does not initialise the mutex again.
static bool sStreamingMutexMade = false;
// Bank memory of both loadBank forms comes from this pool, so it must exist before a bank is
// loaded.
SndMemPoolId gBankMemoryPoolId = kSndInvalidPoolId;

namespace {

CSoundEngine sSoundEngine;

const int kSoundHeapAlignment = 32;
const int kSoundHeapBlocks = 256;
const uint32_t kMaxMemoryPools = 10;
const uint32_t kBankPoolSize = 0x200000;
const uint32_t kBankPoolBlock = 0x4000;
const uint32_t kBankAlignment = 32;
const uint32_t kFirstFixedObject = 3;

// Indexed by ID minus kFirstFixedObject: ID 3 is "Global ID" and ID 5 is "Music Object". There
// must be a name for each ID from 3 up to the one before kSndFirstRoundRobinObject.
const char* const kFixedObjectNames[] = {"Global ID", "Video Playback", "Music Object", "Ambient Object"};

#define SOUND_WARNING(...) REDTEXT(DEBUG_CHANNEL_SOUND, __VA_ARGS__)

// Interrupts stay off during the heap call, so that no other thread can enter the heap while its
// block lists are half changed. The heap takes an int, so a size above 0x7FFFFFFF counts as a
// failed allocation instead of turning negative. The failure text is a format that must hold one
// %d for the size.
void* allocFromSoundHeap(size_t size, const char* failure)
{
    BOOL level = OSDisableInterrupts();
    unsigned long address = size <= 0x7FFFFFFF ? sndHeap.allocMemory(int(size)) : 0;
    OSRestoreInterrupts(level);
    if (!address)
        GTFO(failure, int(size));
    return reinterpret_cast<void*>(address);
}

void freeToSoundHeap(void* pointer)
{
    if (!pointer)
        return;
    BOOL level = OSDisableInterrupts();
    sndHeap.freeMemory(reinterpret_cast<unsigned long>(pointer));
    OSRestoreInterrupts(level);
}

// Ignores case, so "init.BNK" and "Init.bnk" are the same bank.
bool sameName(const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

}  // namespace

CSoundEngine* gSound = &sSoundEngine;
CSoundEngineBase* gSoundBase = gSound;

namespace SND {

void* AllocHook(size_t size)
{
    return allocFromSoundHeap(size, "Sound: Mem1 Heap Unable To Allocate %d bytes!\n");
}

void FreeHook(void* pointer)
{
    freeToSoundHeap(pointer);
}

// Draws on the same heap as AllocHook; only the failure text differs. A block from either hook can
// therefore go back through either free hook.
void* AllocMEM2Hook(size_t size)
{
    return allocFromSoundHeap(size, "Sound: Mem2Heap Unable To Allocate %d bytes!\n");
}

void FreeMEM2Hook(void* pointer)
{
    freeToSoundHeap(pointer);
}

}  // namespace SND

void sndAssertHook(const char*, const char*, int) {}

// Does nothing when the heap already exists, since a second init would lose track of the blocks
// handed out.
void sndInitHeap()
{
    if (sndHeapPtr)
        return;
    sndHeapPtr = ourMemAlign2(kSoundHeapAlignment, int(kSndHeapSize));
    if (!sndHeapPtr)
        GTFO("[CSoundEngine::init] Unable to allocate sound heap size: %d ", int(kSndHeapSize));
    sndHeap.init(reinterpret_cast<unsigned long>(sndHeapPtr), int(kSndHeapSize), kSoundHeapAlignment,
                 kSoundHeapBlocks);
}

// The heap is shut down before its memory is given back, and the pointer is cleared so that a
// later sndInitHeap allocates afresh.
void sndKillHeap()
{
    sndHeap.kill();
    if (sndHeapPtr)
        ourFree2(sndHeapPtr);
    sndHeapPtr = nullptr;
}

// Loads a bank carried inside a package; the stream must stand at the bank's byte count.
void packageHandler__bnk(int, const char* name, CInStream& stream)
{
    gSound->loadBank(name, stream);
}

// Zeroed tables mean that every bank slot and object entry is free. The engine itself is not
// touched before init.
CSoundEngine::CSoundEngine()
    : mLoadDone(false), mLoadResult(SND_Fail), mInitialized(false), mStreamDeviceID(0xFFFFFFFFu),
      mVolumeChannelCount(5), mRoundRobin(kSndFirstRoundRobinObject), mGameObjectOverride(-1), mMute(false)
{
    memset(mBanks, 0, sizeof mBanks);
    memset(mEnvironments, 0, sizeof mEnvironments);
    memset(mActors, 0, sizeof mActors);
    memset(mNonActors, 0, sizeof mNonActors);
    OSInitMutex(&mActorLock);
    memset(mMusic.name, 0, sizeof mMusic.name);
    memset(mAmbience.name, 0, sizeof mAmbience.name);
}

// Answers true at once when already initialised. The tests around the heap, the mutex, the stream
// manager, the bank pool and the device let a call that follows a failed one pass over what
// already exists instead of creating it twice.
bool CSoundEngine::init(const char*, bool)
{
    using namespace SND;
    if (mInitialized)
        return true;
    sndInitHeap();
    if (!sStreamingMutexMade) {
        OSInitMutex(&streamingMutex);
        sStreamingMutexMade = true;
    }
    SndMemSettings memSettings = {kMaxMemoryPools};
    if (MemoryMgr::Init(&memSettings) != SND_Success)
        SOUND_WARNING("Could not create the sound memory manager");
    StreamMgr::SndStreamMgrSettings streamSettings;
    StreamMgr::GetDefaultSettings(streamSettings);
    streamSettings.uMemorySize = 0x10000;
    if (!ISndStreamMgr::m_pStreamMgr && !StreamMgr::Create(streamSettings)) {
        SOUND_WARNING("Could not create the sound streaming manager");
        return false;
    }
    if (gBankMemoryPoolId == kSndInvalidPoolId) {
        gBankMemoryPoolId = MemoryMgr::CreatePool(nullptr, kBankPoolSize, kBankPoolBlock, SndMemAttr_MEM1, kBankAlignment);
        if (gBankMemoryPoolId == kSndInvalidPoolId) {
            SOUND_WARNING("Could not create the bank memory pool");
            return false;
        }
        MemoryMgr::SetPoolName(gBankMemoryPoolId, "Bank");
    }
    // Banks and streamed media are found by the game's resolver and read by
    // its deferred hook; the blocking hook is kept but given no device.
    StreamMgr::SetFileLocationResolver(&sndFileResolver);
    if (mStreamDeviceID == StreamMgr::kInvalidDeviceID) {
        StreamMgr::SndDeviceSettings device;
        StreamMgr::GetDefaultDeviceSettings(device);
        device.uIOMemorySize = 0x80000;
        device.uGranularity = 0x8000;
        device.uSchedulerTypeFlags = 2;
        device.threadProperties.uStackSize = 0x4000;
        mStreamDeviceID = StreamMgr::CreateDevice(device, &sndIOHookDeferred);
        if (mStreamDeviceID == StreamMgr::kInvalidDeviceID) {
            SOUND_WARNING("Could not create the sound streaming device");
            return false;
        }
    }
    SndInitSettings settings;
    SoundEngine::GetDefaultInitSettings(settings);
    settings.pfnAssertHook = sndAssertHook;
    settings.uDefaultPoolSize = 0x100000;
    settings.uUnusedSize1 = 0;
    settings.uUnusedSize2 = 0;
    SndPlatformInitSettings platform;
    SoundEngine::GetDefaultPlatformInitSettings(platform);
    platform.threadLEngine_stackSize = 0x4000;
    platform.threadBankManager_stackSize = 0x4000;
    platform.uLEngineDefaultPoolSize = 512000;
    platform.fLEngineDefaultPoolRatioThreshold = 0.9f;
    platform.threadMonitor_stackSize = 0;
    u8 soundMode = SCGetSoundMode();
    // Console modes 0 and 1 both give output mode 0, and mode 2 gives 2. Any other value keeps the
    // default filled in above.
    if (soundMode == 0 || soundMode == 1)
        platform.eOutputMode = 0;
    else if (soundMode == 2)
        platform.eOutputMode = 2;
    if (SoundEngine::Init(&settings, &platform) != SND_Success) {
        SOUND_WARNING("Could not initialize the sound sound engine");
        return false;
    }
    // A null entry means the program has no music library, and start-up goes on without it.
    // Without a defaults function the settings stay zero.
    if (gSndMusicSystems.init) {
        SndMusicSettings music = {};
        if (gSndMusicSystems.getDefaultInitSettings)
            gSndMusicSystems.getDefaultInitSettings(music);
        if (gSndMusicSystems.init(&music) != SND_Success) {
            SOUND_WARNING("Could not initialize the sound music engine");
            return false;
        }
    }
    resetTheoraVoices();
    if (registerTheoraSourcePlugin() != SND_Success || registerReverbFxPlugin() != SND_Success)
        return false;
    // Must come before the first loadBank, which would answer true for a name still held in a
    // filled slot.
    for (int i = 0; i < kSndBankSlots; ++i)
        clearBankSlot(i);
    // The order matters: each bank is tried only if the one before it loaded. A bank that fails to
    // load does not make init fail.
    if (loadBank(kSndInitBankFilename) && loadBank(kSndProjectBankFilename))
        loadBank(kSndProjectDialogBankFilename);
    // Registers the fixed objects and the round-robin ones in one run of IDs; those below
    // kSndFirstRoundRobinObject take their names from the table.
    for (uint32_t id = kFirstFixedObject; id <= kSndLastRoundRobinObject; ++id) {
        char name[32];
        if (id < kSndFirstRoundRobinObject)
            snprintf(name, sizeof name, "%s", kFixedObjectNames[id - kFirstFixedObject]);
        else
            snprintf(name, sizeof name, "Round Robin ID #%d", int(id));
        SoundEngine::RegisterGameObj(id, name);
    }
    controllerSpeakerEnable();
    // Set only at the very end, so that a call after a failed start-up runs the steps again rather
    // than answering true.
    mInitialized = true;
    return true;
}

// Takes the layers down from the top: sounds and objects first, then banks, music and the engine,
// then streaming, and the memory last because the allocation hooks draw on the sound heap.
void CSoundEngine::kill()
{
    using namespace SND;
    SoundEngine::StopAll(kSndInvalidGameObject);
    SoundEngine::Wii::DeactivateRemoteSpeakers(false);
    SoundEngine::UnregisterAllGameObj();
    // Held while the table is wiped, because marker and beat handlers use the actors under this
    // lock.
    OSLockMutex(&mActorLock);
    for (SActorEntry& e : mActors)
        e = {nullptr, 0};
    OSUnlockMutex(&mActorLock);
    // The engine has dropped the keys' objects too: an entry left filled would
    // make a later registration of the key answer true without registering it.
    for (SNonActorEntry& e : mNonActors)
        e = {nullptr, kSndInvalidGameObject};
    SoundEngine::ClearBanks();
    // The engine holds no bank now: a slot left filled would make loadBank
    // answer true for a bank that is gone, and keep a pointer into the bank
    // pool destroyed below.
    for (int i = 0; i < kSndBankSlots; ++i)
        clearBankSlot(i);
    if (gSndMusicSystems.term)
        gSndMusicSystems.term();
    SoundEngine::Term();
    StreamMgr::SetFileLocationResolver(nullptr);
    StreamMgr::DestroyDevice(mStreamDeviceID);
    // Marked invalid so that the next init creates a new device.
    mStreamDeviceID = StreamMgr::kInvalidDeviceID;
    if (ISndStreamMgr::m_pStreamMgr)
        ISndStreamMgr::m_pStreamMgr->Destroy();
    // The pool has to go while the memory manager is still up.
    if (gBankMemoryPoolId != kSndInvalidPoolId) {
        MemoryMgr::DestroyPool(gBankMemoryPoolId);
        gBankMemoryPoolId = kSndInvalidPoolId;
    }
    MemoryMgr::Term();
    sndKillHeap();
    // A later start-up begins with the audio running, as the first did.
    bAmPaused = false;
    g_bAudioPaused = false;
    mInitialized = false;
}

// Positions go out before RenderAudio, so that the call works with where the actors are now. Only
// actors are followed here; the position of any other key changes only through
// setPositionAndOrientationForNonActorGameObject.
void CSoundEngine::process(float)
{
    using namespace SND;
    if (!SoundEngine::IsInitialized())
        return;
    for (const SActorEntry& e : mActors) {
        if (!e.actor)
            continue;
        CVector dir = orient2Delta(e.actor->orient);
        SndSoundPosition p = {{e.actor->pos.x, e.actor->pos.y, e.actor->pos.z}, {dir.x, dir.y, dir.z}};
        SoundEngine::SetPosition(e.id, p, kSndInvalidGameObject);
    }
    SoundEngine::RenderAudio();
}

// Turns the three angles, in radians, into the front and top unit vectors of listener 0; the
// second vector and the last argument are ignored. With all angles zero, front is (0, 0, 1) and
// top is (0, 1, 0). A heading of a quarter turn makes front (1, 0, 0), and a positive pitch tips
// front downwards.
void CSoundEngine::setListener(const CVector* position, const CVector*, const CEulerAngles* angles, int)
{
    if (!position || !angles)
        return;
    float p = angles->pitch, h = angles->heading, b = angles->bank;
    SndListenerPosition l;
    l.orientationFront[0] = std::sin(h) * std::cos(p);
    l.orientationFront[1] = -std::sin(p);
    l.orientationFront[2] = std::cos(h) * std::cos(p);
    l.orientationTop[0] = std::cos(b) * std::sin(h) * std::sin(p) - std::cos(h) * std::sin(b);
    l.orientationTop[1] = std::cos(b) * std::cos(p);
    l.orientationTop[2] = std::sin(b) * std::sin(h) + std::cos(b) * std::cos(h) * std::sin(p);
    l.position[0] = position->x;
    l.position[1] = position->y;
    l.position[2] = position->z;
    SND::SoundEngine::SetListenerPosition(l, 0);
}

// Reduces a path to the name banks are filed under: drive, directory and extension are dropped and
// ".bnk" is added, so "sound/boss.pak" becomes "boss.bnk". Fails on a null path or one with no
// file name. The out buffer must hold kSndBankNameLength + 1 characters.
bool CSoundEngine::bankNameOf(const char* path, char* out) const
{
    char drive[kMaxPathLength], directory[kMaxPathLength], name[kMaxPathLength], extension[kMaxPathLength];
    splitFilename(path ? path : "", drive, directory, name, extension);
    if (!name[0])
        return false;
    // The 8 extra characters cover ".bnk" and the terminator, so the name is not cut short before
    // its length is tested.
    char formed[kMaxPathLength + 8];
    snprintf(formed, sizeof formed, "%s.bnk", name);
    if (strlen(formed) > size_t(kSndBankNameLength)) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to load sound bank %s\nThe file path is too long. Max(%d)\n",
                      formed, kSndBankNameLength);
        return false;
    }
    strcpy(out, formed);
    return true;
}

// Compares names only in slots with a non-zero bankID, so a name left in a free slot cannot match.
// Expects the form that bankNameOf produces.
int CSoundEngine::findBank(const char* bnkName) const
{
    for (int i = 0; i < kSndBankSlots; ++i) {
        if (mBanks[i].bankID && sameName(mBanks[i].name, bnkName))
            return i;
    }
    return -1;
}

int CSoundEngine::freeBankSlot() const
{
    for (int i = 0; i < kSndBankSlots; ++i) {
        if (mBanks[i].bankID == 0)
            return i;
    }
    return -1;
}

// Only forgets the slot. The bank must already be unloaded and its data freed, because the pointer
// is lost here.
void CSoundEngine::clearBankSlot(int slot)
{
    memset(&mBanks[slot], 0, sizeof mBanks[slot]);
}

// Makes the engine's asynchronous load a blocking one: it starts the load, then polls until
// loadBankCallback reports. There is one mLoadDone and one mLoadResult for the whole object, so
// only one such load may run at a time. A bank that is already loaded answers true.
bool CSoundEngine::loadBank(const char* path)
{
    char name[kSndBankNameLength + 1];
    if (!bankNameOf(path, name))
        return false;
    if (findBank(name) >= 0)
        return true;
    int slot = freeBankSlot();
    if (slot < 0) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to load sound bank %s\nOut of free slots Max(%d)\n", path,
                      kSndBankSlots);
        return false;
    }
    SBankSlot& bank = mBanks[slot];
    strcpy(bank.name, name);
    // Null tells unloadBank that this slot has no memory of its own to free.
    bank.data = nullptr;
    // Cleared before the load starts, because the callback may come before LoadBank returns.
    // Clearing it afterwards could wipe out the callback's signal and leave the loop below waiting
    // forever.
    __atomic_store_n(&mLoadDone, false, __ATOMIC_RELEASE);
    SNDRESULT result = SND::SoundEngine::LoadBank(name, loadBankCallback, this, gBankMemoryPoolId, bank.bankID);
    if (result != SND_Success) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to start load sound bank %s  Sound Error %d\n", path, int(result));
        clearBankSlot(slot);
        return false;
    }
    // The disc-error screens keep working while the bank thread loads.
    while (!__atomic_load_n(&mLoadDone, __ATOMIC_ACQUIRE))
        pollDVDStatus();
    // Valid once mLoadDone was seen true, since the callback stores the result first.
    result = __atomic_load_n(&mLoadResult, __ATOMIC_ACQUIRE);
    if (result != SND_Success) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to load sound bank %s  Sound Error %d\n", path, int(result));
        clearBankSlot(slot);
    }
    return result == SND_Success;
}

// The result must be stored before the done flag: the waiting thread reads it as soon as it sees
// the flag. The cookie is the CSoundEngine that loadBank passed.
void CSoundEngine::loadBankCallback(uint32_t, SNDRESULT result, SndMemPoolId, void* cookie)
{
    CSoundEngine* self = static_cast<CSoundEngine*>(cookie);
    __atomic_store_n(&self->mLoadResult, result, __ATOMIC_RELEASE);
    __atomic_store_n(&self->mLoadDone, true, __ATOMIC_RELEASE);
}

// Loads a bank from a stream that holds a 4-byte little-endian size and then the bank itself; size
// bytes 00 10 00 00 mean 4096 bytes. The bank is read into pool memory that the slot owns until
// unloadBank. A bank already loaded answers true with nothing read from the stream.
bool CSoundEngine::loadBank(const char* name, CInStream& stream)
{
    char bnkName[kSndBankNameLength + 1];
    if (!bankNameOf(name, bnkName))
        return false;
    if (findBank(bnkName) >= 0)
        return true;
    int slot = freeBankSlot();
    if (slot < 0) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to load sound bank %s\nOut of free slots Max(%d)\n", name,
                      kSndBankSlots);
        return false;
    }
    SBankSlot& bank = mBanks[slot];
    uint8_t sizeBytes[4];
    // A chunk too short for its byte count or its bank is refused like a
    // bank that cannot be read.
    if (stream.read(sizeBytes, 4) != 4) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to load sound bank %s  Sound Error %d\n", name,
                      int(SND_BankReadError));
        clearBankSlot(slot);
        return false;
    }
    bank.size = readLE32(sizeBytes);
    strcpy(bank.name, bnkName);
    // Without a memory manager or a pool the pointer is null, and the load ends like one that ran
    // out of memory.
    bank.data = SND::MemoryMgr::IsInitialized() && gBankMemoryPoolId != kSndInvalidPoolId
                    ? SND::MemoryMgr::Malign(gBankMemoryPoolId, bank.size, kBankAlignment)
                    : nullptr;
    if (!bank.data) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to load sound bank %s\nOut of sound memory\n", name);
        clearBankSlot(slot);
        return false;
    }
    // Starts as a read error, so that a size too large for an int or a short read takes the
    // failure path below. The engine only gets a bank that was read in full.
    SNDRESULT result = SND_BankReadError;
    if (bank.size <= 0x7FFFFFFF && stream.read(bank.data, int(bank.size)) == int(bank.size))
        result = SND::SoundEngine::LoadBank(bank.data, bank.size, bank.bankID);
    if (result != SND_Success) {
        SOUND_WARNING("CSoundEngine::loadBank() Unable to load sound bank %s  Sound Error %d\n", name, int(result));
        // Freed before the slot is cleared, which would wipe the pointer.
        SND::MemoryMgr::Falign(gBankMemoryPoolId, bank.data);
        clearBankSlot(slot);
        return false;
    }
    return true;
}

// The engine is told to unload before the memory goes back to the pool, and the slot is cleared
// last because both steps read from it. Answers false for a bank that is not loaded.
bool CSoundEngine::unloadBank(const char* name)
{
    char bnkName[kSndBankNameLength + 1];
    if (!bankNameOf(name, bnkName))
        return false;
    int slot = findBank(bnkName);
    if (slot < 0)
        return false;
    SNDRESULT result = SND::SoundEngine::UnloadBank(mBanks[slot].bankID, nullptr);
    // Only banks loaded from a stream have data here.
    if (mBanks[slot].data)
        SND::MemoryMgr::Falign(gBankMemoryPoolId, mBanks[slot].data);
    clearBankSlot(slot);
    return result == SND_Success;
}

// Unloads every bank except those the start-up loads, after dropping the script handles and
// prepared events.
void CSoundEngine::removeUnused()
{
    releaseScriptHandles();
    SND::SoundEngine::ClearPreparedEvents();
    for (int i = 0; i < kSndBankSlots; ++i) {
        const char* name = mBanks[i].name;
        if (!mBanks[i].bankID || sameName(name, kSndInitBankFilename) || sameName(name, kSndProjectBankFilename) ||
            sameName(name, kSndProjectDialogBankFilename) || sameName(name, kSndProjectVOBankFilename))
            continue;
        // The name points into the slot being unloaded. That works because unloadBank makes its
        // own copy before the slot is zeroed.
        unloadBank(name);
    }
}

// Gives the actor the first free entry, whose index sets the ID: entry 2 gets kSndFirstActorObject
// + 2. An actor already in the table answers true and keeps its first name; a full table answers
// false.
bool CSoundEngine::registerActorGameObject(const CActorBase* actor, const char* name)
{
    int freeEntry = -1;
    for (int i = 0; i < kSndActorObjects; ++i) {
        if (mActors[i].actor == actor)
            return true;
        // The search goes on after a free entry is found, since the actor may sit in a later one.
        if (!mActors[i].actor && freeEntry < 0)
            freeEntry = i;
    }
    if (freeEntry < 0)
        return false;
    OSLockMutex(&mActorLock);
    mActors[freeEntry] = {actor, kSndFirstActorObject + uint32_t(freeEntry)};
    OSUnlockMutex(&mActorLock);
    SND::SoundEngine::RegisterGameObj(mActors[freeEntry].id, name);
    return true;
}

// Works like the actor table but with its own range of IDs, starting at kSndFirstNonActorObject,
// and without a lock.
bool CSoundEngine::registerNonActorGameObject(const void* key, const char* name)
{
    int freeEntry = -1;
    for (int i = 0; i < kSndNonActorObjects; ++i) {
        if (mNonActors[i].key == key)
            return true;
        if (!mNonActors[i].key && freeEntry < 0)
            freeEntry = i;
    }
    if (freeEntry < 0)
        return false;
    mNonActors[freeEntry] = {key, kSndFirstNonActorObject + uint32_t(freeEntry)};
    SND::SoundEngine::RegisterGameObj(mNonActors[freeEntry].id, name);
    return true;
}

void CSoundEngine::unregisterActorGameObject(const CActorBase* actor)
{
    for (SActorEntry& e : mActors) {
        // The null test matters because free entries hold null and would otherwise match a null
        // actor.
        if (e.actor == actor && actor) {
            SND::SoundEngine::UnregisterGameObj(e.id);
            // Waits for a marker or beat handler of this actor to end.
            OSLockMutex(&mActorLock);
            e = {nullptr, kSndInvalidGameObject};
            OSUnlockMutex(&mActorLock);
            return;
        }
    }
}

// The emptied entry can go to the next key registered, which then gets the same ID, so an ID must
// not be kept beyond this call.
void CSoundEngine::unregisterNonActorGameObject(const void* key)
{
    for (SNonActorEntry& e : mNonActors) {
        if (e.key == key && key) {
            SND::SoundEngine::UnregisterGameObj(e.id);
            e = {nullptr, kSndInvalidGameObject};
            return;
        }
    }
}

// An unknown or null key gives kSndInvalidGameObject. As that value also stands for all objects,
// callers must test for it before passing it to the engine.
uint32_t CSoundEngine::getGameObjectIDForNonActor(const void* key)
{
    for (const SNonActorEntry& e : mNonActors) {
        if (e.key == key && key)
            return e.id;
    }
    return kSndInvalidGameObject;
}

uint32_t CSoundEngine::getGameObjectIDForActor(const CActorBase* actor) const
{
    for (const SActorEntry& e : mActors) {
        if (e.actor == actor && actor)
            return e.id;
    }
    return kSndInvalidGameObject;
}

// The orientation is passed on as a direction vector, not as angles like the ones process
// converts. An unregistered key or a null vector leaves the engine's position as it was.
void CSoundEngine::setPositionAndOrientationForNonActorGameObject(const void* key, const CVector* position,
                                                                  const CVector* orientation)
{
    uint32_t id = getGameObjectIDForNonActor(key);
    if (id == kSndInvalidGameObject || !position || !orientation)
        return;
    SndSoundPosition p = {{position->x, position->y, position->z}, {orientation->x, orientation->y, orientation->z}};
    SND::SoundEngine::SetPosition(id, p, kSndInvalidGameObject);
}
