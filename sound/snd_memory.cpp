// SND::MemoryMgr (see snd_memory.h).
#include "sound/snd_memory.h"

#include "sdk/os/os.h"
#include "sound/snd_alloc_hooks.h"
#include "sound/tlsf.h"

#include <cstring>
#include <cstdlib>

namespace SND {
namespace MemoryMgr {

// Keeps a table of memory pools, allocated once by InitBase; a pool ID is an index into it, and a
// record with uNumBlocks of 0 is free. A pool is either a TLSF heap, served by Malloc, Malign and
// Free, or a list of fixed-size blocks, served by GetBlock and ReleaseBlock, and the two sets of
// calls must not be mixed on one pool. Creating, destroying and heap calls run with interrupts
// disabled. GetBlock and ReleaseBlock do not, so their callers must keep them from overlapping.
SndMemPool* s_pMemPools = nullptr;
int s_iNumPools = 0;
int s_iMaxNumPools = 0;

namespace {

bool sInitialised = false;
const uint32_t kBlockOverhead = 8;  // the TLSF header counted with each block

void resetRecord(SndMemPool& pool)
{
    memset(&pool, 0, sizeof pool);
    pool.uAttributes = 1;
}

// The kind must be the one the memory was allocated with, since each hook pair has its own heap.
void giveBack(uint32_t kind, void* memory)
{
    if (kind == SndMemAttr_MEM2)
        FreeMEM2Hook(memory);
    else
        FreeHook(memory);
}

}  // namespace

SNDRESULT Init(SndMemSettings* settings)
{
    if (sInitialised || !settings)
        return SND_Fail;
    return InitBase(settings->uMaxNumPools);
}

SNDRESULT InitBase(uint32_t maxPools)
{
    s_pMemPools = static_cast<SndMemPool*>(AllocHook(sizeof(SndMemPool) * maxPools));
    if (!s_pMemPools)
        return SND_Fail;
    // The hook's memory is not assumed to be zeroed: a stray uNumBlocks would make a record look
    // taken.
    for (uint32_t i = 0; i < maxPools; ++i)
        resetRecord(s_pMemPools[i]);
    s_iNumPools = 0;
    s_iMaxNumPools = int(maxPools);
    sInitialised = true;
    return SND_Success;
}

bool IsInitialized()
{
    return sInitialised;
}

void Term()
{
    if (!sInitialised)
        return;
    // Runs while the table and sInitialised still stand, because DestroyPool checks both through
    // CheckPoolId.
    for (int i = 0; i < s_iMaxNumPools; ++i) {
        if (s_pMemPools[i].uNumBlocks)
            DestroyPool(i);
    }
    FreeHook(s_pMemPools);
    s_pMemPools = nullptr;
    s_iNumPools = 0;
    s_iMaxNumPools = 0;
    sInitialised = false;
}

SndMemPoolId CreatePool(void* memory, uint32_t size, uint32_t blockSize, uint32_t attributes,
                        uint32_t alignment)
{
    uint32_t kind = attributes & SndMemAttr_MemoryMask;
    if ((kind == SndMemAttr_Caller && !memory) || kind == SndMemAttr_MemoryMask)
        return kSndInvalidPoolId;
    if (!sInitialised || s_iNumPools == s_iMaxNumPools || blockSize == 0)
        return kSndInvalidPoolId;
    // A fixed-size pool links its blocks through their first word.
    bool fixed = attributes & SndMemAttr_FixedSizeBlocks;
    if (fixed && blockSize < sizeof(void*))
        return kSndInvalidPoolId;
    // Covers the search and the filling of the record, so that two creators cannot take the same
    // one. Every return from here on must restore the level.
    BOOL level = OSDisableInterrupts();
    int id = -1;
    for (int i = 0; i < s_iMaxNumPools; ++i) {
        if (!s_pMemPools[i].uNumBlocks) {
            id = i;
            break;
        }
    }
    // Only whole blocks count: 1000 bytes in blocks of 64 give 15 blocks and 960 usable bytes.
    uint32_t blocks = size / blockSize;
    uint64_t usable64 = uint64_t(blocks) * blockSize;
    // The sum is made in 64 bits, because the padding for alignment must also fit the 32-bit size
    // given to the hooks.
    if (id < 0 || blocks == 0 || usable64 + alignment > 0xFFFFFFFFu) {
        OSRestoreInterrupts(level);
        return kSndInvalidPoolId;
    }
    uint32_t usable = uint32_t(usable64);
    SndMemPool& pool = s_pMemPools[id];
    uint32_t flags = 0;
    void* allocated = nullptr;
    uint8_t* start = static_cast<uint8_t*>(memory);
    if (!memory) {
        allocated = kind == SndMemAttr_MEM2 ? AllocMEM2Hook(usable + alignment) : AllocHook(usable + alignment);
        if (!allocated) {
            OSRestoreInterrupts(level);
            return kSndInvalidPoolId;
        }
        uintptr_t a = uintptr_t(allocated);
        // Rounds up within the extra bytes asked for: address 1004 with alignment 32 becomes 1024.
        // The hook's own pointer stays in allocated, as that is the one to give back.
        if (alignment)
            a = (a + alignment - 1) / alignment * alignment;
        start = reinterpret_cast<uint8_t*>(a);
        flags = kPoolOwnsMemory;
    }
    resetRecord(pool);
    pool.uAttributes = attributes;
    pool.uSize = usable;
    if (fixed) {
        // Each block's first word points to the next block and the last one holds null, so blocks
        // are first handed out in address order. memcpy is used because a block need not be
        // aligned for a pointer.
        for (uint32_t i = 0; i < blocks; ++i) {
            void* next = i + 1 < blocks ? start + size_t(i + 1) * blockSize : nullptr;
            memcpy(start + size_t(i) * blockSize, &next, sizeof next);
        }
        pool.pFirstFree = start;
        pool.pLastFree = start + size_t(blocks - 1) * blockSize;
        pool.uFreeBlocks = blocks;
    } else {
        pool.pTlsf = tlsf_create(start, usable);
        if (!pool.pTlsf) {
            if (allocated)
                giveBack(kind, allocated);
            resetRecord(pool);
            OSRestoreInterrupts(level);
            return kSndInvalidPoolId;
        }
        // The heap's control data lives inside the pool's memory, so it is taken off the size that
        // GetPoolMemoryUsed reports.
        pool.uSize = usable - uint32_t(tlsf_overhead());
    }
    pool.pAllocated = allocated;
    pool.pStart = start;
    pool.uFlags = flags;
    // Set for heap pools too, as a nonzero count is what marks the record as taken.
    pool.uNumBlocks = blocks;
    pool.uBlockSize = blockSize;
    pool.uAlignment = alignment;
    ++s_iNumPools;
    OSRestoreInterrupts(level);
    return id;
}

SNDRESULT CheckPoolId(SndMemPoolId pool)
{
    // An ID kept after DestroyPool may pass again, since CreatePool reuses the lowest free record.
    if (!sInitialised || pool < 0 || pool >= s_iMaxNumPools || !s_pMemPools[pool].uNumBlocks)
        return SND_InvalidPoolId;
    return SND_Success;
}

SNDRESULT DestroyPool(SndMemPoolId id)
{
    if (CheckPoolId(id) != SND_Success)
        return SND_InvalidPoolId;
    BOOL level = OSDisableInterrupts();
    SndMemPool& pool = s_pMemPools[id];
    // The heap is closed before its memory goes back, because its control data lies there. Memory
    // supplied by the caller is not freed.
    if (pool.pTlsf)
        tlsf_destroy(pool.pTlsf);
    if (pool.uFlags & kPoolOwnsMemory)
        giveBack(pool.uAttributes & SndMemAttr_MemoryMask, pool.pAllocated);
    resetRecord(pool);
    --s_iNumPools;
    OSRestoreInterrupts(level);
    return SND_Success;
}

void* Malign(SndMemPoolId id, uint32_t size, uint32_t alignment)
{
    if (!size)
        return nullptr;
    SndMemPool& pool = s_pMemPools[id];
    BOOL level = OSDisableInterrupts();
    void* block = alignment ? tlsf_memalign(pool.pTlsf, alignment, size) : tlsf_malloc(pool.pTlsf, size);
    // Counts the size the heap really gave plus the header: a block of 64 bytes adds 72. Free
    // takes off the same sum.
    if (block)
        pool.uUsed += uint32_t(tlsf_block_size(block)) + kBlockOverhead;
    OSRestoreInterrupts(level);
    return block;
}

void* Malloc(SndMemPoolId id, uint32_t size)
{
    return Malign(id, size, s_pMemPools[id].uAlignment);
}

SNDRESULT Free(SndMemPoolId id, void* block)
{
    if (!block)
        return SND_Success;
    SndMemPool& pool = s_pMemPools[id];
    BOOL level = OSDisableInterrupts();
    // The size must be read before tlsf_free, after which the block no longer belongs to the
    // caller.
    pool.uUsed -= uint32_t(tlsf_block_size(block)) + kBlockOverhead;
    tlsf_free(pool.pTlsf, block);
    OSRestoreInterrupts(level);
    return SND_Success;
}

SNDRESULT Falign(SndMemPoolId id, void* block)
{
    return Free(id, block);
}

void* GetBlock(SndMemPoolId id)
{
    SndMemPool& pool = s_pMemPools[id];
    void* block = pool.pFirstFree;
    if (!block)
        return nullptr;
    void* next;
    memcpy(&next, block, sizeof next);
    pool.pFirstFree = next;
    // An emptied list clears both ends, since ReleaseBlock tests pLastFree to see whether there is
    // a block to link behind.
    if (!next)
        pool.pLastFree = nullptr;
    --pool.uFreeBlocks;
    pool.uUsed += pool.uBlockSize;
    return block;
}

SNDRESULT ReleaseBlock(SndMemPoolId id, void* block)
{
    SndMemPool& pool = s_pMemPools[id];
    void* none = nullptr;
    // The link overwrites the block's first bytes, so its contents are lost on release. It joins
    // at the tail and is reused after the blocks already free.
    memcpy(block, &none, sizeof none);
    if (pool.pLastFree)
        memcpy(pool.pLastFree, &block, sizeof block);
    else
        pool.pFirstFree = block;
    pool.pLastFree = block;
    ++pool.uFreeBlocks;
    pool.uUsed -= pool.uBlockSize;
    return SND_Success;
}

uint32_t GetPoolAttributes(SndMemPoolId id)
{
    return s_pMemPools[id].uAttributes;
}

uint32_t GetPoolBlockSize(SndMemPoolId id)
{
    return s_pMemPools[id].uBlockSize;
}

void GetPoolMemoryUsed(SndMemPoolId id, PoolMemInfo& info)
{
    info.uReserved = s_pMemPools[id].uSize;
    info.uUsed = s_pMemPools[id].uUsed;
}

SNDRESULT SetPoolName(SndMemPoolId, const char* name)
{
    // Pool names served a monitoring tool that this engine does not have.
    wchar_t wide[64];
    if (name)
        mbstowcs(wide, name, 63);
    return SND_Success;
}

SNDRESULT SetMonitoring(SndMemPoolId, bool)
{
    return SND_Success;
}

int GetNumPools()
{
    return s_iNumPools;
}

}  // namespace MemoryMgr
}  // namespace SND
