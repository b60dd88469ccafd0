// The game shell's view list and what post-processing and the level set
// read of it; the game views' display lists.
#include "game/vadiv/game_views.h"

#include "engine/physics/debris.h"
#include "engine/world/portal_set.h"
#include "game/ui/overlay.h"
#include "game/vadiv/game.h"

#include "engine/fx/fx_game_views.h"
#include "engine/render/base_view.h"
#include "game/vadiv/game_cinematic.h"
#include "engine/render/post_process.h"
#include "engine/world/world_game_views.h"

CBaseView* gGameViewList[kMaxGameViews] = {};
int gGameViewCount = 0;
CGameView* gRenderView = nullptr;

namespace {

// The game's physics debug drawing bit of m_nDebugDisplayFlags.
const uint32_t kDebugDisplayPhysics = 0x8000;
// Lighting modes of the view.
const int kLightingModeNormal = 0;
const int kLightingModeBasicDirectional = 1;
const int kLightingModeUnlit = 2;

// The game's two views, made once and kept for the program's life like the
// game object (statics sit below 4 GB, where scripts may point at them).
CGameView* gameViews()
{
    static CGameView views[kMaxGameViews];
    return views;
}

int gameViewCount()
{
    return gGameViewCount < 0 ? 0 : (gGameViewCount > kMaxGameViews ? kMaxGameViews : gGameViewCount);
}

// A missing view reads as an empty window.
void gameViewWindow(int view, float* window)
{
    const CBaseView* v = view >= 0 && view < kMaxGameViews ? gGameViewList[view] : nullptr;
    window[0] = v ? v->windowX1 : 0.0f;
    window[1] = v ? v->windowY1 : 0.0f;
    window[2] = v ? v->windowX2 : 0.0f;
    window[3] = v ? v->windowY2 : 0.0f;
}

// Only the game's own views shake; a plain view in the list ignores it.
void shakeGameView(int view, float strength, float duration, float rampUpTime, float rampDownTime, float speed)
{
    CBaseView* v = view >= 0 && view < kMaxGameViews ? gGameViewList[view] : nullptr;
    if (CGameView* gameView = dynamic_cast<CGameView*>(v))
        gameView->shakeDueToScript(strength, duration, rampUpTime, rampDownTime, speed);
}

}  // namespace

void installGameViewServices()
{
    gPostProcessViewHooks.count = gameViewCount;
    gPostProcessViewHooks.window = gameViewWindow;
    gQntGameViewHooks.count = gameViewCount;
    gQntGameViewHooks.shakeDueToScript = shakeGameView;
    gWorldGameViewHooks.count = gameViewCount;
    gWorldGameViewHooks.view = [](int view) { return view >= 0 && view < kMaxGameViews ? gGameViewList[view] : nullptr; };
}

void uninstallGameViewServices()
{
    gWorldGameViewHooks.view = nullptr;
    gWorldGameViewHooks.count = nullptr;
    gQntGameViewHooks.shakeDueToScript = nullptr;
    gQntGameViewHooks.count = nullptr;
    gPostProcessViewHooks.window = nullptr;
    gPostProcessViewHooks.count = nullptr;
}

void buildGameViewList()
{
    CGameView* views = gameViews();
    for (int i = 0; i < kMaxGameViews; ++i)
        gGameViewList[i] = &views[i];
    gGameViewCount = 1;
    gRenderView = &views[0];
}

void clearGameViewList()
{
    for (int i = 0; i < kMaxGameViews; ++i)
        gGameViewList[i] = nullptr;
    gGameViewCount = 0;
    gRenderView = nullptr;
}

bool CGameView::cache(CStrList&, CStrList&)
{
    return true;
}

void CGameView::addToDisplayList(CDisplayList& list)
{
    const int mode = sGVarUseUnlitMode ? kLightingModeUnlit
                                       : (sGVarUseBasicDirectionalLight ? kLightingModeBasicDirectional
                                                                        : kLightingModeNormal);
    renderOptions.setLightingMode(mode);
    list.renderOptions.setLightingMode(mode);
    if (gGameBase)
        gOverlay->process(gGameBase->getFrameTime());
    CBaseView::addToDisplayList(list);
    gChunks.addToDisplayList(list);
    addDebugToDisplayList(list);
}

void CGameView::addDebugToDisplayList(CDisplayList& list)
{
    gGame.addCharacterAniDebugToDisplayList(list);
    gGame.addCharacterDebugToDisplayList(list);
    gGame.addCharacterAIDebugToDisplayList(list);
    if ((gGame.m_nDebugDisplayFlags & kDebugDisplayPhysics) && gBaseViewHooks.addPhysicsDebug)
        gBaseViewHooks.addPhysicsDebug(list);
    CBaseView::addDebugToDisplayList(list);
}

void CGameView::renderDisplayList(CDisplayList& list)
{
    CBaseView::renderDisplayList(list);
    gPortalSet->renderFog();
    if (gDebugShadowMapsEnable)
        renderShadowMapDebug2d(list);
    renderDisplayList2D(list);
}
