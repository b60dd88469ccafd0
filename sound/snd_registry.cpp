// CSndRegistryMgr and CSndRegisteredObj (see snd_registry.h).
#include "sound/snd_registry.h"

#include "sound/snd_memory.h"
#include "sound/snd_node_base.h"
#include "sound/snd_rtpc.h"
#include "sound/snd_voice_systems.h"

#include <cstring>
#include <new>

namespace {

// Keeps the registered game objects in a hash table of linked lists, keyed by id modulo kBuckets,
// with the settings each object carries. Calls on CSndRegistryMgr look the object up by id and
// pass the work to CSndRegisteredObj. Objects are reference counted: unregistering unlinks one and
// drops a reference, and the last Release destroys it. Before that, forgetObject clears what the
// parameter manager and the nodes hold under the object's address. Object 0 is made by Init and
// gets special treatment in several calls.
const uint32_t kSwitchHistGrowth = 5;

// A 0..1 value as a byte of 0..255; NaN counts as 0.
uint8_t unitToByte(float value)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
    return uint8_t(value * 255.0f);
}

SndMemPoolId pool()
{
    return SND::SoundEngine::g_DefaultPoolId;
}

// The engine's other records of an object: its game parameter values,
// switches and subscriptions, and the values the nodes keep for it alone.
void forgetObject(CSndRegisteredObj* object)
{
    if (CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr)
        rtpc->UnregisterGameObject(object);
    // Only nodes recorded through SetNodeAsModified are visited, so a node that keeps a value for
    // one object has to be recorded there. A node that no longer exists is skipped.
    object->ForEachModifiedNode([&](uint32_t nodeID) {
        if (CSndAudioNode* node = sndGetAudioNodeAndAddRef(nodeID)) {
            node->Unregister(object);
            node->Release();
        }
    });
}

// The hooks are optional: when the one needed is not set, the change is dropped.
void speakerActivity(int remote, bool up)
{
    if (up && gSndVoiceSystems.incrementSpeakerActivity)
        gSndVoiceSystems.incrementSpeakerActivity(remote);
    else if (!up && gSndVoiceSystems.decrementSpeakerActivity)
        gSndVoiceSystems.decrementSpeakerActivity(remote);
}

}  // namespace

// --- CSndNodeIDList ------------------------------------------------------------------

CSndNodeIDList::~CSndNodeIDList()
{
    while (m_pHead) {
        SEntry* next = m_pHead->next;
        SND::MemoryMgr::Free(pool(), m_pHead);
        m_pHead = next;
    }
    m_pTail = nullptr;
}

bool CSndNodeIDList::Contains(uint32_t id) const
{
    for (SEntry* e = m_pHead; e; e = e->next)
        if (e->id == id)
            return true;
    return false;
}

// Appends at the tail, so ids stay in the order they were first added. An id already present
// counts as success and takes no memory; a failed allocation leaves the list as it was.
SNDRESULT CSndNodeIDList::Add(uint32_t id)
{
    if (Contains(id))
        return SND_Success;
    SEntry* entry = static_cast<SEntry*>(SND::MemoryMgr::Malloc(pool(), sizeof(SEntry)));
    if (!entry)
        return SND_Fail;
    entry->next = nullptr;
    entry->id = id;
    if (m_pTail)
        m_pTail->next = entry;
    else
        m_pHead = entry;
    m_pTail = entry;
    return SND_Success;
}

// --- CSndRegisteredObj -------------------------------------------------------------------

CSndRegisteredObj::CSndRegisteredObj(SndGameObjectID objectID) : id(objectID) {}

SNDRESULT CSndRegisteredObj::Init()
{
    activeControllers = kMainOutput;
    return SND_Success;
}

CSndRegisteredObj::~CSndRegisteredObj()
{
    if (modifiedNodes) {
        // The list was built with placement new in pool memory, so it is destroyed by hand before
        // the block is freed.
        modifiedNodes->~CSndNodeIDList();
        SND::MemoryMgr::Free(pool(), modifiedNodes);
    }
    if (positions)
        SND::MemoryMgr::Free(pool(), positions);
    if (switchHist)
        SND::MemoryMgr::Free(pool(), switchHist);
}

void CSndRegisteredObj::AddRef()
{
    __atomic_add_fetch(&refCount, 1, __ATOMIC_ACQ_REL);
}

void CSndRegisteredObj::Release()
{
    // The thread that takes the count to zero does the cleanup, and no other holder is left by
    // then.
    if (__atomic_sub_fetch(&refCount, 1, __ATOMIC_ACQ_REL) == 0) {
        // A delayed action that held it after it left the registry may have
        // given it values since: they go with it, or the next object made
        // at this address would find them.
        forgetObject(this);
        this->~CSndRegisteredObj();
        SND::MemoryMgr::Free(pool(), this);
    }
}

// Replaces the positions with a copy of the caller's. The source must not be the object's own
// array, which is freed before the copy when the count changes. A count of 0 leaves no array.
SNDRESULT CSndRegisteredObj::SetPosition(const SndSoundPosition* newPositions, uint16_t count,
                                         MultiPositionType type, uint32_t listenerIndex)
{
    // Type goes in the top three bits and the listener in the low five: type 1 with listener 3
    // gives 32 + 3 = 35.
    multiPositionAndListener = uint8_t(((type & 7) << 5) | (listenerIndex & 0x1F));
    if (count != positionCount) {
        if (positions)
            SND::MemoryMgr::Free(pool(), positions);
        positions = nullptr;
        // The count is zeroed with the pointer, so a failed allocation below leaves an object with
        // no positions and not a count without an array.
        positionCount = 0;
        if (count) {
            positions = static_cast<SndSoundPosition*>(SND::MemoryMgr::Malloc(pool(), count * sizeof(SndSoundPosition)));
            if (!positions)
                return SND_InsufficientMemory;
            positionCount = count;
        }
    }
    if (count)
        memcpy(positions, newPositions, count * sizeof(SndSoundPosition));
    return SND_Success;
}

void CSndRegisteredObj::SetActiveControllers(uint32_t mask)
{
    // Speaker activity is counted only while the object plays, so just the remotes that differ are
    // reported. Going from mask 1 to mask 2 reports remote 0 down and remote 1 up, which keeps the
    // later decrement in balance.
    if (playCount != 0) {
        for (uint32_t remote = 0; remote < kRemotes; ++remote) {
            bool was = (activeControllers >> remote) & 1, now = (mask >> remote) & 1;
            if (now != was)
                speakerActivity(int(remote), now);
        }
    }
    activeControllers = uint16_t(mask);
}

void CSndRegisteredObj::IncrementGameObjectPlayCount()
{
    // Only the step from 0 to 1 reports activity; further sounds on the same object just raise the
    // count.
    if (playCount++ == 0)
        for (uint32_t remote = 0; remote < kRemotes; ++remote)
            if ((activeControllers >> remote) & 1)
                speakerActivity(int(remote), true);
}

void CSndRegisteredObj::DecrementGameObjectPlayCount()
{
    // An unmatched decrement is ignored, as the count would otherwise wrap and the object would
    // seem to play on.
    if (playCount == 0)
        return;
    // Uses the mask as it is now, not as it was at the first play; SetActiveControllers has
    // already reported the changes in between.
    if (--playCount == 0)
        for (uint32_t remote = 0; remote < kRemotes; ++remote)
            if ((activeControllers >> remote) & 1)
                speakerActivity(int(remote), false);
}

SNDRESULT CSndRegisteredObj::SetGameObjectEnvironmentsValues(const SndEnvironmentValue* values, uint32_t count)
{
    if (count > kMaxEnvironments)
        return SND_Fail;
    uint32_t kept = 0;
    // Entries with id 0 or a value not above 0 are dropped and the rest close up. Ids 5, 0, 7 with
    // positive values are stored as 5, 7, and the remaining slots are cleared, so nothing of the
    // former set survives.
    for (uint32_t i = 0; i < count; ++i)
        if (values[i].environmentID != 0 && values[i].controlValue > 0.0f)
            environments[kept++] = values[i];
    for (; kept < kMaxEnvironments; ++kept)
        environments[kept] = {0, 0.0f};
    return SND_Success;
}

SNDRESULT CSndRegisteredObj::SetObjectObstructionAndOcclusion(uint32_t listener, float obstructionValue,
                                                             float occlusionValue)
{
    if (listener >= kMaxListeners)
        return SND_Fail;
    // Values outside 0..1 (or NaN) would wrap in the byte: they are held to
    // the range first.
    obstruction[listener] = unitToByte(obstructionValue);
    occlusion[listener] = unitToByte(occlusionValue);
    return SND_Success;
}

// The list is made on the first call, so objects no node keeps values for do not pay for one.
SNDRESULT CSndRegisteredObj::SetNodeAsModified(uint32_t nodeID)
{
    if (!modifiedNodes) {
        void* memory = SND::MemoryMgr::Malloc(pool(), sizeof(CSndNodeIDList));
        if (!memory)
            return SND_Fail;
        modifiedNodes = new (memory) CSndNodeIDList();
    }
    return modifiedNodes->Add(nodeID);
}

SndSwitchHistItem CSndRegisteredObj::GetSwitchHistItem(uint32_t containerID) const
{
    for (uint32_t i = 0; i < switchHistCount; ++i)
        if (switchHist[i].containerID == containerID)
            return switchHist[i].item;
    // A container without a record reads as a zero item, the same as one stored with zeros.
    return {0, 0};
}

SNDRESULT CSndRegisteredObj::SetSwitchHistItem(uint32_t containerID, const SndSwitchHistItem& item)
{
    // Updating a record in place keeps at most one per container, which ClearSwitchHist relies on
    // when it stops at the first match.
    for (uint32_t i = 0; i < switchHistCount; ++i) {
        if (switchHist[i].containerID == containerID) {
            switchHist[i].item = item;
            return SND_Success;
        }
    }
    // Capacity grows by five records at a time, 0 to 5 to 10. The old array is freed only after
    // the copy, so a failed allocation loses no history.
    if (switchHistCount == switchHistCapacity) {
        uint32_t capacity = switchHistCapacity + kSwitchHistGrowth;
        SSwitchHist* grown = static_cast<SSwitchHist*>(SND::MemoryMgr::Malloc(pool(), capacity * sizeof(SSwitchHist)));
        if (!grown)
            return SND_Fail;
        if (switchHist) {
            memcpy(grown, switchHist, switchHistCount * sizeof(SSwitchHist));
            SND::MemoryMgr::Free(pool(), switchHist);
        }
        switchHist = grown;
        switchHistCapacity = capacity;
    }
    switchHist[switchHistCount++] = {containerID, item};
    return SND_Success;
}

void CSndRegisteredObj::ClearSwitchHist(uint32_t containerID)
{
    for (uint32_t i = 0; i < switchHistCount; ++i) {
        if (switchHist[i].containerID == containerID) {
            // Closes the gap and keeps the order: removing index 1 of 4 moves 2 records down. The
            // capacity stays for later records.
            memmove(&switchHist[i], &switchHist[i + 1], (switchHistCount - i - 1) * sizeof(SSwitchHist));
            --switchHistCount;
            return;
        }
    }
}

// --- CSndRegistryMgr -------------------------------------------------------------------------

SNDRESULT CSndRegistryMgr::Init()
{
    // The mutex has to exist before RegisterObject below, which locks it.
    OSInitMutex(&m_lock);
    memset(m_buckets, 0, sizeof m_buckets);
    m_count = 0;
    CSndRegisteredObj* zero = RegisterObject(0);
    if (!zero)
        return SND_InsufficientMemory;
    SndSoundPosition origin = {};
    zero->SetPosition(&origin, 1, MultiPositionType_SingleSource, 0);
    return SND_Success;
}

// Destroys the objects whatever their reference count and without calling forgetObject, so no
// pointer to one may be used afterwards.
void CSndRegistryMgr::Term()
{
    OSLockMutex(&m_lock);
    for (CSndRegisteredObj*& head : m_buckets) {
        while (head) {
            CSndRegisteredObj* obj = head;
            head = obj->next;
            obj->~CSndRegisteredObj();
            SND::MemoryMgr::Free(pool(), obj);
        }
    }
    m_count = 0;
    OSUnlockMutex(&m_lock);
    m_modifiedNodes.~CSndNodeIDList();
    // A fresh list is built in place, so the member can be used again and its own destructor later
    // finds a valid object.
    new (&m_modifiedNodes) CSndNodeIDList();
}

// Takes no lock itself; RegisterObject, GetObjAndAddref and GetCount call it with m_lock held.
// Returns null for an unknown id.
CSndRegisteredObj* CSndRegistryMgr::find(SndGameObjectID id)
{
    CSndRegisteredObj* obj = m_buckets[id % kBuckets];
    while (obj && obj->id != id)
        obj = obj->next;
    return obj;
}

// Registering a known id returns the existing object with its settings untouched. The result is
// null when memory runs out, and it carries no added reference; GetObjAndAddref is the call for
// holding one.
CSndRegisteredObj* CSndRegistryMgr::RegisterObject(SndGameObjectID id, void*)
{
    OSLockMutex(&m_lock);
    CSndRegisteredObj* obj = find(id);
    if (!obj) {
        void* memory = SND::MemoryMgr::Malloc(pool(), sizeof(CSndRegisteredObj));
        if (memory) {
            obj = new (memory) CSndRegisteredObj(id);
            obj->Init();
            CSndRegisteredObj*& head = m_buckets[id % kBuckets];
            obj->next = head;
            head = obj;
            ++m_count;
        }
    }
    OSUnlockMutex(&m_lock);
    return obj;
}

bool CSndRegistryMgr::unregister(SndGameObjectID id)
{
    OSLockMutex(&m_lock);
    CSndRegisteredObj* found = nullptr;
    // Walking the address of each link lets the head of a bucket and a later entry be unlinked the
    // same way.
    for (CSndRegisteredObj** link = &m_buckets[id % kBuckets]; *link; link = &(*link)->next) {
        if ((*link)->id == id) {
            found = *link;
            *link = found->next;
            --m_count;
            break;
        }
    }
    OSUnlockMutex(&m_lock);
    // Runs after the lock is released, so the parameter manager and the nodes are not called with
    // m_lock held. Lookups can no longer find the object, but an earlier holder keeps it alive
    // until its own Release.
    if (found) {
        // Its game parameter values, switches and subscriptions go with it,
        // and the nodes that keep something for it forget it.
        forgetObject(found);
        found->Release();
    }
    return found != nullptr;
}

void CSndRegistryMgr::UnregisterObject(SndGameObjectID id)
{
    unregister(id);
}

void CSndRegistryMgr::UnregisterAll()
{
    // Each pass finds one object under the lock and removes it outside, as unregister takes the
    // lock itself. The scan starts afresh each time because the lists may have changed meanwhile.
    // Object 0 is passed over.
    for (;;) {
        SndGameObjectID victim = 0;
        bool any = false;
        OSLockMutex(&m_lock);
        for (CSndRegisteredObj* head : m_buckets)
            for (CSndRegisteredObj* obj = head; obj && !any; obj = obj->next)
                if (obj->id != 0) {
                    victim = obj->id;
                    any = true;
                }
        OSUnlockMutex(&m_lock);
        if (!any)
            return;
        unregister(victim);
    }
}

CSndRegisteredObj* CSndRegistryMgr::GetObjAndAddref(SndGameObjectID id)
{
    OSLockMutex(&m_lock);
    CSndRegisteredObj* obj = find(id);
    // The reference is taken before unlocking; otherwise another thread could unregister and free
    // the object between the lookup and the AddRef.
    if (obj)
        obj->AddRef();
    OSUnlockMutex(&m_lock);
    return obj;
}

SNDRESULT CSndRegistryMgr::SetPosition(SndGameObjectID id, const SndSoundPosition* positions, uint16_t count,
                                       MultiPositionType type, uint32_t listenerIndex)
{
    CSndRegisteredObj* obj = find(id);
    return obj ? obj->SetPosition(positions, count, type, listenerIndex) : SND_Fail;
}

SNDRESULT CSndRegistryMgr::SetActiveListeners(SndGameObjectID id, uint32_t mask)
{
    // Id 0 is refused here and in SetActiveControllers, while the position, environment and level
    // setters accept it.
    CSndRegisteredObj* obj = id ? find(id) : nullptr;
    if (!obj)
        return SND_Fail;
    obj->SetActiveListeners(mask);
    return SND_Success;
}

SNDRESULT CSndRegistryMgr::SetActiveControllers(SndGameObjectID id, uint32_t mask)
{
    CSndRegisteredObj* obj = id ? find(id) : nullptr;
    if (!obj)
        return SND_Fail;
    obj->SetActiveControllers(mask);
    return SND_Success;
}

SNDRESULT CSndRegistryMgr::SetGameObjectEnvironmentsValues(SndGameObjectID id, const SndEnvironmentValue* values,
                                                           uint32_t count)
{
    CSndRegisteredObj* obj = find(id);
    return obj ? obj->SetGameObjectEnvironmentsValues(values, count) : SND_Fail;
}

// The member pointer picks which float to set, so the dry level and the scaling factor share one
// lookup and failure path. The value is stored without a range check.
SNDRESULT CSndRegistryMgr::setValue(SndGameObjectID id, float CSndRegisteredObj::*field, float value)
{
    CSndRegisteredObj* obj = find(id);
    if (!obj)
        return SND_Fail;
    obj->*field = value;
    return SND_Success;
}

SNDRESULT CSndRegistryMgr::SetGameObjectDryLevelValue(SndGameObjectID id, float level)
{
    return setValue(id, &CSndRegisteredObj::dryLevel, level);
}

SNDRESULT CSndRegistryMgr::SetGameObjectScalingFactor(SndGameObjectID id, float factor)
{
    return setValue(id, &CSndRegisteredObj::scalingFactor, factor);
}

SNDRESULT CSndRegistryMgr::SetObjectObstructionAndOcclusion(SndGameObjectID id, uint32_t listener,
                                                            float obstruction, float occlusion)
{
    CSndRegisteredObj* obj = find(id);
    return obj ? obj->SetObjectObstructionAndOcclusion(listener, obstruction, occlusion) : SND_Fail;
}

SndSwitchHistItem CSndRegistryMgr::GetSwitchHistItem(CSndRegisteredObj* object, uint32_t containerID)
{
    return object ? object->GetSwitchHistItem(containerID) : SndSwitchHistItem{0, 0};
}

SNDRESULT CSndRegistryMgr::SetSwitchHistItem(CSndRegisteredObj* object, uint32_t containerID,
                                             const SndSwitchHistItem& item)
{
    return object ? object->SetSwitchHistItem(containerID, item) : SND_Fail;
}

// A null object means all registered objects, unlike in the get and set calls above, where it
// yields a zero item or a failure.
void CSndRegistryMgr::ClearSwitchHist(uint32_t containerID, CSndRegisteredObj* object)
{
    if (object)
        object->ClearSwitchHist(containerID);
    else
        forEachObject([&](CSndRegisteredObj* obj) { obj->ClearSwitchHist(containerID); });
}

// This list belongs to the registry as a whole and is apart from the one each object keeps, which
// forgetObject walks.
SNDRESULT CSndRegistryMgr::SetNodeIDAsModified(uint32_t nodeID)
{
    return m_modifiedNodes.Add(nodeID);
}

uint32_t CSndRegistryMgr::GetCount()
{
    OSLockMutex(&m_lock);
    // Object 0 is left out of the count. It is looked up, not assumed, because UnregisterObject
    // can remove it too: with 0, 4 and 9 registered the result is 2.
    uint32_t n = m_count - (find(0) ? 1 : 0);
    OSUnlockMutex(&m_lock);
    return n;
}
