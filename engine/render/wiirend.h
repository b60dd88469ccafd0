// The renderer's back end on the console's GX graphics hardware.
//
// loadDLL places each APIDLL function here into the render API slot of the
// same operation. This unit brings the video interface and GX up
// (APIDLLinit, once), keeps the command FIFO and the two external frame
// buffers, queues each finished frame for the graphics processor (at most
// two in flight), presents it at the next retrace from the break-point and
// pre-retrace callbacks (interrupt context), paces frames (30 Hz lock), and
// does the full-screen clear, viewport and projection. renderMutex is held
// for the whole frame end and around every immediate-mode submission, so no
// frame ends in the middle of another thread's primitive.
#pragma once

#include "engine/render/renderapi.h"
#include "sdk/gx/gx.h"

#define RENDER_API_IF_1(x) x
#define RENDER_API_IF_0(x)
#define RENDER_API_DECLARE_BACKEND(name, filled, result, params) RENDER_API_IF_##filled(result APIDLL##name params;)
RENDER_API_SLOTS(RENDER_API_DECLARE_BACKEND)
#undef RENDER_API_DECLARE_BACKEND

// Brings the back end up before anything is drawn; called once by start-up.
void setupScreen();
// The render mode in use (read by the home-button and strap screens).
GXRenderModeObj* getGXRenderModeObj();
// Quick clear: the display copy clears the picture to the fog colour and
// APIDLLclear draws nothing.
void setQuickClear(bool on);
bool getQuickClear();
// Sets every GX state again after other code used GX (full: also the FIFO
// and the callbacks, and both frame buffers are cleared and shown).
bool wiiReInit(bool full);
void resetWiiStatesForScaleform();
void resetWiiStatesForBink();
void setupGX(bool full);

// Pacing switches.
extern int enableVSync;
extern bool gLockTo30Hz;

// The back end's frame state, for diagnostics and tests.
struct SFrameQueueInfo {
    int framesInQueue;
    int currentFrameNumber;
    int lastFrameRendered;
    int nextFrameBufferToCopyTo;
    void* frameBuffer[2];
    u32 frameBufferSize;
};
SFrameQueueInfo getFrameQueueInfo();
// The window handle the last card set-up was given.
void* getCardWindow();
// EFB scale from the logical 640 x 480 screen, and the current viewport in
// EFB pixels.
void getScreenScale(float* x, float* y);
void getViewportPixels(float* x1, float* y1, int* width, int* height);
// The projection matrices APIDLLsetProjection and APIDLLsetViewport built.
const float* getPerspectiveProjectionMatrix();
const float* getScreenSpaceOrthoProjectionMatrix();

// Turns the polygon flags, the stored render states, the vertex layout
// (EWiiVertexType; a render packet brings its header) and the selected
// textures into GX states before a draw.
struct SGCPacketHeader;
void setRenderStates(int polyFlags, int vertexType, const SGCPacketHeader* header = nullptr);
// A quad in logical screen units at a depth: the texture (null: the
// constant colour) over white vertices; the caller has set the states with
// vertex type 1.
class CTexture;
void renderQuad(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1, float t1,
                CTexture* texture);
// The fixed vertex formats 0 to 6 and the vertex descriptor lists.
void setupVertexDescs();
// Screen-space projection with position matrix 1, and back to matrix 0
// with the projection the front end asked for.
void loadScreenSpaceProjection();
void loadDesiredProjection();
// The frame being built and the last one the graphics processor finished.
int getCurrentFrameNumber();
int getLastFrameRendered();
// Set when every state must be sent again (after other code used GX);
// cleared once the states were sent.
bool getForceStateChanges();
void forgetForcedStateChanges();
float getZMin();
float getZMax();
// The render texture being drawn into, or -1.
extern int curRenderTextureSlot;

// Render textures (wiirend_target.cpp): renderTextureList holds the
// special textures, then the frame-buffer save texture (when any special
// texture exists), then the back-buffer texture, so at most 14 special
// textures fit.
constexpr int kMaxGXSpecialTextures = 14;
extern int renderTextureCount;
extern int frameBufferSaveTextureSlot;
extern int backBufferAsRenderTexture;
extern void* renderTexturePoolPtr;
// Adds a render texture request to the special-texture record; -1 with a
// warning when the back end has no room left for it.
int addSpecialTexture(int width, int height);
// Post-processing's oversized EFB around the main scene.
void wiiRendBeginOversizeEFBMode();
void wiiRendEndOversizeEFBMode();

// The states the back end was last given, for diagnostics and tests.
struct SBackEndStates {
    float constantColor[4] = {1, 1, 1, 1};  // a, r, g, b
    float ambient[3] = {0, 0, 0};
    float lightColor[8][3] = {};
    float fog[6] = {};                      // r, g, b, start, end, maximum
    float omni[4] = {};
    float selfIllumination[3] = {};
    float maxSpecularPower = 0;
    int srcBlend = 0, destBlend = 0, zCmpFunc = 1;
    int alphaRef = 0, alphaCompareFunc = 0;
    int cullMode = 0, clipMask = 0, multiTextureBlend = 0;
    int textureClamp0 = 0, textureTransformStage = -1;
    bool lighting = true;
    int srcBlendSets = 0, ambientSets = 0, constantColorSets = 0, transforms = 0, primitives = 0;
};
const SBackEndStates& getBackEndStates();
void resetBackEndStates();

// The render mutex (recursive), taken around immediate-mode submissions.
void lockRenderMutex();
void unlockRenderMutex();
