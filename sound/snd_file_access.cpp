// The game's sound file access (see snd_file_access.h).
#include "sound/snd_file_access.h"

#include "engine/file/qmstream_file.h"
#include "engine/platform/rezuv.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

using namespace SND::StreamMgr;

// Opens sound files by name into a fixed table of shared slots and reads them through two I/O
// hooks. The resolver's Open puts the slot's address in the descriptor, where Read and Close find
// it again, so each successful Open needs one Close. The deferred hook reads the disc through one
// bounce buffer and reports completion before it returns; the blocking hook streams straight into
// the caller's buffer. sSlotLock guards changes to the table, sReadLock the bounce buffer and
// completion flags.
CFileLocationResolver sndFileResolver;
CIOHookDeferred sndIOHookDeferred;
CIOHookBlocking sndIOHookBlocking;

namespace {

const char* const kSoundDirectory = "sound\\GeneratedSoundBanks";
const char* const kSndPlatformNames[12] = {"", "Windows", "Mac", "", "", "", "XBox360", "", "", "PS3", "Wii", ""};
// Index into kSndPlatformNames; 10 selects "Wii", the folder used in every path built here.
const int kSndPlatform = 10;
// Indexed by the code from getInitialLanguage. Only codes 1, 3 and 7 have a folder of their own;
// the rest share "English(US)".
const char* const kSndLanguageNames[13] = {
    "English(US)", "French(France)", "English(US)", "Spanish(Spain)", "English(US)", "English(US)", "English(US)",
    "Dutch",       "English(US)",    "English(US)", "English(US)",    "English(US)", "English(US)"};
const char* const kStreamedExtension = "wav";

// A slot is free when its name is empty; useCount does not decide that.
CFileLocationResolver::SSlot sSlots[CFileLocationResolver::kMaxSlots];
OSMutex sSlotLock;
OSMutex sReadLock;  // the bounce buffer and the completion flags

struct SLocksInit {
    SLocksInit()
    {
        OSInitMutex(&sSlotLock);
        OSInitMutex(&sReadLock);
    }
} sLocksInit;

// Disc reads need a 32-byte aligned destination and whole blocks, which a caller's buffer and size
// need not offer.
alignas(32) unsigned char szSndReadBuffer[CIOHookDeferred::kMaxSndReadBufferSize];
volatile s32 gnSndDVDReadResult = 0;
volatile bool gbSndDVDReadCallback = false;

void vSndDVDReadCallback(s32 result, DVDFileInfo*)
{
    __atomic_store_n(&gnSndDVDReadResult, result, __ATOMIC_RELAXED);
    // The release store comes after the result and pairs with the acquire load in Read: whoever
    // sees the flag set also sees the matching result.
    __atomic_store_n(&gbSndDVDReadCallback, true, __ATOMIC_RELEASE);
}

// True when path ends in key, ignoring case as the disc does: a name asked
// for alone finds the slot of the same file opened through any folder.
bool pathEndsWith(const char* path, const char* key)
{
    size_t p = strlen(path), k = strlen(key);
    return p >= k && strcasecmp(path + p - k, key) == 0;
}

CFileLocationResolver::SSlot* slotFromDesc(const SndFileDesc& desc)
{
    CFileLocationResolver::SSlot* slot = static_cast<CFileLocationResolver::SSlot*>(desc.hFile);
    // Turns away null and any pointer outside the table. It does not tell whether the slot is in
    // use.
    if (slot < sSlots || slot >= sSlots + CFileLocationResolver::kMaxSlots)
        return nullptr;
    return slot;
}

void fillDeviceDesc(SndDeviceDesc& desc, const char* name, bool canWrite)
{
    memset(&desc, 0, sizeof(desc));
    // Without a sound object or a stream device the descriptor stays zeroed apart from the invalid
    // ID.
    desc.deviceID = gSound ? gSound->streamDeviceID() : kInvalidDeviceID;
    if (desc.deviceID == kInvalidDeviceID)
        return;
    desc.bCanWrite = canWrite;
    desc.bCanRead = true;
    uint32_t n = 0;
    for (; name[n] && n + 1 < kDeviceNameLength; ++n)
        desc.szDeviceName[n] = uint16_t(uint8_t(name[n]));
    // The size counts the terminator, already zero from the memset: "Deferred" has 8 letters and
    // gives 9.
    desc.uStringSize = n + 1;
}

bool lookUp(SFileInfo& info, const char* path)
{
    snprintf(info.name, sizeof(info.name), "%s", path);
    return getFileInfo(&info);
}

}  // namespace

SNDRESULT CFileLocationResolver::Open(const char* fileName, SndOpenMode, SndFileSystemFlags*, bool& openNow,
                                      SndFileDesc& desc)
{
    if (!fileName || !fileName[0] || strlen(fileName) > size_t(kMaxNameLength))
        return SND_Fail;
    const char* language = kSndLanguageNames[0];
    int code = int(getInitialLanguage());
    // A code outside 0 to 12 keeps the entry at index 0 instead of reading past the table.
    if (code >= 0 && code < 13)
        language = kSndLanguageNames[code];
    char key[kMaxNameLength + 2];
    // The leading backslash makes the match start at a folder boundary, so "music.wav" does not
    // find an open "bigmusic.wav".
    snprintf(key, sizeof(key), "\\%s", fileName);

    // Held through the disc lookup as well, so two threads opening the same file cannot fill two
    // slots with it.
    OSLockMutex(&sSlotLock);
    SSlot* found = nullptr;
    // A file that is already open shares its slot and needs no new lookup, even when the table is
    // full.
    for (SSlot& s : sSlots)
        if (s.info.name[0] && pathEndsWith(s.info.name, key)) {
            found = &s;
            break;
        }
    if (!found) {
        for (SSlot& s : sSlots)
            if (!s.info.name[0]) {
                found = &s;
                break;
            }
        if (!found) {
            OSUnlockMutex(&sSlotLock);
            return SND_Fail;
        }
        char path[2 * kMaxPathLength];
        SFileInfo info = {};
        // The language folder is tried first, as in
        // "sound\GeneratedSoundBanks\Wii\French(France)\Init.bnk". Files common to all languages
        // are then found one level up.
        snprintf(path, sizeof(path), "%s\\%s\\%s\\%s", kSoundDirectory, kSndPlatformNames[kSndPlatform], language,
                 fileName);
        // The length is checked first because lookUp would silently cut a long path and could ask
        // for a different file.
        bool ok = strlen(path) < sizeof(info.name) && lookUp(info, path);
        if (!ok) {
            info = SFileInfo();
            snprintf(path, sizeof(path), "%s\\%s\\%s", kSoundDirectory, kSndPlatformNames[kSndPlatform], fileName);
            ok = strlen(path) < sizeof(info.name) && lookUp(info, path);
        }
        if (!ok) {
            OSUnlockMutex(&sSlotLock);
            return SND_Fail;
        }
        // The lookup may rewrite the name; keep the path it was found under.
        snprintf(info.name, sizeof(info.name), "%s", path);
        // The free slot is written only once the lookup has succeeded, so a failed open leaves it
        // free.
        found->info = info;
        found->useCount = 0;
    }
    ++found->useCount;
    memset(&desc, 0, sizeof(desc));
    desc.iFileSize = int64_t(found->info.length);
    // The descriptor points into the static table, so the address stays valid however often the
    // descriptor is copied.
    desc.hFile = found;
    OSUnlockMutex(&sSlotLock);
    // The slot is taken now, so the file is open: a caller that asked for a
    // deferred open must close it like any other.
    openNow = true;
    return SND_Success;
}

SNDRESULT CFileLocationResolver::Open(uint32_t fileID, SndOpenMode mode, SndFileSystemFlags* flags, bool& openNow,
                                      SndFileDesc& desc)
{
    char name[260];
    // The ID is printed as a signed number: 0xFFFFFFFF asks for "-1.wav", so files on disc must
    // carry the signed form.
    snprintf(name, sizeof(name), "%d.%s", int32_t(fileID), kStreamedExtension);
    return Open(name, mode, flags, openNow, desc);
}

void CFileLocationResolver::release(SndFileDesc& desc)
{
    OSLockMutex(&sSlotLock);
    if (SSlot* slot = slotFromDesc(desc)) {
        if (slot->useCount > 0)
            --slot->useCount;
        // Two opens of one file need two closes; the last one empties the name, which frees the
        // slot for another file.
        if (slot->useCount == 0)
            slot->info.name[0] = '\0';
    }
    OSUnlockMutex(&sSlotLock);
}

int CFileLocationResolver::usedSlots() const
{
    OSLockMutex(&sSlotLock);
    int n = 0;
    for (const SSlot& s : sSlots)
        n += s.info.name[0] ? 1 : 0;
    OSUnlockMutex(&sSlotLock);
    return n;
}

const CFileLocationResolver::SSlot* CFileLocationResolver::slotOf(const SndFileDesc& desc)
{
    return slotFromDesc(desc);
}

SNDRESULT CIOHookDeferred::Close(SndFileDesc& desc)
{
    sndFileResolver.release(desc);
    return SND_Success;
}

void CIOHookDeferred::GetDeviceDesc(SndDeviceDesc& desc)
{
    fillDeviceDesc(desc, "Deferred", false);
}

SNDRESULT CIOHookDeferred::Read(SndFileDesc& desc, const SndIoHeuristics&, SndAsyncIOTransferInfo& transfer)
{
    const CFileLocationResolver::SSlot* slot = slotFromDesc(desc);
    if (gShouldNotHitTheDisk || !slot)
        return SND_Fail;
    DVDFileInfo file;
    if (!DVDFastOpen(slot->info.physical.entryNum, &file))
        return SND_Fail;
    uint32_t remaining = transfer.uRequestedSize;
    bool ok = true;
    if (remaining) {
        OSLockMutex(&sReadLock);
        // The slot's offset is where the file begins inside the physical one. Adding in 64 bits
        // lets the range check below see a sum that would not fit the drive's signed 32-bit
        // position.
        uint64_t position = uint64_t(uint32_t(slot->info.offset)) + transfer.uFilePosition;
        unsigned char* dest = static_cast<unsigned char*>(transfer.pBuffer);
        while (remaining > 0 && ok) {
            // Reset before the read starts; a flag left from the previous chunk would end the wait
            // at once, with the buffer not yet filled.
            __atomic_store_n(&gbSndDVDReadCallback, false, __ATOMIC_RELAXED);
            __atomic_store_n(&gnSndDVDReadResult, 0, __ATOMIC_RELAXED);
            // The disc reads whole blocks: the remainder rounded up, at most
            // the bounce buffer.
            uint32_t chunk = (remaining + kBlockSize - 1) & ~(kBlockSize - 1);
            // Larger requests are split: each pass reads at most one bounce buffer and the loop
            // goes on with the rest.
            if (chunk > kMaxSndReadBufferSize)
                chunk = kMaxSndReadBufferSize;
            // A read the drive refuses (a position off 4 bytes or past 2 GB)
            // would never complete: it fails the transfer.
            if (position > 0x7FFFFFFFu ||
                !DVDReadAsyncPrio(&file, szSndReadBuffer, s32(chunk), s32(position), vSndDVDReadCallback, 2)) {
                ok = false;
                break;
            }
            // Sleeps 10 ms between checks instead of spinning. sReadLock stays held, so other
            // deferred reads queue up behind this one.
            while (!__atomic_load_n(&gbSndDVDReadCallback, __ATOMIC_ACQUIRE)) {
                DVDGetDriveStatus();
                OSSleepTicks(OSMillisecondsToTicks(10));
            }
            s32 got = __atomic_load_n(&gnSndDVDReadResult, __ATOMIC_RELAXED);
            // No bytes would repeat the same read for ever.
            if (got <= 0) {
                ok = false;
                break;
            }
            // Rounding up can fetch more than was asked for. With 100 bytes remaining and 128
            // read, only 100 are copied, so the caller's buffer is not overrun.
            uint32_t n = remaining < uint32_t(got) ? remaining : uint32_t(got);
            memcpy(dest, szSndReadBuffer, n);
            dest += n;
            // Moves on by the bytes copied, so a short read resumes where it stopped.
            position += n;
            remaining -= n;
        }
        OSUnlockMutex(&sReadLock);
        // The host has no data cache to flush for the buffer.
    }
    // Reached on success and on failure, since the loop leaves by break; the file is closed either
    // way.
    DVDClose(&file);
    if (!ok)
        return SND_Fail;
    // Runs on the calling thread, after the lock is released and before Read returns. A request
    // for zero bytes gets it too, while a failure is told by the return value alone.
    if (transfer.pCallback)
        transfer.pCallback(&transfer, SND_Success);
    return SND_Success;
}

SNDRESULT CIOHookBlocking::Close(SndFileDesc& desc)
{
    sndFileResolver.release(desc);
    return SND_Success;
}

void CIOHookBlocking::GetDeviceDesc(SndDeviceDesc& desc)
{
    fillDeviceDesc(desc, "Blocking", true);
}

SNDRESULT CIOHookBlocking::Read(SndFileDesc& desc, const SndIoHeuristics&, void* buffer, SndIOTransferInfo& transfer)
{
    const CFileLocationResolver::SSlot* slot = slotFromDesc(desc);
    // Position and size are limited to 0x7FFFFFFF because the stream calls below take them as int.
    if (gShouldNotHitTheDisk || !slot || transfer.uFilePosition > 0x7FFFFFFFu || transfer.uRequestedSize > 0x7FFFFFFFu)
        return SND_Fail;
    CInStreamFile stream;
    if (!stream.open(slot->info, eFileMode_Binary))
        return SND_Fail;
    // A failed seek skips the read, and a read that delivers fewer bytes than requested counts as
    // a failure.
    bool ok = stream.seek(int(transfer.uFilePosition), SEEK_SET) == 1 &&
              stream.read(buffer, int(transfer.uRequestedSize)) == int(transfer.uRequestedSize);
    stream.close();
    return ok ? SND_Success : SND_Fail;
}
