// The menu facade: forwards the game's menu calls to its container.
#include "game/ui/menu_wrapper.h"

#include "game/ui/flash_event.h"
#include "game/ui/tarn_screen_container.h"
#include "game/ui/ui_localization.h"

namespace {
const char* const kUIDatabase = "ui.txt";
}

bool gPastStartMenu = false;
MenuWrapper ourMenuWrapper;
// This address is a constant, set before constructors run, while the wrapper gets its container
// only in its own dynamic initialisation. Static initialisers in other source files must not count
// on that container.
MenuWrapper* gMenuController = &ourMenuWrapper;

MenuWrapper::MenuWrapper() : m_poContainer(new TarnScreenContainer) {}

void MenuWrapper::setupMenus()
{
    if (!m_poContainer)
        m_poContainer = new TarnScreenContainer;
    if (m_poContainer)
        m_poContainer->vInitialize();
}

void MenuWrapper::setupFrontEndMenus(bool)
{
    // The translator is set up even without a container. Unlike setupMenus, this never makes one,
    // so after kill setupMenus has to come first.
    UILocalization::vInitializeTranslator();
    if (m_poContainer)
        m_poContainer->vInitialize();
}

void MenuWrapper::CacheFrontEndMenus()
{
    // The return value is not looked at: caching goes ahead whatever the load reports.
    UILocalization::bLoadDB(kUIDatabase);
    if (m_poContainer)
        m_poContainer->cache(true);
    UILocalization::vInitializeTranslator();
}

void MenuWrapper::CacheInGameMenus()
{
    UILocalization::bLoadDB(kUIDatabase);
    if (m_poContainer)
        m_poContainer->cache(false);
    UILocalization::vInitializeTranslator();
}

void MenuWrapper::ReleaseFrontEnd()
{
    // The flag picks the same set as in cache: true for the front end, false for a level.
    if (m_poContainer)
        m_poContainer->release(true);
}

void MenuWrapper::ReleaseInGame()
{
    if (m_poContainer)
        m_poContainer->release(false);
}

bool MenuWrapper::prepScreen(int screenId)
{
    if (m_poContainer)
        m_poContainer->setScreenToLoad(screenId);
    // True even without a container, so the result does not show that the id was stored;
    // getNextScreen does.
    return true;
}

bool MenuWrapper::prepTitleMenu()
{
    return prepScreen(kScreenTitle);
}

bool MenuWrapper::prepMainMenu()
{
    return prepScreen(kScreenMainMenu);
}

bool MenuWrapper::prepPauseMenu()
{
    return prepScreen(kScreenPause);
}

bool MenuWrapper::prepLoadingScreen()
{
    return prepScreen(kScreenLoading);
}

bool MenuWrapper::prepAfterActionReviewScreen()
{
    return prepScreen(kScreenResults);
}

int MenuWrapper::getNextScreen() const
{
    // The fallback cannot be 0, because 0 is the title screen's id.
    return m_poContainer ? m_poContainer->getScreenToLoad() : FlashScreenContainerBase::kNoScreen;
}

void MenuWrapper::activateMenuSystem()
{
    if (m_poContainer)
        m_poContainer->vActivate();
}

void MenuWrapper::exitMenuSystem()
{
    if (m_poContainer)
        m_poContainer->vDeactivate();
}

bool MenuWrapper::isMenuActive() const
{
    return m_poContainer && m_poContainer->isActive();
}

int MenuWrapper::processInput(float frameTime)
{
    return m_poContainer ? m_poContainer->eUpdate(frameTime) : 0;
}

void MenuWrapper::render()
{
    if (m_poContainer)
        m_poContainer->vDraw();
}

void MenuWrapper::renderScreen()
{
    if (m_poContainer)
        m_poContainer->vDrawExclusive();
}

bool MenuWrapper::getRenderGameBehindMenu() const
{
    return m_poContainer && m_poContainer->bRenderGameBehindMenu();
}

void MenuWrapper::setMenuResult(int code)
{
    // Results come from screens, which exist only while the menus are up.
    if (!m_poContainer || !m_poContainer->isActive())
        return;
    // A result dropped above is not kept: setMenuResult(10) before activateMenuSystem leaves
    // nothing for a later processInput.
    FlashEvent event(eFlashEvent_MenuResult);
    event.nValue1 = code;
    m_poContainer->vHandleEvent(event);
}

void MenuWrapper::kill()
{
    UILocalization::destroyInstance();
    delete m_poContainer;
    // Null makes a second kill delete nothing, turns the other methods' guards on and lets
    // setupMenus build a new container.
    m_poContainer = nullptr;
}

FlashScreenContainerBase* MenuWrapper::getContainer() const
{
    // The wrapper keeps ownership, and a pointer obtained here dangles after kill. The conversion
    // to the base needs the full class, which the header only forward-declares.
    return m_poContainer;
}
