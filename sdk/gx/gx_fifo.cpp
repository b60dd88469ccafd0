// Set-up, the command FIFO, the graphics processor's timing, the break point
// and the stock render modes.
//
// The FIFO's write pointer is the stream's sequence number: each call moves
// it 32 bytes on within the FIFO buffer. The graphics processor finishes
// every command at once unless a latency is set; then a thread of its own
// fires an armed break point once the time base has moved on by the latency
// since it was armed. The callback runs with interrupts disabled, as an
// interrupt handler would; break-point calls it makes on that thread are not
// recorded, so the stream is only ever written by the render thread.
#include "sdk/gx/gx_internal.h"

#include "sdk/os/os.h"

#include <atomic>
#include <cstring>
#include <thread>

using gx::error;
using gx::gState;
using gx::record;

namespace {

const u32 kNoBreakPt = 0xFFFFFFFFu;
const u32 kCommandBytes = 32;

GXFifoObj sInitFifo;
GXFifoObj* sCpuFifo = nullptr;
GXFifoObj* sGpFifo = nullptr;
GXBreakPtCallback sBreakPtCallback = nullptr;
u32 sBreakSeq = kNoBreakPt;
OSTime sArmTime = 0;
std::atomic<u32> sFires{0};
u16 sDrawSync = 0;

std::atomic<s64> sLatency{0};
std::atomic<bool> sGpRunning{false};
std::thread sGpThread;
thread_local bool tOnGpThread = false;

bool validFifo(const GXFifoObj* fifo)
{
    return fifo && fifo->magic == gx::kFifoMagic && fifo->base && fifo->size >= kCommandBytes;
}

void* writePointer(const GXFifoObj* fifo)
{
    u32 offset = (u32)(((u64)gx::sequence() * kCommandBytes) % fifo->size);
    return static_cast<u8*>(fifo->base) + offset;
}

// Called with interrupts disabled: fires the armed break point.
void fireLocked()
{
    if (sBreakSeq == kNoBreakPt)
        return;
    u32 armed = sBreakSeq;
    ++sFires;
    if (sBreakPtCallback)
        sBreakPtCallback();
    // A callback that neither re-arms nor disarms leaves it disarmed, so it
    // does not fire again for the same point.
    if (sBreakSeq == armed)
        sBreakSeq = kNoBreakPt;
}

void gpThread()
{
    tOnGpThread = true;
    while (sGpRunning) {
        BOOL level = OSDisableInterrupts();
        if (sBreakSeq != kNoBreakPt && OSGetTime() - sArmTime >= sLatency.load())
            fireLocked();
        OSRestoreInterrupts(level);
        OSSleepTicks(OSMicrosecondsToTicks(50));
    }
}

void stopGpThread()
{
    if (sGpRunning.exchange(false) && sGpThread.joinable())
        sGpThread.join();
}

// The thread ends before the program's statics go.
struct GpStopper {
    ~GpStopper() { stopGpThread(); }
} sGpStopper;

GXRenderModeObj makeMode(u32 tvMode, u16 efbHeight, u16 viYOrigin, u32 xfbMode, const u8 vfilter[7])
{
    GXRenderModeObj m;
    std::memset(&m, 0, sizeof m);
    m.viTVmode = tvMode;
    m.fbWidth = 640;
    m.efbHeight = efbHeight;
    m.xfbHeight = efbHeight;
    m.viXOrigin = 40;
    m.viYOrigin = viYOrigin;
    m.viWidth = 640;
    m.viHeight = efbHeight;
    m.xFBmode = xfbMode;
    for (auto& p : m.sample_pattern)
        p[0] = p[1] = 6;
    std::memcpy(m.vfilter, vfilter, 7);
    return m;
}

const u8 kDeflicker[7] = {7, 7, 12, 12, 12, 7, 7};
const u8 kSharp[7] = {0, 0, 21, 22, 21, 0, 0};
const u8 kSoft[7] = {8, 8, 10, 12, 10, 8, 8};

// TV modes: format << 2 | scan (0 interlaced, 2 progressive).
const u32 kXfbSingle = 0, kXfbDouble = 1;

}  // namespace

GXRenderModeObj GXNtsc480IntDf = makeMode(0 << 2 | 0, 480, 0, kXfbDouble, kDeflicker);
GXRenderModeObj GXNtsc480Prog = makeMode(0 << 2 | 2, 480, 0, kXfbSingle, kSharp);
GXRenderModeObj GXPal528IntDf = makeMode(1 << 2 | 0, 528, 23, kXfbDouble, kDeflicker);
GXRenderModeObj GXEurgb60Hz480IntDf = makeMode(5 << 2 | 0, 480, 0, kXfbDouble, kDeflicker);
GXRenderModeObj GXEurgb60Hz480ProgSoft = makeMode(5 << 2 | 2, 480, 0, kXfbSingle, kSoft);
GXRenderModeObj GXMpal480IntDf = makeMode(2 << 2 | 0, 480, 0, kXfbDouble, kDeflicker);
GXRenderModeObj GXMpal480ProgSoft = makeMode(2 << 2 | 2, 480, 0, kXfbSingle, kSoft);

namespace gx {

void resetGP()
{
    BOOL level = OSDisableInterrupts();
    sCpuFifo = sGpFifo = nullptr;
    sBreakPtCallback = nullptr;
    sBreakSeq = kNoBreakPt;
    sFires = 0;
    sDrawSync = 0;
    OSRestoreInterrupts(level);
}

}  // namespace gx

extern "C" {

GXFifoObj* GXInit(void* base, u32 size)
{
    double v[] = {base ? 1.0 : 0.0, (double)size};
    // Every register back to its reset value; the stream stays.
    gx::resetRegisters();
    record("GXInit", 2, v);
    std::memset(&sInitFifo, 0, sizeof sInitFifo);
    if (!base || size < kCommandBytes) {
        error("GXInit: no FIFO buffer");
        return nullptr;
    }
    sInitFifo.magic = gx::kFifoMagic;
    sInitFifo.base = base;
    sInitFifo.size = size;
    sInitFifo.readPtr = sInitFifo.writePtr = base;
    sCpuFifo = sGpFifo = &sInitFifo;
    return &sInitFifo;
}

void GXInitFifoBase(GXFifoObj* fifo, void* base, u32 size)
{
    double v[] = {fifo ? 1.0 : 0.0, base ? 1.0 : 0.0, (double)size};
    record("GXInitFifoBase", 3, v);
    if (!fifo || !base || size < kCommandBytes) {
        error("GXInitFifoBase: bad FIFO or buffer");
        return;
    }
    std::memset(fifo, 0, sizeof *fifo);
    fifo->base = base;
    fifo->size = size;
    fifo->readPtr = fifo->writePtr = base;
    fifo->magic = gx::kFifoMagic;
}

void GXInitFifoPtrs(GXFifoObj* fifo, void* readPtr, void* writePtr)
{
    double v[] = {fifo ? 1.0 : 0.0, readPtr ? 1.0 : 0.0, writePtr ? 1.0 : 0.0};
    record("GXInitFifoPtrs", 3, v);
    if (!validFifo(fifo)) {
        error("GXInitFifoPtrs on an uninitialised FIFO");
        return;
    }
    fifo->readPtr = readPtr;
    fifo->writePtr = writePtr;
}

void GXInitFifoLimits(GXFifoObj* fifo, u32 hiWater, u32 loWater)
{
    double v[] = {fifo ? 1.0 : 0.0, (double)hiWater, (double)loWater};
    record("GXInitFifoLimits", 3, v);
    if (!validFifo(fifo) || hiWater > fifo->size || loWater > hiWater) {
        error("GXInitFifoLimits: bad FIFO or water marks");
        return;
    }
    fifo->hiWater = hiWater;
    fifo->loWater = loWater;
}

void GXSetCPUFifo(GXFifoObj* fifo)
{
    double v[] = {fifo ? 1.0 : 0.0};
    record("GXSetCPUFifo", 1, v);
    if (fifo && !validFifo(fifo)) {
        error("GXSetCPUFifo of an uninitialised FIFO");
        return;
    }
    sCpuFifo = fifo;
}

void GXSetGPFifo(GXFifoObj* fifo)
{
    double v[] = {fifo ? 1.0 : 0.0};
    record("GXSetGPFifo", 1, v);
    if (!validFifo(fifo)) {
        error("GXSetGPFifo of an uninitialised FIFO");
        return;
    }
    sGpFifo = fifo;
}

GXFifoObj* GXGetCPUFifo(void)
{
    return sCpuFifo;
}

void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr)
{
    if (!validFifo(fifo)) {
        error("GXGetFifoPtrs of an uninitialised FIFO");
        if (readPtr)
            *readPtr = nullptr;
        if (writePtr)
            *writePtr = nullptr;
        return;
    }
    void* w = writePointer(fifo);
    if (writePtr)
        *writePtr = w;
    if (readPtr)
        *readPtr = w;
}

GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback cb)
{
    double v[] = {cb ? 1.0 : 0.0};
    record("GXSetBreakPtCallback", 1, v);
    BOOL level = OSDisableInterrupts();
    GXBreakPtCallback old = sBreakPtCallback;
    sBreakPtCallback = cb;
    OSRestoreInterrupts(level);
    return old;
}

void GXEnableBreakPt(void* writePtr)
{
    if (!tOnGpThread) {
        double v[] = {writePtr ? 1.0 : 0.0};
        record("GXEnableBreakPt", 1, v);
    }
    GXFifoObj* fifo = sCpuFifo;
    if (!validFifo(fifo) || writePtr < fifo->base ||
        static_cast<u8*>(writePtr) >= static_cast<u8*>(fifo->base) + fifo->size) {
        if (!tOnGpThread)
            error("GXEnableBreakPt outside the CPU FIFO");
        return;
    }
    // Back from the current write pointer to the given one, in commands.
    u32 current = (u32)(((u64)gx::sequence() * kCommandBytes) % fifo->size);
    u32 given = (u32)(static_cast<u8*>(writePtr) - static_cast<u8*>(fifo->base));
    u32 back = ((current + fifo->size - given) % fifo->size) / kCommandBytes;
    BOOL level = OSDisableInterrupts();
    sBreakSeq = gx::sequence() - back;
    sArmTime = OSGetTime();
    // An infinitely fast graphics processor is already there.
    if (sLatency.load() == 0)
        fireLocked();
    OSRestoreInterrupts(level);
}

void GXDisableBreakPt(void)
{
    if (!tOnGpThread)
        record("GXDisableBreakPt");
    BOOL level = OSDisableInterrupts();
    sBreakSeq = kNoBreakPt;
    OSRestoreInterrupts(level);
}

void GXDrawDone(void)
{
    record("GXDrawDone");
    ++gState.drawDoneCount;
    // Everything queued finishes, break points included.
    while (GXControlGetBreakPt() != kNoBreakPt) {
        if (sLatency.load() == 0) {
            BOOL level = OSDisableInterrupts();
            fireLocked();
            OSRestoreInterrupts(level);
        } else {
            OSSleepTicks(OSMicrosecondsToTicks(50));
        }
    }
}

void GXSetDrawSync(u16 token)
{
    double v[] = {(double)token};
    record("GXSetDrawSync", 1, v);
    sDrawSync = token;
    gState.drawSyncToken = token;
}

u16 GXReadDrawSync(void)
{
    return sDrawSync;
}

void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 hor, u16 ver)
{
    double v[] = {(double)hor, (double)ver};
    record("GXAdjustForOverscan", 2, v);
    if (!in || !out) {
        error("GXAdjustForOverscan without a mode");
        return;
    }
    GXRenderModeObj m = *in;
    if (2u * hor >= m.fbWidth || 2u * ver >= m.efbHeight) {
        error("GXAdjustForOverscan: overscan %u x %u too large", hor, ver);
        *out = m;
        return;
    }
    m.fbWidth = (u16)(m.fbWidth - 2 * hor);
    m.viWidth = (u16)(m.viWidth - 2 * hor);
    m.viXOrigin = (u16)(m.viXOrigin + hor);
    m.efbHeight = (u16)(m.efbHeight - 2 * ver);
    m.xfbHeight = (u16)(m.xfbHeight - 2 * ver);
    m.viHeight = (u16)(m.viHeight - 2 * ver);
    m.viYOrigin = (u16)(m.viYOrigin + ver);
    *out = m;
}

// ---- Control ----

void GXControlSetGPLatency(s64 ticks)
{
    if (ticks <= 0) {
        stopGpThread();
        sLatency = 0;
        return;
    }
    sLatency = ticks;
    if (!sGpRunning.exchange(true))
        sGpThread = std::thread(gpThread);
}

u32 GXControlGetBreakPtFires(void)
{
    return sFires.load();
}

u32 GXControlGetBreakPt(void)
{
    BOOL level = OSDisableInterrupts();
    u32 seq = sBreakSeq;
    OSRestoreInterrupts(level);
    return seq;
}

}  // extern "C"
