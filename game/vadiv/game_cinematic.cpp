// The cinematics' hooks to the game's main view and the game's screen fade.
#include "game/vadiv/game_cinematic.h"

#include "game/vadiv/game.h"

#include "engine/render/hud_poly.h"
#include "engine/render/mini3d.h"

namespace {

// The fade's quad clamps its (white) texture on both axes.
const int kScreenFadeClamp = 3;

}  // namespace

// Works on four channels, each held as a rounded byte and as an exact float. Dividing by the time
// still left keeps the fade linear: from 0 to 255 with 1 second left, a dt of 0.25 gives exact
// 63.75 and byte 64, and the next 0.25 is a third of the remaining 0.75 and gives 127.5.
void stepScreenFade(SScreenFade& fade, float dt)
{
    // The negated tests also catch NaN, so a bad time ends the fade at once. Past this point
    // remaining is above dt and dt is not negative, so the division is by a positive number and
    // step stays below 1.
    if (!(fade.remaining > dt) || !(dt >= 0)) {
        for (int i = 0; i < 4; ++i) {
            fade.current[i] = fade.target[i];
            fade.exact[i] = fade.target[i];
        }
        fade.remaining = 0;
        return;
    }
    const float step = dt / fade.remaining;
    for (int i = 0; i < 4; ++i) {
        // Stepping from the rounded byte would lose every step below half a
        // unit: a long fade would stand still, then rush. The exact value
        // is used while it still rounds to the byte (nobody else wrote it).
        float from = fade.exact[i];
        // The range test comes first because converting a float outside the byte's range is
        // undefined. If the byte was changed elsewhere, say to 10 while exact is 63.75, the fade
        // goes on from 10.
        if (!(from >= 0.0f && from <= 255.0f) || uint8_t(from + 0.5f) != fade.current[i])
            from = fade.current[i];
        float moved = from + (fade.target[i] - from) * step;
        moved = moved < 0.0f ? 0.0f : (moved > 255.0f ? 255.0f : moved);
        fade.exact[i] = moved;
        fade.current[i] = uint8_t(moved + 0.5f);
    }
    fade.remaining -= dt;
}

void CGame::processScreenFade()
{
    stepScreenFade(screenFade, frameTime);
}

// Changes only the target and the time, so the fade starts from the colour now showing. Channels
// are stored red, green, blue, alpha: 0x80FF0000 becomes 255, 0, 0, 128. Zero seconds takes effect
// at the next step, not here.
void CGame::setScreenFade(uint32_t argb, float seconds)
{
    screenFade.target[0] = uint8_t(argb >> 16);
    screenFade.target[1] = uint8_t(argb >> 8);
    screenFade.target[2] = uint8_t(argb);
    screenFade.target[3] = uint8_t(argb >> 24);
    screenFade.remaining = seconds;
}

void CGame::resetScreenFade()
{
    screenFade = SScreenFade();
}

void CGame::renderScreenFade()
{
    const uint8_t* c = screenFade.current;
    // Channel 3 is alpha, so a fully transparent fade costs no draw.
    if (!c[3])
        return;
    float left, top, right, bottom;
    CMini3D::getWindow(&left, &top, &right, &bottom);
    CHUDPoly quad;
    quad.reset();
    quad.x = left;
    quad.y = top;
    quad.width = right - left;
    quad.height = bottom - top;
    quad.colour = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    quad.draw(ePolyBlend_Alpha, kScreenFadeClamp);
}

void installGameCinematicServices()
{
    // Comes first because the view hooks below use gRenderView without testing it.
    buildGameViewList();
    SGameCinematicHooks& h = gGameCinematicHooks;
    h.getScreenFade = [] { return &gGame.screenFade; };
    h.processScreenFade = [] { gGame.processScreenFade(); };
    h.resetScreenFade = [] { gGame.resetScreenFade(); };
    h.setCinematCamPathActor = [](CCameraPathActor* path, float transition, float start, float speed, bool quickLook) {
        gRenderView->setCinematCamPathActor(path, transition, start, speed, quickLook);
    };
    h.setCinematCamNone = [](float distance, float transition) { gRenderView->setCinematCamNone(distance, transition); };
    h.applyStreamingCinemat = [](const CVector& position, const CEulerAngles& angles) {
        gRenderView->applyStreamingCinemat(position, angles);
    };
    h.getViewZoom = [] { return gRenderView->zoom; };
    h.setViewZoom = [](float zoom) { gRenderView->zoom = zoom; };
    h.setViewZoomMethod = [](int method) { gRenderView->zoomMethod = method; };
    h.getViewCinematicCamera = [] { return gRenderView->cinematicCamera; };
    h.setViewCinematicCamera = [](bool on) { gRenderView->cinematicCamera = on; };
}

void uninstallGameCinematicServices()
{
    gGameCinematicHooks.setViewCinematicCamera = nullptr;
    gGameCinematicHooks.getViewCinematicCamera = nullptr;
    gGameCinematicHooks.setViewZoomMethod = nullptr;
    gGameCinematicHooks.setViewZoom = nullptr;
    gGameCinematicHooks.getViewZoom = nullptr;
    gGameCinematicHooks.applyStreamingCinemat = nullptr;
    gGameCinematicHooks.setCinematCamNone = nullptr;
    gGameCinematicHooks.setCinematCamPathActor = nullptr;
    gGameCinematicHooks.resetScreenFade = nullptr;
    gGameCinematicHooks.processScreenFade = nullptr;
    gGameCinematicHooks.getScreenFade = nullptr;
    // The views go only after the hooks are cleared, so no hook is left that would reach for a
    // view already gone.
    clearGameViewList();
}
