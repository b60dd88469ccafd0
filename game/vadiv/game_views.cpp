// The game shell's view list and what post-processing and the level set
// read of it.
#include "game/vadiv/game_views.h"

#include "engine/fx/fx_game_views.h"
#include "engine/render/base_view.h"
#include "game/vadiv/game_cinematic.h"
#include "engine/render/post_process.h"
#include "engine/world/world_game_views.h"

CBaseView* gGameViewList[kMaxGameViews] = {};
int gGameViewCount = 0;

namespace {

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
