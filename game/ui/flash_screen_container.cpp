// The menu container: its movie, dependencies, screen stack and routing.
#include "game/ui/flash_screen_container.h"

#include <cstdio>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/game/menu_controls.h"
#include "engine/platform/controller.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/homebutton.h"
#include "engine/render/mini3d.h"
#include "engine/render/tagged_text.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/flash_view_setup.h"
#include "game/ui/scaleform.h"
#include "game/ui/ui_game_services.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/os/os.h"

// Runs the menu movie and the stack of screens shown in it. vActivate loads the movie and requests
// the dependency movies in the mask; vFlashCallback counts their answers, and once all have
// arrived eUpdate loads the first screen. From then on movie calls, events, input and drawing go
// to the top screen, with dialogs handled on the way. Each such call is wrapped in a CScreenCall,
// which holds back the deletion of screens until the outermost call has returned. vDeactivate
// undoes the activation and resets the container, so a screen to load must be chosen again before
// the next vActivate.
int FlashDialog::m_eCurrentDialog = 0;

namespace {

// The folder of every Flash movie, and the longest path built from it.
const char* const kFlashDirectory = "flash";
const int kFlashPathSize = 256;
// Load flags of the container and shared movies.
const unsigned kContainerLoadFlags = 2;
// At most two catch-up frames per Advance.
const unsigned kMaxCatchUpFrames = 2;
// The cursor movie's level.
const int kCursorLevel = 999;
// CMini3D::clear flags of the exclusive frame: colour, depth and stencil.
const int kExclusiveClearFlags = 0x13;
const int kControllerCount = 8;
const int kMenuController = 0;

// Controller buttons of the menu bindings (the controller layer's numbering).
const int kButtonA = 0;
const int kButtonB = 1;

// Where the icon images sit once the button icon movie is loaded. They are read from this path
// because the movie's "screen_loaded" argument is not used for that dependency.
const char* const kButtonIconsPath = "_level0.ButtonIcons.m_abmpButtonIcons";

struct SDependencyMovie {
    const char* movie;
    const char* target;  // the object to load into, or null for a level
    int level;
};

// Indexed by the dependency number, which is also its bit in m_uDependencyMask, so the rows must
// keep the order of the enum. The level counts only where the target is null.
const SDependencyMovie kBaseDependencies[4] = {
    {"WiiButtonIconLibrary.swf", "ButtonIcons", 0},
    {"Background.swf", "Background", 0},
    {"InGameBackground.swf", "InGameBackground", 0},
    {"MouseCursor.swf", nullptr, kCursorLevel},
};

bool isDefined(const GFxValue& value)
{
    return !value.IsUndefined();
}

}  // namespace

// ---- FlashDialog ----

void FlashDialog::vHandleEvent(const FlashEvent& event, GFxMovieView* view)
{
    switch (event.nCode) {
    case eFlashEvent_OpenDialog: {
        // While this is not zero, eUpdate gives the top screen no input.
        m_eCurrentDialog = event.nValue1;
        if (gScaleform) {
            for (int controller = 0; controller < kControllerCount; ++controller)
                gScaleform->clearControllerInput(controller);
        }
        if (view) {
            // Unset texts are replaced with empty strings because each "%s" below needs a valid
            // pointer.
            const char* t[FlashEvent::kTextCount];
            for (int i = 0; i < FlashEvent::kTextCount; ++i)
                t[i] = event.aszText[i] ? event.aszText[i] : "";
            view->Invoke("_root.vOpenDialog", nullptr, "%s, %s, %s, %s, %s, %d", t[0], t[1], t[2], t[3], t[4],
                         event.nValue2);
        }
        break;
    }
    case eFlashEvent_CloseDialog:
        // This only asks the movie to close the dialog. m_eCurrentDialog stays set until
        // eFlashEvent_DialogClosed arrives, so the screen below gets no input in the meantime.
        if (view)
            view->Invoke("_root.vCloseDialog", nullptr, nullptr, 0u);
        break;
    case eFlashEvent_DialogClosed:
        m_eCurrentDialog = 0;
        break;
    default:
        break;
    }
}

// ---- Screen calls ----

FlashScreenContainerBase::CScreenCall::CScreenCall(FlashScreenContainerBase& container) : m_oContainer(container)
{
    // Calls nest: a movie callback may raise an event that goes back to a screen, which makes the
    // depth 2. Pending screens are freed only when the count returns to 0, after the outermost
    // call.
    ++m_oContainer.m_nScreenCallDepth;
}

FlashScreenContainerBase::CScreenCall::~CScreenCall()
{
    if (--m_oContainer.m_nScreenCallDepth == 0)
        m_oContainer.vDeletePendingScreens();
}

// Takes ownership of the screen. It is freed at once when no screen call is running, and otherwise
// queued until the outermost CScreenCall ends, so a screen may ask for its own deletion from
// inside its callback.
void FlashScreenContainerBase::vDeleteScreen(FlashScreenBase* screen)
{
    if (!screen)
        return;
    // Off the stack at once, so nothing routes to it any more.
    vRemoveFromStack(screen);
    // The whole table is searched, since the same screen may be registered under more than one id.
    for (int id = 0; id < kScreenTableSize; ++id) {
        if (m_apoScreenTable[id] == screen)
            m_apoScreenTable[id] = nullptr;
    }
    if (m_nScreenCallDepth == 0) {
        delete screen;
        return;
    }
    // A screen already queued is not queued again, as it would then be deleted twice.
    for (int i = 0; i < m_nPendingDeletes; ++i) {
        if (m_apoPendingDelete[i] == screen)
            return;
    }
    if (m_nPendingDeletes == kMaxPendingDeletes) {
        // Keeping a screen is safer than freeing one that may still run.
        OSReport("FlashScreenContainerBase::vDeleteScreen - too many screens waiting, one is kept\n");
        return;
    }
    m_apoPendingDelete[m_nPendingDeletes++] = screen;
}

// Closes the gaps while keeping the order: A, B, C without B becomes A, C, with the top index
// going from 2 to 1. A screen that is not on the stack changes nothing. The movie is not told;
// only vPopScreen does that.
void FlashScreenContainerBase::vRemoveFromStack(FlashScreenBase* screen)
{
    int kept = 0;
    for (int i = 0; i <= m_nStackTop; ++i) {
        if (m_apoScreenStack[i] != screen)
            m_apoScreenStack[kept++] = m_apoScreenStack[i];
    }
    for (int i = kept; i <= m_nStackTop; ++i)
        m_apoScreenStack[i] = nullptr;
    m_nStackTop = kept - 1;
}

void FlashScreenContainerBase::vDeletePendingScreens()
{
    while (m_nPendingDeletes > 0) {
        // The slot is emptied and the count lowered before the delete, because the screen's
        // destructor calls back into this container through vUnregisterScreen.
        FlashScreenBase* screen = m_apoPendingDelete[--m_nPendingDeletes];
        m_apoPendingDelete[m_nPendingDeletes] = nullptr;
        delete screen;
    }
}

// Works from a local copy, because deleting a screen changes the table and the stack. The copy has
// room for a full table plus a full stack, so collecting cannot overflow it.
void FlashScreenContainerBase::vDeleteAllScreens()
{
    // Every screen once, whether it is in the table, on the stack or both.
    FlashScreenBase* screens[kScreenTableSize + kMaxStackedScreens];
    int count = 0;
    auto collect = [&](FlashScreenBase* screen) {
        for (int i = 0; i < count; ++i)
            if (screens[i] == screen)
                return;
        if (screen)
            screens[count++] = screen;
    };
    for (FlashScreenBase* screen : m_apoScreenTable)
        collect(screen);
    for (int i = 0; i <= m_nStackTop; ++i)
        collect(m_apoScreenStack[i]);
    // Both are emptied before the first delete, so a destructor that calls back finds no other
    // screen that is about to be freed.
    m_nStackTop = -1;
    std::memset(m_apoScreenStack, 0, sizeof m_apoScreenStack);
    std::memset(m_apoScreenTable, 0, sizeof m_apoScreenTable);
    for (int i = 0; i < count; ++i)
        vDeleteScreen(screens[i]);
}

// ---- Construction ----

FlashScreenContainerBase* FlashScreenContainerBase::s_poFirstLive = nullptr;

FlashScreenContainerBase::FlashScreenContainerBase()
{
    vResetValues();
    // Live containers form a linked list through m_poNextLive, which vReleaseAllKitObjects walks.
    m_poNextLive = s_poFirstLive;
    s_poFirstLive = this;
}

FlashScreenContainerBase::~FlashScreenContainerBase()
{
    // The walk holds the address of the link rather than the container, so removing the head needs
    // no special case.
    for (FlashScreenContainerBase** link = &s_poFirstLive; *link; link = &(*link)->m_poNextLive) {
        if (*link == this) {
            *link = m_poNextLive;
            break;
        }
    }
    // vDeactivate does nothing on an inactive container, which may still have screens registered,
    // so the remaining steps clean up for that case too.
    vDeactivate();
    vDeleteAllScreens();
    vDeletePendingScreens();
    vReleaseKitObjects();
}

void FlashScreenContainerBase::vReleaseKitObjects()
{
    vDeactivate();
    vReleaseContainerMovie();
    // The shared movie is released here and not in vRelease, so it stays loaded from one
    // activation to the next and vLoad need not load it again.
    if (m_poSharedMovieDef) {
        m_poSharedMovieDef->Release();
        m_poSharedMovieDef = nullptr;
    }
}

void FlashScreenContainerBase::vReleaseAllKitObjects()
{
    // The containers stay linked and keep their movie names, so a later vLoad can load the movies
    // afresh.
    for (FlashScreenContainerBase* container = s_poFirstLive; container; container = container->m_poNextLive)
        container->vReleaseKitObjects();
}

void FlashScreenContainerBase::vSetSharedMovieName(const char* name)
{
    std::snprintf(m_szSharedMovieName, sizeof m_szSharedMovieName, "%s", name ? name : "");
}

void FlashScreenContainerBase::vSetContainerMovieName(const char* name)
{
    std::snprintf(m_szContainerMovieName, sizeof m_szContainerMovieName, "%s", name ? name : "");
}

void FlashScreenContainerBase::vReleaseContainerMovie()
{
    if (m_poHandler) {
        // The handler is reference counted and the view may still hold it, so its link to this
        // container is cut before our reference goes. The view is released next, and the
        // definition it was made from last.
        m_poHandler->vForgetOwner();
        m_poHandler->Release();
        m_poHandler = nullptr;
    }
    if (m_poContainerView) {
        m_poContainerView->SetExternalInterface(nullptr);
        m_poContainerView->Release();
        m_poContainerView = nullptr;
    }
    if (m_poContainerMovieDef) {
        m_poContainerMovieDef->Release();
        m_poContainerMovieDef = nullptr;
    }
}

// ---- Table and stack ----

void FlashScreenContainerBase::vRegisterScreen(int screenId, FlashScreenBase* screen)
{
    // An id outside the table is ignored, and a later screen with the same id takes over the
    // entry.
    if (screenId >= 0 && screenId < kScreenTableSize)
        m_apoScreenTable[screenId] = screen;
}

void FlashScreenContainerBase::vUnregisterScreen(int screenId, FlashScreenBase* screen)
{
    // The entry is cleared only if it still belongs to this screen, so destroying an old screen
    // does not remove a newer one registered under the same id.
    if (screenId >= 0 && screenId < kScreenTableSize && m_apoScreenTable[screenId] == screen)
        m_apoScreenTable[screenId] = nullptr;
    // A screen deleted by its owner (not through vDeleteScreen) must not
    // stay on the stack either.
    vRemoveFromStack(screen);
}

FlashScreenBase* FlashScreenContainerBase::getScreen(int screenId) const
{
    return (screenId >= 0 && screenId < kScreenTableSize) ? m_apoScreenTable[screenId] : nullptr;
}

FlashScreenBase* FlashScreenContainerBase::getStackScreen(int index) const
{
    return (index >= 0 && index <= m_nStackTop) ? m_apoScreenStack[index] : nullptr;
}

const GFxValue& FlashScreenContainerBase::getDependencyValue(int dependency) const
{
    // A reference must be returned even for a bad index, so a static undefined value stands in.
    static const GFxValue kUndefined;
    return (dependency >= 0 && dependency < eScreenDependency_Count) ? m_aoDependencyValues[dependency] : kUndefined;
}

void FlashScreenContainerBase::vPushScreen(FlashScreenBase* screen, char* flashName)
{
    // Cached memory and garbage are given back before the new screen's clip is loaded. This
    // happens even when the push is refused below.
    if (m_poContainerMovieDef)
        m_poContainerMovieDef->GetLoadDataHeap()->ReleaseCachedMem();
    if (m_poContainerView)
        m_poContainerView->ForceCollectGarbage();
    // The top index is -1 when empty, so top + 1 is the slot to be filled. On a full stack neither
    // the container nor the movie changes, which keeps the two stacks equal.
    if (!screen || m_nStackTop + 1 >= kMaxStackedScreens)
        return;
    // The screen goes on the stack before the movie hears of it, so a call the movie makes during
    // the push already reaches the new screen.
    m_apoScreenStack[++m_nStackTop] = screen;
    if (m_poContainerView)
        m_poContainerView->Invoke("_root.vPushScreen", nullptr, "%s", flashName ? flashName : "");
}

void FlashScreenContainerBase::vPopScreen()
{
    if (m_nStackTop < 0)
        return;
    // The movie is told first, so a call it makes during the pop still reaches the screen that is
    // leaving.
    if (m_poContainerView)
        m_poContainerView->Invoke("_root.vPopScreen", nullptr, nullptr, 0u);
    m_apoScreenStack[m_nStackTop--] = nullptr;
}

// ---- Activation and loading ----

void FlashScreenContainerBase::vActivate()
{
    // The screen to load must be set beforehand. vResetValues sets it back to kNoScreen, so each
    // activation needs it anew.
    if (m_nScreenToLoad == kNoScreen || m_bActive)
        return;
    setMenuControlMode(1);
    // The load comes before the input setup and the viewport update, since both use the view it
    // creates.
    vLoad();
    gController[kMenuController].setPointerOn(false);
    if (gScaleform) {
        gScaleform->setControllerInputView(m_poContainerView, kMenuController);
        gScaleform->setMapAnalogToDPad(true, kMenuController);
        gScaleform->setKeyMapping(kButtonA, GFxKey::Return, kMenuController, true, false);
        gScaleform->setKeyMapping(kButtonB, GFxKey::Escape, kMenuController, true, false);
        bindFlashDPadKeys();
    }
    vUpdateViewport();
    m_bActive = true;
}

void FlashScreenContainerBase::vLoad()
{
    // An already loaded movie is kept. vReleaseContainerMovie has to run before another one can be
    // loaded.
    if (!gScaleform || m_poContainerMovieDef || m_poContainerView)
        return;
    FastString error;
    CStrList warnings;
    char path[kFlashPathSize];
    // The lock covers both loads and the creation of the view. Each way out from here must unlock
    // it, as the failed load below does.
    CMini3D::lockMutex();
    if (!m_poSharedMovieDef && m_szSharedMovieName[0]) {
        std::snprintf(path, sizeof path, "%s\\%s", kFlashDirectory, m_szSharedMovieName);
        m_poSharedMovieDef = CScaleformGFx::load(path, kContainerLoadFlags, error, warnings);
    }
    std::snprintf(path, sizeof path, "%s\\%s", kFlashDirectory, m_szContainerMovieName);
    m_poContainerMovieDef = CScaleformGFx::load(path, kContainerLoadFlags, error, warnings);
    if (!m_poContainerMovieDef) {
        CMini3D::unlockMutex();
        return;
    }
    m_poContainerView = createFlashMovieView(m_poContainerMovieDef);
    CMini3D::unlockMutex();
    if (!m_poContainerView)
        return;

    setFlashSystemVariables(m_poContainerView, flashFrameBufferRatio());

    // The container keeps its own reference to the handler, which vReleaseContainerMovie gives
    // back.
    m_poHandler = new FlashExternalInterfaceHandler<FlashScreenContainerBase>(this);
    m_poContainerView->SetExternalInterface(m_poHandler);

    // Both counts start at zero for each load. A mask of binary 1001 requests dependencies 0 and
    // 3, so two answers are expected.
    m_nDependenciesRequested = 0;
    m_nDependenciesLoaded = 0;
    for (int bit = 0; bit < eScreenDependency_Count; ++bit) {
        if (!(m_uDependencyMask & (1u << bit)))
            continue;
        vLoadDependency(EScreenDependency(bit));
        ++m_nDependenciesRequested;
    }
    // With none requested the next frame's readiness check finds nothing
    // to wait for and loads the screen.
}

void FlashScreenContainerBase::vLoadDependency(EScreenDependency dependency)
{
    // Dependencies past the mouse cursor have no row in kBaseDependencies, so nothing is requested
    // for them here, though vLoad counts them as requested.
    if (!m_poContainerView || dependency < 0 || dependency > eScreenDependency_MouseCursor)
        return;
    const SDependencyMovie& movie = kBaseDependencies[dependency];
    if (movie.target)
        m_poContainerView->Invoke("_root.vLoadDependencyIntoObject", nullptr, "%s, %s", movie.movie, movie.target);
    else
        m_poContainerView->Invoke("_root.vLoadDependencyIntoLevel", nullptr, "%s, %d", movie.movie, movie.level);
}

// ---- Callbacks and events ----

void FlashScreenContainerBase::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                              unsigned int argCount)
{
    if (!method)
        return;
    // Answers carry no name and are matched by order, lowest mask bit first. With the mask binary
    // 1001, the first answer belongs to bit 0; for the second, seen is 1 when the loop reaches bit
    // 3, which equals the loaded count.
    if (m_nDependenciesLoaded < m_nDependenciesRequested) {
        if (std::strcmp(method, "screen_loaded") != 0)
            return;  // lost while the dependencies load
        // The (loaded + 1)-th set bit of the mask.
        int dependency = -1;
        for (int bit = 0, seen = 0; bit < eScreenDependency_Count; ++bit) {
            if ((m_uDependencyMask & (1u << bit)) && seen++ == m_nDependenciesLoaded) {
                dependency = bit;
                break;
            }
        }
        if (dependency < 0)
            return;
        GFxValue& value = m_aoDependencyValues[dependency];
        if (dependency == eScreenDependency_ButtonIcons) {
            if (m_poContainerView)
                m_poContainerView->GetVariable(&value, kButtonIconsPath);
        } else {
            value = (args && argCount > 0) ? args[0] : GFxValue();
        }
        if (dependency == eScreenDependency_MouseCursor && value.IsObject())
            value.SetMember("_visible", GFxValue(gController[kMenuController].isPointerOn()));
        // The answer is counted before the event goes out, so whoever handles the event sees the
        // new count. poObject points to the stored value, not to a copy.
        ++m_nDependenciesLoaded;
        FlashEvent event(eFlashEvent_DependencyLoaded);
        event.poObject = &value;
        vHandleEvent(event);
        return;
    }
    FlashScreenBase* top = getTopScreen();
    if (!top)
        return;
    if (std::strcmp(method, "help_text_entry_added") == 0 && args && argCount > 0 && isDefined(args[0])) {
        // args is const, so the call is made on a copy, which refers to the same object in the
        // movie. The images are set before the top screen hears of the entry.
        GFxValue entry = args[0];
        entry.Invoke("setImageSubstitutions", nullptr, m_aoDependencyValues[eScreenDependency_ButtonIcons]);
    }
    CScreenCall call(*this);
    top->vFlashCallback(view, method, args, argCount);
}

void FlashScreenContainerBase::vHandleEvent(const FlashEvent& event)
{
    switch (event.nCode) {
    case eFlashEvent_OpenDialog:
    case eFlashEvent_CloseDialog:
    case eFlashEvent_DialogClosed:
        m_oDialog.vHandleEvent(event, m_poContainerView);
        break;
    case eFlashEvent_LoadBackground:
        if (m_poContainerView && event.aszText[0])
            m_poContainerView->Invoke("_root.vLoadDependencyIntoObject", nullptr, "%s, %s", event.aszText[0],
                                      "Background");
        break;
    case eFlashEvent_RestartScreen:
        // The id is stored before the restart because vRestart loads m_nScreenToLoad.
        m_nScreenToLoad = event.nValue1;
        vRestart();
        break;
    default:
        break;
    }
    // The top is looked up after the switch, as a restart may have replaced it; the event then
    // goes to the new top screen.
    FlashScreenBase* top = getTopScreen();
    if (top) {
        CScreenCall call(*this);
        top->vHandleEvent(event);
    }
}

// ---- Frame ----

int FlashScreenContainerBase::eUpdate(float dt)
{
    if (m_poContainerView) {
        // Advance runs the movie's scripts, whose calls may push, pop or delete screens, so the
        // top screen is looked up only afterwards.
        m_poContainerView->Advance(dt, kMaxCatchUpFrames);
        FlashScreenBase* top = getTopScreen();
        if (top && FlashDialog::m_eCurrentDialog == 0 && !gUIGameServices->isSystemDialogActive()) {
            CScreenCall call(*this);
            top->vHandleInput(dt);
        }
        // Coming after Advance, this can load the first screen in the same frame in which the last
        // dependency answered.
        vCheckDependenciesReady();
    }
    gUIGameServices->processScreenFade();
    return 0;
}

void FlashScreenContainerBase::vCheckDependenciesReady()
{
    if (m_bDependenciesReady || !m_poContainerView)
        return;
    // Every requested dependency must have answered and hold its value;
    // the screen's own "screen_loaded" must never be taken for a late
    // dependency's.
    if (m_nDependenciesLoaded < m_nDependenciesRequested)
        return;
    for (int index = 0; index < eScreenDependency_Count; ++index) {
        const bool wanted = (m_uDependencyMask & (1u << index)) != 0;
        if (!wanted || isDefined(m_aoDependencyValues[index]))
            continue;
        // The icon images may not exist yet when their movie answers, so they are asked for again
        // here. The method returns either way, and the next frame checks the result.
        if (index == eScreenDependency_ButtonIcons)
            m_poContainerView->GetVariable(&m_aoDependencyValues[index], kButtonIconsPath);
        return;
    }
    // Runs once per activation: the flag stays set until vResetValues. vRestart calls vLoadScreen
    // itself and does not wait for the dependencies.
    vLoadScreen(m_nScreenToLoad);
    m_bDependenciesReady = true;
}

// ---- Restart, release, deactivation ----

void FlashScreenContainerBase::vRestart()
{
    // The movie's stack empties with the container's: screens it still
    // held would fill it, and it takes no more screens once full.
    while (m_nStackTop >= 0)
        vPopScreen();
    // Popping leaves the screens in the table, so they are deleted here. The movie and its
    // dependencies stay loaded.
    vDeleteAllScreens();
    vLoadScreen(m_nScreenToLoad);
}

// The order matters: the movie unloads its dependencies while the view still exists, and the
// stored values and the screens, whose clip values refer to objects in the movie, go before the
// movie itself.
void FlashScreenContainerBase::vRelease()
{
    if (m_poContainerView)
        m_poContainerView->Invoke("_root.vUnloadDependencies", nullptr, nullptr, 0u);
    for (GFxValue& value : m_aoDependencyValues)
        value.SetUndefined();
    vDeleteAllScreens();
    vReleaseContainerMovie();
    vResetValues();
}

void FlashScreenContainerBase::vResetValues()
{
    // The movie names, the shared movie and the queue of pending screens are not touched here, so
    // they outlast a reset.
    m_nStackTop = -1;
    m_nScreenToLoad = kNoScreen;
    m_bActive = false;
    m_uDependencyMask = 0;
    m_nDependenciesRequested = 0;
    m_nDependenciesLoaded = 0;
    m_bDependenciesReady = false;
    std::memset(m_apoScreenTable, 0, sizeof m_apoScreenTable);
    std::memset(m_apoScreenStack, 0, sizeof m_apoScreenStack);
    for (float& v : m_afViewport)
        v = 0.0f;
}

void FlashScreenContainerBase::vDeactivate()
{
    if (!m_bActive)
        return;
    debounceAllControls();
    // The view is taken out of the input before vRelease, which destroys it.
    if (gScaleform && m_poContainerView)
        gScaleform->removeFromInput(m_poContainerView);
    gController[kMenuController].setPointerOn(false);
    vRelease();
    setMenuControlMode(0);
    FlashDialog::m_eCurrentDialog = 0;
    m_bActive = false;
}

// ---- Pointer, viewport, drawing ----

void FlashScreenContainerBase::vEnableMenuPointer(bool)
{
    // The controller's pointer and the cursor movie are hidden together, whatever the argument.
    gController[kMenuController].setPointerOn(false);
    GFxValue& cursor = m_aoDependencyValues[eScreenDependency_MouseCursor];
    if (cursor.IsObject())
        cursor.SetMember("_visible", GFxValue(false));
}

void FlashScreenContainerBase::vUpdateViewport()
{
    updateFlashViewport(m_poContainerView, m_afViewport);
}

void FlashScreenContainerBase::vDraw()
{
    // The movie is drawn first, so what the top screen draws itself appears over it. The home
    // button is handled last.
    if (gScaleform && m_poContainerView) {
        CScaleformGFx::beginRendering();
        m_poContainerView->Display();
        CScaleformGFx::endRendering();
    }
    if (FlashScreenBase* top = getTopScreen()) {
        CScreenCall call(*this);
        top->vDraw();
    }
    wiiHandleHomeButton(false, nullptr, nullptr);
}

void FlashScreenContainerBase::vDrawExclusive()
{
    if (!m_bActive)
        return;
    // Draws a complete frame by itself, from the clear to the buffer toggle. Drawing order decides
    // what covers what: menu, screen saver, fade and then the system dialog, which is therefore
    // not darkened by the fade.
    CMini3D::clear(kExclusiveClearFlags);
    CMini3D::setWindow(0.0f, 0.0f, float(PIXX), float(PIXY));
    CMini3D::beginScene();
    vDraw();
    if (gGameBase) {
        gGameBase->renderScreenSaver();
        gGameBase->renderScreenFade();
    }
    gUIGameServices->renderSystemDialog();
    CMini3D::endScene();
    CMini3D::toggle();
}

void FlashScreenContainerBase::cache(bool frontEnd)
{
    if (frontEnd) {
        CMini3D::cache2DTextures();
        CTaggedTextParser::cache();
        gUIGameServices->cacheFonts();
    } else {
        CTaggedTextParser::cache();
    }
}
