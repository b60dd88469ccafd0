// SND::MemoryMgr: the sound engine's memory pools.
//
// A fixed table of pools, each identified by its index. Variable-size pools
// hand out blocks of any size through TLSF; fixed-size pools (attribute bit
// 3) hand out equal blocks from a free list. A pool's memory is the caller's
// or taken once from the allocation hooks (attribute bits 0-1: 0 caller's,
// 1 AllocHook, 2 AllocMEM2Hook). Variable-size pools and the table are
// changed with interrupts disabled, so any thread may use them; a fixed-size
// pool belongs to one thread. Only DestroyPool checks pool IDs.
#pragma once

#include "sound/snd_types.h"

struct SndMemSettings {
    uint32_t uMaxNumPools;
};

enum : uint32_t {
    SndMemAttr_MemoryMask = 3,
    SndMemAttr_Caller = 0,
    SndMemAttr_MEM1 = 1,
    SndMemAttr_MEM2 = 2,
    SndMemAttr_FixedSizeBlocks = 8,
};

struct SndMemPool {
    uint32_t uNumBlocks;  // 0: a free record
    uint32_t uBlockSize;
    void* pAllocated;     // what the hook gave, null for caller's memory
    void* pStart;         // aligned start of the pool's memory
    void* pFirstFree;     // fixed-size pools: free list
    void* pLastFree;
    uint32_t uFreeBlocks;
    uint32_t uAttributes;  // 1 in a free record
    uint32_t uFlags;       // kPoolOwnsMemory
    void* pTlsf;           // variable-size pools
    uint32_t uAlignment;   // 0: the allocator's natural 4 bytes
    uint32_t uUsed;        // bytes in use
    uint32_t uSize;        // usable bytes
};

namespace SND {
namespace MemoryMgr {

const uint32_t kPoolOwnsMemory = 0x80000000u;

struct PoolMemInfo {
    uint32_t uReserved;
    uint32_t uUsed;
};

SNDRESULT Init(SndMemSettings* settings);
SNDRESULT InitBase(uint32_t maxPools);
bool IsInitialized();
void Term();

SndMemPoolId CreatePool(void* memory, uint32_t size, uint32_t blockSize, uint32_t attributes,
                        uint32_t alignment);
SNDRESULT DestroyPool(SndMemPoolId pool);
SNDRESULT CheckPoolId(SndMemPoolId pool);

void* Malloc(SndMemPoolId pool, uint32_t size);
void* Malign(SndMemPoolId pool, uint32_t size, uint32_t alignment);
SNDRESULT Free(SndMemPoolId pool, void* block);
SNDRESULT Falign(SndMemPoolId pool, void* block);
void* GetBlock(SndMemPoolId pool);
SNDRESULT ReleaseBlock(SndMemPoolId pool, void* block);

uint32_t GetPoolAttributes(SndMemPoolId pool);
// The size of a fixed-size pool's blocks.
uint32_t GetPoolBlockSize(SndMemPoolId pool);
void GetPoolMemoryUsed(SndMemPoolId pool, PoolMemInfo& info);
SNDRESULT SetPoolName(SndMemPoolId pool, const char* name);
SNDRESULT SetMonitoring(SndMemPoolId pool, bool on);

// Pools in use (diagnostics).
int GetNumPools();

}  // namespace MemoryMgr
}  // namespace SND
