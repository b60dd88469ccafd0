// CSndBankMgr's media table: media ID to the bytes a playing source reads,
// with one record per loaded bank that holds the media in its DATA (see
// snd_bank_mgr.h).
#include "sound/snd_bank_mgr.h"

#include "engine/core/byteorder.h"
#include "sound/snd_hirc.h"
#include "sound/snd_memory.h"

#include <cstring>

namespace {

// Keeps media nodes in a hash table guarded by m_mediaLock, with reference counts that cover
// loaded bank entries, prepared entries and sources that asked for the bytes. LoadMediaIndex must
// run before LoadMedia, which records pointers into the bank's DATA, and before PrepareMedia,
// which like LoadSingleMedia gives a node a copy of its own that does not depend on a bank staying
// loaded. GetMedia prefers that copy to the records and takes a reference that ReleaseMedia drops.
// The node is unlinked and freed when its last reference goes.
const uint32_t kIndexEntryBytes = 12;
const SNDRESULT kMalformedChunk = 7;
const uint32_t kMediaAlignment = 32;

// Offset counts from the start of the DATA body. A mediaID of 0 marks an entry that the loading
// and releasing loops pass over.
struct SIndexEntry {
    uint32_t mediaID;
    uint32_t offset;
    uint32_t size;
};

// Decodes three big-endian words, so entry 2 is read from bytes 24 to 35. The caller keeps i below
// the slot's indexCount; it is not checked here.
SIndexEntry indexEntry(const CSndUsageSlot* slot, uint32_t i)
{
    const uint8_t* at = slot->index + i * kIndexEntryBytes;
    return {readBE32(at), readBE32(at + 4), readBE32(at + 8)};
}

}  // namespace

// The caller holds m_mediaLock, and the returned node stays valid only under that lock unless the
// caller owns a reference to it.
CSndBankMgr::SMediaNode* CSndBankMgr::FindMedia(uint32_t mediaID)
{
    SMediaNode* node = m_media[mediaID % kMediaBuckets];
    while (node && node->mediaID != mediaID)
        node = node->next;
    return node;
}

void CSndBankMgr::RemoveMedia(SMediaNode* node)
{
    // Walks the links rather than the nodes, so the bucket's head and a node in mid-chain are
    // unlinked by the same assignment. The node itself is not freed.
    for (SMediaNode** link = &m_media[node->mediaID % kMediaBuckets]; *link; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            --m_mediaCount;
            return;
        }
    }
}

uint8_t* CSndBankMgr::AllocOwnMedia(uint32_t size)
{
    // An empty medium still gets a one-byte block, so a null result means that memory ran out and
    // a non-null ownData marks a node as having its copy.
    return static_cast<uint8_t*>(SND::MemoryMgr::Malign(m_prepareMediaPool, size ? size : 1, kMediaAlignment));
}

void CSndBankMgr::FreeOwnMedia(uint8_t* data)
{
    if (data)
        SND::MemoryMgr::Falign(m_prepareMediaPool, data);
}

// Frees only what the node owns: bytes that its records point to belong to the banks. A node in
// the table must go through RemoveMedia first, or its bucket would keep a dangling link.
void CSndBankMgr::FreeMediaNode(SMediaNode* node)
{
    FreeOwnMedia(node->ownData);
    sndBankFree(node->records);
    sndBankFree(node);
}

// Frees the nodes whatever their reference counts, so own copies handed out by GetMedia are gone
// after this.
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
    // Taken even when the index is kept from before, so that the reader moves past this chunk in
    // either case.
    const uint8_t* body = m_reader.GetData(chunkSize);
    if (!body)
        return SND_BankReadError;
    if (slot->loadedMediaCount || slot->index)
        return SND_Success;  // the bank registered its media already
    if (chunkSize % kIndexEntryBytes)
        return kMalformedChunk;
    // A bank read from memory keeps its index in place, so that memory must last as long as the
    // slot uses it. Otherwise the body is copied, and the flag records that the slot owns the
    // copy.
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
        // Comparing the size with what is left after the offset avoids a sum that could wrap. With
        // 100 bytes of DATA, offset 90 and size 20 fail because 20 > 10. The first test keeps the
        // subtraction from going below zero.
        if (e.mediaID && (e.offset > slot->dataSize || e.size > slot->dataSize - e.offset))
            return kMalformedChunk;
    }
    for (uint32_t i = 0; i < slot->indexCount; ++i) {
        SIndexEntry e = indexEntry(slot, i);
        if (!e.mediaID) {
            // Counted although nothing is registered: loadedMediaCount is also how many index
            // entries UnloadMedia walks from the start.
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
                // The failing entry is not counted yet, so this undoes exactly the entries before
                // it.
                UnloadMedia(slot);
                return SND_InsufficientMemory;
            }
            memset(node, 0, sizeof *node);
            node->mediaID = e.mediaID;
        }
        bool ok = true;
        // A node with its own copy needs no record, since GetMedia would not look at it; the entry
        // only adds a reference.
        if (!node->ownData) {
            SMediaRecord* record = nullptr;
            // A bank that lists an ID twice keeps one record, overwritten by the later entry, but
            // adds two references. UnloadMedia walks both entries and drops both.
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
            // A new node is linked only after its record succeeded, so here it can be freed
            // directly. A node that existed before keeps its old records and count.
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
                    // The last record fills the gap, so the order in which banks are tried by
                    // GetMedia can change.
                    node->records[r] = node->records[--node->recordCount];
                    break;
                }
            }
            // A source that still holds a reference keeps the node in the table, even with no
            // records left.
            if (--node->refCount <= 0) {
                RemoveMedia(node);
                FreeMediaNode(node);
            }
        }
        OSUnlockMutex(&m_mediaLock);
    }
    slot->loadedMediaCount = 0;
}

// Returns null with size 0 and no reference when nothing can serve the ID. A non-null bank means
// that the caller also holds a bank reference, which ReleaseMedia does not drop.
const uint8_t* CSndBankMgr::GetMedia(uint32_t mediaID, uint32_t& size, CSndUsageSlot*& bank)
{
    bank = nullptr;
    size = 0;
    const uint8_t* data = nullptr;
    // The bank list lock comes before the media lock, as in ReleaseMedia; taking them in opposite
    // orders could deadlock two threads.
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
                // The bytes lie in the bank's DATA, which the node's count does not keep alive, so
                // the bank is referenced as well.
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

// Takes the media lock itself and returns true only when this was the last reference and the node
// was freed.
bool CSndBankMgr::DropMediaRef(uint32_t mediaID)
{
    OSLockMutex(&m_mediaLock);
    bool freed = false;
    if (SMediaNode* node = FindMedia(mediaID)) {
        if (--node->refCount <= 0) {
            RemoveMedia(node);
            FreeMediaNode(node);
            freed = true;
        }
    }
    OSUnlockMutex(&m_mediaLock);
    return freed;
}

void CSndBankMgr::ReleaseMedia(uint32_t mediaID)
{
    OSLockMutex(&m_bankListLock);
    DropMediaRef(mediaID);
    OSUnlockMutex(&m_bankListLock);
}

// ---- prepared media -------------------------------------------------------------

CSndBankMgr::SMediaNode* CSndBankMgr::TakeMediaNode(uint32_t mediaID)
{
    SMediaNode* node = FindMedia(mediaID);
    if (node) {
        ++node->refCount;
        return node;
    }
    node = static_cast<SMediaNode*>(sndBankAlloc(sizeof(SMediaNode)));
    if (!node)
        return nullptr;
    memset(node, 0, sizeof *node);
    node->mediaID = mediaID;
    node->refCount = 1;
    SMediaNode*& head = m_media[mediaID % kMediaBuckets];
    node->next = head;
    head = node;
    ++m_mediaCount;
    return node;
}

// SND_Fail means that the bytes must come from a file, while SND_InsufficientMemory ends the
// attempt. The caller holds m_mediaLock through the copy, so UnloadMedia cannot take the record
// away meanwhile.
SNDRESULT CSndBankMgr::CopyFromLoadedBank(SMediaNode* node)
{
    if (node->ownData)
        return SND_Success;
    for (uint32_t r = 0; r < node->recordCount; ++r) {
        const SMediaRecord& record = node->records[r];
        if (record.bank->flags & kSndSlotBeingUnloaded)
            continue;
        uint8_t* copy = AllocOwnMedia(record.size);
        if (!copy)
            return SND_InsufficientMemory;
        memcpy(copy, record.data, record.size);
        node->ownData = copy;
        node->ownSize = record.size;
        return SND_Success;
    }
    return SND_Fail;  // no loaded bank holds them
}

// The reader must already stand at the medium's first byte, and the caller must hold a reference
// to the node.
SNDRESULT CSndBankMgr::ReadOwnMedia(uint32_t mediaID, uint32_t size)
{
    uint8_t* block = AllocOwnMedia(size);
    if (!block)
        return SND_InsufficientMemory;
    // The media lock is not held while the file is read; the reference
    // taken on the node keeps it.
    uint32_t read = 0;
    SNDRESULT result = m_reader.FillData(block, size, read, true);
    if (result != SND_Success || read != size) {
        FreeOwnMedia(block);
        return SND_Fail;
    }
    OSLockMutex(&m_mediaLock);
    SMediaNode* node = FindMedia(mediaID);
    // Another thread may have filled the node during the read. The first copy stays, and the block
    // still held here is freed below.
    if (node && !node->ownData) {
        node->ownData = block;
        node->ownSize = size;
        block = nullptr;
    }
    OSUnlockMutex(&m_mediaLock);
    FreeOwnMedia(block);
    return SND_Success;
}

SNDRESULT CSndBankMgr::PrepareMedia(CSndUsageSlot* slot, uint32_t chunkSize)
{
    // Each medium gets a copy of its own: from a loaded bank that holds it,
    // else read from the body, whose entries come in offset order.
    uint32_t at = 0;  // how far into the body the reader is
    SNDRESULT result = SND_Success;
    uint32_t handled = 0;
    for (; handled < slot->indexCount && result == SND_Success; ++handled) {
        SIndexEntry e = indexEntry(slot, handled);
        if (!e.mediaID)
            continue;
        // The bounds check also keeps the read position within chunkSize, so the final skip length
        // cannot wrap.
        if (e.offset > chunkSize || e.size > chunkSize - e.offset)
            result = kMalformedChunk;
        OSLockMutex(&m_mediaLock);
        SMediaNode* node = result == SND_Success ? TakeMediaNode(e.mediaID) : nullptr;
        if (result == SND_Success && !node)
            result = SND_InsufficientMemory;
        SNDRESULT copied = node ? CopyFromLoadedBank(node) : SND_Fail;
        OSUnlockMutex(&m_mediaLock);
        if (!node)
            break;
        if (copied == SND_InsufficientMemory) {
            result = copied;
        } else if (copied != SND_Success) {
            uint32_t skipped = 0;
            if (e.offset < at) {
                result = kMalformedChunk;  // the reader cannot go back
            } else {
                // Entries served by a loaded bank do not move the reader; the next gap covers
                // them. After reading 100 bytes at offset 0, an entry at 128 gives a gap of 28,
                // and 50 bytes read there leave the position at 178.
                const uint32_t gap = e.offset - at;
                m_reader.Skip(gap, skipped);
                at += skipped;
                result = skipped == gap ? ReadOwnMedia(e.mediaID, e.size) : SND_Fail;
                if (result == SND_Success)
                    at += e.size;
            }
        }
        if (result != SND_Success) {
            // Drops the current entry's reference here, because the undo loop below covers only
            // the entries before it.
            DropMediaRef(e.mediaID);
            break;
        }
    }
    if (result != SND_Success) {
        // Undo the entries already handled, last first.
        while (handled-- > 0) {
            uint32_t mediaID = indexEntry(slot, handled).mediaID;
            if (mediaID)
                DropMediaRef(mediaID);
        }
        return result;
    }
    slot->preparedMediaCount = slot->indexCount;
    // Set before the tail is skipped, so UnPrepareMedia can still drop the references if that skip
    // fails.
    slot->flags |= kSndSlotMediaPrepared;
    uint32_t skipped = 0;
    m_reader.Skip(chunkSize - at, skipped);
    return skipped == chunkSize - at ? SND_Success : kMalformedChunk;
}

void CSndBankMgr::UnPrepareMedia(CSndUsageSlot* slot)
{
    // Without the flag no references are held for this slot, so a second call changes nothing. The
    // index must still be readable here.
    if (!(slot->flags & kSndSlotMediaPrepared))
        return;
    for (uint32_t i = 0; i < slot->preparedMediaCount; ++i) {
        uint32_t mediaID = indexEntry(slot, i).mediaID;
        if (mediaID)
            DropMediaRef(mediaID);
    }
    slot->preparedMediaCount = 0;
    slot->flags &= uint8_t(~kSndSlotMediaPrepared);
}

SNDRESULT CSndBankMgr::LoadSingleMedia(const SndBankSourceData& source)
{
    // No reference is taken for an empty medium, so there is none to release.
    if (source.mediaSize == 0)
        return SND_Success;
    OSLockMutex(&m_mediaLock);
    SMediaNode* node = TakeMediaNode(source.sourceID);
    SNDRESULT result = node ? CopyFromLoadedBank(node) : SND_InsufficientMemory;
    OSUnlockMutex(&m_mediaLock);
    if (!node)
        return result;
    // Only a medium that no usable bank holds is read from a file; running out of memory goes
    // straight to dropping the reference.
    if (result == SND_Fail) {
        // From the media's file: the bank file at the media's offset, or a
        // loose media file of the codec.
        const uint32_t codecID = source.pluginID >> 4;
        m_reader.Reset();
        // The low four bits, which LoadSource tests as the plugin type, are shifted out: 0x21
        // gives codec 2. With that codec, offset 0 opens the loose file, while offset 2048 opens
        // the bank file, by name when one is known and otherwise by ID.
        if (source.fileOffset || !codecID) {
            const char* name = GetBankFileName(source.fileID);
            result = name ? m_reader.SetFile(name, source.fileOffset, nullptr)
                          : m_reader.SetFile(source.fileID, source.fileOffset, 0, nullptr, true);
        } else {
            result = m_reader.SetFile(source.fileID, 0, codecID, nullptr, (source.sourceFlags & 1) != 0);
        }
        if (result == SND_Success)
            result = ReadOwnMedia(source.sourceID, source.mediaSize);
        m_reader.CloseFile();
    }
    if (result != SND_Success)
        DropMediaRef(source.sourceID);
    return result;
}

void CSndBankMgr::ReleaseSingleMedia(uint32_t mediaID)
{
    DropMediaRef(mediaID);
}
