// Shared creation and set-up of the menus' and the HUD's movie views.
#include "game/ui/flash_view_setup.h"

#include "engine/platform/engineglobals.h"
#include "engine/render/mini3d.h"
#include "game/ui/scaleform.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_view.h"
#include "sdk/vi/vi.h"

namespace {

// The views' memory: flags 0, 16-byte alignment, 8 KB granularity and
// reserve, no threshold, no limit, heap id 0, arena 0.
const GMemoryHeapDesc kViewHeapDesc = {0, 16, 0x2000, 0x2000, ~0u, 0, 0, 0};
// The limit multiplier goes with kViewHeapDesc: createFlashMovieView puts both into one
// MemoryParams, so every view made there starts with the same memory settings.
const float kViewHeapLimitMultiplier = 0.25f;
const int kTvFormatPal = 1;
const int kFlashController = 0;

// Controller buttons of the d-pad (the controller layer's numbering).
const int kButtonLeft = 9;
const int kButtonRight = 10;
const int kButtonUp = 11;
const int kButtonDown = 12;

}  // namespace

GFxMovieView* createFlashMovieView(GFxMovieDef* def)
{
    if (!def)
        return nullptr;
    def->GetFontCacheManager()->EnableDynamicCache(false);
    GFxMovieDef::MemoryParams params;
    params.Desc = kViewHeapDesc;
    params.HeapLimitMultiplier = kViewHeapLimitMultiplier;
    params.MaxCollectionRoots = -1;
    params.FramesBetweenCollections = -1;
    // The second argument has the kit run the movie's first frame during creation, so that frame's
    // scripts run before the caller can set a variable on the view.
    return def->CreateInstance(params, true);
}

double flashFrameBufferRatio()
{
    float width = 0.0f, height = 0.0f;
    CMini3D::getExternalFrameBufferSize(&width, &height);
    return height > 0.0f ? double(width) / height : 0.0;
}

double flashScreenRatio()
{
    // The cast keeps the fraction: 640 by 480 gives about 1.333, where a whole-number division
    // would give 1.
    return PIXY > 0 ? double(PIXX) / PIXY : 0.0;
}

void setFlashSystemVariables(GFxMovieView* view, double screenRatio)
{
    if (!view)
        return;
    view->SetBackgroundAlpha(0.0f);
    // Sticky values are kept by the kit and applied again when a timeline recreates the variable,
    // so one call per view is enough.
    view->SetVariable("SYSTEM_PC", GFxValue(0), GFxMovieView::SV_Sticky);
    view->SetVariable("SYSTEM_XBOX360", GFxValue(1), GFxMovieView::SV_Sticky);
    view->SetVariable("SYSTEM_WII", GFxValue(2), GFxMovieView::SV_Sticky);
    // Holds the same number as SYSTEM_WII above; the two have to change together, or a movie
    // comparing them takes the wrong branch.
    view->SetVariable("m_eSystem", GFxValue(2), GFxMovieView::SV_Sticky);
    view->SetVariable("m_fScreenRatio", GFxValue(screenRatio), GFxMovieView::SV_Sticky);
    // The comparison makes the value a Boolean, whatever number the flag holds.
    view->SetVariable("m_bWiiWideScreen", GFxValue(CMini3D::wideScreenFlag != 0), GFxMovieView::SV_Sticky);
    view->SetVariable("m_bWiiPAL", GFxValue(VIGetTvFormat() == kTvFormatPal), GFxMovieView::SV_Sticky);
    view->SetViewScaleMode(GFxMovieView::SM_ShowAll);
    view->SetViewAlignment(GFxMovieView::Align_Center);
}

void updateFlashViewport(GFxMovieView* view, float lastSet[4])
{
    float width = 0.0f, height = 0.0f;
    CMini3D::getExternalFrameBufferSize(&width, &height);
    // Exact float comparison works here because lastSet holds copies of earlier query results, not
    // computed values.
    if (lastSet[0] == 0.0f && lastSet[2] == 0.0f && lastSet[1] == width && lastSet[3] == height)
        return;
    lastSet[0] = 0.0f;
    lastSet[1] = width;
    lastSet[2] = 0.0f;
    lastSet[3] = height;
    // The size is already recorded at this point. A view created later at the same size is
    // therefore skipped by the test above, unless its owner clears lastSet first.
    if (!view)
        return;
    GViewport viewport(int(width), int(height), 0, 0, int(width), int(height), 0);
    viewport.Scale = 1.0f;
    viewport.AspectRatio = 1.0f;
    view->SetViewport(viewport);
}

void bindFlashDPadKeys()
{
    if (!gScaleform)
        return;
    // The mappings live in gScaleform, so this has to run after that object exists; an earlier
    // call binds nothing.
    gScaleform->setKeyMapping(kButtonUp, GFxKey::Up, kFlashController, true, true);
    gScaleform->setKeyMapping(kButtonDown, GFxKey::Down, kFlashController, true, true);
    gScaleform->setKeyMapping(kButtonLeft, GFxKey::Left, kFlashController, true, true);
    gScaleform->setKeyMapping(kButtonRight, GFxKey::Right, kFlashController, true, true);
}
