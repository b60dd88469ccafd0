// Screen overlays of the game base: the letterbox bars (0.35 s to close or
// open), the TV safe area (95% by 84% of the window, centred) and its
// frame, the brightness quad and the loading-screen picture. Drawing goes
// through gGameOverlaySystems; a missing renderer draws nothing.
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_overlay_systems.h"

SGameOverlaySystems gGameOverlaySystems;

namespace {

constexpr float kLetterboxSeconds = 0.35f;     // bars' closing or opening time
constexpr float kWideScreenAspect = 4.0f / 3.0f;
constexpr float kSafeAreaWidthShare = 0.95f;
constexpr float kSafeAreaHeightShare = 0.84f;
constexpr float kNeutralBrightness = 0.5f;
constexpr float kBrightnessDeadZone = 0.05f;   // no quad this close to neutral
constexpr float kBrightnessScale = 63.0f;      // grey level per unit away from neutral
constexpr int kDestBlendNormal = 0;
constexpr int kDestBlendAdd = 1;
constexpr int kDestBlendSubtract = 5;
constexpr float kLoadScreenDepth = 1.5f;
constexpr int kLoadScreenPolygonFlags = 192;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kOpaqueRed = 0xFFFF0000u;

void getWindow(float* x1, float* y1, float* x2, float* y2)
{
    *x1 = *y1 = *x2 = *y2 = 0.0f;
    if (gGameOverlaySystems.getWindow)
        gGameOverlaySystems.getWindow(x1, y1, x2, y2);
}

void getScreenSize(int* width, int* height)
{
    *width = *height = 0;
    if (gGameOverlaySystems.getScreenSize)
        gGameOverlaySystems.getScreenSize(width, height);
}

void setColor(uint32_t argb)
{
    if (gGameOverlaySystems.setColor)
        gGameOverlaySystems.setColor(argb);
}

void setBlend(bool enable)
{
    if (gGameOverlaySystems.setBlendEnable)
        gGameOverlaySystems.setBlendEnable(enable);
}

void setDestBlendMode(int mode)
{
    if (gGameOverlaySystems.setDestBlendMode)
        gGameOverlaySystems.setDestBlendMode(mode);
}

// The colour and blend flag that an overlay puts back when it is done.
struct SSavedDrawState {
    uint32_t color;
    bool blend;
    SSavedDrawState()
        : color(gGameOverlaySystems.getColor ? gGameOverlaySystems.getColor() : 0xFFFFFFFFu),
          blend(gGameOverlaySystems.getBlendEnable && gGameOverlaySystems.getBlendEnable())
    {
    }
    void restore() const
    {
        setBlend(blend);
        setColor(color);
    }
};

}  // namespace

void CGameBase::renderLetterbox()
{
    float fx1, fy1, fx2, fy2;
    getWindow(&fx1, &fy1, &fx2, &fy2);
    const int x1 = (int)fx1, y1 = (int)fy1, x2 = (int)fx2, y2 = (int)fy2;

    const float step = frameTime / kLetterboxSeconds;
    letterboxAmount += letterboxMode ? step : -step;
    if (letterboxAmount < 0.0f)
        letterboxAmount = 0.0f;
    if (letterboxAmount > 1.0f)
        letterboxAmount = 1.0f;
    if (!(letterboxAmount > 0.0f))
        return;

    const bool wide = gGameOverlaySystems.isWideScreen && gGameOverlaySystems.isWideScreen();
    const float aspect = wide ? kWideScreenAspect : 1.0f;
    float fullHeight = 0.5f * ((float)(y2 - y1) - aspect * (float)(x2 - x1) / 2.0f);
    if (fullHeight < 0.0f)
        fullHeight = 0.0f;
    const int bar = (int)(letterboxAmount * (float)(int)fullHeight);
    if (bar < 1)
        return;
    setColor(kOpaqueBlack);
    if (gGameOverlaySystems.boxFill) {
        gGameOverlaySystems.boxFill(x1, y1, x2 - 1, y1 + bar - 1);
        gGameOverlaySystems.boxFill(x1, y2 - bar, x2 - 1, y2 - 1);
    }
}

int CGameBase::getSafeAreaSizeX()
{
    float x1, y1, x2, y2;
    getWindow(&x1, &y1, &x2, &y2);
    return (int)(kSafeAreaWidthShare * (x2 - x1));
}

int CGameBase::getSafeAreaSizeY()
{
    float x1, y1, x2, y2;
    getWindow(&x1, &y1, &x2, &y2);
    return (int)(kSafeAreaHeightShare * (y2 - y1));
}

int CGameBase::getSafeAreaBorderX()
{
    float x1, y1, x2, y2;
    getWindow(&x1, &y1, &x2, &y2);
    return ((int)(x2 - x1) - getSafeAreaSizeX()) / 2;
}

int CGameBase::getSafeAreaBorderY()
{
    float x1, y1, x2, y2;
    getWindow(&x1, &y1, &x2, &y2);
    return ((int)(y2 - y1) - getSafeAreaSizeY()) / 2;
}

// Three nested one-pixel outlines, each one pixel further out.
void CGameBase::renderSafeArea()
{
    float wx1, wy1, wx2, wy2;
    getWindow(&wx1, &wy1, &wx2, &wy2);
    const int left = (int)wx1 + getSafeAreaBorderX();
    const int top = (int)wy1 + getSafeAreaBorderY();
    const int right = left + getSafeAreaSizeX() - 1;
    const int bottom = top + getSafeAreaSizeY() - 1;
    const SSavedDrawState saved;
    setColor(kOpaqueRed);
    if (gGameOverlaySystems.boxOutline)
        for (int out = 0; out < 3; ++out)
            gGameOverlaySystems.boxOutline(left - out, top - out, right + out, bottom + out);
    saved.restore();
}

void CGameBase::renderBrightness()
{
    const float offset = gameBrightness - kNeutralBrightness;
    if (!(offset > kBrightnessDeadZone || -offset > kBrightnessDeadZone))
        return;
    int width, height;
    getScreenSize(&width, &height);
    const bool brighter = offset > 0.0f;
    const int level = (int)((brighter ? offset : -offset) * kBrightnessScale);
    setBlend(true);
    setDestBlendMode(brighter ? kDestBlendAdd : kDestBlendSubtract);
    callGameBaseSystem(gGameOverlaySystems.selectWhiteTexture);
    setColor(0xFF000000u | ((uint32_t)level << 16) | ((uint32_t)level << 8) | (uint32_t)level);
    if (gGameOverlaySystems.drawQuad)
        gGameOverlaySystems.drawQuad(0.0f, 0.0f, (float)width, (float)height);
    setDestBlendMode(kDestBlendNormal);
}

void CGameBase::renderScreenSaver()
{
    const SSavedDrawState saved;
    if (cheats[kCheatShowSafeArea])
        renderSafeArea();
    renderBrightness();
    saved.restore();
}

void CGameBase::renderLoadScreen(textureStruct* texture)
{
    callGameBaseSystem(gGameOverlaySystems.resetStates);
    callGameBaseSystem(gGameOverlaySystems.setFullScreenWindow);
    callGameBaseSystem(gGameOverlaySystems.clearColorAndDepth);
    if (gGameOverlaySystems.selectTextureClamped)
        gGameOverlaySystems.selectTextureClamped(texture);
    if (gGameOverlaySystems.drawTexturedScreenQuad)
        gGameOverlaySystems.drawTexturedScreenQuad(kLoadScreenDepth);
    if (gGameOverlaySystems.setPolygonFlags)
        gGameOverlaySystems.setPolygonFlags(kLoadScreenPolygonFlags);
}
