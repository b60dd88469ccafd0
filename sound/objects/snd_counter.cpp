// Instance counts and limits on nodes (see snd_counter.h).
#include "sound/objects/snd_counter.h"

#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_pbi.h"

#include "sound/snd_bank_mgr.h"

#include <new>

namespace {

// The instances of a limit that take a place, beyond the kicks already
// asked for during the walk.
bool overLimit(uint32_t played, uint32_t virtuals, uint32_t kicks, uint32_t max)
{
    // With max 4, 6 played and 1 virtual, 5 places are taken and 5 > 4 is over; one kick already
    // asked for brings it to 4, which fits. A max of 0 means no limit. The sum is signed and 64
    // bits wide, because virtuals plus kicks can exceed played and an unsigned difference would
    // wrap to a huge count.
    return max && int64_t(played) - int64_t(virtuals) - int64_t(kicks) > int64_t(max);
}

CSndLimiter* newLimiter(uint16_t max, bool killNewest, bool useVirtual)
{
    // The block comes from the bank allocator and the limiter is built in place, so it must go
    // back through deleteLimiter; a plain delete would hand it to the wrong heap.
    void* block = sndBankAlloc(sizeof(CSndLimiter));
    return block ? new (block) CSndLimiter(max, killNewest, useVirtual) : nullptr;
}

void deleteLimiter(CSndLimiter* limiter)
{
    if (!limiter)
        return;
    limiter->~CSndLimiter();
    sndBankFree(limiter);
}

CSndBus* busOf(CSndAudioNode* node)
{
    if (!node)
        return nullptr;
    const uint32_t category = node->NodeCategory();
    // The static_cast is valid just for these two categories, so the category is tested first;
    // other nodes and null give null.
    return category == eSndNodeCategory_Bus || category == eSndNodeCategory_FeedbackBus ? static_cast<CSndBus*>(node)
                                                                                          : nullptr;
}

// Passes a count walk on from the node: to its output bus and its motion
// bus (each taken once per walk, where the bus-level limit starts over),
// then to its parent with the limit step as it stood after this node.
template <class Step>
void forwardWalk(CSndParameterNode* node, CounterParameters& params, Step step)
{
    // Saved because both bus steps share params and change bMaxConsidered; the parent must see the
    // value this node left, not the one a bus left.
    const uint8_t considered = params.bMaxConsidered;
    if (CSndBus* bus = (params.uiFlags & eSndCountToBus) ? busOf(node->ParentBus()) : nullptr) {
        // Cleared before the step, since the same params travel on: neither the bus's own walk nor
        // a node higher up finds the flag set again.
        params.uiFlags &= uint16_t(~eSndCountToBus);
        params.bMaxConsidered = 0;
        step(bus);
    }
    if (CSndBus* motion = (params.uiFlags & eSndCountToMotionBus) ? busOf(node->FeedbackParentBus()) : nullptr) {
        params.uiFlags &= uint16_t(~eSndCountToMotionBus);
        params.bMaxConsidered = 0;
        step(motion);
    }
    // A parent that is a bus ends the chain here; this function steps to buses through the two
    // flags above.
    if (node->Parent() && !busOf(node->Parent())) {
        params.bMaxConsidered = considered;
        step(static_cast<CSndParameterNode*>(node->Parent()));
    }
}

}  // namespace

void sndMergeCountResult(SNDRESULT& running, SNDRESULT result)
{
    if (result == SND_Success)
        return;
    // A running SND_Fail followed by SND_MustBeVirtual stays SND_Fail, while the reverse order
    // ends as SND_Fail too. A wish to go virtual thus cannot hide a failure found earlier in the
    // walk.
    if (result == SND_MustBeVirtual && running != SND_Success)
        return;
    running = result;
}

SndActivityChunk::~SndActivityChunk()
{
    // The entries are plain structs without a destructor, so the limiters they own must be
    // released here before the array goes.
    for (SndPerObjectCount& entry : perObject)
        deleteLimiter(entry.pLimiter);
}

// A linear search by address. The result points into the array, so don't keep it across an Add or
// Erase.
SndPerObjectCount* SndActivityChunk::Find(const CSndRegisteredObj* object)
{
    for (SndPerObjectCount& entry : perObject)
        if (entry.pGameObj == object)
            return &entry;
    return nullptr;
}

// ---- the chunk ---------------------------------------------------------------------------------

SndActivityChunk* CSndParameterNodeBase::ActivityChunkOrNew()
{
    if (m_pActivityChunk)
        return m_pActivityChunk;
    void* block = sndBankAlloc(sizeof(SndActivityChunk));
    if (!block)
        return nullptr;
    // The limiter starts with the maximum that holds for no particular object; per-object limiters
    // get theirs when IncrementPlayCountGameObject makes an entry. The node's settings are copied
    // at this moment, which is why ApplyMaxNumInstances has to update an existing chunk.
    m_pActivityChunk =
        new (block) SndActivityChunk(EffectiveMaxNumInstances(nullptr), m_bKillNewest, m_bUseVirtualBehavior,
                                     m_bIsGlobalLimit);
    return m_pActivityChunk;
}

// The decrementing methods and RemovePBI end with this call. Afterwards m_pActivityChunk may be
// null, and pointers to the chunk or its entries may be dead.
void CSndParameterNodeBase::FreeActivityChunkIfEmpty()
{
    if (!m_pActivityChunk || !m_pActivityChunk->IsEmpty())
        return;
    m_pActivityChunk->~SndActivityChunk();
    sndBankFree(m_pActivityChunk);
    m_pActivityChunk = nullptr;
}

uint16_t CSndParameterNodeBase::EffectiveMaxNumInstances(CSndRegisteredObj* object) const
{
    // The RTPC counts just when the base maximum is non-zero: a node set to 0 stays unlimited
    // whatever its curve gives.
    if (m_u16MaxNumInstance && HasRTPC(eSndParam_MaxNumInstances))
        return sndClampToField<uint16_t>(RTPCValue(eSndParam_MaxNumInstances, object));
    return m_u16MaxNumInstance;
}

bool CSndParameterNodeBase::IncrementPlayCountValue()
{
    SndActivityChunk* chunk = ActivityChunkOrNew();
    if (!chunk)
        return false;
    ++chunk->playCount;
    return true;
}

void CSndParameterNodeBase::DecrementPlayCountValue()
{
    // The test for 0 keeps an unmatched decrement from wrapping the 16-bit count to 65535, which
    // would also keep the chunk from ever looking empty.
    if (m_pActivityChunk && m_pActivityChunk->playCount)
        --m_pActivityChunk->playCount;
    FreeActivityChunkIfEmpty();
}

bool CSndParameterNodeBase::IncrementActivityCountValue()
{
    SndActivityChunk* chunk = ActivityChunkOrNew();
    if (!chunk)
        return false;
    ++chunk->activityCount;
    return true;
}

void CSndParameterNodeBase::DecrementActivityCountValue()
{
    if (m_pActivityChunk && m_pActivityChunk->activityCount)
        --m_pActivityChunk->activityCount;
    FreeActivityChunkIfEmpty();
}

// ---- global and per-object limits ----------------------------------------------------------------

SNDRESULT CSndParameterNodeBase::IncrementPlayCountGlobal(float priority, uint16_t& kicks, CSndLimiter*& limiter)
{
    SndActivityChunk* chunk = ActivityChunkOrNew();
    if (!chunk)
        return SND_Fail;
    // Counted before the test, so the new instance is part of the sum: with max 2 and two playing,
    // the third makes 3 > 2 and asks for a kick.
    ++chunk->limitedPlayCount;
    const uint16_t max = chunk->limiter.MaxInstances();
    if (!max)
        return SND_Success;
    // Handed out before the limit test, so the caller learns which limiter counted the instance
    // even when the kick decides its fate. With a maximum of 0 the caller's pointer is left as it
    // was.
    limiter = &chunk->limiter;
    if (!overLimit(chunk->limitedPlayCount, chunk->limitedVirtualCount, kicks, max))
        return SND_Success;
    CSndAudioNode* kicked = nullptr;
    // The null object makes this a kick across the whole node; the per-object variant passes its
    // game object instead. The answer goes back as the result of the start.
    SNDRESULT result = CSndURenderer::Kick(priority, nullptr, key, m_bKillNewest, m_bUseVirtualBehavior, kicked,
                                           eSndKickFrom_OverNodeLimit);
    // A bus limit tested later in the same walk subtracts this kick, so that one new instance does
    // not push out two where one is enough.
    ++kicks;
    return result;
}

void CSndParameterNodeBase::DecrementPlayCountGlobal()
{
    if (m_pActivityChunk && m_pActivityChunk->limitedPlayCount)
        --m_pActivityChunk->limitedPlayCount;
    FreeActivityChunkIfEmpty();
}

void CSndParameterNodeBase::IncrementVirtualCountGlobal()
{
    // No chunk is made here: an instance is counted as playing before it goes virtual, and that
    // count keeps the chunk alive.
    if (m_pActivityChunk)
        ++m_pActivityChunk->limitedVirtualCount;
}

void CSndParameterNodeBase::DecrementVirtualCountGlobal(uint16_t& kicks, bool allowKick)
{
    SndActivityChunk* chunk = m_pActivityChunk;
    if (!chunk)
        return;
    // Lowered before the test, because the returning instance takes a place again: with max 4, 5
    // played and 1 virtual, the sum goes from 4 to 5 and is over.
    if (chunk->limitedVirtualCount)
        --chunk->limitedVirtualCount;
    if (allowKick &&
        overLimit(chunk->limitedPlayCount, chunk->limitedVirtualCount, kicks, chunk->limiter.MaxInstances())) {
        // The comeback is over the limit: one eligible instance gives way,
        // whatever its priority.
        CSndAudioNode* kicked = nullptr;
        CSndURenderer::Kick(kSndPriorityAboveAll, nullptr, key, m_bKillNewest, m_bUseVirtualBehavior, kicked,
                            eSndKickFrom_OverNodeLimit);
        ++kicks;
    }
    FreeActivityChunkIfEmpty();
}

SNDRESULT CSndParameterNodeBase::IncrementPlayCountGameObject(float priority, uint16_t& kicks,
                                                              CSndRegisteredObj* object, CSndLimiter*& limiter)
{
    SndActivityChunk* chunk = ActivityChunkOrNew();
    if (!chunk)
        return SND_Fail;
    SNDRESULT result = SND_Success;
    SndPerObjectCount* entry = chunk->Find(object);
    if (entry) {
        ++entry->playCount;
        // An entry whose limiter could not be made gives 0, which overLimit reads as unlimited.
        const uint16_t max = entry->pLimiter ? entry->pLimiter->MaxInstances() : 0;
        if (overLimit(entry->playCount, entry->virtualCount, kicks, max)) {
            CSndAudioNode* kicked = nullptr;
            result = CSndURenderer::Kick(priority, object, key, m_bKillNewest, m_bUseVirtualBehavior, kicked,
                                         eSndKickFrom_OverNodeLimit);
            // The kick is credited to the walk when no victim is reported or when the victim has
            // the same limiting bus as this node. A victim under another bus frees no place on
            // this one, so the bus limit must still see the full count.
            if (!kicked || kicked->GetLimitingBus() == GetLimitingBus())
                ++kicks;
        }
    } else {
        // One instance cannot pass a limit: no test.
        CSndLimiter* own = newLimiter(EffectiveMaxNumInstances(object), m_bKillNewest, m_bUseVirtualBehavior);
        // The new entry starts with one playing instance and no virtual one, and takes over the
        // limiter.
        SndPerObjectCount added = {object, own, 1, 0};
        if (!chunk->perObject.Add(added)) {
            // The entry was not stored, so nothing else owns the limiter; the chunk is dropped as
            // well if this call made it and it holds nothing.
            deleteLimiter(own);
            FreeActivityChunkIfEmpty();
            return SND_Fail;
        }
        // The array holds its own copy of the entry, appended at the end, so the pointer is taken
        // from there and not from the local variable.
        entry = &chunk->perObject[chunk->perObject.Count() - 1];
    }
    if (entry->pLimiter && entry->pLimiter->MaxInstances())
        limiter = entry->pLimiter;
    return result;
}

void CSndParameterNodeBase::DecrementPlayCountGameObject(CSndRegisteredObj* object)
{
    if (!m_pActivityChunk)
        return;
    if (SndPerObjectCount* entry = m_pActivityChunk->Find(object)) {
        if (entry->playCount)
            --entry->playCount;
        // May erase the entry, so entry must not be used after this call.
        RemoveEntryIfUnused(entry);
    }
    FreeActivityChunkIfEmpty();
}

void CSndParameterNodeBase::IncrementVirtualCountGameObject(CSndRegisteredObj* object)
{
    if (m_pActivityChunk)
        if (SndPerObjectCount* entry = m_pActivityChunk->Find(object))
            ++entry->virtualCount;
}

void CSndParameterNodeBase::DecrementVirtualCountGameObject(uint16_t& kicks, bool allowKick, CSndRegisteredObj* object)
{
    if (!m_pActivityChunk)
        return;
    SndPerObjectCount* entry = m_pActivityChunk->Find(object);
    if (!entry)
        return;
    if (entry->virtualCount)
        --entry->virtualCount;
    const uint16_t max = entry->pLimiter ? entry->pLimiter->MaxInstances() : 0;
    if (allowKick && overLimit(entry->playCount, entry->virtualCount, kicks, max)) {
        CSndAudioNode* kicked = nullptr;
        CSndURenderer::Kick(kSndPriorityAboveAll, object, key, m_bKillNewest, m_bUseVirtualBehavior, kicked,
                            eSndKickFrom_OverNodeLimit);
        // The same rule as for a start: a victim on another limiting bus does not count as a place
        // freed for this walk.
        if (!kicked || kicked->GetLimitingBus() == GetLimitingBus())
            ++kicks;
    }
    RemoveEntryIfUnused(entry);
    FreeActivityChunkIfEmpty();
}

void CSndParameterNodeBase::RemoveEntryIfUnused(SndPerObjectCount* entry)
{
    // Both counts must be 0, so whichever of the play and virtual decrements comes last removes
    // the entry.
    if (entry->playCount || entry->virtualCount)
        return;
    // The limiter goes first, while the entry still holds its pointer; Erase then needs an index,
    // which is the distance from the array's start, 2 for the third entry.
    deleteLimiter(entry->pLimiter);
    m_pActivityChunk->perObject.Erase(uint32_t(entry - m_pActivityChunk->perObject.begin()));
}

void CSndParameterNodeBase::ApplyMaxNumInstances(uint16_t max, CSndRegisteredObj* object,
                                                 const CSndPodArray<CSndRegisteredObj*>* excluded, bool fromRTPC)
{
    SndActivityChunk* chunk = m_pActivityChunk;
    // Without a chunk there is nothing to update: the next chunk or entry reads the RTPC through
    // EffectiveMaxNumInstances when it is made.
    if (fromRTPC && !chunk)
        return;
    // An RTPC change for one object touches that object's limiter alone, and has no effect under a
    // global limit, where all objects share one.
    if (fromRTPC && object) {
        if (!chunk->bIsGlobalLimit && OwnsInstanceLimit())
            if (SndPerObjectCount* entry = chunk->Find(object))
                if (entry->pLimiter)
                    entry->pLimiter->SetMaxInstances(max);
        return;
    }
    if (chunk) {
        if (chunk->bIsGlobalLimit) {
            chunk->limiter.SetMaxInstances(max);
        } else {
            for (SndPerObjectCount& entry : chunk->perObject) {
                bool skip = false;
                // Exclusion applies to RTPC changes without an object; a direct change reaches all
                // entries, since the loop ends at once when fromRTPC is false.
                for (uint32_t i = 0; fromRTPC && excluded && i < excluded->Count() && !skip; ++i)
                    skip = (*excluded)[i] == entry.pGameObj;
                if (!skip && entry.pLimiter)
                    entry.pLimiter->SetMaxInstances(max);
            }
        }
    }
    // An RTPC value is not stored as the base. Storing a 0 from the curve would make
    // EffectiveMaxNumInstances ignore the RTPC from then on.
    if (!fromRTPC)
        m_u16MaxNumInstance = max;
}

// ---- the node's instances ------------------------------------------------------------------------

void CSndParameterNodeBase::AddPBI(CSndPBI* pbi)
{
    SndActivityChunk* chunk = ActivityChunkOrNew();
    if (!chunk)
        return;
    // Linked in at the front, so ForAllPBI meets the newest instance first. The link lies in the
    // instance itself, which can therefore be in one such list at a time.
    pbi->pNextLightItem = chunk->pFirstPBI;
    chunk->pFirstPBI = pbi;
}

void CSndParameterNodeBase::RemovePBI(CSndPBI* pbi)
{
    if (!m_pActivityChunk)
        return;
    // link points at the pointer that leads to the current instance, so the head and later items
    // are unlinked the same way. An instance not in the list changes nothing.
    for (CSndPBI** link = &m_pActivityChunk->pFirstPBI; *link; link = &(*link)->pNextLightItem)
        if (*link == pbi) {
            *link = pbi->pNextLightItem;
            pbi->pNextLightItem = nullptr;
            break;
        }
    FreeActivityChunkIfEmpty();
}

void CSndParameterNode::ForAllPBI(SndPBIVisitor visit, CSndRegisteredObj* object, void* cookie)
{
    if (!m_pActivityChunk)
        return;
    // The loop lives on local pointers and does not read the chunk again, since ending the last
    // instance may free it. A visitor may end the instance it is given, but not the one after it.
    for (CSndPBI* pbi = m_pActivityChunk->pFirstPBI; pbi;) {
        CSndPBI* next = pbi->pNextLightItem;  // the visitor may end the instance
        if (!object || pbi->GetGameObjectPtr() == object)
            visit(pbi, object, cookie);
        pbi = next;
    }
}

CSndPBI* CSndParameterNode::CreatePBI(CSndSoundBase* sound, CSndSource* source, SndPBIParams& params,
                                      const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter,
                                      CSndLimiter* busLimiter)
{
    return sndCreatePlainPBI(sound, source, params, priority, nodeLimiter, busLimiter);
}

CSndPBI* sndCreatePlainPBI(CSndSoundBase* sound, CSndSource* source, const SndPBIParams& params,
                           const PriorityInfoCurrent& priority, CSndLimiter* nodeLimiter, CSndLimiter* busLimiter)
{
    UserParams user = {params.customParam, 0, params.externalSources, params.playingID};
    // Zeroed first, so a start without a history passes a defined, empty one.
    SndPlayHistory history = {};
    if (params.history)
        history = *params.history;
    return new CSndPBI(sound, source, params.gameObject, user, history, 0, priority, params.motionTarget, 0,
                       nodeLimiter, busLimiter);
}

// ---- counts up the tree ---------------------------------------------------------------------------

bool CSndParameterNode::IsActive() const
{
    // A chunk alone does not prove activity: it may exist just for a listed instance or a limit
    // count.
    return m_pActivityChunk && (m_pActivityChunk->playCount || m_pActivityChunk->activityCount);
}

SNDRESULT CSndParameterNode::IncrementPlayCount(CounterParameters& params)
{
    SNDRESULT result = SND_Success;
    // This comes first because it makes the chunk, whose bIsGlobalLimit picks the kind of count
    // below. A failure does not stop the walk; nodes above are still counted and the failure is
    // returned at the end.
    if (!IncrementPlayCountValue()) {
        result = SND_Fail;
    } else if (!params.bMaxConsidered && OwnsInstanceLimit()) {
        // The nearest node that owns a limit takes the limit step, and this mark makes its
        // ancestors raise just their plain play count.
        params.bMaxConsidered = 1;
        result = !m_pActivityChunk || m_pActivityChunk->bIsGlobalLimit
                     ? IncrementPlayCountGlobal(params.fPriority, params.ui16NumKicked, params.pNodeLimiter)
                     : IncrementPlayCountGameObject(params.fPriority, params.ui16NumKicked, params.pGameObj,
                                                    params.pNodeLimiter);
    }
    forwardWalk(this, params, [&](auto* next) { sndMergeCountResult(result, next->IncrementPlayCount(params)); });
    return result;
}

void CSndParameterNode::DecrementPlayCount(CounterParameters& params)
{
    // May free the chunk, hence the null test below. While limitedPlayCount or a per-object entry
    // remains, the chunk survives this call and the limit step can still find it.
    DecrementPlayCountValue();
    if (!params.bMaxConsidered && m_pActivityChunk && OwnsInstanceLimit()) {
        params.bMaxConsidered = 1;
        if (m_pActivityChunk->bIsGlobalLimit)
            DecrementPlayCountGlobal();
        else
            DecrementPlayCountGameObject(params.pGameObj);
    }
    forwardWalk(this, params, [&](auto* next) { next->DecrementPlayCount(params); });
}

void CSndParameterNode::IncrementVirtualCount(CounterParameters& params)
{
    if (!params.bMaxConsidered && OwnsInstanceLimit()) {
        // Marked even when the node has no chunk, so that no ancestor counts the virtual instance
        // in its place.
        params.bMaxConsidered = 1;
        if (!m_pActivityChunk || m_pActivityChunk->bIsGlobalLimit)
            IncrementVirtualCountGlobal();
        else
            IncrementVirtualCountGameObject(params.pGameObj);
    }
    forwardWalk(this, params, [&](auto* next) { next->IncrementVirtualCount(params); });
}

void CSndParameterNode::DecrementVirtualCount(CounterParameters& params)
{
    if (!params.bMaxConsidered && m_pActivityChunk && OwnsInstanceLimit()) {
        params.bMaxConsidered = 1;
        // The kick count is shared by the whole walk, so a kick asked for here lowers the sum a
        // bus limit tests later.
        if (m_pActivityChunk->bIsGlobalLimit)
            DecrementVirtualCountGlobal(params.ui16NumKicked, params.bAllowKick);
        else
            DecrementVirtualCountGameObject(params.ui16NumKicked, params.bAllowKick, params.pGameObj);
    }
    forwardWalk(this, params, [&](auto* next) { next->DecrementVirtualCount(params); });
}

bool CSndParameterNode::IncrementActivityCount(uint16_t flags)
{
    bool ok = IncrementActivityCountValue();
    if ((flags & eSndCountToBus) && m_pParentBus) {
        // The call stands before "&& ok" so that an earlier failure cannot skip it; the matching
        // decrement walk lowers all these counts.
        ok = m_pParentBus->IncrementActivityCount(eSndCountToAllBuses) && ok;
        // flags is a copy for this chain: the bus gets a fresh set, while the ancestors no longer
        // count to a bus, as the nearest one was taken.
        flags &= uint16_t(~eSndCountToBus);
    }
    if ((flags & eSndCountToMotionBus) && FeedbackParentBus()) {
        ok = FeedbackParentBus()->IncrementActivityCount(eSndCountToAllBuses) && ok;
        flags &= uint16_t(~eSndCountToMotionBus);
    }
    if (m_pParentNode)
        ok = m_pParentNode->IncrementActivityCount(flags) && ok;
    return ok;
}

void CSndParameterNode::DecrementActivityCount(uint16_t flags)
{
    // The walk mirrors IncrementActivityCount and needs the same starting flags, or the bus counts
    // drift apart.
    DecrementActivityCountValue();
    if ((flags & eSndCountToBus) && m_pParentBus) {
        m_pParentBus->DecrementActivityCount(eSndCountToAllBuses);
        flags &= uint16_t(~eSndCountToBus);
    }
    if ((flags & eSndCountToMotionBus) && FeedbackParentBus()) {
        FeedbackParentBus()->DecrementActivityCount(eSndCountToAllBuses);
        flags &= uint16_t(~eSndCountToMotionBus);
    }
    if (m_pParentNode)
        m_pParentNode->DecrementActivityCount(flags);
}

bool CSndParameterNode::IsInstanceCountCompatible(uint32_t nodeID, bool busDone, bool pastOverride) const
{
    for (const CSndParameterNode* node = this; node; node = node->ParentNode()) {
        // Tested before the override below, so the overriding node itself still matches. With A
        // under B under C and B overriding, A and B match but C does not; the climb then goes on
        // just to find a bus.
        if (!pastOverride && node->key == nodeID)
            return true;
        if (!busDone && node->m_pParentBus) {
            // Just the first node with a parent bus has it asked, as in the count walks.
            busDone = true;
            if (CSndBus* bus = busOf(node->m_pParentBus))
                if (bus->IsInstanceCountCompatible(nodeID))
                    return true;
        }
        if (node->m_bMaxNumInstOverrideParent)
            pastOverride = true;
        // A parent that is a bus is not compared as a node; buses are asked through m_pParentBus.
        if (node->m_pParentNode && busOf(node->m_pParentNode))
            break;
    }
    return false;
}
