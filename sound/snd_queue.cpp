// SndSparseChunkRing (see snd_queue.h).
#include "sound/snd_queue.h"

#include "sound/snd_memory.h"

#include <cstring>

// Queues messages of varying size in a ring of fixed-size chunks that gains chunks as needed.
// Write appends to the write chunk and moves on when a message does not fit; BeginReadEx hands out
// the unread bytes of the read chunk, and EndRead then consumes them. Init has to succeed before
// any of these is called. BeginReadEx also needs IsEmpty to be false, since on an empty ring it
// would step past the writer.
SNDRESULT SndSparseChunkRing::Init(SndMemPoolId memPool, uint32_t queueBytes)
{
    pool = memPool;
    maxChunks = queueBytes / kSparseChunkSize;
    // The writer only moves on to a chunk the reader is not in, so the ring needs two: 1000 bytes
    // divide to 0 chunks and are raised to 2.
    if (maxChunks < 2)
        maxChunks = 2;
    chunks = static_cast<SChunk*>(SND::MemoryMgr::Malloc(pool, kRecordGrowth * sizeof(SChunk)));
    if (!chunks)
        return SND_InsufficientMemory;
    recordCapacity = kRecordGrowth;
    chunkCount = 0;
    for (int i = 0; i < 2; ++i) {
        uint8_t* data = static_cast<uint8_t*>(SND::MemoryMgr::Malloc(pool, kSparseChunkSize));
        if (!data) {
            Term();
            return SND_InsufficientMemory;
        }
        chunks[chunkCount++] = {data, 0};
    }
    readChunk = readOffset = writeChunk = writeOffset = 0;
    full = false;
    return SND_Success;
}

void SndSparseChunkRing::Term()
{
    if (chunks) {
        for (uint32_t i = 0; i < chunkCount; ++i)
            SND::MemoryMgr::Free(pool, chunks[i].data);
        SND::MemoryMgr::Free(pool, chunks);
    }
    chunks = nullptr;
    chunkCount = recordCapacity = 0;
}

SNDRESULT SndSparseChunkRing::Write(const void* data, uint32_t size)
{
    if (size > kSparseChunkSize)
        return SND_InvalidParameter;
    // A message is never split: with 100 bytes left, one of 104 goes whole into the next chunk and
    // used marks where this one ends.
    if (kSparseChunkSize - writeOffset >= size) {
        memcpy(chunks[writeChunk].data + writeOffset, data, size);
        writeOffset += size;
        chunks[writeChunk].used = writeOffset;
        return SND_Success;
    }
    if (full)
        return SND_InsufficientMemory;
    uint32_t next = writeChunk + 1 == chunkCount ? 0 : writeChunk + 1;
    if (next == readChunk) {
        // The writer caught up with the reader: the ring grows a chunk.
        if (chunkCount >= maxChunks) {
            full = true;
            return SND_InsufficientMemory;
        }
        uint8_t* chunk = static_cast<uint8_t*>(SND::MemoryMgr::Malloc(pool, kSparseChunkSize));
        if (!chunk) {
            full = true;
            return SND_InsufficientMemory;
        }
        // Both allocations come before any record changes, so a failure leaves the chunks and
        // their order as they were.
        if (chunkCount == recordCapacity) {
            SChunk* grown = static_cast<SChunk*>(
                SND::MemoryMgr::Malloc(pool, (recordCapacity + kRecordGrowth) * sizeof(SChunk)));
            if (!grown) {
                SND::MemoryMgr::Free(pool, chunk);
                full = true;
                return SND_InsufficientMemory;
            }
            memcpy(grown, chunks, chunkCount * sizeof(SChunk));
            SND::MemoryMgr::Free(pool, chunks);
            chunks = grown;
            recordCapacity += kRecordGrowth;
        }
        next = writeChunk + 1;
        // The new record goes right after the write chunk, which keeps the reading order. With 2
        // chunks, the writer in 0 and the reader in 1, record 1 moves to 2, the new chunk becomes
        // 1 and readChunk follows to 2.
        memmove(&chunks[next + 1], &chunks[next], (chunkCount - next) * sizeof(SChunk));
        chunks[next] = {chunk, 0};
        ++chunkCount;
        if (readChunk >= next)
            ++readChunk;
    }
    writeChunk = next;
    memcpy(chunks[writeChunk].data, data, size);
    writeOffset = size;
    chunks[writeChunk].used = size;
    return SND_Success;
}

uint8_t* SndSparseChunkRing::BeginReadEx(uint32_t& avail)
{
    if (readOffset < chunks[readChunk].used) {
        avail = chunks[readChunk].used - readOffset;
        return chunks[readChunk].data + readOffset;
    }
    readOffset = 0;
    readChunk = readChunk + 1 == chunkCount ? 0 : readChunk + 1;
    avail = chunks[readChunk].used;
    return chunks[readChunk].data;
}

void SndSparseChunkRing::EndRead(uint32_t bytes)
{
    full = false;
    readOffset += bytes;
}
