// CMini3D: start values, frame operations, statistics and thread ownership.
#include "engine/render/mini3d.h"

#include "engine/core/heap.h"
#include "engine/core/qmstring.h"
#include "engine/entity/actorbase.h"
#include "engine/math/dirmat.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/rezuv.h"
#include "engine/render/font.h"
#include "engine/render/renderapi.h"
#include "engine/render/texture.h"

#include <cstring>
#include <initializer_list>

int gFrameNumber = 0;
int gTextureFrame = 0;

namespace {

// Nesting depth of lockMutex calls not yet released; changed only while
// the mutex is held.
int lockCount = 0;

}  // namespace

OSMutex CMini3D::mutex;
bool CMini3D::threadSafeMode = false;
OSThread* CMini3D::currentOwnerThread = nullptr;
// The thread that ran init; the outermost unlockMutex hands ownership back to it.
OSThread* CMini3D::defaultOwnerThread = nullptr;
SRenderStats CMini3D::stats = {0, 0, 0, 0, 0};
void* CMini3D::tempVertexBuffer = nullptr;
void* CMini3D::vertexListAlloc = nullptr;
STLVertex* CMini3D::vertexList = nullptr;

bool CMini3D::init()
{
    currentOwnerThread = defaultOwnerThread = OSGetCurrentThread();
    OSInitMutex(&mutex);
    tempVertexBuffer = ourMemAlign2(32, kTempVertexBufferSize);
    initVertexDescs();
    return true;
}

void CMini3D::kill()
{
    ourFree(tempVertexBuffer);
    tempVertexBuffer = nullptr;
    ourFree(vertexListAlloc);
    vertexListAlloc = nullptr;
    vertexList = nullptr;
}

bool CMini3D::setAcceleration(String& error)
{
    if (!initAccelerator(nullptr, error))
        return false;
    // Set before setValidStates, which forwards the cull mode to the back end only when this is
    // nonzero.
    APImode = 1;
    setValidStates();
    initTextureHeap();
    return true;
}

void CMini3D::restoreVideoMode()
{
    // Cleared first, so that the frame calls stop forwarding before the back end goes down.
    APImode = 0;
    killAccelerator();
}

void CMini3D::setValidStates()
{
    projectionMode = 0;
    nearClip = 1.0f;
    farClip = 2550.0f;
    setWindow(0, 0, (float)PIXX, (float)PIXY);
    setZoom(1.0f, eZoom_Default);
    setAmbientLight(0.5f, 0.5f, 0.5f);

    vx = vy = vz = 0.0f;
    CMatrix m;
    m.genMatrix(CEulerAngles(0, 0, 0));
    setViewOrientation(m);
    vptr->position = CVector(0, 0, 0);
    gen4x4(vptr);

    setLightVector(CVector(-1, -1, 1), 0);
    // Only light 0 gets a direction; lights 1 to 7 are made black with a zero vector.
    for (int i = 1; i < kMaxLights; ++i) {
        setLightColor(0, 0, 0, i);
        iLightDir[i] = CVector(0, 0, 0);
    }
    setFog(0, 0, 0, 100.0f, 1000.0f, 1.0f);
    setOpacity(1.0f);
    setAlphaRef(0);
    setAlphaCompareFunc(0);
    setDestBlend(0);
    setSrcBlend(0);
    blendFlag = 0;
    // Sent even when the blend already reads 0.
    mtb = -1;
    setMultiTextureBlend(0);
    fogFlag = 0;
    if (fillMode != 2)
        setFillMode(2);
    // Stored and forwarded directly, with the swap for mirrored geometry already applied: mode 0
    // becomes 1.
    cullMode = g_bInvertCullMode ? 1 : 0;
    if (pAPIDLLenableCulling && APImode)
        pAPIDLLenableCulling(cullMode);
    setTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    setZCmpFunc(1);
    setARGB(1.0f, 1.0f, 1.0f, 1.0f);
    // Opaque white as a packed value, matching the four floats above and the alpha of 255 below.
    constantColorARGB = 0xFFFFFFFFu;
    gOpacity = 255;
}

void CMini3D::beginScene()
{
    if (APImode && pAPIDLLbeginScene)
        pAPIDLLbeginScene();
}

void CMini3D::endScene()
{
    // Fonts are flushed before the back end closes the scene, so that what they draw still belongs
    // to it.
    flushAllFonts();
    if (APImode && pAPIDLLendScene)
        pAPIDLLendScene();
}

void CMini3D::finishDMA()
{
    flushAllFonts();
    if (APImode && pAPIDLLfinishDMA)
        pAPIDLLfinishDMA();
}

void CMini3D::toggle()
{
    if (APImode && pAPIDLLtoggle)
        pAPIDLLtoggle();
    idleCheck();
    // The counters advance even with no back end, so once-per-frame code keeps working.
    ++gFrameNumber;
    ++gTextureFrame;
    z2d = 3.0f;
    stats.reset();
}

void CMini3D::clear(int flags)
{
    // Bit 0x20 only picks the fog colour and clears nothing by itself: 0x20 returns here, while
    // 0x21 goes on with the fog colour.
    if (!(flags & 0x17))
        return;
    unsigned int colour = 0;
    // The constant colour wins when both colour bits are set.
    if (flags & 0x10) {
        colour = constantColorARGB;
    } else if (flags & 0x20) {
        // Fog of 1.0, 0.5, 0.0 packs to 0xFF7F00. Components must lie in 0 to 1, or they spill
        // into the neighbouring byte.
        colour = ((unsigned int)(fogRed * 255.0f) << 16) | ((unsigned int)(fogGreen * 255.0f) << 8) |
                 (unsigned int)(fogBlue * 255.0f);
    }
    if (APImode && pAPIDLLclear)
        pAPIDLLclear(flags, colour);
}

bool CMini3D::isOkToRender()
{
    // With no owner set, no thread may render.
    return currentOwnerThread != nullptr && currentOwnerThread == OSGetCurrentThread();
}

void CMini3D::acquireThreadOwnership()
{
    currentOwnerThread = OSGetCurrentThread();
}

void CMini3D::releaseThreadOwnership()
{
    // Leaves no owner at all, not the default one, until a thread acquires ownership or takes the
    // mutex.
    currentOwnerThread = nullptr;
}

void CMini3D::beginThreadsafe()
{
    threadSafeMode = true;
}

void CMini3D::endThreadsafe()
{
    // Must not be called while the mutex is held: unlockMutex would return early, leaving it
    // locked and lockCount above 0.
    threadSafeMode = false;
}

bool CMini3D::lockMutex()
{
    // The false result tells CMini3DLock that there is nothing to unlock.
    if (!threadSafeMode)
        return false;
    OSLockMutex(&mutex);
    // Only the outermost lock changes the owner; nested ones just raise the count.
    if (lockCount == 0)
        currentOwnerThread = OSGetCurrentThread();
    ++lockCount;
    return true;
}

void CMini3D::unlockMutex()
{
    if (!threadSafeMode)
        return;
    // Two nested locks count 2, 1, 0, and only the last step gives ownership back. This happens
    // before the mutex is released, since afterwards it could overwrite the next holder's
    // ownership.
    if (--lockCount == 0)
        currentOwnerThread = defaultOwnerThread;
    OSUnlockMutex(&mutex);
}

void* CMini3D::alloc32(int blocks)
{
    // The size is in 32-byte units: 3 blocks give 96 bytes, aligned to 32.
    return ourMemAlign(32, blocks * 32);
}

void CMini3D::free32(void* block)
{
    if (block)
        ourFree(block);
}

// ---- Camera saver ----

CSaveMini3DCamera::CSaveMini3DCamera()
    : vx(CMini3D::vx), vy(CMini3D::vy), vz(CMini3D::vz),
      vm{CMini3D::vm1, CMini3D::vm2, CMini3D::vm3, CMini3D::vm4, CMini3D::vm5,
         CMini3D::vm6, CMini3D::vm7, CMini3D::vm8, CMini3D::vm9},
      projectionMode(CMini3D::projectionMode), zoomX(CMini3D::zoomX), zoomY(CMini3D::zoomY),
      nearClip(CMini3D::nearClip), farClip(CMini3D::farClip)
{
}

CSaveMini3DCamera::~CSaveMini3DCamera()
{
    CMini3D::projectionMode = projectionMode;
    CMini3D::zoomX = zoomX;
    CMini3D::zoomY = zoomY;
    // The inverses aren't saved but derived again, so they agree with the restored zoom, which
    // must not be 0.
    CMini3D::invAspect1 = 1.0f / zoomX;
    CMini3D::invAspect2 = 1.0f / zoomY;
    CMini3D::nearClip = nearClip;
    CMini3D::farClip = farClip;
    CMini3D::vx = vx;
    CMini3D::vy = vy;
    CMini3D::vz = vz;
    CMatrix m;
    std::memcpy(m.m, vm, sizeof vm);
    // Called last, so that the orientation is set with the saved zoom and position already in
    // place.
    CMini3D::setViewOrientation(m);
}

void init2d()
{
}

void kill2d()
{
}
