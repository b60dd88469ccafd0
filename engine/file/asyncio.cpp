// Asynchronous disc read slots.
#include "engine/file/asyncio.h"

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kDiscAlignment = 32;
constexpr int kDiscReadPriority = 2;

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
            if (slot.bounce)
                std::memcpy(slot.callerBuffer, slot.readBuffer + slot.lead, slot.length);
            slot.state = eAsyncRead_Complete;
        } else {
            slot.state = eAsyncRead_Failed;
        }
        return;
    }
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

    slot.state = eAsyncRead_Reading;
    if (!DVDReadAsyncPrio(&slot.file, slot.readBuffer, slot.readLength, (s32)(discStart - slot.lead),
                          asyncCallback, kDiscReadPriority)) {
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
    int state = slot->state;
    if (state != eAsyncRead_Reading)
        return state;
    s32 block = DVDGetCommandBlockStatus(&slot->file.cb);
    switch (block) {
    case DVD_STATE_END:
    case DVD_STATE_BUSY:
        // A finished block whose completion has not been recorded yet is
        // still in progress for its user.
        return eAsyncRead_InProgress;
    case DVD_STATE_WAITING:
        // Held by the drive (no disc, wrong disc, retry...): the read goes on
        // once the condition clears, so it is still in progress.
        return eAsyncRead_InProgress;
    default:
        // Cancelled, ignored, stopped, or a disc error: the read failed.
        return eAsyncRead_Failed;
    }
}

void asyncLoadClose(int id)
{
    SAsyncReadSlot* slot = slotOf(id);
    if (!slot || slot->state == eAsyncRead_Free)
        return;
    // Never release a buffer the disc may still write into: the disc runs
    // the completion of every read it started, failed ones included.
    while (slot->state == eAsyncRead_Reading)
        OSYieldThread();
    releaseSlot(*slot);
}
