// FlashScreenContainerBase: one menu system's container movie and its
// stack of screens.
//
// The container loads its container movie (and, once, a shared movie that
// stays resident until the container is destroyed), asks the movie to load
// the dependency movies the screens share (icon library, backgrounds,
// cursor, ...), keeps the stack of shown screens (at most 5) and the table
// of screen objects by screen id (24), receives the movie's ExternalInterface
// calls and the screens' FlashEvents and hands them to the top screen,
// routes controller 0 into the movie, draws the movie and the top screen,
// and carries the menus' modal message dialog (FlashDialog). A derived
// container builds the screens (vLoadScreen) and acts on menu results.
//
// Life: inactive (no movie) -> vActivate (movie loads, dependencies asked
// for) -> dependencies loading (only "screen_loaded" is taken, one per
// requested dependency, in bit order) -> ready (vLoadScreen ran; screens
// push themselves) -> vDeactivate -> inactive. Event 18 restarts the
// screens without leaving the active state.
//
// Screens are deleted only through vDeleteScreen (and the container's own
// restart and release): while screen code is running (a callback, event or
// input step the container handed to a screen) deletion waits until that
// call has returned, so a screen that ends itself (event 13 to its parent,
// event 18) from inside its own callback is never touched once gone.
//
// Without a started kit every step does nothing; a container movie that
// fails to load leaves the container active with nothing to draw and no
// screen. Main thread only; movie loads run under the renderer's mutex
// because the loading thread may draw at the same time.
#pragma once

#include "game/ui/flash_event.h"
#include "sdk/flash/gfx_value.h"
#include "sdk/flash/gfx_view.h"

class FlashScreenBase;
class GFxMovieDef;

// The shared movies a container asks its movie to load, by bit number of
// the dependency mask.
enum EScreenDependency {
    eScreenDependency_ButtonIcons = 0,       // "WiiButtonIconLibrary.swf" into "ButtonIcons"
    eScreenDependency_Background = 1,        // "Background.swf" into "Background"
    eScreenDependency_InGameBackground = 2,  // "InGameBackground.swf" into "InGameBackground"
    eScreenDependency_MouseCursor = 3,       // "MouseCursor.swf" into level 999
    eScreenDependency_DebugLayer = 4,        // the game container's (level 998)
    eScreenDependency_HelperFrame = 5,       // level 997
    eScreenDependency_IconManHelper = 6,     // level 996
    eScreenDependency_Countdown = 7,         // level 1000
    eScreenDependency_Count = 8,
};

// Forwards a movie's ExternalInterface calls to its owner's vFlashCallback.
template <class TOwner>
class FlashExternalInterfaceHandler : public GFxExternalInterface {
public:
    explicit FlashExternalInterfaceHandler(TOwner* owner) : m_poOwner(owner) {}
    void Callback(GFxMovieView* view, const char* methodName, const GFxValue* args, unsigned argCount) override
    {
        if (m_poOwner)
            m_poOwner->vFlashCallback(view, methodName, args, argCount);
    }
    // The owner is going: later calls are dropped.
    void vForgetOwner() { m_poOwner = nullptr; }

private:
    TOwner* m_poOwner;
};

// The menus' modal message dialog; the open dialog's id is class-wide.
class FlashDialog {
public:
    FlashDialog() { m_eCurrentDialog = 0; }
    virtual ~FlashDialog() {}
    // 0 opens (remembers the id, releases every held key of all eight
    // controllers, "_root.vOpenDialog" with the five texts and the second
    // value), 1 closes ("_root.vCloseDialog"), 2 forgets the dialog.
    virtual void vHandleEvent(const FlashEvent& event, GFxMovieView* view);

    // 0 = no dialog open.
    static int m_eCurrentDialog;
};

class FlashScreenContainerBase {
public:
    static constexpr int kMaxStackedScreens = 5;
    static constexpr int kScreenTableSize = 24;
    static constexpr int kNameSize = 128;
    static constexpr int kNoScreen = -1;

    FlashScreenContainerBase();
    // Deactivates, deletes the screens and releases the shared movie.
    virtual ~FlashScreenContainerBase();

    virtual void vInitialize() {}
    // Shows the menus with the screen to load; ignored when none is chosen
    // or the container is active already.
    virtual void vActivate();
    // Hides and unloads the menus; ignored when not active.
    virtual void vDeactivate();
    // One frame: advances the movie (two catch-up frames at most), the top
    // screen's input step unless a dialog or a system dialog box is up, the
    // dependency check, and the game's screen fade. The menu result: always
    // 0 here.
    virtual int eUpdate(float dt);
    // The container movie and then the top screen.
    virtual void vDraw();
    // 0-2 to the dialog, 17 loads another background, 18 restarts with the
    // first value as screen; then every event to the top screen.
    virtual void vHandleEvent(const FlashEvent& event);
    // Front end: the 2D textures, the tagged-text icons and the game's
    // fonts; otherwise the tagged-text icons only.
    virtual void cache(bool frontEnd);
    virtual void release(bool frontEnd) {}
    // Builds the screens for the id and loads the shown one.
    virtual void vLoadScreen(int screenId) = 0;
    // The movie's ExternalInterface calls (see the source for the routing).
    virtual void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount);
    virtual bool bRenderGameBehindMenu() { return false; }
    virtual bool bSimGameBehindMenu() { return false; }
    // Asks the movie to load one dependency movie.
    virtual void vLoadDependency(EScreenDependency dependency);
    // Every frame: once each requested dependency has its value, loads the
    // screen to load and marks the dependencies ready.
    virtual void vCheckDependenciesReady();
    virtual void vRelease();
    virtual void vResetValues();
    // Deletes every screen, empties the stack and loads the screen to load.
    virtual void vRestart();

    // Loads the container movie (and the shared movie once) and asks for
    // the dependencies of the mask.
    void vLoad();
    // Takes the menus down and releases the shared movie: everything that
    // lives in the kit's memory, which a stop of the kit frees.
    void vReleaseKitObjects();
    // The same for every container there is; the kit calls it as it stops.
    static void vReleaseAllKitObjects();
    // Called by the screens' vLoad and vUnLoad; a sixth push is ignored.
    void vPushScreen(FlashScreenBase* screen, char* flashName);
    void vPopScreen();
    // Turns controller 0's pointer off and hides the cursor movie: the
    // menus never show the pointer, whatever the argument.
    void vEnableMenuPointer(bool enable);
    void vUpdateViewport();
    // A whole frame with nothing but the menus.
    void vDrawExclusive();

    // The screen table: a screen's constructor enters itself at its id and
    // its destructor takes itself out (only when the entry is still it).
    // Ids outside 0-23 are ignored.
    void vRegisterScreen(int screenId, FlashScreenBase* screen);
    void vUnregisterScreen(int screenId, FlashScreenBase* screen);
    // Deletes a screen now, or once the screen code running now returns.
    void vDeleteScreen(FlashScreenBase* screen);

    bool isActive() const { return m_bActive; }
    int getScreenToLoad() const { return m_nScreenToLoad; }
    void setScreenToLoad(int screenId) { m_nScreenToLoad = screenId; }
    int getReturnScreen() const { return m_nReturnScreen; }
    unsigned getDependencyMask() const { return m_uDependencyMask; }
    void addDependency(EScreenDependency dependency) { m_uDependencyMask |= 1u << dependency; }
    const GFxValue& getDependencyValue(int dependency) const;
    bool areDependenciesReady() const { return m_bDependenciesReady; }
    int getDependenciesRequested() const { return m_nDependenciesRequested; }
    int getDependenciesLoaded() const { return m_nDependenciesLoaded; }
    GFxMovieView* getContainerView() const { return m_poContainerView; }
    GFxMovieDef* getSharedMovieDef() const { return m_poSharedMovieDef; }
    int getStackCount() const { return m_nStackTop + 1; }
    FlashScreenBase* getStackScreen(int index) const;
    FlashScreenBase* getTopScreen() const { return m_nStackTop >= 0 ? m_apoScreenStack[m_nStackTop] : nullptr; }
    FlashScreenBase* getScreen(int screenId) const;
    FlashDialog& getDialog() { return m_oDialog; }

protected:
    // Screen code runs inside a guard: deletions wait for the outermost one
    // to end.
    class CScreenCall {
    public:
        explicit CScreenCall(FlashScreenContainerBase& container);
        ~CScreenCall();

    private:
        FlashScreenContainerBase& m_oContainer;
    };
    void vDeletePendingScreens();
    void vRemoveFromStack(FlashScreenBase* screen);
    // The handler, the view and the container definition (the shared
    // definition stays).
    void vReleaseContainerMovie();
    // Deletes every screen of the table (at once or once screen code
    // returns) and clears the table and the stack.
    void vDeleteAllScreens();
    void vSetSharedMovieName(const char* name);
    void vSetContainerMovieName(const char* name);

    bool m_bActive = false;
    int m_nScreenToLoad = kNoScreen;
    int m_nReturnScreen = kNoScreen;
    unsigned m_uDependencyMask = 0;
    GFxValue m_aoDependencyValues[eScreenDependency_Count];
    char m_szSharedMovieName[kNameSize] = {};
    char m_szContainerMovieName[kNameSize] = {};
    GFxMovieView* m_poContainerView = nullptr;
    GFxMovieDef* m_poContainerMovieDef = nullptr;
    FlashExternalInterfaceHandler<FlashScreenContainerBase>* m_poHandler = nullptr;
    GFxMovieDef* m_poSharedMovieDef = nullptr;
    FlashDialog m_oDialog;
    FlashScreenBase* m_apoScreenStack[kMaxStackedScreens] = {};
    int m_nStackTop = -1;
    float m_afViewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, width, top, height last set
    FlashScreenBase* m_apoScreenTable[kScreenTableSize] = {};
    int m_nDependenciesRequested = 0;
    int m_nDependenciesLoaded = 0;
    bool m_bDependenciesReady = false;

private:
    // The containers there are, newest first, for vReleaseAllKitObjects.
    static FlashScreenContainerBase* s_poFirstLive;
    FlashScreenContainerBase* m_poNextLive = nullptr;
    FlashScreenContainerBase(const FlashScreenContainerBase&) = delete;
    FlashScreenContainerBase& operator=(const FlashScreenContainerBase&) = delete;

    int m_nScreenCallDepth = 0;
    static constexpr int kMaxPendingDeletes = kScreenTableSize + kMaxStackedScreens;
    FlashScreenBase* m_apoPendingDelete[kMaxPendingDeletes] = {};
    int m_nPendingDeletes = 0;
};
