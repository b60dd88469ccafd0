// Asynchronous disc read slots.
#include "engine/file/asyncio.h"

#include "engine/core/heap.h"
#include "engine/platform/discerror.h"
#include "engine/platform/gtfo.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kDiscAlignment = 32;

struct SAsyncReadSlot {
    std::atomic<int> state{eAsyncRead_Free};
    DVDFileInfo file;
    char path[kMaxPathLength];
    int offset;
    int length;
    s32 entryNum;
    void* callerBuffer;
    uint8_t* readBuffer; // the caller's buffer or a bounce buffer
    bool bounce;
    int readLength;
    int lead;
    s32 discOffset;      // where the read starts on the disc
    int dataLength;      // bytes of the read that lie inside the file's stored bytes
};

SAsyncReadSlot gSlots[kMaxAsyncReadSlots];

int roundUp32(int64_t n)
{
    return (int)((n + kDiscAlignment - 1) & ~(int64_t)(kDiscAlignment - 1));
}

SAsyncReadSlot* slotOf(int id)
{
    return (id >= 1 && id <= kMaxAsyncReadSlots) ? &gSlots[id - 1] : nullptr;
}

void releaseSlot(SAsyncReadSlot& slot)
{
    DVDClose(&slot.file);
    if (slot.bounce && slot.readBuffer)
        ourFree2(slot.readBuffer);
    slot.readBuffer = nullptr;
    slot.bounce = false;
    slot.state = eAsyncRead_Free;
}

// The disc completion: copies out of a bounce buffer and records the end.
void asyncCallback(s32 result, DVDFileInfo* file)
{
    for (SAsyncReadSlot& slot : gSlots) {
        if (&slot.file != file)
            continue;
        if (result == slot.readLength) {
            // What lies past the file's stored bytes (the next archive
            // entry) reads as zero, as past the end of a disc file.
            if (slot.dataLength < slot.readLength)
                std::memset(slot.readBuffer + slot.dataLength, 0, slot.readLength - slot.dataLength);
            if (slot.bounce)
                std::memcpy(slot.callerBuffer, slot.readBuffer + slot.lead, slot.length);
            slot.state = eAsyncRead_Complete;
        } else {
            slot.state = eAsyncRead_Failed;
        }
        return;
    }
}

// Waits for the completion of a read the disc has finished or cancelled:
// the disc marks a block finished just before it runs its callback.
void waitForCompletion(SAsyncReadSlot& slot)
{
    while (slot.state == eAsyncRead_Reading)
        OSYieldThread();
}

// Issues a read that a disc error ended once more, from a freshly opened
// record (by entry number). False, with the slot failed, when it cannot.
bool reissueRead(SAsyncReadSlot& slot)
{
    DVDClose(&slot.file);
    if (!DVDFastOpen(slot.entryNum, &slot.file))
        return false;
    if (slot.bounce)
        std::memset(slot.readBuffer, 0, slot.readLength);
    slot.state = eAsyncRead_Reading;
    if (!DVDReadAsyncPrio(&slot.file, slot.readBuffer, slot.readLength, slot.discOffset, asyncCallback,
                          kDiscReadPriority)) {
        slot.state = eAsyncRead_Failed;
        return false;
    }
    return true;
}

} // namespace

void initAsyncIO()
{
    for (SAsyncReadSlot& slot : gSlots) {
        slot.state = eAsyncRead_Free;
        slot.readBuffer = nullptr;
        slot.bounce = false;
    }
}

void killAsyncIO()
{
    for (int id = 1; id <= kMaxAsyncReadSlots; ++id)
        if (gSlots[id - 1].state != eAsyncRead_Free)
            asyncLoadClose(id);
}

int asyncLoadBegin(const SFileInfo& info, int offset, int length, void* buffer)
{
    if (!buffer || length <= 0 || offset < 0 || info.offset < 0 || info.physical.entryNum < 0)
        return 0;
    int id = 0;
    for (int i = 0; i < kMaxAsyncReadSlots; ++i) {
        if (gSlots[i].state == eAsyncRead_Free) {
            id = i + 1;
            break;
        }
    }
    if (id == 0)
        return 0;
    SAsyncReadSlot& slot = gSlots[id - 1];
    BOOL opened = gUseStagingArea ? DVDOpen(info.physicalPath, &slot.file)
                                  : DVDFastOpen(info.physical.entryNum, &slot.file);
    if (!opened)
        return 0;

    copyPath(slot.path, info.physicalPath);
    slot.offset = offset;
    slot.length = length;
    slot.entryNum = info.physical.entryNum;
    slot.callerBuffer = buffer;
    const int64_t discStart = (int64_t)offset + info.offset;
    // The disc reads 32-byte blocks: read straight into the caller's buffer
    // only when both it and the position on the disc are aligned.
    if (((uintptr_t)buffer % kDiscAlignment) == 0 && discStart % kDiscAlignment == 0) {
        slot.lead = 0;
        slot.readLength = roundUp32(length);
        slot.readBuffer = static_cast<uint8_t*>(buffer);
        slot.bounce = false;
    } else {
        slot.lead = (int)(discStart % kDiscAlignment);
        slot.readLength = roundUp32((int64_t)length + slot.lead);
        slot.readBuffer = static_cast<uint8_t*>(ourMemAlign2(kDiscAlignment, slot.readLength));
        if (!slot.readBuffer)
            GTFO("Unable to allocate async I/O buffer");
        std::memset(slot.readBuffer, 0, slot.readLength);
        slot.bounce = true;
    }
    if (discStart - slot.lead > INT32_MAX) {
        releaseSlot(slot);
        return 0;
    }

    slot.discOffset = (s32)(discStart - slot.lead);
    const int64_t dataLength = (int64_t)info.offset + info.storedLength - slot.discOffset;
    slot.dataLength = dataLength < 0 ? 0 : dataLength > slot.readLength ? slot.readLength : (int)dataLength;
    slot.state = eAsyncRead_Reading;
    if (!DVDReadAsyncPrio(&slot.file, slot.readBuffer, slot.readLength, slot.discOffset, asyncCallback,
                          kDiscReadPriority)) {
        releaseSlot(slot);
        return 0;
    }
    return id;
}

int asyncLoadGetStatus(int id)
{
    SAsyncReadSlot* slot = slotOf(id);
    if (!slot)
        return eAsyncRead_Free;
    for (;;) {
        int state = slot->state;
        if (state != eAsyncRead_Reading)
            return state;
        s32 block = DVDGetCommandBlockStatus(&slot->file.cb);
        if (block == DVD_STATE_END || block == DVD_STATE_BUSY) {
            // A finished block whose completion has not been recorded yet
            // is still in progress for its user.
            return eAsyncRead_InProgress;
        }
        if (block == DVD_STATE_WAITING) {
            // Held by the drive: a disc error brings up its screen until the
            // drive is good again, and the held read then goes on.
            s32 drive = DVDGetDriveStatus();
            if (!isDiscErrorState(drive) || !discErrorsHandledHere())
                return eAsyncRead_InProgress;
            checkDVDStatusCode(drive);
            continue;
        }
        if (block == DVD_STATE_MOTOR_STOPPED || block == DVD_STATE_IGNORED || block == DVD_STATE_CANCELED)
            return eAsyncRead_Failed;
        // The read ended in an error; its completion follows at once.
        waitForCompletion(*slot);
        if (slot->state == eAsyncRead_Complete)
            return eAsyncRead_Complete;
        // A drive in an error state is handled with its screen and the lost
        // read is issued again; with a good drive the read simply failed and
        // its user decides (a block error of -1 is how a failed transfer
        // ends).
        s32 drive = DVDGetDriveStatus();
        s32 error = isDiscErrorState(drive) ? drive
                    : (block != DVD_STATE_FATAL_ERROR && isDiscErrorState(block)) ? block
                                                                                   : DVD_STATE_END;
        if (error == DVD_STATE_END || !discErrorsHandledHere())
            return eAsyncRead_Failed;
        checkDVDStatusCode(error);
        if (!reissueRead(*slot))
            return eAsyncRead_Failed;
    }
}

void asyncLoadClose(int id)
{
    SAsyncReadSlot* slot = slotOf(id);
    if (!slot || slot->state == eAsyncRead_Free)
        return;
    // A read the drive holds (disc out at shut-down) is cancelled, so that
    // closing never waits on the drive. A running read still ends and runs
    // its completion: never release a buffer the disc may still write into.
    if (slot->state == eAsyncRead_Reading)
        DVDCancel(&slot->file.cb);
    waitForCompletion(*slot);
    releaseSlot(*slot);
}
