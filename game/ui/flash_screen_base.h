// FlashScreenBase: the base of every menu screen. A screen is one clip of
// the menu container's movie: it pushes itself onto the container's stack
// (vLoad), learns its root clip from the movie's "screen_loaded" call,
// follows the movie's intro and outro through "set_screen_state", fills
// the common title, character and help-text parts of its clip, keeps the
// help icons it shows, and plays menu voice-over: lines in answer to the
// player (responsive) and, after 4 s without a line, idle prompts.
//
// Screen states (TScreenState): 0 not loaded, 1 loaded, 2 intro playing,
// 3 active, 4 and 5 outro playing (two kinds chosen by the screen), 6 outro
// finished. A screen may own one child shown instead of it; the child
// hands control back with event 13, after which the parent deletes it and
// loads itself again, and nothing of the child is touched afterwards.
//
// The derived screens override the virtual operations; what each does
// here is what a screen gets when it does not. Voice-over goes through the
// game's voice-over manager, reached through the menus' game interface.
// A clip, member or help-text object the movie does not provide is skipped.
// Main thread only.
#pragma once

#include "game/ui/vo_types.h"
#include "sdk/flash/gfx_value.h"

class FlashScreenContainerBase;
class GFxMovieView;
struct FlashEvent;

class FlashScreenBase {
public:
    enum TScreenState {
        eScreenState_NotLoaded = 0,
        eScreenState_Loaded = 1,
        eScreenState_Intro = 2,
        eScreenState_Active = 3,
        eScreenState_Outro = 4,      // leaving forwards (the container is told)
        eScreenState_OutroBack = 5,  // leaving the other way
        eScreenState_Finished = 6,
    };

    // The help-text entries a screen may show; the tag handed to the movie
    // is c_aszHelpIconTags[icon].
    enum EHelpIcon {
        eHelpIcon_None = -1,
        eHelpIcon_Text1 = 0,
        eHelpIcon_Text2,
        eHelpIcon_Text3,
        eHelpIcon_Text4,
        eHelpIcon_Text5,
        eHelpIcon_Text6,
        eHelpIcon_MenuSelectEdit,
        eHelpIcon_ToggleMenuDisplay,
        eHelpIcon_Text7,
        eHelpIcon_Text8,
        eHelpIcon_Text9,
        eHelpIcon_Text10,
        eHelpIcon_Text11,
        eHelpIcon_Text12,
        eHelpIcon_Count,
    };
    static const char* const c_aszHelpIconTags[eHelpIcon_Count];

    static constexpr int kNameSize = 128;
    static constexpr int kMaxHelpIcons = 8;
    static constexpr int kIdleLineCount = 3;
    // Quiet time before an idle prompt, and before the restart line.
    static constexpr float kIdleDelay = 4.0f;
    static constexpr float kRestartDelay = 1.0f;
    static constexpr float kIdleOff = -1.0f;

    // No names, no container: vResetValues. The screens' constructors then
    // call vSetupScreen.
    FlashScreenBase();
    // Removes the container's table entry and releases the clip values.
    virtual ~FlashScreenBase();

    // Pushes this screen with its Flash name onto the container.
    virtual void vLoad();
    // Forgets the help icons, releases the clip values and pops the
    // container's top screen.
    virtual void vUnLoad();
    // Once a frame while on top: tells the movie about changed help icons,
    // then the idle voice-over step.
    virtual void vHandleInput(float dt);
    // Event 13 with a child: unload and delete the child, then load again.
    virtual void vHandleEvent(const FlashEvent& event);
    virtual void vDraw() {}
    virtual int eGetScreenType() { return m_nScreenId; }
    virtual void vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args, unsigned int argCount);
    virtual void vUpdateIdleVO(float dt);
    // Debounces the controls, turns the menu pointer off and fills the
    // title, character and help-text container clips.
    virtual void vInitialize();
    virtual void vRelease() { vResetValues(); }
    // State 0, names empty, no parent, no child, no help icons; the
    // voice-over fields keep their values.
    virtual void vResetValues();
    virtual void vClearAllHelpText();
    virtual void vRemoveHelpText(EHelpIcon icon);
    // Ignored when 8 icons are shown or the icon is already.
    virtual void vAddHelpText(EHelpIcon icon);
    virtual void vReInitHelpText();
    virtual void vSetupIdleVO_SingleChoice();
    virtual void vSetupIdleVO_Menu();
    // The line (without a leading "$") plays after 1 s of quiet.
    virtual void vRestartIdleVO(const char* line);
    // Stops the screen's line and starts this one (priority Normal); the
    // idle timer restarts at 4 s when it started.
    virtual bool bPlayResponsiveVO(const char* line);
    virtual bool bPlayVO(const char* line, eVOPriority priority, eVOSpeaker speaker);
    virtual bool bPlayVO(const char* line, unsigned int& handle, eVOPriority priority, eVOSpeaker speaker);
    virtual void vStopVO(unsigned int handle);
    virtual bool bIsVOPlaying(unsigned int handle);
    virtual void vPlayIntro();
    virtual void vPlayOutro(TScreenState state);

    TScreenState getScreenState() const { return m_eState; }
    const char* getAssetName() const { return m_szAssetName; }
    const char* getFlashName() const { return m_szFlashName; }
    const char* getCharacterMovie() const { return m_szCharacterMovie; }
    FlashScreenContainerBase* getContainer() const { return m_poContainer; }
    FlashScreenBase* getParent() const { return m_poParent; }
    FlashScreenBase* getChild() const { return m_poChild; }
    const GFxValue& getRoot() const { return m_oRoot; }
    const GFxValue& getHelpTextObject() const { return m_oHelpText; }
    float getIdleTimer() const { return m_fIdleTimer; }
    unsigned int getVOHandle() const { return m_uVOHandle; }
    int getHelpIconCount() const { return m_nHelpIconCount; }
    EHelpIcon getHelpIcon(int slot) const
    {
        return (slot >= 0 && slot < kMaxHelpIcons) ? m_aeHelpIcons[slot] : eHelpIcon_None;
    }
    unsigned int getHelpIconMask() const { return m_uHelpIconMask; }
    unsigned int getShownHelpIconMask() const { return m_uShownHelpIconMask; }

    // A child shown instead of this screen (it becomes the child's parent);
    // the parent deletes it when it returns with event 13.
    void vSetChild(FlashScreenBase* child);
    void vSetTitleText(const char* text) { m_pszTitleText = text ? text : ""; }

protected:
    // The state number of a "set_screen_state" call: its first argument
    // truncated; 0 for a missing one or one that is not a number, and for
    // one beyond the int range or not a number at all (NaN).
    static int nScreenStateArg(const GFxValue* args, unsigned int argCount);
    // What a screen's constructor does after vResetValues: both names from
    // the asset name, the character movie, the screen id, the container of
    // the menu facade and this screen's entry in its table.
    void vSetupScreen(int screenId, const char* assetName, const char* characterMovie);
    // Releases the five clip values.
    void vReleaseClips();
    // Forgets every help icon (the movie hears nothing).
    void vForgetHelpIcons();
    // Plays the restart line or an idle line (priority Low) and keeps the handle.
    void vSayIdleLine(const char* line);
    // The root, header, character and help-text container clips that exist
    // go to the frame label and play; then the container hears the event.
    void vPlayClips(const char* label, const FlashEvent& event);

    TScreenState m_eState = eScreenState_NotLoaded;
    int m_nScreenId = -1;
    char m_szAssetName[kNameSize] = {};
    char m_szFlashName[kNameSize] = {};
    char m_szCharacterMovie[kNameSize] = {};
    FlashScreenContainerBase* m_poContainer = nullptr;
    FlashScreenBase* m_poParent = nullptr;
    FlashScreenBase* m_poChild = nullptr;
    GFxValue m_oRoot;
    GFxValue m_oHeader;
    GFxValue m_oCharacter;
    GFxValue m_oHelpTextContainer;
    GFxValue m_oHelpText;
    const char* m_pszTitleText = "";
    const char* m_pszRestartLine = "";
    const char* m_apszIdleLines[kIdleLineCount] = {"", "", ""};
    float m_fIdleTimer = kIdleOff;
    unsigned int m_uVOHandle = 0;
    bool m_bRestartPending = false;
    EHelpIcon m_aeHelpIcons[kMaxHelpIcons] = {eHelpIcon_None, eHelpIcon_None, eHelpIcon_None, eHelpIcon_None,
                                              eHelpIcon_None, eHelpIcon_None, eHelpIcon_None, eHelpIcon_None};
    int m_nHelpIconCount = 0;
    unsigned int m_uHelpIconMask = 0;
    unsigned int m_uShownHelpIconMask = 0;

private:
    FlashScreenBase(const FlashScreenBase&) = delete;
    FlashScreenBase& operator=(const FlashScreenBase&) = delete;
};
