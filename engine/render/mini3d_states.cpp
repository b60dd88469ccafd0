// CMini3D: render states, colour, lights and clipping.
#include "engine/render/mini3d.h"

#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"
#include "engine/render/renderapi.h"

#include <cmath>

// Holds the renderer's current state in static fields and passes changes on through back-end
// function pointers, which are null-tested before use and in many setters also need APImode. The
// fields are written whether or not a back end takes the call, so state can be read without one.
// Constant colour lives as four floats, a packed word and gOpacity, which the colour setters keep
// in step. Poly flags reach gPolyFlag only through setupFlags. Light directions and the omni
// position are stored in world space and turned into the pushed object's frame when read.
// setClipping tests a box against the view and records the planes it crosses.
int gPolyFlag = 0;
int gOpacity = 255;
unsigned int theFogColor32 = 0;
bool g_bInvertCullMode = false;

int CMini3D::srcBlend = 0, CMini3D::destBlendFlag = 0, CMini3D::blendFlag = 0, CMini3D::fogFlag = 0;
int CMini3D::polyFlag = 0xC0, CMini3D::basePolyFlag = 0x205;
int CMini3D::alphaRef = 0, CMini3D::alphaCmpFunc = 0, CMini3D::zCmpFunc = 1, CMini3D::fillMode = 2;
int CMini3D::cullMode = 0;
int CMini3D::mtb = 0;
float CMini3D::constantColorA = 1.0f, CMini3D::constantColorR = 1.0f, CMini3D::constantColorG = 1.0f,
      CMini3D::constantColorB = 1.0f;
unsigned int CMini3D::constantColorARGB = 0xFFFFFFFFu;
float CMini3D::fogMin = 0.0f, CMini3D::fogMax = 1600.0f, CMini3D::fogMaxValue = 1.0f;
float CMini3D::fogRed = 0.0f, CMini3D::fogGreen = 0.0f, CMini3D::fogBlue = 0.0f;
float CMini3D::ambientRed = 0.5f, CMini3D::ambientGreen = 0.5f, CMini3D::ambientBlue = 0.5f;
CVector CMini3D::iLightDir[kMaxLights] = {};
// The initialiser fills element 0 only and the rest become zero, so light 0 starts white and the
// others black. Every direction starts as zero, so isLightActive is false for each until
// setLightVector gives it one.
float CMini3D::lightRed[kMaxLights] = {1.0f};
float CMini3D::lightGreen[kMaxLights] = {1.0f};
float CMini3D::lightBlue[kMaxLights] = {1.0f};
int CMini3D::useLighting = 1;
CVector CMini3D::wOmniPos(0, 0, 0), CMini3D::bOmniPos(0, 0, 0);
int CMini3D::clipFlag = 0;
int CMini3D::saveCullMode = 0, CMini3D::saveSrcBlend = 0, CMini3D::saveDestBlend = 0,
    CMini3D::saveAlphaCompareFunc = 0;
float CMini3D::saveFogMin = 0, CMini3D::saveFogMax = 0, CMini3D::saveFogMaxValue = 0;
unsigned int CMini3D::saveFogColor = 0;
int CMini3D::saveLightEnable = 1, CMini3D::savePolyType = 0;
bool CMini3D::allowMaterialRenderStateChanges = true;

namespace {

// Bit of matricesValid that says bOmniPos matches wOmniPos under the current object matrix.
// Whatever changes that matrix has to clear the bit too, or the old object-space point is
// returned.
const int kOmniValid = 0x10;

// The fraction is dropped, so 0.5 gives 127. The mask keeps only the low eight bits, so channels
// must lie in 0 to 1: 1.1 becomes 280 and wraps to 24.
unsigned int byteOf(float channel)
{
    return (unsigned int)truncateToInt32(255.0f * channel) & 0xFF;
}

// A direction in the current object's frame (the world-to-object rotation)
// when an instance is pushed.
CVector toObjectFrame(const CVector& d)
{
    if (CMini3D::iptr == 0)
        return d;
    const float* m = CMini3D::getWorldToObjectMatrix();
    // Only the rotation terms are used. A direction has no position, so m[12] to m[14] are left
    // out here, while getOmniPosObjectSpace adds them for a point.
    return CVector(d.x * m[0] + d.y * m[4] + d.z * m[8], d.x * m[1] + d.y * m[5] + d.z * m[9],
                   d.x * m[2] + d.y * m[6] + d.z * m[10]);
}

}  // namespace

void CMini3D::setSrcBlend(int blend)
{
    srcBlend = blend;
    if (pAPIDLLsetSrcBlend)
        pAPIDLLsetSrcBlend(blend);
}

void CMini3D::setDestBlend(int blend)
{
    destBlendFlag = blend;
    if (pAPIDLLsetDestBlend)
        pAPIDLLsetDestBlend(blend);
}

void CMini3D::setAlphaRef(int ref)
{
    alphaRef = ref;
    if (pAPIDLLsetAlphaRef)
        pAPIDLLsetAlphaRef(ref);
}

void CMini3D::setAlphaCompareFunc(int func)
{
    alphaCmpFunc = func;
    if (pAPIDLLsetAlphaCompareFunc)
        pAPIDLLsetAlphaCompareFunc(func);
}

void CMini3D::setZCmpFunc(int func)
{
    zCmpFunc = func;
    if (pAPIDLLsetZCmpFunc)
        pAPIDLLsetZCmpFunc(func);
}

void CMini3D::setDepthBias(float bias)
{
    depthBias = bias;
    if (pAPIDLLsetDepthBias)
        pAPIDLLsetDepthBias(bias);
}

void CMini3D::setFillMode(int mode)
{
    // An unchanged mode is not sent again. The field starts at 2, so a first call with 2 never
    // reaches the back end.
    if (mode == fillMode)
        return;
    fillMode = mode;
    if (pAPIDLLsetFillMode)
        pAPIDLLsetFillMode(mode);
}

void CMini3D::setCullMode(int mode)
{
    // Inversion swaps modes 0 and 1 and lets others through. cullMode stores the swapped value, so
    // passing it back in while inversion is on swaps it again: 0 is stored as 1, and
    // setCullMode(1) then stores 0.
    if (g_bInvertCullMode && (mode == 0 || mode == 1))
        mode = 1 - mode;
    cullMode = mode;
    if (APImode && pAPIDLLenableCulling)
        pAPIDLLenableCulling(mode);
}

void CMini3D::setMaxSpecularPower(float power)
{
    if (pAPIDLLsetMaxSpecularPower)
        pAPIDLLsetMaxSpecularPower(power);
}

void CMini3D::setShaderGPRAllocation(int split)
{
    if (pAPIDLLsetShaderGPRAllocation)
        pAPIDLLsetShaderGPRAllocation(split);
}

void CMini3D::setOpacity(float opacity)
{
    // NaN reads as transparent.
    constantColorA = !(opacity >= 0.0f) ? 0.0f : (opacity > 1.0f ? 1.0f : opacity);
    if (APImode && pAPIDLLsetOpacity)
        pAPIDLLsetOpacity(constantColorA);
    gOpacity = (int)(255.0f * constantColorA);
    // Only the alpha byte is replaced. An opacity of 0.5 gives 127, turning 0xFFFFFFFF into
    // 0x7FFFFFFF.
    constantColorARGB = (constantColorARGB & 0x00FFFFFFu) | ((unsigned int)gOpacity << 24);
}

void CMini3D::setFog(int r, int g, int b, float start, float end, float maxValue)
{
    fogMin = start;
    fogMax = end;
    fogMaxValue = maxValue;
    fogRed = r * (1.0f / 255.0f);
    fogGreen = g * (1.0f / 255.0f);
    fogBlue = b * (1.0f / 255.0f);
    // The channels are shifted in unmasked, so each must be 0 to 255 or it spills into its
    // neighbour. 255, 128, 0 packs to 0xFF8000 with a zero top byte.
    theFogColor32 = ((unsigned int)r << 16) | ((unsigned int)g << 8) | (unsigned int)b;
    if (APImode && pAPIDLLsetFog)
        pAPIDLLsetFog(fogRed, fogGreen, fogBlue, start, end, maxValue);
    newMatrixFlag = 1;
}

unsigned int CMini3D::getFogColor()
{
    return theFogColor32;
}

// Builds the flags afresh and leaves polyFlag alone, so turning fog or blending off drops its bit
// at the next call. With both off, the starting values give 0xC0 | 0x205 = 0x2C5. Writing the
// fields directly, as SMini3DSavedStates::restore does, changes gPolyFlag only once this runs
// again.
void CMini3D::setupFlags()
{
    int flags = polyFlag | basePolyFlag;
    if (fogFlag)
        flags |= ePoly_Fog;
    if (blendFlag)
        flags |= ePoly_BlendOn;
    gPolyFlag = flags;
}

// ---- Colour ----

void CMini3D::sendConstantColor()
{
    if (APImode && pAPIDLLsetConstantColor)
        pAPIDLLsetConstantColor(constantColorA, constantColorR, constantColorG, constantColorB);
}

void CMini3D::setRGB(float r, float g, float b)
{
    setARGB(constantColorA, r, g, b);
}

void CMini3D::setARGB(float a, float r, float g, float b)
{
    constantColorA = a;
    constantColorR = r;
    constantColorG = g;
    constantColorB = b;
    sendConstantColor();
    constantColorARGB = (byteOf(a) << 24) | (byteOf(r) << 16) | (byteOf(g) << 8) | byteOf(b);
    // Taken from the packed word so that gOpacity equals its alpha byte exactly.
    gOpacity = (int)(constantColorARGB >> 24);
}

void CMini3D::setRGB(unsigned int rgb)
{
    // The caller's top byte is ignored: 0x12345678 over a current alpha of 0x7F becomes
    // 0x7F345678.
    setARGB((rgb & 0x00FFFFFFu) | (constantColorARGB & 0xFF000000u));
}

void CMini3D::setARGB(unsigned int argb)
{
    constantColorA = (argb >> 24) / 255.0f;
    constantColorR = ((argb >> 16) & 0xFF) / 255.0f;
    constantColorG = ((argb >> 8) & 0xFF) / 255.0f;
    constantColorB = (argb & 0xFF) / 255.0f;
    sendConstantColor();
    // The word is kept as given rather than repacked from the floats, where truncation could lower
    // a channel by one. A saved colour therefore comes back bit for bit.
    constantColorARGB = argb;
    gOpacity = (int)(argb >> 24);
}

void CMini3D::getARGB(float* a, float* r, float* g, float* b)
{
    *a = constantColorA;
    *r = constantColorR;
    *g = constantColorG;
    *b = constantColorB;
}

// ---- Lights ----

void CMini3D::setAmbientLight(float r, float g, float b)
{
    ambientRed = r;
    ambientGreen = g;
    ambientBlue = b;
    if (APImode && pAPIDLLsetAmbientLightColor)
        pAPIDLLsetAmbientLightColor(r, g, b);
}

void CMini3D::getAmbientLight(float* r, float* g, float* b)
{
    if (r)
        *r = ambientRed;
    if (g)
        *g = ambientGreen;
    if (b)
        *b = ambientBlue;
}

void CMini3D::setLightVector(const CVector& direction, int index)
{
    const float len = std::sqrt(direction * direction);
    // A zero vector stays zero instead of being divided by its length, and that is how a light is
    // switched off. (3, 0, 4) has length 5 and is stored as (0.6, 0, 0.8). The index is not
    // checked, so it must be below kMaxLights.
    iLightDir[index] = len > 0.0f ? direction / len : CVector(0, 0, 0);
}

CVector CMini3D::getLightVector(int index)
{
    return toObjectFrame(iLightDir[index]);
}

void CMini3D::setLightColor(float r, float g, float b, int index)
{
    lightRed[index] = r;
    lightGreen[index] = g;
    lightBlue[index] = b;
    if (pAPIDLLsetLightColor)
        pAPIDLLsetLightColor(index, r, g, b);
}

void CMini3D::getLightColor(float* r, float* g, float* b, int index)
{
    if (r)
        *r = lightRed[index];
    if (g)
        *g = lightGreen[index];
    if (b)
        *b = lightBlue[index];
}

bool CMini3D::isLightActive(int index)
{
    if (index < 0 || index > 7)
        GTFO("CMini3D::isLightActive - Bad index");
    const CVector& d = iLightDir[index];
    // Activity depends on direction alone; a black light with a direction still counts as active.
    return d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
}

void CMini3D::setLightEnable(int enable)
{
    if (enable == useLighting)
        return;
    useLighting = enable;
    if (pAPIDLLenableLighting)
        pAPIDLLenableLighting(enable);
}

void CMini3D::setSelfIlluminationColor(float r, float g, float b)
{
    if (pAPIDLLsetSelfIlluminationColor)
        pAPIDLLsetSelfIlluminationColor(r, g, b);
}

void CMini3D::setOmniLight(const CVector& position, float radius, float r, float g, float b)
{
    wOmniPos = position;
    // The cached object-space position belongs to the old light, so the next getOmniPosObjectSpace
    // must recompute it. The back end gets only radius and colour from this call.
    matricesValid &= ~kOmniValid;
    if (pAPIDLLsetOmniLight)
        pAPIDLLsetOmniLight(radius, r, g, b);
}

void CMini3D::setOmniLight(const CVector& position, float radius, unsigned int rgb)
{
    setOmniLight(position, radius, ((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f,
                 (rgb & 0xFF) / 255.0f);
}

CVector CMini3D::getOmniPosObjectSpace()
{
    // Computed on the first read after the bit is cleared, then reused, so repeated reads for one
    // object cost no matrix work.
    if (!(matricesValid & kOmniValid)) {
        const float* m = getWorldToObjectMatrix();
        const CVector& p = wOmniPos;
        bOmniPos = CVector(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                           p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
        matricesValid |= kOmniValid;
    }
    return bOmniPos;
}

// Writes blue, green, red, alpha in that order, starting from ambient. Directions point the way
// the light travels, so a negative dot product means the normal faces the light, and subtracting
// it adds light: ambient 0.5 with a dot of -0.4 and a channel of 1 gives 0.9. Unset lights have a
// zero direction, give 0 and drop out without a test. Channels are capped at 1 only after all
// lights are summed.
void CMini3D::lightPoint(const SVertex* v, float* colour)
{
    colour[0] = ambientBlue;
    colour[1] = ambientGreen;
    colour[2] = ambientRed;
    colour[3] = constantColorA;
    const CVector n(v->nx, v->ny, v->nz);
    for (int i = 0; i < kMaxLights; ++i) {
        const float d = n * getLightVector(i);
        if (d < 0.0f) {
            colour[0] -= d * lightBlue[i];
            colour[1] -= d * lightGreen[i];
            colour[2] -= d * lightRed[i];
        }
    }
    for (int c = 0; c < 3; ++c)
        if (colour[c] > 1.0f)
            colour[c] = 1.0f;
}

// ---- Clipping ----

void CMini3D::enableClipping()
{
    clipFlag = 0x1F;
    if (APImode && pAPIDLLenableClipping)
        pAPIDLLenableClipping(clipFlag);
}

void CMini3D::disableClipping()
{
    clipFlag = 0;
    if (APImode && pAPIDLLenableClipping)
        pAPIDLLenableClipping(clipFlag);
}

int CMini3D::getClipEnable()
{
    return clipFlag;
}

// Collects an outside code for each of the eight corners. clipFlag is the union, the planes at
// least one corner lies beyond; allOut is the intersection, the planes all corners lie beyond. If
// any bit survives in allOut the box cannot be visible, so the result is false and the back end is
// not told. True may still be returned for a box that misses the view past a corner of it.
bool CMini3D::setClipping(const CVector& min, const CVector& max)
{
    clipFlag = 0;
    int allOut = 0xFF;
    const float* m = &vptr->matrix[0][0];
    for (int i = 0; i < 8; ++i) {
        // The bits of i choose the corner: i = 5 takes max.x, min.y and max.z.
        const CVector c((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        const float x = c.x * m[0] + c.y * m[4] + c.z * m[8] + m[12];
        const float y = c.x * m[1] + c.y * m[5] + c.z * m[9] + m[13];
        const float z = c.x * m[2] + c.y * m[6] + c.z * m[10] + m[14];
        int code = 0;
        if (z < nearClip) code |= eClip_Near;
        if (z > farClip) code |= eClip_Far;
        // The side planes are x = ±z and y = ±z, so the view matrix must already scale the field
        // of view to that shape. At z = 10, x = 12 is beyond the right plane, while x = 10 is
        // still inside.
        if (x > z) code |= eClip_Right;
        if (x < -z) code |= eClip_Left;
        if (y > z) code |= eClip_Top;
        if (y < -z) code |= eClip_Bottom;
        clipFlag |= code;
        allOut &= code;
    }
    if (allOut)
        return false;
    if (APImode && pAPIDLLenableClipping)
        pAPIDLLenableClipping(clipFlag);
    return true;
}

bool CMini3D::setClippingWithFog(const CVector& min, const CVector& max)
{
    return setClipping(min, max);
}
