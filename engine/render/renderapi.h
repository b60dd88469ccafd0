// The render API table: the renderer's front end (CMini3D, the texture
// table) reaches the graphics back end only through these 111 function
// pointers, declared in one fixed order. Loading the back end fills 90 of
// them with the GX back end's functions of the same operation; 21 stay
// empty. Every caller tests its slot and skips an empty one; many also skip
// while APImode is 0 (the back end is loaded but not active).
//
// Only loadDLL fills slots and only unloadDLL clears them. The back end is
// brought up through initAccelerator (CMini3D::setAcceleration) and taken
// down through killAccelerator (CMini3D::restoreVideoMode). Main thread.
#pragma once

#include "engine/core/qmstring.h"

// The slot signatures use this type and the ones below only through pointers, so declaring the
// names is enough. A slot that took one of them by value would need the full definition from its
// callers.
class CVector;
// Passed beside an untyped vertex pointer in polyList, quadList and triList. The compiler cannot
// check that the description matches the vertices behind the const void*, so the caller has to
// keep the two in step.
class CVertexDesc;
// Given to allocateTexture together with a kind. The register, upload, select and free slots take
// no format; they name the texture by an int handle.
struct SAPITextureFormat;
// Vertex type of polyListD3DL, which takes indices and a triangle count, and of lineListD3DL,
// which takes a plain vertex count and a strip switch. dotListD3DL shares the name ending but
// declares no parameters.
struct SD3DLVertex;
// Used in the same two call shapes as SD3DLVertex, by polyListD3DTL and lineListD3DTL. The types
// are unrelated to the compiler, so vertices of one kind cannot reach the other's slot without a
// cast.
struct SD3DTLVertex;
// uploadTexture takes this one through a non-const pointer, unlike the other structures in the
// table, so a caller must allow for the back end writing to the entry.
struct STextureEntry;
// The fixed layout of polyListV, which needs no vertex description: the slot itself decides how
// the array is read.
struct SVertex;
// As SVertex, but for polyListBasis. Both slots take the same count, indices, triangle count and
// flags, and differ only in the vertex type.
struct SVertexBasis;
// setTransform receives the address of one stack entry and may not change it, as the pointer is
// const.
struct SViewStack;

// What initAccelerator hands the card set-up.
struct SCardDescription {
    // initAccelerator fills this structure by position: PIXX, PIXY, bitsPerPixel, gWindowedMode,
    // window. The first four are plain ints, so exchanging two of them here would still compile
    // and would hand the card set-up the wrong values. Change the order only together with that
    // initialiser.
    int width;       // PIXX
    // Read with the width at each initAccelerator call, so the description carries the screen size
    // the globals hold at that moment.
    int height;      // PIXY
    // A copy of the global of the same name, which starts at 32. The global has to be set before
    // initAccelerator for another depth to get in here.
    int bitsPerPixel;
    int windowed;    // gWindowedMode
    // The window after initAccelerator's fallback: a call with window A followed by a call with
    // null puts A here both times. It is null only if no call so far has passed a window. The
    // whole description is a local of initAccelerator, so its address must not be kept after the
    // card set-up returns.
    void* window;
};

// X(name, filled, result, parameters): every slot in table order; filled is
// 1 for the 90 slots loadDLL fills.
#define RENDER_API_SLOTS(X)                                                                                  \
    X(init, 1, int, (char* message))                                                                         \
    X(kill, 1, int, ())                                                                                      \
    X(initCard, 1, int, (int card, const SCardDescription* desc, char* message))                             \
    X(toggle, 1, int, ())                                                                                    \
    X(finishDMA, 1, int, ())                                                                                 \
    X(setMotionBlur, 0, int, ())                                                                             \
    X(beginScene, 1, int, ())                                                                                \
    X(endScene, 1, int, ())                                                                                  \
    X(lockFrame, 1, int, ())                                                                                 \
    X(unlockFrame, 1, int, ())                                                                               \
    X(allocateTexture, 1, int, (const SAPITextureFormat* format, int kind))                                  \
    X(registerTexture, 1, int, (int handle, void* pixels))                                                   \
    X(unregisterTexture, 1, int, (int handle))                                                               \
    X(uploadTexture, 1, int, (int handle, STextureEntry* entry))                                             \
    X(selectTexture, 1, int, (int handle, int stage))                                                        \
    X(freeTexture, 1, int, (int handle))                                                                     \
    X(clear, 1, int, (int flags, unsigned int argb))                                                         \
    X(setViewport, 1, int, (int x, int y, int width, int height))                                            \
    X(setProjection, 1, int, (int mode, float zoomX, float zoomY, float nearZ, float farZ))                  \
    X(setOpacity, 1, int, (float opacity))                                                                   \
    X(setColorWriteEnable, 1, int, (int enable))                                                             \
    X(setConstantColor, 1, int, (float a, float r, float g, float b))                                        \
    X(setAmbientLightColor, 1, int, (float r, float g, float b))                                             \
    X(setLightColor, 1, int, (int index, float r, float g, float b))                                         \
    X(setTransform, 1, int, (const SViewStack* entry))                                                       \
    X(setTextureTransform, 1, int, (const float* matrix, int stage))                                         \
    X(polyListV, 1, int, (const SVertex* v, int count, const unsigned short* indices, int tris, int flags))  \
    X(polyListBasis, 1, int,                                                                                 \
      (const SVertexBasis* v, int count, const unsigned short* indices, int tris, int flags))                 \
    X(polyListBone, 0, int, ())                                                                              \
    X(createDynamicMeshBasis, 1, int, ())                                                                    \
    X(renderDynamicMeshBasis, 1, int, ())                                                                    \
    X(polyListStencil, 1, int, ())                                                                           \
    X(setMatrixPalette, 1, int, ())                                                                          \
    X(setLastMatrixPalette, 1, int, ())                                                                      \
    X(polyListD3DL, 1, int,                                                                                  \
      (const SD3DLVertex* v, int count, const unsigned short* indices, int tris, int flags))                  \
    X(polyListD3DTL, 1, int,                                                                                 \
      (const SD3DTLVertex* v, int count, const unsigned short* indices, int tris, int flags))                \
    X(polyList, 1, int,                                                                                      \
      (const CVertexDesc* desc, const void* vertices, int count, const unsigned short* indices, int tris,    \
       int flags))                                                                                       \
    X(quadList, 1, int, (const CVertexDesc* desc, const void* vertices, int count, int flags))               \
    X(triList, 1, int, (const CVertexDesc* desc, const void* vertices, int count, int flags))                \
    X(dotListD3DL, 1, int, ())                                                                               \
    X(dotListD3DTL, 1, int, ())                                                                              \
    X(lineListD3DL, 1, int, (const SD3DLVertex* v, int count, int flags, bool strip))                        \
    X(lineListD3DTL, 1, int, (const SD3DTLVertex* v, int count, int flags, bool strip))                      \
    X(setLineThickness, 1, int, (float thickness))                                                           \
    X(resetTextureCache, 1, int, ())                                                                         \
    X(createSpecialTextures, 1, int, ())                                                                     \
    X(freeSpecialTextures, 1, int, ())                                                                       \
    X(enableCulling, 1, int, (int mode))                                                                     \
    X(enableClipping, 1, int, (int mask))                                                                    \
    X(disableTextureStage, 1, int, (int stage))                                                              \
    X(invalidateTextureStage, 1, int, (int stage))                                                           \
    X(setTextureClamp, 1, int, (int mode, int stage))                                                        \
    X(setFog, 1, int, (float r, float g, float b, float start, float end, float maximum))                     \
    X(setFillMode, 1, int, (int mode))                                                                       \
    X(enableLighting, 1, int, (int on))                                                                      \
    X(setOmniLight, 1, int, (float radius, float r, float g, float b))                                       \
    X(setGlow, 1, int, (float strength))                                                                     \
    X(drawPixels, 1, int, ())                                                                                \
    X(setMultiTextureBlend, 1, int, (int blend))                                                             \
    X(setSelfIlluminationColor, 1, int, (float r, float g, float b))                                         \
    X(beginCubeMapRender, 1, int, ())                                                                        \
    X(endCubeMapRender, 1, int, ())                                                                          \
    X(selectCubeTexture, 1, int, (int handle))                                                               \
    X(beginShadowMapRender, 1, int, ())                                                                      \
    X(endShadowMapRender, 1, int, ())                                                                        \
    X(selectShadowMapTexture, 1, int, ())                                                                    \
    X(getShadowMapTextureHandle, 0, int, ())                                                                 \
    X(getRenderTextureHandle, 0, int, ())                                                                    \
    X(getDynamicTextureHandle, 0, int, ())                                                                   \
    X(copyDepthToTexture, 0, int, ())                                                                        \
    X(selectDepthTexture, 0, int, ())                                                                        \
    X(beginShadowCubeRender, 0, int, ())                                                                     \
    X(endShadowCubeRender, 0, int, ())                                                                       \
    X(selectShadowCubeTexture, 0, int, ())                                                                   \
    X(transferDataToVolume, 0, int, ())                                                                      \
    X(selectVolumeTexture, 0, int, ())                                                                       \
    X(beginRenderToTexture, 1, int, (int number, int arg))                                                   \
    X(endRenderToTexture, 1, int, ())                                                                        \
    X(selectRenderTexture, 1, int, (int number, int stage))                                                  \
    X(copyBackBufferToRenderTexture, 1, int, (int number, float x0, float y0, float x1, float y1))              \
    X(selectDynamicTexture, 0, int, (int number, int stage))                                                 \
    X(beginUpdateDynamicTexture, 0, int, ())                                                                 \
    X(endUpdateDynamicTexture, 0, int, ())                                                                   \
    X(allocVertexBuffer, 1, int, ())                                                                         \
    X(freeVertexBuffer, 1, int, ())                                                                          \
    X(getVertexBuffer, 1, int, ())                                                                           \
    X(unregisterVertexBuffer, 1, int, ())                                                                    \
    X(allocIndexBuffer, 1, int, ())                                                                          \
    X(freeIndexBuffer, 1, int, ())                                                                           \
    X(getIndexBuffer, 1, int, ())                                                                            \
    X(unregisterIndexBuffer, 1, int, ())                                                                     \
    X(setAlphaRef, 1, int, (int ref))                                                                        \
    X(setAlphaCompareFunc, 1, int, (int func))                                                               \
    X(setStencilEnable, 1, int, ())                                                                          \
    X(setStencilPass, 1, int, ())                                                                            \
    X(setStencilFunc, 1, int, ())                                                                            \
    X(setSrcBlend, 1, int, (int blend))                                                                      \
    X(setDestBlend, 1, int, (int blend))                                                                     \
    X(setZCmpFunc, 1, int, (int func))                                                                       \
    X(setMaxSpecularPower, 1, int, (float power))                                                            \
    X(setWaterConstants, 1, int, ())                                                                         \
    X(setDepthBias, 0, int, (float bias))                                                                    \
    X(setShaderGPRAllocation, 0, int, (int split))                                                           \
    X(setShaderConstant, 0, int, ())                                                                         \
    X(setTextureFilterMode, 0, int, (int mode, int stage))                                                   \
    X(drawSprite, 1, int, (const int* source, const int* destination, int spriteFlags, int polyFlags))       \
    X(drawSpriteFloat, 1, int, (const float* source, const float* destination, int flags))                   \
    X(setClut, 1, int, (int count, int unused, const unsigned int* colours))                                 \
    X(setMemoryTextureInPlace, 1, int, (int unused, void* memory, int width, int height))                    \
    X(setCustomClipPlaneEnable, 0, int, (int plane, bool enable))                                            \
    X(setCustomClipPlane, 0, int, (int plane, const CVector* normal, float distance))

// One row becomes one declaration: the setOpacity row gives extern int(*pAPIDLLsetOpacity)(float
// opacity). The parameter column carries its own parentheses, which keep the commas inside it from
// splitting the macro's arguments and let it be pasted behind the pointer as it is.
#define RENDER_API_DECLARE_SLOT(name, filled, result, params) extern result(*pAPIDLL##name) params;
// The order of the rows is the index used by renderApiSlotName and renderApiSlotFilled: init is 0,
// kill is 1 and setCustomClipPlane, the last, is 110. Adding or removing a row shifts the ones
// after it and needs a new kRenderApiSlotCount, or the static_assert in renderapi.cpp stops the
// build. A row marked 1 also needs an APIDLL function of exactly its signature, since loadDLL
// assigns it without a cast.
RENDER_API_SLOTS(RENDER_API_DECLARE_SLOT)
#undef RENDER_API_DECLARE_SLOT

const int kRenderApiSlotCount = 111;

// Non-zero while the back end is active.
extern int APImode;
// The card description's values besides the screen size.
extern int bitsPerPixel;
// 0 from start-up. initAccelerator copies it into the card description, so a later change gets
// there only with the next start.
extern int gWindowedMode;
// The special-texture record: the game fills the render texture requests
// (sizes in logical pixels) before it creates the special textures. Only
// the render textures become GX textures; the other counts stay 0 and the
// words behind them are reserved.
constexpr int kMaxSpecialTextures = 64;
// Made of ints only, so it owns nothing and can be copied freely. Each count stands ahead of the
// arrays it goes with, and the arrays have fixed sizes that no count is checked against here.
struct SSpecialTextures {
    // Number of rows in use in the two arrays below, from 0 to kMaxSpecialTextures. Row i of both
    // describes the same render texture, so whoever raises the count has to fill both rows and
    // stop at 64.
    int renderTextureCount;
    // A request for 320 by 240 in row 2 is stored as [2][0] = 320 and [2][1] = 240, and it counts
    // only once renderTextureCount is at least 3.
    int renderTextureSize[kMaxSpecialTextures][2];  // width, height
    // Parallel to the sizes by index. A row left alone keeps the 0 it got at start-up.
    int renderTextureMode[kMaxSpecialTextures];
    // The third array sized by kMaxSpecialTextures. With two ints of size and one of mode, each
    // texture takes four ints in all, so raising the constant by one moves every field from
    // renderCubeMapCount on by four ints.
    int reserved0[kMaxSpecialTextures];
    // Preceded by 1 + 4 * 64 = 257 ints, which puts it at byte 1028 where an int has four bytes.
    int renderCubeMapCount;
    int reserved1[16];
    // Goes with the 16 rows below, so 16 is the largest value it can hold without pointing past
    // them.
    int shadowMapCount;
    // Two ints a row, the same shape as renderTextureSize but with room for 16 rows, not 64.
    int shadowMapSize[16][2];
    int shadowCubeMapCount;
    // One int an entry where shadowMapSize has two: the faces of a cube map are square, so a
    // single edge length describes them.
    int shadowCubeMapSize[16];
    // Separate from extraDefaults: the 8s stored there at start-up do not raise this count.
    int extraCount;
    int reserved2[32];
    // The only part of the record that is not zero at start-up. Clearing the whole record with
    // memset would lose these values, so a reset has to write the 16 entries again.
    int extraDefaults[16];  // 8 each from start-up
    int extra2Count;
    // Ends the record at 422 ints, or 1688 bytes where an int has four bytes. There is no padding,
    // as all members have the same type.
    int reserved3[48];
};
// Filled by a lambda while the program's static objects are set up. The order of that set-up
// between source files is not fixed, so a static constructor elsewhere must neither read the
// defaults nor store requests here; wait until main has begun.
extern SSpecialTextures gSpecialTextures;

// Fills the 90 slots of the GX back end; always true, error untouched.
bool loadDLL(String& error);
// Empties every slot; APImode 0.
void unloadDLL();
// Loads the back end and starts it on the window (null: the window of the
// previous call); false with the back end's message on failure.
bool initAccelerator(void* window, String& error);
// Stops the back end and empties the table.
void killAccelerator();

// The slots by index, for checks over the whole table.
const char* renderApiSlotName(int index);
// Reads the pointer at the time of the call: setMotionBlur, index 5, answers false before and
// after loadDLL, while init, index 0, turns true with it and false again after unloadDLL. An index
// below 0 or above 110 also gives false, so use renderApiSlotName, which returns null for those,
// to tell a bad index from an empty slot.
bool renderApiSlotFilled(int index);
