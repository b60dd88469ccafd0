// CSndBankMgr's media table: media ID to the bytes a playing source reads,
// with one record per loaded bank that holds the media in its DATA (see
// snd_bank_mgr.h).
#include "sound/snd_bank_mgr.h"

#include "engine/core/byteorder.h"
#include "sound/snd_memory.h"

#include <cstring>

namespace {

const uint32_t kIndexEntryBytes = 12;
const SNDRESULT kMalformedChunk = 7;

struct SIndexEntry {
    uint32_t mediaID;
    uint32_t offset;
    uint32_t size;
};

SIndexEntry indexEntry(const CSndUsageSlot* slot, uint32_t i)
{
    const uint8_t* at = slot->index + i * kIndexEntryBytes;
    return {readBE32(at), readBE32(at + 4), readBE32(at + 8)};
}

}  // namespace

CSndBankMgr::SMediaNode* CSndBankMgr::FindMedia(uint32_t mediaID)
{
    SMediaNode* node = m_media[mediaID % kMediaBuckets];
    while (node && node->mediaID != mediaID)
        node = node->next;
    return node;
}

void CSndBankMgr::RemoveMedia(SMediaNode* node)
{
    for (SMediaNode** link = &m_media[node->mediaID % kMediaBuckets]; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            --m_mediaCount;
            return;
        }
    }
}

void CSndBankMgr::FreeMediaNode(SMediaNode* node)
{
    sndBankFree(node->ownData);
    sndBankFree(node->records);
    sndBankFree(node);
}

void CSndBankMgr::TermMedia()
{
    OSLockMutex(&m_mediaLock);
    for (SMediaNode*& head : m_media) {
        while (head) {
            SMediaNode* next = head->next;
            FreeMediaNode(head);
            head = next;
        }
    }
    m_mediaCount = 0;
    OSUnlockMutex(&m_mediaLock);
}

uint32_t CSndBankMgr::GetMediaCount()
{
    OSLockMutex(&m_mediaLock);
    uint32_t n = m_mediaCount;
    OSUnlockMutex(&m_mediaLock);
    return n;
}

SNDRESULT CSndBankMgr::LoadMediaIndex(CSndUsageSlot* slot, uint32_t chunkSize)
{
    const uint8_t* body = m_reader.GetData(chunkSize);
    if (!body)
        return SND_BankReadError;
    if (slot->loadedMediaCount || slot->index)
        return SND_Success;  // the bank registered its media already
    if (chunkSize % kIndexEntryBytes)
        return kMalformedChunk;
    if (m_reader.IsInMemory()) {
        slot->index = body;
    } else {
        uint8_t* copy = static_cast<uint8_t*>(sndBankAlloc(chunkSize ? chunkSize : 1));
        if (!copy)
            return SND_InsufficientMemory;
        memcpy(copy, body, chunkSize);
        slot->index = copy;
        slot->flags |= kSndSlotOwnsIndex;
    }
    slot->indexCount = chunkSize / kIndexEntryBytes;
    return SND_Success;
}

SNDRESULT CSndBankMgr::LoadMedia(CSndUsageSlot* slot)
{
    if (slot->loadedMediaCount || !slot->indexCount)
        return SND_Success;
    if (!slot->index)
        return SND_InsufficientMemory;
    // Every entry must lie inside DATA before any is registered.
    for (uint32_t i = 0; i < slot->indexCount; ++i) {
        SIndexEntry e = indexEntry(slot, i);
        if (e.mediaID && (e.offset > slot->dataSize || e.size > slot->dataSize - e.offset))
            return kMalformedChunk;
    }
    for (uint32_t i = 0; i < slot->indexCount; ++i) {
        SIndexEntry e = indexEntry(slot, i);
        if (!e.mediaID) {
            ++slot->loadedMediaCount;
            continue;
        }
        OSLockMutex(&m_mediaLock);
        SMediaNode* node = FindMedia(e.mediaID);
        bool created = node == nullptr;
        if (created) {
            node = static_cast<SMediaNode*>(sndBankAlloc(sizeof(SMediaNode)));
            if (!node) {
                OSUnlockMutex(&m_mediaLock);
                UnloadMedia(slot);
                return SND_InsufficientMemory;
            }
            memset(node, 0, sizeof *node);
            node->mediaID = e.mediaID;
        }
        bool ok = true;
        if (!node->ownData) {
            SMediaRecord* record = nullptr;
            for (uint32_t r = 0; r < node->recordCount && !record; ++r)
                if (node->records[r].bank == slot)
                    record = &node->records[r];
            if (!record) {
                SMediaRecord* grown =
                    static_cast<SMediaRecord*>(sndBankAlloc((node->recordCount + 1) * sizeof(SMediaRecord)));
                if (grown) {
                    if (node->recordCount)
                        memcpy(grown, node->records, node->recordCount * sizeof(SMediaRecord));
                    sndBankFree(node->records);
                    node->records = grown;
                    record = &grown[node->recordCount++];
                } else {
                    ok = false;
                }
            }
            if (record)
                *record = {slot, slot->data + e.offset, e.size};
        }
        if (!ok) {
            if (created) {
                FreeMediaNode(node);
            }
            OSUnlockMutex(&m_mediaLock);
            UnloadMedia(slot);
            return SND_InsufficientMemory;
        }
        if (created) {
            node->refCount = 1;
            SMediaNode*& head = m_media[e.mediaID % kMediaBuckets];
            node->next = head;
            head = node;
            ++m_mediaCount;
        } else {
            ++node->refCount;
        }
        OSUnlockMutex(&m_mediaLock);
        ++slot->loadedMediaCount;
    }
    return SND_Success;
}

void CSndBankMgr::UnloadMedia(CSndUsageSlot* slot)
{
    for (uint32_t i = 0; i < slot->loadedMediaCount; ++i) {
        uint32_t mediaID = indexEntry(slot, i).mediaID;
        if (!mediaID)
            continue;
        OSLockMutex(&m_mediaLock);
        if (SMediaNode* node = FindMedia(mediaID)) {
            for (uint32_t r = 0; r < node->recordCount; ++r) {
                if (node->records[r].bank == slot) {
                    node->records[r] = node->records[--node->recordCount];
                    break;
                }
            }
            if (--node->refCount <= 0) {
                RemoveMedia(node);
                FreeMediaNode(node);
            }
        }
        OSUnlockMutex(&m_mediaLock);
    }
    slot->loadedMediaCount = 0;
}

const uint8_t* CSndBankMgr::GetMedia(uint32_t mediaID, uint32_t& size, CSndUsageSlot*& bank)
{
    bank = nullptr;
    size = 0;
    const uint8_t* data = nullptr;
    OSLockMutex(&m_bankListLock);
    OSLockMutex(&m_mediaLock);
    if (SMediaNode* node = FindMedia(mediaID)) {
        if (node->ownData) {
            ++node->refCount;
            data = node->ownData;
            size = node->ownSize;
        } else {
            // The first bank not being unloaded serves the media.
            for (uint32_t r = 0; r < node->recordCount && !data; ++r) {
                const SMediaRecord& record = node->records[r];
                if (record.bank->flags & kSndSlotBeingUnloaded)
                    continue;
                ++node->refCount;
                record.bank->AddRef();
                bank = record.bank;
                data = record.data;
                size = record.size;
            }
        }
    }
    OSUnlockMutex(&m_mediaLock);
    OSUnlockMutex(&m_bankListLock);
    return data;
}

void CSndBankMgr::ReleaseMedia(uint32_t mediaID)
{
    OSLockMutex(&m_bankListLock);
    OSLockMutex(&m_mediaLock);
    if (SMediaNode* node = FindMedia(mediaID)) {
        if (--node->refCount <= 0) {
            RemoveMedia(node);
            FreeMediaNode(node);
        }
    }
    OSUnlockMutex(&m_mediaLock);
    OSUnlockMutex(&m_bankListLock);
}
