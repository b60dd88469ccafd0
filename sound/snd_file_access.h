// The game's sound file access: the file location resolver that finds bank
// files and streamed media on the disc, and the two low-level IO hooks.
//
// The resolver keeps each found file in one of 32 slots with a count of the
// opens that hold it; the slot is freed when the last of them closes, and a
// held slot is never handed to another file. Names are looked up under
// "sound\GeneratedSoundBanks\Wii", first in the start-up language's folder.
// The deferred hook reads straight from the disc through one 32 KB bounce
// buffer, so only stored (uncompressed) files can be streamed; its reads
// are serialised. The slot table is locked, as streams are opened and
// closed from the game, bank and audio threads.
#pragma once

#include "engine/file/dosio.h"
#include "sound/snd_stream_io.h"

class CFileLocationResolver : public SND::StreamMgr::ISndFileLocationResolver {
public:
    static constexpr int kMaxSlots = 32;
    static constexpr int kMaxNameLength = 254;

    struct SSlot {
        SFileInfo info;  // info.name empty: free
        int32_t useCount;
    };

    SNDRESULT Open(const char* fileName, SND::StreamMgr::SndOpenMode mode, SND::StreamMgr::SndFileSystemFlags* flags,
                   bool& openNow, SND::StreamMgr::SndFileDesc& desc) override;
    // "%d.wav" of the ID printed as a signed number.
    SNDRESULT Open(uint32_t fileID, SND::StreamMgr::SndOpenMode mode, SND::StreamMgr::SndFileSystemFlags* flags,
                   bool& openNow, SND::StreamMgr::SndFileDesc& desc) override;
    // Gives back one open of the descriptor's slot.
    void release(SND::StreamMgr::SndFileDesc& desc);

    // Slots in use and one slot's use count (tests and diagnostics).
    int usedSlots() const;
    static const SSlot* slotOf(const SND::StreamMgr::SndFileDesc& desc);
};

class CIOHookDeferred : public SND::StreamMgr::ISndIOHookDeferred {
public:
    static constexpr uint32_t kBlockSize = 32;
    static constexpr uint32_t kMaxSndReadBufferSize = 0x8000;

    SNDRESULT Close(SND::StreamMgr::SndFileDesc& desc) override;
    uint32_t GetBlockSize(SND::StreamMgr::SndFileDesc&) override { return kBlockSize; }
    void GetDeviceDesc(SND::StreamMgr::SndDeviceDesc& desc) override;
    uint32_t GetDeviceData() override { return 0; }
    // Reads the whole transfer through the bounce buffer and ends it
    // through its callback; SND_Fail (no callback) when a read fails.
    SNDRESULT Read(SND::StreamMgr::SndFileDesc& desc, const SND::StreamMgr::SndIoHeuristics& heuristics,
                   SND::StreamMgr::SndAsyncIOTransferInfo& transfer) override;
    SNDRESULT Write(SND::StreamMgr::SndFileDesc&, const SND::StreamMgr::SndIoHeuristics&,
                    SND::StreamMgr::SndAsyncIOTransferInfo&) override
    {
        return SND_Fail;
    }
    void Cancel(SND::StreamMgr::SndFileDesc&, SND::StreamMgr::SndAsyncIOTransferInfo&, bool&) override {}
};

class CIOHookBlocking : public SND::StreamMgr::ISndIOHookBlocking {
public:
    SNDRESULT Close(SND::StreamMgr::SndFileDesc& desc) override;
    uint32_t GetBlockSize(SND::StreamMgr::SndFileDesc&) override { return CIOHookDeferred::kBlockSize; }
    void GetDeviceDesc(SND::StreamMgr::SndDeviceDesc& desc) override;
    uint32_t GetDeviceData() override { return 0; }
    // Reads through the engine's file streams; SND_Fail when the file
    // cannot be opened or positioned or yields fewer bytes than asked.
    SNDRESULT Read(SND::StreamMgr::SndFileDesc& desc, const SND::StreamMgr::SndIoHeuristics& heuristics, void* buffer,
                   SND::StreamMgr::SndIOTransferInfo& transfer) override;
    SNDRESULT Write(SND::StreamMgr::SndFileDesc&, const SND::StreamMgr::SndIoHeuristics&, void*,
                    SND::StreamMgr::SndIOTransferInfo&) override
    {
        return SND_Fail;
    }
};

extern CFileLocationResolver sndFileResolver;
extern CIOHookDeferred sndIOHookDeferred;
extern CIOHookBlocking sndIOHookBlocking;
