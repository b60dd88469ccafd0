// GX back end: set-up, frame queue and presentation.
#include "engine/render/wiirend.h"

#include "engine/core/heap.h"
#include "engine/math/mathutil.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/resetbutton.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend_internal.h"
#include "sdk/os/os.h"
#include "sdk/sc/sc.h"
#include "sdk/vi/vi.h"

#include <cstring>

int enableVSync = 1;
bool gLockTo30Hz = true;

namespace {

const u32 kFifoSize = 0x200000;
const u32 kFifoHiWater = kFifoSize - 16 * 1024;
const u32 kFifoLoWater = kFifoSize - 128 * 1024;
const int kSkeletalCacheSize = 0x100000;

struct SFrameInfo {
    void* fifoWritePointer;
    int frameBufferIndex;
    int frameNumber;
};

GXRenderModeObj mode;
int rendgcInitialized = 0;
void* fifoBuffer = nullptr;
GXFifoObj fifoObj;
void* frameBuffer[2] = {nullptr, nullptr};
u32 frameBufferSize = 0;
void* skeletalCacheMemory = nullptr;

SFrameInfo frameInfoList[2];
int frameInfoQueueTop = 0;
int frameInfoQueueBottom = 0;
volatile int framesInQueue = 0;
int currentFrameNumber = 0;
volatile int lastFrameRendered = -1;
int nextFrameBufferToCopyTo = 1;
volatile int nextFrameBufferToDisplay = 0;
volatile bool frameReadyForDisplay = false;
volatile bool shouldSetBreakpoint = true;
u32 lastRetraceCount = 0;
bool enableQuickClear = false;
bool sWideScreen = false;
void* sCardWindow = nullptr;
// Set by APIDLLkill, which blanks the screen; a later start-up shows it again.
bool sBlankedByKill = false;

}  // namespace

float efbSizeX = 640, efbSizeY = 480;
float efbSizeXNormal = 640, efbSizeYNormal = 480;
float efbSizeXOversized = 640, efbSizeYOversized = 480;
float scaleX = 1, scaleY = 1;
float screenScaleX = 1, screenScaleY = 1;
bool oversizeEFBActive = false;
int logicalWinX1 = 0, logicalWinY1 = 0, logicalWinXS = 640, logicalWinYS = 480;
float windowX1 = 0, windowY1 = 0;
int pixelsX = 640, pixelsY = 480;
float zMin = 1, zMax = 8192;
float perspectiveProjectionMatrix[4][4];
float orthoProjectionMatrix[4][4];
float screenSpaceOrthoProjectionMatrix[4][4];
int desiredProjectionMode = 0;

namespace {

int overScanY = 16;
bool forceStateChanges = false;

OSMutex renderMutex;

// The GP finished the frame whose end the break point marks: it becomes the
// frame to show, and the break point moves to the next queued frame.
void gxBreakPtCallback()
{
    if (framesInQueue <= 0)
        return;
    const SFrameInfo& done = frameInfoList[frameInfoQueueBottom];
    nextFrameBufferToDisplay = done.frameBufferIndex;
    lastFrameRendered = done.frameNumber;
    frameReadyForDisplay = true;
    frameInfoQueueBottom = (frameInfoQueueBottom + 1) % 2;
    framesInQueue = framesInQueue - 1;
    if (framesInQueue > 0) {
        shouldSetBreakpoint = false;
        GXEnableBreakPt(frameInfoList[frameInfoQueueBottom].fifoWritePointer);
    } else {
        GXDisableBreakPt();
        shouldSetBreakpoint = true;
    }
}

void viPreRetraceCallback(u32 retraceCount)
{
    (void)retraceCount;
    if (!frameReadyForDisplay)
        return;
    VISetNextFrameBuffer(frameBuffer[nextFrameBufferToDisplay]);
    VIFlush();
    frameReadyForDisplay = false;
}

void buildScreenSpaceOrtho()
{
    float l = windowX1 / scaleX, r = (windowX1 + pixelsX) / scaleX;
    float t = windowY1 / scaleY, b = (windowY1 + pixelsY) / scaleY;
    // A viewport without width or height projects as one pixel wide or
    // high: nothing shows in it, and the matrix stays finite.
    if (r == l)
        r = l + 1.0f;
    if (b == t)
        b = t + 1.0f;
    float (&m)[4][4] = screenSpaceOrthoProjectionMatrix;
    std::memset(m, 0, sizeof m);
    m[0][0] = 2.0f / (r - l);
    m[0][3] = -(r + l) / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[1][3] = -(t + b) / (t - b);
    m[2][2] = -zMin / (zMax - zMin);
    m[2][3] = zMax * m[2][2];
    m[3][3] = 1.0f;
}

// The break point callback changes the queue with interrupts disabled: the
// count is read the same way.
int queuedFrames()
{
    const BOOL level = OSDisableInterrupts();
    const int count = framesInQueue;
    OSRestoreInterrupts(level);
    return count;
}

void writeEndOfFrame()
{
    if (enableQuickClear) {
        setRenderStates(0x81, 1);
        unsigned fog = CMini3D::getFogColor();
        GXColor c = {(u8)(fog >> 16), (u8)(fog >> 8), (u8)fog, 0xFF};
        GXSetCopyClear(c, 0xFFFFFF);
    }
    if (queuedFrames() == 2)
        GTFO("Frame queue is full!\n");
    GXFlush();
    GXFifoObj* cpu = GXGetCPUFifo();
    if (!cpu)
        GTFO("Failed to get CPU fifo!");
    void* readPointer = nullptr;
    void* writePointer = nullptr;
    GXGetFifoPtrs(cpu, &readPointer, &writePointer);

    BOOL level = OSDisableInterrupts();
    const int copyTo = nextFrameBufferToCopyTo;
    frameInfoList[frameInfoQueueTop] = SFrameInfo{writePointer, copyTo, currentFrameNumber};
    frameInfoQueueTop = (frameInfoQueueTop + 1) % 2;
    framesInQueue = framesInQueue + 1;
    if (framesInQueue > 2)
        GTFO("Frame queue overflow");
    nextFrameBufferToCopyTo = 1 - nextFrameBufferToCopyTo;
    OSRestoreInterrupts(level);

    // The CPU runs at most one frame ahead of the GP.
    while (queuedFrames() >= 2)
        OSSleepTicks(OSMicrosecondsToTicks(200));

    level = OSDisableInterrupts();
    const bool arm = shouldSetBreakpoint && lastFrameRendered != currentFrameNumber;
    if (arm)
        shouldSetBreakpoint = false;
    OSRestoreInterrupts(level);
    if (arm)
        GXEnableBreakPt(writePointer);

    GXCopyDisp(frameBuffer[copyTo], enableQuickClear ? GX_TRUE : GX_FALSE);
    GXFlush();
    ++currentFrameNumber;
}

}  // namespace

void lockRenderMutex()
{
    OSLockMutex(&renderMutex);
}

void unlockRenderMutex()
{
    OSUnlockMutex(&renderMutex);
}

int APIDLLinit(char* message)
{
    (void)message;
    if (rendgcInitialized) {
        if (sBlankedByKill) {
            sBlankedByKill = false;
            VISetBlack(FALSE);
            VIFlush();
        }
        return 1;
    }
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    rendgcInitialized = 1;
    overScanY = 16;

    const bool progressive = VIGetDTVStatus() == 1 && VIGetScanMode() == VI_PROGRESSIVE && SCGetProgressiveMode() == 1;
    const GXRenderModeObj* stock;
    bool eurgb60Interlaced = false;
    switch (VIGetTvFormat()) {
    case VI_PAL:
        stock = &GXPal528IntDf;
        overScanY = 0;
        break;
    case VI_EURGB60:
        stock = progressive ? &GXEurgb60Hz480ProgSoft : &GXEurgb60Hz480IntDf;
        eurgb60Interlaced = !progressive;
        break;
    case VI_MPAL:
        stock = progressive ? &GXMpal480ProgSoft : &GXMpal480IntDf;
        break;
    default:
        stock = progressive ? &GXNtsc480Prog : &GXNtsc480IntDf;
        break;
    }
    GXAdjustForOverscan(stock, &mode, 0, (u16)overScanY);
    mode.viWidth = 640;
    sWideScreen = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
    if (sWideScreen) {
        mode.viWidth += 20;
        mode.viXOrigin -= 10;
    }
    if (eurgb60Interlaced)
        mode.viXOrigin += 3;
    VIConfigure(&mode);

    PIXX = 640;
    PIXY = 480;
    efbSizeX = efbSizeXNormal = efbSizeXOversized = mode.fbWidth;
    efbSizeY = efbSizeYNormal = efbSizeYOversized = mode.efbHeight;
    EFBX = mode.fbWidth;
    EFBY = mode.efbHeight;
    screenScaleX = scaleX = efbSizeX / 640.0f;
    screenScaleY = scaleY = efbSizeY / 480.0f;

    fifoBuffer = ourMalloc((int)kFifoSize);
    frameBufferSize = ((mode.fbWidth + 15u) & ~15u) * mode.xfbHeight * 2;
    frameBuffer[0] = ourMemAlign2(64, (int)frameBufferSize);
    frameBuffer[1] = ourMemAlign2(64, (int)frameBufferSize);
    skeletalCacheMemory = ourMemAlign2(64, kSkeletalCacheSize);
    if (!fifoBuffer || !frameBuffer[0] || !frameBuffer[1] || !skeletalCacheMemory)
        GTFO("Out of memory");
    std::memset(frameBuffer[0], 0, frameBufferSize);
    std::memset(frameBuffer[1], 0, frameBufferSize);

    OSInitMutex(&renderMutex);
    initSkeletalRenderCache(skeletalCacheMemory, kSkeletalCacheSize);
    setupGX(true);
    VISetBlack(FALSE);
    VIFlush();
    return 1;
}

void setupGX(bool full)
{
    if (full) {
        GXInit(fifoBuffer, kFifoSize);
        GXInitFifoBase(&fifoObj, fifoBuffer, kFifoSize);
        GXInitFifoPtrs(&fifoObj, fifoBuffer, fifoBuffer);
        GXInitFifoLimits(&fifoObj, kFifoHiWater, kFifoLoWater);
        GXSetCPUFifo(nullptr);
        GXSetGPFifo(&fifoObj);
        GXSetCPUFifo(&fifoObj);
        GXSetBreakPtCallback(gxBreakPtCallback);
        VISetPreRetraceCallback(viPreRetraceCallback);
    }
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
    GXLoadPosMtxImm(identity, GX_PNMTX1);
    GXLoadNrmMtxImm(identity, GX_PNMTX1);
    GXSetClipMode(0);
    setupVertexDescs();
    emptySkeletalRenderCache();

    windowX1 = windowY1 = 0;
    pixelsX = (int)efbSizeX;
    pixelsY = (int)efbSizeY;
    desiredProjectionMode = 0;
    APIDLLsetViewport(0, 0, PIXX, PIXY);

    GXSetDispCopySrc(0, 0, mode.fbWidth, mode.efbHeight);
    GXSetDispCopyDst(mode.fbWidth, mode.xfbHeight);
    GXSetDispCopyYScale((float)mode.xfbHeight / (float)mode.efbHeight);
    GXSetCopyFilter(mode.aa, mode.sample_pattern, GX_TRUE, mode.vfilter);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    if (mode.aa)
        GXSetPixelFmt(GX_PF_RGB565_Z16, GX_ZC_LINEAR);
    else
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    if (mode.aa)
        GXSetDither(GX_FALSE);
    GXSetDispCopyGamma(0);
    VISetGamma(VI_GM_1_0);
    GXSetNumChans(1);
    // Tables 1 to 3 read blue, green and red as alpha.
    GXSetTevSwapModeTable(1, 0, 1, 2, 2);
    GXSetTevSwapModeTable(2, 0, 1, 2, 1);
    GXSetTevSwapModeTable(3, 0, 1, 2, 0);
    GXColor black = {0, 0, 0, 0xFF};
    GXSetCopyClear(black, 0);
    GXSetCullMode(GX_CULL_BACK);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_TRUE);
    CMini3D::invalidateTextureStage(0);
    CMini3D::wideScreenFlag = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 1 : 0;
    setRenderStates(0xC1, 1);
    if (full) {
        // Both frame buffers cleared and shown once.
        const bool quick = enableQuickClear;
        enableQuickClear = true;
        APIDLLtoggle();
        APIDLLtoggle();
        enableQuickClear = quick;
    }
}

int APIDLLkill()
{
    GXDrawDone();
    emptySkeletalRenderCache();
    VISetBlack(TRUE);
    VIFlush();
    VIWaitForRetrace();
    sBlankedByKill = true;
    return 1;
}

int APIDLLinitCard(int card, const SCardDescription* desc, char* message)
{
    (void)card;
    sCardWindow = desc ? desc->window : nullptr;
    if (message)
        std::strcpy(message, "You should not call initCard on the GC if you can avoid it.");
    return -1;
}

int APIDLLtoggle()
{
    OSLockMutex(&renderMutex);
    checkTheDamnResetButton2();
    writeEndOfFrame();
    releaseSkeletalRenderCache(lastFrameRendered);
    if (enableVSync) {
        if (mode.aa || VIGetRetraceCount() == lastRetraceCount)
            VIWaitForRetrace();
        if (!mode.field_rendering && gLockTo30Hz && VIGetRetraceCount() - lastRetraceCount < 2)
            VIWaitForRetrace();
    }
    lastRetraceCount = VIGetRetraceCount();
    OSUnlockMutex(&renderMutex);
    return 1;
}

int APIDLLfinishDMA()
{
    GXDrawDone();
    return 1;
}

int APIDLLbeginScene()
{
    return 1;
}

int APIDLLendScene()
{
    return 1;
}

int APIDLLlockFrame()
{
    return 0;
}

int APIDLLunlockFrame()
{
    return 0;
}

int APIDLLclear(int flags, unsigned int argb)
{
    if (enableQuickClear || flags == 0)
        return 0;
    APIDLLsetConstantColor(1.0f, ((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f);
    APIDLLenableLighting(0);
    setRenderStates((flags & 2) ? 0x80 : 0, 1);
    if (!(flags & 1)) {
        GXSetColorUpdate(GX_FALSE);
        GXSetAlphaUpdate(GX_FALSE);
    }
    renderQuad(0, 0, pixelsX / scaleX, pixelsY / scaleY, 0.99999f * zMax, 0, 0, 1, 1, nullptr);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    CMini3D::setARGB(CMini3D::constantColorARGB);
    APIDLLenableLighting(CMini3D::useLighting != 0);
    return 1;
}

int APIDLLsetViewport(int x, int y, int width, int height)
{
    logicalWinX1 = x;
    logicalWinY1 = y;
    logicalWinXS = width;
    logicalWinYS = height;
    windowX1 = (float)truncateToInt32(x * scaleX);
    windowY1 = (float)truncateToInt32(y * scaleY);
    pixelsX = truncateToInt32(width * scaleX);
    pixelsY = truncateToInt32(height * scaleY);
    if (mode.field_rendering && curRenderTextureSlot == -1)
        GXSetViewportJitter(windowX1, windowY1, (float)pixelsX, (float)pixelsY, 0, 1, VIGetNextField());
    else
        GXSetViewport(windowX1, windowY1, (float)pixelsX, (float)pixelsY, 0, 1);
    GXSetScissor((u32)truncateToInt32(windowX1), (u32)truncateToInt32(windowY1), (u32)pixelsX, (u32)pixelsY);
    GXSetScissorBoxOffset(0, 0);
    // Entry 1: screen space, depth towards the viewer.
    Mtx screen = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}};
    GXLoadPosMtxImm(screen, GX_PNMTX1);
    GXLoadNrmMtxImm(screen, GX_PNMTX1);
    buildScreenSpaceOrtho();
    return 1;
}

int APIDLLsetProjection(int projectionMode, float sx, float sy, float nearZ, float farZ)
{
    zMin = nearZ;
    zMax = farZ;
    const float a = -nearZ / (farZ - nearZ);
    const float b = -(farZ * nearZ) / (farZ - nearZ);
    const float persp[4][4] = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, a, b}, {0, 0, -1, 0}};
    const float ortho[4][4] = {{sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, a, b}, {0, 0, 0, 1}};
    std::memcpy(perspectiveProjectionMatrix, persp, sizeof persp);
    std::memcpy(orthoProjectionMatrix, ortho, sizeof ortho);
    buildScreenSpaceOrtho();
    desiredProjectionMode = projectionMode == 1;
    if (desiredProjectionMode)
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
    return 1;
}

void setupScreen()
{
    APIDLLinit(nullptr);
}

GXRenderModeObj* getGXRenderModeObj()
{
    return &mode;
}

void setQuickClear(bool on)
{
    enableQuickClear = on;
}

bool getQuickClear()
{
    return enableQuickClear;
}

bool wiiReInit(bool full)
{
    setupGX(full);
    forceStateChanges = true;
    return true;
}

void resetWiiStatesForScaleform()
{
    forceStateChanges = true;
    setupVertexDescs();
}

void resetWiiStatesForBink()
{
    forceStateChanges = true;
    setupVertexDescs();
    // The kit draws without culling or clipping; these modes are sent only
    // when set.
    APIDLLenableCulling(getBackEndStates().cullMode);
    APIDLLenableClipping(getBackEndStates().clipMask);
}

SFrameQueueInfo getFrameQueueInfo()
{
    BOOL level = OSDisableInterrupts();
    SFrameQueueInfo info = {framesInQueue, currentFrameNumber, lastFrameRendered, nextFrameBufferToCopyTo,
                            {frameBuffer[0], frameBuffer[1]}, frameBufferSize};
    OSRestoreInterrupts(level);
    return info;
}

void* getCardWindow()
{
    return sCardWindow;
}

void setRenderModeCopyFilter()
{
    GXSetCopyFilter(mode.aa, mode.sample_pattern, GX_TRUE, mode.vfilter);
}

void getScreenScale(float* x, float* y)
{
    *x = scaleX;
    *y = scaleY;
}

void getViewportPixels(float* x1, float* y1, int* width, int* height)
{
    *x1 = windowX1;
    *y1 = windowY1;
    *width = pixelsX;
    *height = pixelsY;
}

const float* getPerspectiveProjectionMatrix()
{
    return &perspectiveProjectionMatrix[0][0];
}

const float* getScreenSpaceOrthoProjectionMatrix()
{
    return &screenSpaceOrthoProjectionMatrix[0][0];
}

void loadScreenSpaceProjection()
{
    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    GXSetCurrentMtx(GX_PNMTX1);
}

void loadDesiredProjection()
{
    GXSetCurrentMtx(GX_PNMTX0);
    if (desiredProjectionMode)
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
}

int getCurrentFrameNumber()
{
    return currentFrameNumber;
}

int getLastFrameRendered()
{
    return lastFrameRendered;
}

bool getForceStateChanges()
{
    return forceStateChanges;
}

void forgetForcedStateChanges()
{
    forceStateChanges = false;
}

float getZMax()
{
    return zMax;
}

float getZMin()
{
    return zMin;
}
