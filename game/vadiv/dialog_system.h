// CGameDialogSystem: the game's modal system dialog boxes (gDialogSystem,
// reached through gpDialogSystem), drawn with the renderer's own 2D layer
// outside the Flash menus: a framed panel with a title, a body and up to
// three options the player moves between with Up and Down and confirms with
// OK. The save flow opens them (memory full, too many files, damaged data).
//
// A box is taken from a pool of 16 by pCreateDialogBox and stays in use
// until it has closed without being suspended. process (once a frame)
// chooses the box to show: of the boxes in use that are not waiting out an
// activation delay, the highest priority, the later pool entry on a tie. A
// higher-priority box pushes the current one aside (it closes, is
// suspended, and opens again once the other is gone). While any box is
// shown the game loop is paused and the Flash menus take no input; closing
// the last one resumes the loop only when it was running before.
//
// Box states: 0 not shown (new or freed), 5 waiting for its activation
// delay, 1 opening (fade in over 0.25 s), 2 open (input after 1.1 s),
// 3 closing (fade out over 0.25 s), 4 suspended and closed. Options call
// their callback with their value on OK; the box stays open until its owner
// closes it. Main thread only; drawing takes the 3D layer's lock.
#pragma once

#include "engine/render/texture.h"

class CBitFont;

// A higher value wins the screen. The save flow uses 1.
typedef int EDialogPriority;
// Called with the chosen option's value.
typedef void (*DialogOptionCallback)(int value);

constexpr int kDialogPoolSize = 16;
constexpr int kDialogMaxOptions = 3;
constexpr int kDialogTitleBytes = 64;
constexpr int kDialogBodyBytes = 256;
constexpr int kDialogOptionBytes = 64;
// Seconds of the fades, and of the input hold once a box is open.
constexpr float kDialogFadeTime = 0.25f;
constexpr float kDialogInputDelay = 1.1f;
constexpr int kDialogPanelTextures = 19;

// How one kind of dialog text is drawn.
struct CDialogFontSettings {
    CBitFont* m_poFont = nullptr;
    // Font scale while drawing; -1 or less keeps the font's own scale.
    float m_fScale = 0.75f;
    // Line height as a fraction of the font's character height at that scale.
    float m_fLineSpacing = 0.5f;
    unsigned m_uColor = 0xFFFFFFFFu;
    unsigned m_uShadowColor = 0xFF333333u;
    // 0 left, 1 centred, 2 right, on the given x.
    int m_nAlignment = 1;
    // The font's own state, kept while these settings are applied.
    float m_fSavedScale = 1.0f;
    int m_nSavedLineHeight = 0;
    int m_nSavedLineGap = 0;
    int m_nSavedShadowX = 0;
    int m_nSavedShadowY = 0;

    // Applies the settings to the font (saving its own state) or restores
    // the saved state.
    void apply();
    void restore();
    // The line height these settings draw with (0 without a font).
    int lineHeight();
    // Draws the text (colours ANDed with the mask) and answers the line
    // height; with bApply the settings are applied around it. No font:
    // a warning and 0.
    int renderText(const char* text, int x, int y, unsigned colourMask, bool bApply);
};

struct CGameDialogBoxOption {
    DialogOptionCallback callback = nullptr;
    int value = 0;
    char text[kDialogOptionBytes] = {};
};

class CGameDialogBox {
public:
    enum EState {
        eState_Free = 0,
        eState_Opening = 1,
        eState_Open = 2,
        eState_Closing = 3,
        eState_SuspendedClosed = 4,
        eState_Waiting = 5,
    };
    enum EFont { eFont_Title, eFont_Body, eFont_Option, eFont_SelectedOption, eFont_Count };

    CGameDialogBox() { reset(); }

    // State 0, empty texts, priority 0, no options, not in use, timers 0,
    // position 0.1, size, scale and fade 1.0, input delay 0.25.
    void reset();
    // A text beginning with "$" is a key of the script dialog database
    // (its entry's text when found, else the text as given); the result is
    // converted to UTF-8 and cut to the field.
    void setTitle(const char* title);
    void setBody(const char* body);
    void setPriority(EDialogPriority priority) { m_ePriority = priority; }
    // Appends an option; the first becomes the selected one. A fourth is
    // refused with a warning (false).
    bool addDialogOption(const char* text, DialogOptionCallback callback, int value);
    // Only in state 0: the box waits t seconds before it may open (state 5).
    void setActivateDelayTime(float seconds);
    // In use and not closing already: starts closing. A box that is not on
    // screen (not shown yet, waiting, pushed aside) is freed by the next
    // process instead, and a box pushed aside while closing stays closed.
    void close();
    // Advances the box by dt; false once it has finished closing (or is
    // not shown at all).
    bool bProcess(float dt);
    // Up and Down move the selection (wrapping), OK calls the selected
    // option's callback; player one's controls only.
    void processInput();
    // One nine-slice frame fitted to the safe area; highlighted frames get
    // the blue glow under the orange pieces.
    void renderFrame(int x, int y, int w, int h, bool bHighlight);
    // The whole box: background, frame, title, body, options.
    void renderDefaultActive();
    // Opens the box (not suspended, state 1, timer 0, scale 1, fade 0).
    void open();

    EState getState() const { return EState(m_eState); }
    bool isInUse() const { return m_bInUse; }
    bool isSuspended() const { return m_bSuspended; }
    EDialogPriority getPriority() const { return m_ePriority; }
    const char* getTitle() const { return m_szTitle; }
    const char* getBody() const { return m_szBody; }
    int getOptionCount() const { return m_nOptions; }
    const CGameDialogBoxOption& getOption(int i) const { return m_aoOptions[unsigned(i) < unsigned(kDialogMaxOptions) ? i : 0]; }
    // -1 when none is selected.
    int getSelectedIndex() const;
    void* getOwner() const { return m_pOwner; }
    int getUserValue() const { return m_nUserValue; }
    float getFade() const { return m_fFade; }
    float getInputDelay() const { return m_fInputDelay; }
    float getActivateDelay() const { return m_fActivateDelay; }
    CDialogFontSettings& fontSettings(EFont which) { return m_aoFontSettings[which]; }

private:
    friend class CGameDialogSystem;

    float m_fActivateDelay;
    float m_fTime;
    float m_fPosX, m_fPosY;
    float m_fSizeX, m_fSizeY;
    float m_fScale;
    float m_fFade;
    float m_fInputDelay;
    int m_eState;
    char m_szTitle[kDialogTitleBytes];
    char m_szBody[kDialogBodyBytes];
    bool m_bSuspended;
    bool m_bInUse;
    // Closed by its owner while not on screen: freed on the next process.
    bool m_bCloseRequested;
    EDialogPriority m_ePriority;
    int m_nOptions;
    void* m_pOwner;
    int m_nUserValue;
    CGameDialogBoxOption* m_poSelected;
    CGameDialogBoxOption m_aoOptions[kDialogMaxOptions];
    CDialogFontSettings m_aoFontSettings[eFont_Count];
};

// One panel texture: the texture-table handle and its display size (half
// its listed size).
struct SDialogPanelTexture {
    textureStruct texture;
    int width = 0;
    int height = 0;
};

class CGameDialogSystem {
public:
    // Names and sizes the 19 panel textures; the default font settings.
    void init();
    // Releases the named panel textures and clears their names; a box still
    // up gives the Flash menus back the input it took.
    void kill();
    // Loads every named panel texture into the texture cache.
    void cacheDialogSystem();
    // The first free box of the pool, set up with these texts and values and
    // marked in use (state 0 until process shows it); null with a warning
    // when all 16 are in use.
    CGameDialogBox* pCreateDialogBox(const char* title, const char* body, EDialogPriority priority, void* owner,
                                     int value);
    // Chooses, opens, advances and retires boxes; once a frame.
    void process(float dt);
    // Draws the current box while it opens, is open or closes.
    void render();
    // At least one box is in use.
    bool bIsActive() const { return m_nInUse > 0; }
    // Pauses (or resumes) the game loop and the Flash menus' input,
    // remembering how it found them.
    void pauseGameLoop(bool pause);

    bool isInitialised() const { return m_bInitialised; }
    int getInUseCount() const { return m_nInUse; }
    CGameDialogBox* getCurrent() const { return m_poCurrent; }
    CGameDialogBox& getBox(int i) { return m_aoPool[unsigned(i) < unsigned(kDialogPoolSize) ? i : 0]; }
    SDialogPanelTexture& getPanelTexture(int i) { return m_aoPanel[unsigned(i) < unsigned(kDialogPanelTextures) ? i : 0]; }
    // Every named panel texture is in the texture cache.
    bool arePanelTexturesCached();
    CDialogFontSettings& defaultFontSettings(CGameDialogBox::EFont which) { return m_aoFontSettings[which]; }

private:
    // The box to show: see the class comment. Null when none qualifies.
    CGameDialogBox* chooseBox();
    // Counts the box out of use and resets it; when it was the current box
    // the next one opens, or with none left the game loop resumes.
    void retire(CGameDialogBox* box);

    CDialogFontSettings m_aoFontSettings[CGameDialogBox::eFont_Count];
    bool m_bSavedFlashInput = true;
    bool m_bLoopWasPaused = false;
    int m_nInUse = 0;
    CGameDialogBox m_aoPool[kDialogPoolSize];
    CGameDialogBox* m_poCurrent = nullptr;
    SDialogPanelTexture m_aoPanel[kDialogPanelTextures];
    bool m_bInitialised = false;
};

extern CGameDialogSystem gDialogSystem;
extern CGameDialogSystem* gpDialogSystem;
