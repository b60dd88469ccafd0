// The HUD overlay: its life, its frame and its draw.
#include "game/ui/overlay.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase.h"
#include "engine/game/keys.h"
#include "engine/render/bitfont.h"
#include "engine/render/font.h"
#include "engine/render/font_game.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/script/vesko_vm.h"
#include "game/ui/flash_hud_container.h"
#include "game/ui/ui_game_services.h"

namespace {

// Keeps the overlay in one static object and drives an element tree and an optional HUD container
// through the game loop. The loop's start sets the active flag, and its pause, its stop,
// releaseAssets and kill clear it. While the loop runs and the overlay is enabled, process
// advances both parts and render draws them; the container is updated, and both are drawn, only
// while active. Every use of the container tests for null, since the factory may have none to
// give.
COverlay sOverlay;

// Loaded with the overlay's assets; nothing in the game draws them.
textureStruct sCursorActiveTexture = namedTexture("ui\\cursorActive.tga");
textureStruct sCursorInactiveTexture = namedTexture("ui\\cursorInactive.tga");
textureStruct sCrossHairTexture = namedTexture("ui\\crossHair.tga");

const int kClearDepth = 2;

bool isLoopRunning()
{
    // A null gGameBase counts as a loop that is not running.
    return gGameBase && gGameBase->isLoopRunning();
}

}  // namespace

COverlay* gOverlay = &sOverlay;

const CVector COverlay::kDefaultModelPosition(0.0f, 0.0f, 1000.0f);
const CEulerAngles COverlay::kDefaultModelRotation(0.0f, 0.05f, 0.0f);

COverlay::COverlay() {}

COverlay::~COverlay()
{
    delete m_poHudContainer;
}

void COverlay::init()
{
    m_oRoot.reset();
    m_oRoot.activate(0.0f);
    // A second init without kill keeps the container it has and only initialises it again.
    if (!m_poHudContainer)
        m_poHudContainer = gUIGameServices->createHudContainer();
    if (m_poHudContainer)
        m_poHudContainer->vInitialize();
}

void COverlay::kill()
{
    delete m_poHudContainer;
    // Cleared so that a later init makes a new container and the destructor has nothing left to
    // delete.
    m_poHudContainer = nullptr;
    m_bActive = false;
}

bool COverlay::cache(String& error, CStrList& warnings)
{
    CMini3D::cacheTextureUngracefully(&sCursorActiveTexture);
    CMini3D::cacheTextureUngracefully(&sCursorInactiveTexture);
    CMini3D::cacheTextureUngracefully(&sCrossHairTexture);
    if (m_poHudContainer)
        m_poHudContainer->cache(error, warnings);
    return true;
}

void COverlay::releaseAssets()
{
    // Not tied to m_bEnabled as onGameLoopStop is, so a disabled overlay's container is stopped
    // here too.
    if (m_poHudContainer)
        m_poHudContainer->vOnGameLoopStop();
    m_bActive = false;
}

void COverlay::onGameLoopStart()
{
    if (!m_bEnabled)
        return;
    m_oRoot.getModel().setModelPosition(kDefaultModelPosition);
    m_oRoot.getModel().setSpin(kDefaultModelRotation);
    if (m_poHudContainer)
        m_poHudContainer->vOnGameLoopStart();
    m_bActive = true;
}

void COverlay::onGameLoopStop()
{
    if (!m_bEnabled)
        return;
    if (m_poHudContainer)
        m_poHudContainer->vOnGameLoopStop();
    m_bActive = false;
}

void COverlay::onGameLoopPause()
{
    if (!m_bEnabled)
        return;
    m_bActive = false;
    if (m_poHudContainer)
        m_poHudContainer->vOnGameLoopPause();
}

void COverlay::process(float dt)
{
    // An inactive overlay still passes this test, so the toggle key can bring it back.
    if (!isLoopRunning() || !m_bEnabled)
        return;
    m_oRoot.process(dt);
    // Read before the container's update, so a flip counts in this same call.
    if (gKey.debounce(kToggleKey))
        m_bActive = !m_bActive;
    if (m_bActive && m_poHudContainer)
        m_poHudContainer->vUpdate(dt);
}

void COverlay::render()
{
    // isLoopRunning comes before getCheat because it also proves that gGameBase is not null.
    if (!m_bEnabled || !isLoopRunning() || gGameBase->getCheat(CGameBase::kCheatHudDisable) != 0)
        return;
    CMini3D::clear(kClearDepth);
    CMini3D::setDefaultMaterialStates();
    flushAllFonts();

    float savedA, savedR, savedG, savedB;
    CMini3D::getARGB(&savedA, &savedR, &savedG, &savedB);
    const int savedSrcBlend = CMini3D::srcBlend;
    const int savedBlend = CMini3D::blendFlag;
    CBitFont* hudFont = getHudFont();
    const float savedFontScale = hudFont ? hudFont->scale : 1.0f;
    {
        CSaveDestBlend destBlend;
        CSaveFogEnable fog;
        CSaveMultiTextureBlend multiTexture;
        CSavePolyType polyType;
        CMini3D::setOpacity(1.0f);
        CMini3D::setSrcBlend(0);
        CMini3D::setDestBlend(0);
        CMini3D::blendFlag = 1;
        CMini3D::polyFlag = 0;
        CMini3D::fogFlag = 0;
        CMini3D::setMultiTextureBlend(0);
        if (hudFont)
            hudFont->setScale(1.0f);

        gUIGameServices->renderInputDetectionDebug();
        if (m_bActive) {
            m_oRoot.render();
            if (m_poHudContainer)
                m_poHudContainer->vDraw();
        }
        // Flushed inside the block, while the overlay's own states still hold; at the closing
        // brace the savers' destructors put the old ones back.
        flushAllFonts();
        if (hudFont)
            hudFont->setScale(savedFontScale);
    }
    // These three have no saver object above, so they are put back by hand.
    CMini3D::blendFlag = savedBlend;
    CMini3D::setSrcBlend(savedSrcBlend);
    CMini3D::setOpacity(savedA);
}

void OverlayGlobals::initClass()
{
    VeskoVirtualMachine::forwardDeclareClass("CDialogDatabaseEntry");
}
