// CSndBankReader: how the bank thread reads a bank, chunk by chunk, from a
// block of memory. A bank in memory is read in place: GetData hands out
// pointers into the caller's block, which must stay valid until the bank is
// unloaded. Every read is clipped to what is left, so nothing past the
// block's end is ever touched; the caller compares the counts.
//
// Used by the bank thread only; takes no lock.
#pragma once

#include "sound/snd_types.h"

class CSndBankReader {
public:
    // 2 when already initialised, else 1.
    SNDRESULT Init();
    void Term();
    // Reads the block [address, address + size); 2 for a null block.
    SNDRESULT SetFile(const void* address, uint32_t size);
    // Banks by name or ID are read through standard streams, which the
    // stream manager does not open yet: 56.
    SNDRESULT SetFile(const char* name, uint32_t offset, void* cookie);
    SNDRESULT SetFile(uint32_t fileID, uint32_t offset, uint32_t codecID, void* cookie, bool languageSpecific);

    // Copies up to size bytes; read receives the count (short at the end).
    SNDRESULT FillData(void* dst, uint32_t size, uint32_t& read, bool flushCache = false);
    // As FillData; 56 when fewer than size bytes were read.
    SNDRESULT FillDataEx(void* dst, uint32_t size);
    SNDRESULT Skip(uint32_t size, uint32_t& skipped);
    // size bytes in place, or null when fewer are left (nothing consumed).
    const uint8_t* GetData(uint32_t size);
    void ReleaseData() {}
    // True while reading memory: GetData and the DATA body stay valid.
    bool IsInMemory() const { return m_pMemory != nullptr; }
    uint32_t Remaining() const { return m_uAvailable; }
    void Reset();
    void CloseFile();

private:
    const uint8_t* m_pMemory = nullptr;  // the next byte to read
    uint32_t m_uAvailable = 0;           // bytes left in memory
    bool m_bInitialized = false;
};
