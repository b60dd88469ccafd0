// CSndMultiPlayNode and the branch parameters (see snd_multiplay.h).
#include "sound/objects/snd_multiplay.h"

#include "sound/snd_engine_api.h"

#include <initializer_list>
#include <new>

// Counts, per continuation list, the branches still playing under a node, so that only the last
// one to end carries the list on. PlayBranch gives each branch its own list, whose item points
// back to the node and the request's list, and registers that list once per branch. ContGetList,
// ContUnrefList and PlayAndContinueAlternateMultiPlay count it down again. SndContParamsAndPath
// owns one reference to its list; its constructor clears the copied pointer because the copy took
// no reference. Init must come before any registration, and Term releases what is left.
SndContParamsAndPath::SndContParamsAndPath(const ContParams& from) : params(from)
{
    params.pContinuationList = nullptr;
}

SndContParamsAndPath::~SndContParamsAndPath()
{
    if (params.pContinuationList)
        params.pContinuationList->Release();
}

SafeContinuationList::SafeContinuationList(const SndPBIParams& request, CSndMultiPlayNode* node)
{
    // Only a continuous request that carries a list is registered. This registration is held
    // beside those of the branches, so the count cannot run out while branches are still being
    // started.
    if (request.playKind == eSndPlayKind_Normal || !request.pContinuationParams ||
        !request.pContinuationParams->pContinuationList)
        return;
    m_list.Set(request.pContinuationParams->pContinuationList);
    node->Register(m_list.Get());
}

SNDRESULT CSndMultiPlayNode::Init()
{
    m_pBlock = static_cast<SEntry*>(::operator new(sizeof(SEntry) * kPreallocatedEntries, std::nothrow));
    if (!m_pBlock)
        return SND_InsufficientMemory;
    // Chains the raw block into the free list. The null list matters, since Register and Term
    // release whatever list an entry holds.
    for (uint32_t i = 0; i < kPreallocatedEntries; ++i)
        m_pBlock[i] = {nullptr, 0, i + 1 < kPreallocatedEntries ? &m_pBlock[i + 1] : nullptr};
    m_pFree = m_pBlock;
    return SND_Success;
}

void CSndMultiPlayNode::Term()
{
    // Free entries are walked too, because an unlinked entry still holds a reference to its last
    // list.
    for (SEntry** head : {&m_pUsed, &m_pFree})
        while (SEntry* entry = *head) {
            *head = entry->next;
            if (entry->list)
                entry->list->Release();
            // Entries inside the block go with it below; only those Register allocated singly are
            // deleted here.
            if (entry < m_pBlock || entry >= m_pBlock + kPreallocatedEntries)
                ::operator delete(entry);
        }
    ::operator delete(m_pBlock);
    m_pBlock = nullptr;
}

CSndMultiPlayNode::SEntry* CSndMultiPlayNode::Find(const CSndContinuationList* list) const
{
    for (SEntry* entry = m_pUsed; entry; entry = entry->next)
        if (entry->list == list)
            return entry;
    return nullptr;
}

void CSndMultiPlayNode::Unlink(SEntry* entry)
{
    // Walking the links rather than the entries lets the head be removed the same way as one in
    // the middle.
    for (SEntry** link = &m_pUsed; *link; link = &(*link)->next)
        if (*link == entry) {
            *link = entry->next;
            // The entry keeps its list until it is reused: the last branch
            // may be the list's only holder until it takes it back.
            entry->next = m_pFree;
            m_pFree = entry;
            return;
        }
}

uint32_t CSndMultiPlayNode::RegistryCount(const CSndContinuationList* list) const
{
    const SEntry* entry = Find(list);
    return entry ? entry->count : 0;
}

void CSndMultiPlayNode::Register(CSndContinuationList* list)
{
    if (SEntry* entry = Find(list)) {
        // The entry holds one reference to the list however high its count goes.
        ++entry->count;
        return;
    }
    SEntry* entry = m_pFree;
    if (entry)
        m_pFree = entry->next;
    else
        entry = static_cast<SEntry*>(::operator new(sizeof(SEntry), std::nothrow));
    if (!entry)
        return;
    // A recycled entry may still hold this same list, perhaps as its last holder, so the new
    // reference is taken before the old one is released.
    list->AddRef();
    if (entry->list)
        entry->list->Release();
    *entry = {list, 1, m_pUsed};
    m_pUsed = entry;
}

SNDRESULT CSndMultiPlayNode::AddMultiplayItem(SndContParamsAndPath& branch, const SndPBIParams& request,
                                              SafeContinuationList& safe)
{
    CSndContinuationList* own = branch.params.pContinuationList;
    CSndContinueListItem* item = own ? own->AddItem() : nullptr;
    CSndContinuationList* requestList = request.pContinuationParams ? request.pContinuationParams->pContinuationList
                                                                    : nullptr;
    if (!item || !requestList) {
        if (!requestList)
            SND::Monitor::PostString(L"Playback failed, known issue WG-15729. Multiple simultaneous playback in "
                                     L"multiple continuous mode currently unsupported.",
                                     1);
        if (own)
            own->Release();
        // Cleared after the release so that the destructor of branch does not release the list a
        // second time.
        branch.params.pContinuationList = nullptr;
        return SND_InsufficientMemory;
    }
    item->m_pAlternateContList = safe.Get();
    item->m_pMultiPlayNode = this;
    // The branch takes over the loop state of the first item in the request's list, or {1, 0} when
    // that list is empty.
    item->m_LoopingInfo = requestList->Count() ? requestList->Item(0).m_LoopingInfo : SndLoop{1, 0};
    // One registration per branch: with the one held by safe, three branches bring the count to 4.
    if (item->m_pAlternateContList)
        Register(item->m_pAlternateContList);
    return SND_Success;
}

// Gives up one registration and returns the list only to the last holder. With a count of 3, two
// calls return null and the third unlinks the entry and returns the list. Under continuous
// playback the last call returns null as well. The returned pointer carries no reference of its
// own, so the caller must add one.
CSndContinuationList* CSndMultiPlayNode::ContGetList(CSndContinuationList* list)
{
    SEntry* entry = Find(list);
    if (!entry)
        return nullptr;
    if (entry->count > 1) {
        --entry->count;
        return nullptr;
    }
    Unlink(entry);
    return IsContinuousPlayback() ? nullptr : list;
}

// Gives up a registration without continuing the list; a null or unregistered list is ignored.
SNDRESULT CSndMultiPlayNode::ContUnrefList(CSndContinuationList* list)
{
    if (SEntry* entry = list ? Find(list) : nullptr) {
        if (entry->count > 1)
            --entry->count;
        else
            Unlink(entry);
    }
    return SND_Success;
}

SNDRESULT CSndMultiPlayNode::PlayAndContinueAlternateMultiPlay(SndPBIParams& request)
{
    if (!request.pContinuationParams)
        return SND_Success;
    SndContParamsAndPath local(*request.pContinuationParams);
    CSndContinuationList* list = request.pContinuationParams->pContinuationList;
    CSndContinuationList* taken = nullptr;
    if (SEntry* entry = list ? Find(list) : nullptr) {
        // The same countdown as in ContGetList: an earlier branch only lowers the count and
        // returns success with nothing played.
        if (entry->count >= 2) {
            --entry->count;
        } else {
            Unlink(entry);
            if (!IsContinuousPlayback())
                taken = list;
        }
    }
    if (!taken)
        return SND_Success;
    // This reference belongs to local, whose destructor releases it on return.
    taken->AddRef();
    local.params.pContinuationList = taken;
    ContParams* saved = request.pContinuationParams;
    // The request points at local only during the call; it is restored afterwards because local
    // ends with this method.
    request.pContinuationParams = &local.params;
    const SNDRESULT result = PlayAndContinueAlternate(request);
    request.pContinuationParams = saved;
    return result == 3 ? SND_Success : result;
}

SNDRESULT CSndMultiPlayNode::PlayBranch(CSndAudioNode* child, const SndPBIParams& request, bool continuous,
                                       bool single, SafeContinuationList& safe)
{
    SndPBIParams copy = request;
    if (!continuous)
        return child->Play(copy);
    // A continuous request must carry continuation parameters, as they are copied here without a
    // check.
    SndContParamsAndPath own(*request.pContinuationParams);
    SNDRESULT ready = SND_Success;
    if (single) {
        // A single branch needs no list of its own. It uses up the registration held by safe and,
        // if that was the last, goes on with the request's list; otherwise it plays with none.
        own.params.pContinuationList = ContGetList(safe.Get());
        if (own.params.pContinuationList)
            own.params.pContinuationList->AddRef();
    } else {
        own.params.pContinuationList = CSndContinuationList::Create();
        ready = AddMultiplayItem(own, request, safe);
    }
    copy.pContinuationParams = &own.params;
    // The child is not started when its list could not be set up. Either way, own drops its
    // reference on return.
    return ready == SND_Success ? child->Play(copy) : ready;
}
