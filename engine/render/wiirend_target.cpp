// GX back end: render textures. GX draws only into the EFB, so a render
// texture is drawn into the EFB's top-left corner and copied out; the
// corner is saved into the frame-buffer save texture first and drawn back
// afterwards, so the frame being built survives. All render texture pixels
// live in one pool; the back-buffer texture shares its memory with the
// first special textures, so a back-buffer copy is valid only until the
// next render into a special texture. Also the oversize-EFB switch
// post-processing wraps around the main scene.
#include "engine/render/wiirend_internal.h"

#include "engine/core/heap.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend_texture.h"
#include "sdk/os/os.h"

#include <algorithm>

int renderTextureCount = 0;
int frameBufferSaveTextureSlot = -1;
int backBufferAsRenderTexture = -1;
void* renderTexturePoolPtr = nullptr;

namespace {

// Special textures in use: the entries before the save texture (or before
// the back-buffer texture when there is none).
int specialTextureCount = 0;
const int kMaxRenderTextureSide = 1024;

GXTexFmt renderTextureFormat(int type)
{
    switch (type) {
    case 56:
        return GX_TF_I8;
    case 59:
        return GX_TF_IA8;
    case eTextureType_16Bit565:
        return GX_TF_RGB565;
    default:
        return GX_TF_RGBA8;
    }
}

void setEntry(int index, int width, int height, int type)
{
    CTexture& t = renderTextureList[index];
    t = CTexture();
    t.width = (u16)width;
    t.height = (u16)height;
    t.type = type;
}

// Copies (0, 0, width, height) of the EFB into a texture without the
// anti-aliasing and vertical filters, then puts the render mode's filter
// back.
void copyEFB(int width, int height, CTexture& texture, GXBool halve, GXBool clear)
{
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetTexCopySrc(0, 0, (u16)width, (u16)height);
    GXSetTexCopyDst(texture.width, texture.height, renderTextureFormat(texture.type), halve);
    GXCopyTex(texture.data, clear);
    setRenderModeCopyFilter();
}

// A render texture quad at the back of the depth range in white, without
// lighting; the constant colour and lighting come back afterwards.
void drawTextureQuad(float x1, float y1, float s0, float t0, float s1, float t1, CTexture* texture)
{
    APIDLLsetConstantColor(1, 1, 1, 1);
    APIDLLenableLighting(0);
    setRenderStates(0, 1);
    renderQuad(0, 0, x1, y1, 0.99999f * getZMax(), s0, t0, s1, t1, texture);
    CMini3D::setARGB(CMini3D::constantColorARGB);
    APIDLLenableLighting(CMini3D::useLighting != 0);
}

bool validSpecialSlot(int slot)
{
    return slot >= 0 && slot < specialTextureCount;
}

}  // namespace

int addSpecialTexture(int width, int height)
{
    const int n = gSpecialTextures.renderTextureCount;
    if (n >= kMaxGXSpecialTextures || n >= kMaxSpecialTextures) {
        OSReport("WARNING: special texture %dx%d refused: the back end holds %d\n", width, height,
                 kMaxGXSpecialTextures);
        return -1;
    }
    gSpecialTextures.renderTextureSize[n][0] = width;
    gSpecialTextures.renderTextureSize[n][1] = height;
    gSpecialTextures.renderTextureMode[n] = 0;
    gSpecialTextures.renderTextureCount = n + 1;
    return n;
}

int APIDLLcreateSpecialTextures()
{
    APIDLLfreeSpecialTextures();
    SSpecialTextures& s = gSpecialTextures;
    s.renderCubeMapCount = s.shadowMapCount = s.shadowCubeMapCount = s.extraCount = s.extra2Count = 0;

    int count = std::max(0, s.renderTextureCount);
    if (count > kMaxGXSpecialTextures) {
        OSReport("WARNING: %d special textures requested, only the first %d are made\n", count,
                 kMaxGXSpecialTextures);
        count = kMaxGXSpecialTextures;
    }
    int maxWidth = 0, maxHeight = 0;
    for (int i = 0; i < count; ++i) {
        // GX textures are 1 to 1024 texels a side; a request outside that
        // gets the nearest size and is drawn scaled (see beginRenderToTexture).
        const int width = std::min(std::max(s.renderTextureSize[i][0], 1), kMaxRenderTextureSide);
        const int height = std::min(std::max(s.renderTextureSize[i][1], 1), kMaxRenderTextureSide);
        setEntry(i, width, height, eTextureType_16Bit565);
        maxWidth = std::max(maxWidth, width);
        maxHeight = std::max(maxHeight, height);
    }
    specialTextureCount = count;
    int next = count;
    if (count > 0) {
        frameBufferSaveTextureSlot = next;
        setEntry(next++, maxWidth, maxHeight, eTextureType_32Bit);
    }
    backBufferAsRenderTexture = next;
    setEntry(next++, (int)(efbSizeXOversized * 0.5f), (int)(efbSizeYOversized * 0.5f), eTextureType_16Bit565);
    renderTextureCount = next;

    int special = 0, save = 0, rest = 0;
    for (int i = 0; i < renderTextureCount; ++i) {
        CTexture& t = renderTextureList[i];
        t.dataSize = (int)GXGetTexBufferSize(t.width, t.height, renderTextureFormat(t.type), GX_FALSE, 0);
        t.builtTex = (GXTexObj*)ourMemAlign2(64, (int)sizeof(GXTexObj));
        if (!t.builtTex)
            GTFO("Out of memory");
        t.gxTex = t.builtTex;
        if (i < specialTextureCount)
            special += t.dataSize;
        else if (i == frameBufferSaveTextureSlot)
            save += t.dataSize;
        else
            rest += t.dataSize;
    }
    renderTexturePoolPtr = ourMemAlign2(64, save + std::max(special, rest));
    if (!renderTexturePoolPtr)
        GTFO("Out of memory");
    unsigned char* pool = static_cast<unsigned char*>(renderTexturePoolPtr);
    int offset = save;
    for (int i = 0; i < renderTextureCount; ++i) {
        CTexture& t = renderTextureList[i];
        if (i == frameBufferSaveTextureSlot) {
            t.data = pool;
        } else if (i == backBufferAsRenderTexture) {
            t.data = pool + save;
        } else {
            t.data = pool + offset;
            offset += t.dataSize;
        }
        GXInitTexObj(t.gxTex, t.data, t.width, t.height, renderTextureFormat(t.type), GX_CLAMP, GX_CLAMP,
                     GX_FALSE);
        const GXTexFilter filter = i == frameBufferSaveTextureSlot ? GX_NEAR : GX_LINEAR;
        GXInitTexObjLOD(t.gxTex, filter, filter, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
    }
    return 1;
}

int APIDLLfreeSpecialTextures()
{
    // The pool is not owned by the entries: release frees only their GX
    // objects and drops every stage and map reference to them.
    for (int i = 0; i < renderTextureCount; ++i)
        renderTextureList[i].release();
    if (renderTexturePoolPtr)
        ourFree2(renderTexturePoolPtr);
    renderTexturePoolPtr = nullptr;
    renderTextureCount = specialTextureCount = 0;
    frameBufferSaveTextureSlot = backBufferAsRenderTexture = curRenderTextureSlot = -1;
    return 1;
}

int APIDLLselectRenderTexture(int slot, int stage)
{
    if (!validSpecialSlot(slot) || stage < 0 || stage >= kMaxTextureStages ||
        textureStageMapID[stage] == kTextureStageNoMap)
        return 0;
    desiredTexture[stage] = &renderTextureList[slot];
    return 1;
}

int APIDLLbeginRenderToTexture(int slot, int flags)
{
    if (!validSpecialSlot(slot))
        return 0;
    curRenderTextureSlot = slot;
    gWiiStates.forceZBufferOff = true;
    GXFlush();
    CTexture& save = renderTextureList[frameBufferSaveTextureSlot];
    copyEFB(save.width, save.height, save, GX_FALSE, GX_FALSE);
    CTexture& target = renderTextureList[slot];
    const int width = gSpecialTextures.renderTextureSize[slot][0];
    const int height = gSpecialTextures.renderTextureSize[slot][1];
    // A target requested without size keeps the plain scale (0 / 0 would
    // make every later position NaN).
    scaleX = width > 0 ? (float)target.width / (float)width : 1.0f;
    scaleY = height > 0 ? (float)target.height / (float)height : 1.0f;
    APIDLLsetViewport(0, 0, width, height);
    if (flags & 2)
        drawTextureQuad((float)width, (float)height, 0, 0, 1, 1, &target);
    return 1;
}

int APIDLLendRenderToTexture()
{
    if (curRenderTextureSlot < 0)
        return 1;
    CTexture& target = renderTextureList[curRenderTextureSlot];
    GXFlush();
    copyEFB(target.width, target.height, target, GX_FALSE, GX_TRUE);
    GXPixModeSync();
    GXInvalidateTexAll();
    GXFlush();
    curRenderTextureSlot = -1;
    gWiiStates.forceZBufferOff = false;
    scaleX = screenScaleX;
    scaleY = screenScaleY;
    CTexture& save = renderTextureList[frameBufferSaveTextureSlot];
    drawTextureQuad(save.width, save.height, 0, 0, 1, 1, &save);
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    return 1;
}

int APIDLLcopyBackBufferToRenderTexture(int slot, float x0, float y0, float x1, float y1)
{
    if (!validSpecialSlot(slot))
        return 0;
    CTexture& back = renderTextureList[backBufferAsRenderTexture];
    GXFlush();
    copyEFB((int)efbSizeX, (int)efbSizeY, back, GX_TRUE, GX_FALSE);
    GXPixModeSync();
    GXInvalidateTexAll();
    GXFlush();
    APIDLLbeginRenderToTexture(slot, 0);
    const float k = efbSizeX * 0.5f / back.width, m = efbSizeY * 0.5f / back.height;
    drawTextureQuad((float)gSpecialTextures.renderTextureSize[slot][0],
                    (float)gSpecialTextures.renderTextureSize[slot][1], k * x0 / PIXX, m * y0 / PIXY,
                    k * x1 / PIXX, m * y1 / PIXY, &back);
    APIDLLendRenderToTexture();
    return 1;
}

// ---- Oversize EFB ----

void wiiRendBeginOversizeEFBMode()
{
    oversizeEFBActive = true;
    efbSizeX = efbSizeXOversized;
    efbSizeY = efbSizeYOversized;
    screenScaleX = scaleX = efbSizeXOversized / PIXX;
    screenScaleY = scaleY = efbSizeYOversized / PIXY;
    APIDLLsetViewport(logicalWinX1, logicalWinY1, logicalWinXS, logicalWinYS);
}

void wiiRendEndOversizeEFBMode()
{
    if (!oversizeEFBActive)
        return;
    oversizeEFBActive = false;
    efbSizeX = efbSizeXNormal;
    efbSizeY = efbSizeYNormal;
    screenScaleX = scaleX = efbSizeXNormal / PIXX;
    screenScaleY = scaleY = efbSizeYNormal / PIXY;
    CMini3D::setDefaultMaterialStates();
    APIDLLsetViewport(0, 0, PIXX, PIXY);
    APIDLLsetConstantColor(1, 1, 1, 1);
    APIDLLenableLighting(0);
    setRenderStates(0, 1);
    CMini3D::setARGB(CMini3D::constantColorARGB);
    APIDLLenableLighting(CMini3D::useLighting != 0);
    setRenderModeCopyFilter();
    // Position matrix 0 and the projection the front end asked for; no
    // indirect stages, stage 0 direct.
    loadDesiredProjection();
    GXSetNumIndStages(0);
    GXSetTevDirect(GX_TEVSTAGE0);
}
