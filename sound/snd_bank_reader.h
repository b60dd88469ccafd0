// CSndBankReader: how the bank thread reads a bank, chunk by chunk, either
// from a standard stream of the stream manager (a bank file found by the
// resolver) or from a block of memory.
//
// From memory everything is read in place: GetData hands out pointers into
// the caller's block, which must stay valid until the bank is unloaded.
// From a stream the reader keeps one read buffer (32 KB, or one stream block
// when that is larger) that serves every file; an item that lies in the
// buffer is handed out in place, a larger one in a temporary block. A
// pointer from GetData stays valid until the next read, skip or GetData.
// Every read is clipped to what the file or block holds, so nothing past
// its end is ever touched; the caller compares the counts.
//
// Used by the bank thread only; takes no lock.
#pragma once

#include "sound/snd_types.h"

namespace SND {
namespace StreamMgr {
class ISndStdStream;
struct SndFileSystemFlags;
}  // namespace StreamMgr
}  // namespace SND

class CSndBankReader {
public:
    static const uint32_t kBufferSize = 0x8000;
    static constexpr float kThroughput = 1048.576f;  // bytes per millisecond, for read deadlines
    static const int8_t kPriority = 50;

    // 2 when already initialised, else 1.
    SNDRESULT Init();
    void Term();
    // Reads the block [address, address + size); 2 for a null block.
    SNDRESULT SetFile(const void* address, uint32_t size);
    // Opens a standard stream on the named file (or the file ID) and moves
    // to offset: 1, the stream manager's result, 2 (block size 0, or the
    // file ends before offset) or 52 (no read buffer).
    SNDRESULT SetFile(const char* name, uint32_t offset, void* cookie);
    SNDRESULT SetFile(uint32_t fileID, uint32_t offset, uint32_t codecID, void* cookie, bool languageSpecific);

    // Copies up to size bytes; read receives the count (short at the end of
    // the file). 2 when the stream failed.
    SNDRESULT FillData(void* dst, uint32_t size, uint32_t& read, bool flushCache = false);
    // As FillData; 56 when fewer than size bytes were read.
    SNDRESULT FillDataEx(void* dst, uint32_t size);
    // Moves size bytes on; skipped receives how far it got.
    SNDRESULT Skip(uint32_t size, uint32_t& skipped);
    // size bytes, in place or in a temporary block; null when fewer are
    // left.
    const uint8_t* GetData(uint32_t size);
    // Frees the temporary block of the last GetData, if any.
    void ReleaseData();
    // True while reading memory: GetData and the DATA body stay valid.
    bool IsInMemory() const { return m_pMemory != nullptr; }
    // Bytes taken from the file or block since it was set.
    uint32_t Consumed() const { return m_uConsumed; }
    // The most bytes that are still left to read (within one stream block
    // of the file's end): sizes read from the file are checked against it
    // before memory is taken for them.
    uint32_t LeftAtMost() const;
    void Reset();
    void CloseFile();

private:
    // Opens a standard stream by name or file ID (language-specific first
    // when the flags say so, then as a common file) at offset.
    template <class Key>
    SNDRESULT OpenWithRetry(Key key, SND::StreamMgr::SndFileSystemFlags& flags, uint32_t offset);
    SNDRESULT OpenStream(SND::StreamMgr::ISndStdStream* stream, uint32_t offset);
    // One blocking read of size bytes (whole blocks) at the stream's position.
    SNDRESULT ReadStream(void* dst, uint32_t size, uint32_t& got);
    // Refills the empty buffer; false when the stream failed.
    bool Refill();
    void Consume(uint32_t n);
    // Copies size bytes of the stream to dst, or passes over them when dst
    // is null; done receives how far it got.
    SNDRESULT Advance(uint8_t* dst, uint32_t size, uint32_t& done);

    uint8_t* m_pBuffer = nullptr;  // 32-byte aligned, default pool
    uint32_t m_uPosition = 0;      // next byte in the buffer
    uint32_t m_uAvailable = 0;     // bytes left in the buffer, or in memory
    uint32_t m_uCapacity = 0;
    uint32_t m_uBlockSize = 0;
    void* m_pTemp = nullptr;        // temporary block of GetData
    const uint8_t* m_pMemory = nullptr;  // the next byte when reading memory
    SND::StreamMgr::ISndStdStream* m_pStream = nullptr;
    uint32_t m_uConsumed = 0;
    uint32_t m_uLimit = 0;  // bytes from the start offset to the file's end, rounded up to a block
    bool m_bInitialized = false;
};
