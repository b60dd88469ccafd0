// The devices' IO memory (see CSndIOMemMgr in snd_stream_device.h).
#include "sound/snd_memory.h"
#include "sound/snd_stream_device.h"

#include <cstddef>
#include <new>

namespace SND {
namespace StreamMgr {

// Splits one IO memory allocation into equal blocks, each with a descriptor, and lends them to
// transfers by reference count. Free blocks sit in a singly linked list whose head is reused
// first: GetOldestFreeBlock takes the head, while ReleaseBlock returns untagged blocks to the head
// and tagged ones to the tail. TagBlock records which file bytes a block holds, and GetCachedBlock
// finds them again, taking the block back off the list if need be. The budget counts the
// references that may still be given out and never falls below freeCount.
SNDRESULT CSndIOMemMgr::Init(const SndDeviceSettings& settings, SndMemPoolId descriptorPool)
{
    descPool = descriptorPool;
    // A remainder is left unused: 100000 bytes at a granularity of 32768 give n = 3 and a pool of
    // 98304.
    const uint32_t n = settings.uIOMemorySize / settings.uGranularity;
    const uint32_t poolSize = n * settings.uGranularity;
    if (poolSize != 0)
        ioPool = MemoryMgr::CreatePool(settings.pIOMemory, poolSize, poolSize,
                                       settings.ePoolAttributes | SndMemAttr_FixedSizeBlocks,
                                       settings.uIOMemoryAlignment);
    // No IO memory asked for is a success without blocks; a size below one granule, or a refused
    // pool, is a failure.
    if (ioPool == kSndInvalidPoolId)
        return settings.uIOMemorySize != 0 ? SND_Fail : SND_Success;
    MemoryMgr::SetPoolName(ioPool, "Stream IO");
    MemoryMgr::SetMonitoring(ioPool, false);
    base = static_cast<uint8_t*>(MemoryMgr::GetBlock(ioPool));
    // Cache tags beyond what a 32-bit count holds (or the descriptors' size
    // beyond a 32-bit size) are memory that cannot be had; a ratio that is
    // no number keeps the cache off.
    const bool cacheOn = settings.fMaxCacheRatio > 1.0f;
    const float tagsWanted = cacheOn ? 0.5f + settings.fMaxCacheRatio * float(n) : 0.0f;
    if (!(tagsWanted < 4294967296.0f) || uint64_t(sizeof(SndMemBlock)) * n > 0xFFFFFFFFu)
        return SND_Fail;
    blocks = static_cast<SndMemBlock*>(MemoryMgr::Malloc(descPool, uint32_t(sizeof(SndMemBlock) * n)));
    if (!base || !blocks)
        return SND_Fail;
    for (uint32_t i = 0; i < n; ++i) {
        SndMemBlock& b = blocks[i];
        b = SndMemBlock();
        b.pData = base + size_t(i) * settings.uGranularity;
        b.uFileID = kUntagged;
        if (freeTail)
            freeTail->pNextFree = &b;
        else
            freeHead = &b;
        freeTail = &b;
    }
    numBlocks = n;
    freeCount = n;
    const uint32_t tags = uint32_t(tagsWanted);
    // With n = 3 and a ratio of 1.5, tagsWanted is 5.0, so three blocks can back five references,
    // two of them shared.
    budget = tags > n ? tags : n;
    cache = cacheOn;
    return SND_Success;
}

void CSndIOMemMgr::Term()
{
    // Each resource is checked by itself, so this also undoes an Init that stopped halfway.
    if (blocks)
        MemoryMgr::Free(descPool, blocks);
    if (ioPool != kSndInvalidPoolId) {
        if (base)
            MemoryMgr::ReleaseBlock(ioPool, base);
        MemoryMgr::DestroyPool(ioPool);
    }
    *this = CSndIOMemMgr();
}

SndMemBlock* CSndIOMemMgr::GetOldestFreeBlock()
{
    SndMemBlock* b = freeHead;
    if (!b)
        return nullptr;
    freeHead = b->pNextFree;
    if (!freeHead)
        freeTail = nullptr;
    b->pNextFree = nullptr;
    ++b->uRefCount;
    --freeCount;
    --budget;
    return b;
}

uint16_t CSndIOMemMgr::ReleaseBlock(SndMemBlock* b)
{
    if (b->uRefCount > 0)
        --b->uRefCount;
    if (b->uRefCount == 0) {
        if (b->uFileID == kUntagged) {
            b->pNextFree = freeHead;
            freeHead = b;
            if (!freeTail)
                freeTail = b;
        } else {
            b->pNextFree = nullptr;
            if (freeTail)
                freeTail->pNextFree = b;
            else
                freeHead = b;
            freeTail = b;
        }
        ++freeCount;
    }
    ++budget;
    return b->uRefCount;
}

void CSndIOMemMgr::TagBlock(SndMemBlock* b, STransfer* transfer, uint32_t fileID, uint64_t position, uint32_t size)
{
    b->uPosition = position;
    b->uAvailableSize = size;
    b->pTransfer = transfer;
    // With the cache off the block stays untagged and goes to the head on release.
    if (cache)
        b->uFileID = fileID;
}

int64_t CSndIOMemMgr::GetCachedBlock(uint32_t fileID, uint64_t position, uint32_t minSize, uint32_t alignment,
                                     uint32_t& size, SndMemBlock*& out)
{
    out = nullptr;
    // Equal counts mean that the remaining budget is owed to the free blocks.
    if (!cache || fileID == kUntagged || budget == freeCount || alignment == 0)
        return -1;
    for (uint32_t i = 0; i < numBlocks; ++i) {
        SndMemBlock* b = &blocks[i];
        if (b->uFileID != fileID || position < b->uPosition || position >= b->uPosition + b->uAvailableSize)
            continue;
        const uint32_t offset = uint32_t(position - b->uPosition);
        const uint32_t left = b->uAvailableSize - offset;
        // The hit must run to the end of the block's data: position 69632 in a block of 32768
        // bytes at 65536 gives offset 4096 and left 28672, which size must allow.
        if (left % alignment || left < minSize || left > size || uintptr_t(b->pData + offset) % alignment)
            continue;
        if (b->uRefCount == 0) {
            // Leaves the free list.
            SndMemBlock* prev = nullptr;
            for (SndMemBlock* it = freeHead; it && it != b; it = it->pNextFree)
                prev = it;
            (prev ? prev->pNextFree : freeHead) = b->pNextFree;
            if (freeTail == b)
                freeTail = prev;
            b->pNextFree = nullptr;
            --freeCount;
        }
        ++b->uRefCount;
        --budget;
        size = left;
        out = b;
        return offset;
    }
    return -1;
}

void CSndIOMemMgr::UntagBlock(SndMemBlock* b)
{
    // The block keeps its place in the list and only stops matching lookups.
    b->uFileID = kUntagged;
}

}  // namespace StreamMgr
}  // namespace SND
