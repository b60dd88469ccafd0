// The song's heads-up display: FlashHudContainerBase loads the HUD movie,
// loads each of its controls (beat marker, dance wheel, meters, lyrics) as
// a movie of its own into a level of it, shows, updates and draws them and
// follows the game loop's start, pause and stop. FlashControlBase is the
// base of the controls: it binds to the root clip of its level and shows
// or hides it. The game's HUD and its controls derive from these.
//
// Load states: 0 nothing loaded; 1 the HUD movie is in and the button
// icon library is asked for; 2 controls loading; 3 every control loaded;
// 4 controls to show; 5 controls to hide; 6 running. A pause goes back to
// 0 keeping the control objects (the next start loads the movie and the
// same controls again); a stop deletes the controls.
//
// A game-loop start waits (stepping the HUD with a time of 0) until the
// HUD runs; when the HUD movie or a control never reports, it gives up
// after kStartFrameLimit steps with a warning and the song runs without
// the HUD. Main thread only; the movie loads under the renderer's mutex.
#pragma once

#include "game/ui/flash_event.h"
#include "sdk/flash/gfx_value.h"

class CStrList;
class FlashHudContainerBase;
class GFxMovieDef;
class GFxMovieView;
class String;
template <class TOwner>
class FlashExternalInterfaceHandler;

// The HUD's own event codes, passed to every control.
enum EHudEventCode {
    eHudEvent_HideUnlessLocked = 10,
    eHudEvent_ShowUnlessLocked = 11,
    eHudEvent_Show = 15,
    eHudEvent_Hide = 16,
};

class FlashControlBase {
public:
    static constexpr int kNameSize = 128;
    static constexpr int kClipPathSize = 256;

    FlashControlBase();
    virtual ~FlashControlBase();

    // Binds the clip "_level<n>._root" once the HUD has given the view.
    virtual void vLoadControl();
    virtual void vShow() = 0;
    virtual void vHide() = 0;
    virtual void vUpdate(float dt) = 0;
    // Lets the clip go and forgets the view.
    virtual void vUnloadControl();
    // 10 and 11 hide and show unless the visibility is locked; 15 and 16
    // always.
    virtual void vHandleEvent(const FlashEvent& event);
    virtual const char* szGetFlashAssetName() { return m_szAssetName; }
    virtual void vResetValues();
    virtual void vInitValues(const char* controlName, const char* assetName, bool enabled);
    virtual void vRelease();

    // What the HUD container hands a control it has loaded into level n.
    void vAttach(FlashHudContainerBase* container, GFxMovieView* view, int level);
    void vSetNext(FlashControlBase* next) { m_poNext = next; }
    FlashControlBase* getNext() const { return m_poNext; }
    bool isEnabled() const { return m_bEnabled; }
    bool isUnloaded() const { return m_bUnloaded; }
    int getLevel() const { return m_nLevel; }
    const char* getControlName() const { return m_szControlName; }
    const char* getClipPath() const { return m_szClipPath; }
    const GFxValue& getClip() const { return m_oClip; }

protected:
    // Sets the clip's visible flag (nothing without a clip).
    void vSetClipVisible(bool visible);

    GFxValue m_oClip;
    bool m_bVisibilityLocked = false;
    bool m_bUnloaded = false;
    int m_nLevel = 0;
    GFxMovieView* m_poView = nullptr;
    FlashHudContainerBase* m_poContainer = nullptr;
    FlashControlBase* m_poNext = nullptr;
    char m_szControlName[kNameSize] = {};
    char m_szAssetName[kNameSize] = {};
    bool m_bEnabled = true;
    char m_szClipPath[kClipPathSize] = {};
};

class FlashHudContainerBase {
public:
    static constexpr int kNameSize = 128;
    // How many zero-time steps a game-loop start waits for the HUD.
    static constexpr int kStartFrameLimit = 600;

    enum ELoadState {
        eLoad_None = 0,
        eLoad_IconLibrary = 1,
        eLoad_Controls = 2,
        eLoad_Loaded = 3,
        eLoad_Show = 4,
        eLoad_Hide = 5,
        eLoad_Running = 6,
    };

    FlashHudContainerBase();
    virtual ~FlashHudContainerBase() = 0;

    // Load state 0, the derived class's controls, initialised.
    virtual void vInitialize();
    virtual void vUpdate(float dt);
    virtual void vDraw();
    // Every event to every control, in list order.
    virtual void vHandleEvent(const FlashEvent& event);
    // Loads the HUD movie when it is wanted; true.
    virtual bool cache(String& error, CStrList& warnings);
    // Only "control_loaded" is answered.
    virtual void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount);
    virtual void vInitializeControls() {}
    // Deletes every control and empties the list.
    virtual void vReleaseControls();
    virtual void vRelease();
    virtual void vResetValues();
    // Whether the level being played shows this HUD at all; one that does
    // not neither loads nor starts its movie.
    virtual bool bIsWanted() const { return true; }

    // Loads the HUD movie and asks for the button icon library; the errors
    // are written into `error`.
    void vLoadMovie(String& error, CStrList& warnings);
    // Appends the control (owned from now on) to the list.
    void vAddControl(FlashControlBase* control);
    void vUpdateControls(float dt);
    void vUpdateViewport();
    void vOnGameLoopStart();
    void vOnGameLoopStop();
    void vOnGameLoopPause();

    bool isInitialised() const { return m_bInitialised; }
    bool isStarted() const { return m_bStarted; }
    int getLoadState() const { return m_eLoadState; }
    int getControlCount() const { return m_nControlCount; }
    int getControlsLoaded() const { return m_nControlsLoaded; }
    FlashControlBase* getFirstControl() const { return m_poFirstControl; }
    GFxMovieView* getView() const { return m_poView; }
    GFxMovieDef* getMovieDef() const { return m_poMovieDef; }
    const GFxValue& getButtonIcons() const { return m_oButtonIcons; }
    const char* getHudMovieName() const { return m_szHudMovieName; }

protected:
    void vSetHudMovieName(const char* name);
    // The button icons, the handler, the view and the definition.
    void vReleaseMovie();
    // Forgets the controls without deleting them.
    void vForgetControls();

    bool m_bInitialised = false;
    char m_szHudMovieName[kNameSize] = {};
    GFxMovieView* m_poView = nullptr;
    FlashControlBase* m_poFirstControl = nullptr;
    GFxMovieDef* m_poMovieDef = nullptr;
    FlashExternalInterfaceHandler<FlashHudContainerBase>* m_poHandler = nullptr;
    GFxValue m_oButtonIcons;
    int m_eLoadState = eLoad_None;
    int m_nControlCount = 0;
    int m_nControlsLoaded = 0;
    bool m_bStarted = false;
    float m_afViewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, width, top, height last set

private:
    FlashHudContainerBase(const FlashHudContainerBase&) = delete;
    FlashHudContainerBase& operator=(const FlashHudContainerBase&) = delete;
};
