// Post-processing state, its lerp and the bloom and film-grain passes.
#include "engine/render/post_process.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/game/gameloop_systems.h"
#include "engine/math/random.h"
#include "engine/platform/engineglobals.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/texture.h"
#include "engine/render/vertex_desc.h"
#include "engine/render/wiirend.h"
#include "engine/script/vesko_vm.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The single instance behind gPostProcessFx. Most of the state is static, so only the screen
// window and the depth-of-field timer live in the object itself.
CPostProcessFx thePostProcessFx;

// Applied by reset(). Until its first call dofPlanes and desiredPlanes hold zeros.
constexpr SDOFPlanes kDefaultPlanes = {5.0f, 10.0f, 100.0f, 400.0f};
// In field order: streakAlpha, streakWeight, startDistance, step, opacity.
constexpr SPostGen2Settings kDefaultGen2 = {220, 0.7f, 500, 100, 31};

// Every lerped value, for the lerp and the settled copy.
SPostLerp* const kLerped[] = {
    &CPostProcessFx::exposure,        &CPostProcessFx::emissive,       &CPostProcessFx::saturation[0],
    &CPostProcessFx::saturation[1],   &CPostProcessFx::brightThreshold, &CPostProcessFx::bloomIntensity,
    &CPostProcessFx::bloomMultiplier, &CPostProcessFx::bloomSize,      &CPostProcessFx::contrast,
    &CPostProcessFx::brightness,      &CPostProcessFx::redMin,         &CPostProcessFx::greenMin,
    &CPostProcessFx::blueMin,         &CPostProcessFx::redScale,       &CPostProcessFx::greenScale,
    &CPostProcessFx::blueScale,       &CPostProcessFx::redMax,         &CPostProcessFx::greenMax,
    &CPostProcessFx::blueMax,         &CPostProcessFx::distortionAmount, &CPostProcessFx::tearMinHeight,
    &CPostProcessFx::tearMaxHeight,   &CPostProcessFx::tearMaxOffset,
};

textureStruct grainTexture;
// Two triangles that share the diagonal from corner 0 to corner 2, matching the corner order
// setQuad writes.
const unsigned short kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

unsigned int grey(unsigned int alpha, unsigned int g)
{
    // Without this limit a level above 255 would spill into the neighbouring channel. Streak
    // levels can get there, since a random amount is added to them. Alpha is not limited here, so
    // callers pass at most 0xFF.
    g = std::min(g, 255u);
    return (alpha << 24) | (g << 16) | (g << 8) | g;
}

// 255 x v truncated, v limited to 0..1: script values (NaN included) never
// make the conversion undefined.
unsigned int greyLevel(float v)
{
    // The negated test sends NaN to 0 along with zero and negative values. A value of 0.9 gives
    // 229, as 229.5 is cut, not rounded.
    return !(v > 0.0f) ? 0u : v >= 1.0f ? 255u : unsigned(255.0f * v);
}

// Grain tiles along a side of n pixels: 'per' x grainSize truncated, at
// most one per pixel, so a huge or NaN size from a script cannot stall the
// frame drawing billions of tiles.
int grainTiles(float per, float size, int n)
{
    const float tiles = per * size;
    // Written as a negated test so that NaN also ends here with 0 tiles. With the default size of
    // 1.2, 8 x 1.2 = 9.6 gives 9 columns and 6 x 1.2 = 7.2 gives 7 rows.
    if (!(tiles >= 1.0f))
        return 0;
    // The comparison is made in float before the conversion, because turning a float too large for
    // an int into one is undefined.
    return tiles >= float(n) ? n : int(tiles);
}

// A screen-space quad (x0, y0)-(x1, y1) with texture corners (u0, v0)-(u1, v1).
void setQuad(SD3DTLVertex* q, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
             unsigned int color)
{
    // The corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1). The texture arrays follow the same
    // order, so the two must be changed together, along with kQuadIndices.
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        q[i].x = xs[i];
        q[i].y = ys[i];
        q[i].z = 1.0f;
        q[i].rhw = 1.0f;
        q[i].color = color;
        q[i].spare = 0;
        q[i].u = us[i];
        q[i].v = vs[i];
    }
}

void drawQuad(const SD3DTLVertex* q) { CMini3D::polyList(q, 4, kQuadIndices, 2); }

// A quad drawn with blending on and the given destination blend, then the
// blend states back to their defaults.
void drawBlended(const SD3DTLVertex* q, int destBlend)
{
    // Other drawing code relies on blending being off and the destination blend being 0 by
    // default, so both are put back after the one quad.
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(destBlend);
    drawQuad(q);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 0;
}

// One quad of a streak pass: along x (horizontal) or y, shifted by i steps.
void streakQuad(bool horizontal, int i, float w, float weight, int alpha, int n)
{
    // The weight becomes a grey level with a random 0 to 7 added. With a streak weight of 0.7, a
    // quad four steps out has w = 0.2 and gets 35 to 42.
    unsigned int g = unsigned(255.0f * w * weight) + (randomStep() & 7u);
    unsigned int color = grey(unsigned(alpha) & 0xFF, g);
    // The centre quad of the horizontal pass is black with its alpha kept. Drawn without blending
    // it wipes the target, so that pass is the sum of its eight shifted quads alone. In the
    // vertical pass the centre adds its own share.
    if (horizontal && i == 0)
        color &= 0xFF000000u;
    const float W = float(gSpecialTextures.renderTextureSize[n][0]);
    const float H = float(gSpecialTextures.renderTextureSize[n][1]);
    SD3DTLVertex q[4];
    if (horizontal) {
        // Steps of 1.333 along x put the outermost quads 5.332 from the centre. The vertical steps
        // of 1.5 reach 6.
        const float s = 1.333f * float(i);
        setQuad(q, s, 0.0f, s + W, H, 0.0f, 0.0f, 1.0f, 1.0f, color);
    } else {
        const float s = 1.5f * float(i);
        setQuad(q, 0.0f, s, W, s + H, 0.0f, 0.0f, 1.0f, 1.0f, color);
    }
    // The centre quad overwrites whatever the target held, so no clear is needed before the pass.
    if (i == 0) {
        CMini3D::blendFlag = 0;
        drawQuad(q);
    } else {
        drawBlended(q, 1);
    }
}

// The nine streak quads: the centre replaces, the others add.
void streakPass(bool horizontal)
{
    const SPostGen2Settings& s = CPostProcessFx::gen2Settings;
    // The centre must be drawn first: it is unblended and would erase any shifted quads already
    // added.
    streakQuad(horizontal, 0, 1.0f, s.streakWeight, s.streakAlpha, 1);
    for (int i = -4; i <= 4; ++i) {
        // The weight falls with distance from the centre: 0.8, 0.6, 0.4 and 0.2 for one to four
        // steps on either side.
        if (i != 0)
            streakQuad(horizontal, i, 1.0f - float(std::abs(i)) / 5.0f, s.streakWeight, s.streakAlpha, 1);
    }
}

// A streak pass reading render texture `source` into render texture `target`.
void streakPassInto(int target, int source, bool horizontal)
{
    // The target is bound before the window is set, so the window covers the target and not the
    // screen. Source and target must be different textures, since the pass samples one while
    // writing the other.
    CMini3D::beginRenderToTexture(target, 0);
    CMini3D::setWindow(0, 0, float(gSpecialTextures.renderTextureSize[target][0]),
                       float(gSpecialTextures.renderTextureSize[target][1]));
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(source, 0);
    streakPass(horizontal);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// Points at a static object, so nobody allocates or frees it.
CPostProcessFx* gPostProcessFx = &thePostProcessFx;
bool gRenderPostProcessFX = true;
// Both hooks start null, and without a count hook render() sees no views and draws nothing.
SPostProcessViewHooks gPostProcessViewHooks;

bool CPostProcessFx::enableDOF = false;
bool CPostProcessFx::enableHDR = true;
bool CPostProcessFx::enableFilmGrain = false;
bool CPostProcessFx::fastFilmGrain = false;
bool CPostProcessFx::enableColorCurves = true;
bool CPostProcessFx::enableColorCurvesHDR = true;
bool CPostProcessFx::enableDistortion = true;
bool CPostProcessFx::tearUseStencil = true;
bool CPostProcessFx::blurUseStencil = false;
bool CPostProcessFx::filmGrainUseStencil = false;
bool CPostProcessFx::enableVignette = false;
bool CPostProcessFx::enableFilmScratch = false;

// Start values before the first reset(). They differ from the reset values in one place: exposure
// begins at 1 here and is reset to 0.9.
SPostLerp CPostProcessFx::exposure = {1, 1, 1};
SPostLerp CPostProcessFx::emissive = {1, 1, 1};
SPostLerp CPostProcessFx::saturation[2] = {{1, 1, 1}, {1, 1, 1}};
SPostLerp CPostProcessFx::brightThreshold = {1, 1, 1};
SPostLerp CPostProcessFx::bloomIntensity = {2, 2, 2};
SPostLerp CPostProcessFx::bloomMultiplier = {1, 1, 1};
SPostLerp CPostProcessFx::bloomSize = {1, 1, 1};
SPostLerp CPostProcessFx::contrast = {1, 1, 1};
SPostLerp CPostProcessFx::brightness = {0, 0, 0};
SPostLerp CPostProcessFx::redMin = {0, 0, 0};
SPostLerp CPostProcessFx::greenMin = {0, 0, 0};
SPostLerp CPostProcessFx::blueMin = {0, 0, 0};
SPostLerp CPostProcessFx::redScale = {1, 1, 1};
SPostLerp CPostProcessFx::greenScale = {1, 1, 1};
SPostLerp CPostProcessFx::blueScale = {1, 1, 1};
SPostLerp CPostProcessFx::redMax = {255, 255, 255};
SPostLerp CPostProcessFx::greenMax = {255, 255, 255};
SPostLerp CPostProcessFx::blueMax = {255, 255, 255};
SPostLerp CPostProcessFx::distortionAmount = {1, 1, 1};
SPostLerp CPostProcessFx::tearMinHeight = {2, 2, 2};
SPostLerp CPostProcessFx::tearMaxHeight = {2, 2, 2};
SPostLerp CPostProcessFx::tearMaxOffset = {0, 0, 0};
float CPostProcessFx::lerpTimer = 0.0f;

SDOFPlanes CPostProcessFx::dofPlanes = {0, 0, 0, 0};
SDOFPlanes CPostProcessFx::desiredPlanes = {0, 0, 0, 0};
SPostGen2Settings CPostProcessFx::gen2Settings = kDefaultGen2;

float CPostProcessFx::grainSize = 1.2f;
float CPostProcessFx::grainValue = 0.2f;
float CPostProcessFx::vignetteAlpha = 0.65f;
float CPostProcessFx::vignettePulseRate = 1.12f;
float CPostProcessFx::vignettePulseAmount = 0.05f;
float CPostProcessFx::vignetteTextureOffset = 0.0f;
float CPostProcessFx::splotchAlpha = 0.5f;
float CPostProcessFx::splotchSize = 128.0f;
float CPostProcessFx::hairDirtAlpha = 0.99f;
float CPostProcessFx::hairDirtSize = 128.0f;
float CPostProcessFx::largeScratchAlpha = 0.5f;
float CPostProcessFx::largeScratchXPos = 128.0f;
int CPostProcessFx::splotchFrequency = 10;
int CPostProcessFx::hairDirtFrequency = 34;
int CPostProcessFx::largeScratchFrequency = 10;
float CPostProcessFx::blurAmount = 0.0f;

// Sets only the per-object fields. The static values have their own initialisers, and reset()
// loads the level-start ones.
CPostProcessFx::CPostProcessFx()
    : screenWindow{0.0f, 0.0f, float(PIXX), float(PIXY)}, dofPlanesTimer(0.0f)
{
}

void CPostProcessFx::reset()
{
    // Registration hands out the addresses of the live values, so the assignments below also show
    // up in the tweakables.
    initDebugInfo();
    screenWindow[0] = screenWindow[1] = 0.0f;
    screenWindow[2] = float(PIXX);
    screenWindow[3] = float(PIXY);
    dofPlanesTimer = 0.0f;
    dofPlanes = desiredPlanes = kDefaultPlanes;
    // Paired with kLerped by position: the first entry is exposure, the sixth bloomIntensity, the
    // last tearMaxOffset. The assertion below compares only the lengths, so reordering one list
    // means reordering the other by hand.
    const float resetValues[] = {0.9f, 1, 1, 1, 1, 2, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 255, 255, 255, 1, 2, 2, 0};
    static_assert(sizeof(resetValues) / sizeof(float) == sizeof(kLerped) / sizeof(kLerped[0]), "one per value");
    for (size_t i = 0; i < sizeof(kLerped) / sizeof(kLerped[0]); ++i)
        kLerped[i]->setAll(resetValues[i]);
    // With the timer at 0 and value, last and desired equal, no transition is left running. The
    // enable flags and the grain, vignette and scratch values are not touched by reset().
    lerpTimer = 0.0f;
    gen2Settings = kDefaultGen2;
}

void CPostProcessFx::process(float dt)
{
    // A step that is not a number (or minus infinity) counts as no time, so
    // it cannot turn every lerped value and the timers into NaN for good.
    if (!(dt > -std::numeric_limits<float>::infinity()))
        dt = 0.0f;
    if (dofPlanesTimer > 0.0f) {
        // A step that covers the remaining time copies the target, so a transition ends on exactly
        // the desired planes with no rounding left over.
        if (dofPlanesTimer <= dt) {
            dofPlanes = desiredPlanes;
            dofPlanesTimer = 0.0f;
        } else {
            dofPlanesTimer = std::max(dofPlanesTimer - dt, 0.0f);
            const float f = dofPlanesTimer > 0.0f ? dt / dofPlanesTimer : 1.0f;
            dofPlanes.nearStartDepth += f * (desiredPlanes.nearStartDepth - dofPlanes.nearStartDepth);
            dofPlanes.nearEndDepth += f * (desiredPlanes.nearEndDepth - dofPlanes.nearEndDepth);
            dofPlanes.farStartDepth += f * (desiredPlanes.farStartDepth - dofPlanes.farStartDepth);
            dofPlanes.farEndDepth += f * (desiredPlanes.farEndDepth - dofPlanes.farEndDepth);
        }
    }
    if (lerpTimer > 0.0f) {
        // The timer doubles as the weight of the old values, so a transition started at 1 lasts
        // one second. With last 1, desired 2 and a step of 0.25, r is 0.75 and the value becomes
        // 1.25.
        const float r = std::max(lerpTimer - dt, 0.0f);
        // Each step blends from the fixed last, not from the previous value, which keeps the
        // motion linear whatever the frame rate. When r reaches 0 the value equals desired
        // exactly.
        for (SPostLerp* v : kLerped)
            v->value = (1.0f - r) * v->desired + r * v->last;
        lerpTimer = r;
    } else {
        // With no transition running, value is the master and the other two follow it. That makes
        // the finished value the start of the next transition and lets a direct edit of value,
        // such as the exposure tweakable, persist. A desired written without starting the timer
        // would be lost here.
        for (SPostLerp* v : kLerped)
            v->last = v->desired = v->value;
    }
}

void CPostProcessFx::render()
{
    // The passes draw into render textures and copy the back buffer, so they must not run while a
    // cube map or another render texture is being drawn.
    if (CMini3D::inCubeMapRender || CMini3D::renderToTextureFlag || !gRenderPostProcessFX)
        return;
    const int views = gPostProcessViewHooks.count ? gPostProcessViewHooks.count() : 0;
    float first[4] = {0, 0, 0, 0};
    if (views > 0 && gPostProcessViewHooks.window)
        gPostProcessViewHooks.window(0, first);
    // The right edge of the first view's window decides for all views. A missing window hook
    // leaves it at 0, so the hook is called in the loop only when it exists.
    const bool perView = first[2] > 0.0f;
    float saved[4];
    if (perView)
        CMini3D::getWindow(&saved[0], &saved[1], &saved[2], &saved[3]);
    for (int v = 0; v < views; ++v) {
        if (perView) {
            float w[4];
            gPostProcessViewHooks.window(v, w);
            CMini3D::setWindow(w[0], w[1], w[2], w[3]);
        }
        // Closes the mode that beginMainScene() opened. It comes before the HDR test, so the mode
        // ends even when nothing is drawn over the view.
        wiiRendEndOversizeEFBMode();
        // Skips the grain as well, so film grain appears only while HDR is enabled.
        if (!enableHDR)
            continue;
        renderHDRGen2();
        if (enableFilmGrain) {
            // The fast form draws the tiles once, the normal form twice with different destination
            // blends, which doubles the number of quads.
            if (fastFilmGrain) {
                renderFilmGrain(2, 2);
            } else {
                renderFilmGrain(1, 0);
                renderFilmGrain(5, 0);
            }
        }
    }
    // The bloom composite leaves the window at the whole screen, so the window saved before the
    // loop is put back.
    if (perView)
        CMini3D::setWindow(saved[0], saved[1], saved[2], saved[3]);
}

void CPostProcessFx::renderHDRGen2()
{
    CMini3D::endScene();
    CMini3D::setDefaultMaterialStates();
    // Stays 0 for all passes and is set to 0xC0 at the end of this method. An early return added
    // in between would have to set it too.
    CMini3D::polyFlag = 0;
    CMini3D::endScene();
    // Takes the finished scene into render texture 0, which the bright pass then darkens in place.
    CMini3D::copyBackBufferToRenderTexture(0, 0, 0, 0, 0, 0);

    // Bright pass: subtract the exposure's grey, keep what stays above it.
    const float w0 = float(gSpecialTextures.renderTextureSize[0][0]);
    const float h0 = float(gSpecialTextures.renderTextureSize[0][1]);
    CMini3D::beginRenderToTexture(0, 2);
    CMini3D::beginScene();
    CMini3D::setWindow(0, 0, w0, h0);
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::selectWhiteTexture(0);
    SD3DTLVertex q[4];
    // The grey follows the current exposure, so a higher exposure value leaves fewer bright parts.
    // At 0.9 the level is 229, and at 1 or more it is 255.
    setQuad(q, 0, 0, w0, h0, 0, 0, 1, 1, grey(0xFF, greyLevel(exposure.value)));
    drawBlended(q, 5);
    setQuad(q, 0, 0, w0, h0, 0, 0, 1, 1, 0xFF000000u);
    drawBlended(q, 1);
    CMini3D::endScene();
    CMini3D::endRenderToTexture();

    // The first pass goes from texture 0 to texture 1 and the second back again, so the blurred
    // result ends in texture 0, the one selected for the composite.
    streakPassInto(1, 0, true);
    streakPassInto(0, 1, false);

    // Composite: add the blurred bright parts onto the screen.
    CMini3D::beginScene();
    // The streak passes left the window at the size of their targets, so it must be set again
    // before drawing to the screen.
    CMini3D::setWindow(screenWindow[0], screenWindow[1], screenWindow[2], screenWindow[3]);
    float l, t, r, b;
    // The quad is built from the window as the renderer reports it, not from screenWindow
    // directly.
    CMini3D::getWindow(&l, &t, &r, &b);
    CMini3D::selectRenderTexture(0, 0);
    setQuad(q, l, t, r, b, 0, 0, 1, 1, 0xFFFFFFFFu);
    drawBlended(q, 1);
    CMini3D::polyFlag = 0xC0;
}

void CPostProcessFx::renderFilmGrain(int destBlend, int srcBlend)
{
    const int cols = grainTiles(8.0f, grainSize, PIXX);
    const int rows = grainTiles(6.0f, grainSize, PIXY);
    // Zero tiles would divide by zero below. The texture has no slot when caching failed, and then
    // no grain is drawn.
    if (cols <= 0 || rows <= 0 || !findSlot(&grainTexture))
        return;
    const unsigned int color = grey(0xFF, greyLevel(grainValue));
    // One set of four vertices in the shared buffer is reused for each tile, which works because a
    // tile is submitted before the next one is written.
    SD3DTLVertex* q = static_cast<SD3DTLVertex*>(CMini3D::tempVertexBuffer);
    const float tileW = float(PIXX) / float(cols), tileH = float(PIXY) / float(rows);
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            // A new random texture offset for each tile on each call keeps the grain moving. The
            // two draws are separate statements because the order in which C++ evaluates function
            // arguments is not fixed.
            const float du = randomUnit();
            const float dv = randomUnit();
            const float x0 = float(PIXX) * float(col) / float(cols);
            const float y0 = float(PIXY) * float(row) / float(rows);
            // The texture coordinates span a full unit from the random offset, so an offset of 0.3
            // runs to 1.3 and the texture has to repeat past its edge.
            setQuad(q, x0, y0, x0 + tileW, y0 + tileH, du, dv, du + 1.0f, dv + 1.0f, color);
            CMini3D::setTextureClamp(0, 0);
            CMini3D::texture(&grainTexture, 0);
            CMini3D::blendFlag = 1;
            CMini3D::setDestBlend(destBlend);
            CMini3D::setSrcBlend(srcBlend);
            drawQuad(q);
            // Both blend factors and the flag go back to 0 after each tile, so later drawing
            // starts from the defaults.
            CMini3D::setDestBlend(0);
            CMini3D::setSrcBlend(0);
            CMini3D::blendFlag = 0;
        }
    }
}

void CPostProcessFx::beginMainScene()
{
    // Stays in force until render() ends it for the first view it handles.
    wiiRendBeginOversizeEFBMode();
}

void CPostProcessFx::endMainScene() {}

void CPostProcessFx::setTarget(SPostLerp& v, float target)
{
    // last is left alone, so a target set halfway through a transition blends again from the same
    // starting value. The timer is shared: setting one value restarts the weight for all of them,
    // which changes nothing for those whose last and desired are equal.
    v.desired = target;
    lerpTimer = 1.0f;
}

void CPostProcessFx::setSaturation(float v)
{
    // Both views get the same target, and setSaturationView() can then part them.
    setTarget(saturation[0], v);
    setTarget(saturation[1], v);
}

bool CPostProcessFx::setSaturationView(float v, int view)
{
    // The view indexes a two-element array, so it is checked before use. On failure the script
    // error is raised and no value or timer changes.
    if (view < 0 || view > 1) {
        VeskoVirtualMachine::nativeFunctionException("CPostProcessFx::setSaturationView - view must be 0 or 1",
                                                     eProcessTick_NativeException);
        return false;
    }
    setTarget(saturation[view], v);
    return true;
}

// Limited before it is stored, so a script value of 3 sets a target of 2 and raises no error.
void CPostProcessFx::setContrast(float v) { setTarget(contrast, clampf(v, 0.0f, 2.0f)); }

void CPostProcessFx::setBrightness(float v) { setTarget(brightness, clampf(v, -1.0f, 1.0f)); }

bool CPostProcessFx::setBrightThreshold(float v)
{
    // The negated comparison refuses NaN as well as zero and negative thresholds.
    if (!(v > 0.0f)) {
        VeskoVirtualMachine::nativeFunctionException(
            "CPostProcessFx::setBrightThreshold - threshold must be greater than 0", eProcessTick_NativeException);
        return false;
    }
    setTarget(brightThreshold, v);
    return true;
}

bool CPostProcessFx::setDOFSettingsGen2(int startDistance, int step, int opacity)
{
    // The arguments are checked in order and only the first fault is reported. Nothing is stored
    // until all three pass, so a bad call leaves the old settings whole. The streak fields of the
    // same record are not touched.
    const char* fault = nullptr;
    if (startDistance <= 0)
        fault = "CPostProcessFx::setDOFSettings_Gen2 - startDistance must be greater than 0";
    else if (step < 1 || step > 500)
        fault = "CPostProcessFx::setDOFSettings_Gen2 - step must be greater than 0 and less than 501";
    else if (opacity < 0 || opacity > 255)
        fault = "CPostProcessFx::setDOFSettings_Gen2 - opacity must be >= 0 and <= 255";
    if (fault) {
        VeskoVirtualMachine::nativeFunctionException(fault, eProcessTick_NativeException);
        return false;
    }
    gen2Settings.startDistance = startDistance;
    gen2Settings.step = step;
    gen2Settings.opacity = opacity;
    return true;
}

void CPostProcessFx::setDOFPlanes(const SDOFPlanes* info)
{
    if (!info)
        return;
    // Current and desired planes are set together and the timer is cleared, so a running
    // transition cannot pull the planes away again.
    dofPlanes = desiredPlanes = *info;
    dofPlanesTimer = 0.0f;
}

void CPostProcessFx::setDOFSettings(bool enable, const SDOFPlanes* info, float transitionTime)
{
    // Without planes the whole call is dropped, the enable flag included.
    if (!info)
        return;
    enableDOF = enable;
    desiredPlanes = *info;
    // process() moves the planes only while the timer is above 0, so a zero time has to copy them
    // here.
    if (transitionTime == 0.0f)
        dofPlanes = *info;
    dofPlanesTimer = transitionTime;
}

void CPostProcessFx::resetFilmGrainValues()
{
    // These repeat the values the statics start with, so a changed default has to be edited in
    // both places. They apply at once, as grain values are not lerped.
    enableFilmGrain = fastFilmGrain = false;
    grainSize = 1.2f;
    grainValue = 0.2f;
}

void CPostProcessFx::resetVignetteValues()
{
    enableVignette = false;
    vignetteAlpha = 0.65f;
    vignettePulseRate = 1.12f;
    vignettePulseAmount = 0.05f;
}

void CPostProcessFx::resetFilmScratchValues()
{
    // Takes effect at once, without a transition. The numbers match the static initialisers and
    // should be kept in step with them.
    enableFilmScratch = false;
    splotchAlpha = 0.5f;
    splotchSize = 128.0f;
    splotchFrequency = 10;
    hairDirtAlpha = 0.99f;
    hairDirtSize = 128.0f;
    hairDirtFrequency = 34;
    largeScratchAlpha = 0.5f;
    largeScratchXPos = 128.0f;
    largeScratchFrequency = 10;
}

void cachePostProcessTextures()
{
    // A missing file caches the placeholder; a texture table that cannot
    // take it leaves the grain undrawn.
    FastString error;
    CStrList warnings;
    // The name must be set before caching, as it is what identifies the file to load.
    grainTexture.setName("grain.tga");
    if (!CMini3D::cacheTexture(&grainTexture, error, warnings))
        grainTexture.slot = 0;
}

void installPostProcessServices()
{
    // The lambda reads gPostProcessFx on each call, so it follows the pointer if that changes.
    gGameLoopSystems.processPostProcessFx = [](float dt) { gPostProcessFx->process(dt); };
}

void uninstallPostProcessServices()
{
    // The step is cleared to null, so the game loop no longer reaches process() through it.
    gGameLoopSystems.processPostProcessFx = nullptr;
}
