// COverlay (gOverlay): the in-level 2D layer drawn over the 3D scene. It
// owns the dance HUD's Flash container (made by the game through the
// menus' game services; none until the game has one) and drives it through
// the level's life, and it owns the element tree whose root holds a HUD
// model and two images. The game shell calls init at start-up, cache when
// levels are prepared, onGameLoopStart/Pause/Stop from the game loop,
// releaseAssets when a level's assets go, process once a frame from the
// main view's display-list step, render from the frame's draw, and kill at
// shut-down. Nothing is processed or drawn outside a running game loop.
// Main thread only.
#pragma once

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "game/ui/hud_element.h"

class CStrList;
class FlashHudContainerBase;
class String;

// Kinds of HUD message that game code asks the overlay to show; only the
// one in use is named.
enum EHudMessage {
    // The context text of a spot that the hero can use (an AI node's).
    eHudMessage_Context = 1,
};

class COverlay {
public:
    // The HUD model's position and per-update spin at each game-loop start.
    static const CVector kDefaultModelPosition;
    static const CEulerAngles kDefaultModelRotation;
    // The debug key that flips the HUD on and off while the loop runs.
    static constexpr int kToggleKey = 35;

    COverlay();
    ~COverlay();

    // Builds the element tree (active at once) and makes and initialises
    // the HUD container.
    void init();
    // Deletes the HUD container; inactive.
    void kill();
    // The cursor and cross-hair textures, then the HUD container's movie;
    // true.
    bool cache(String& error, CStrList& warnings);
    // The HUD container's loop stops; inactive.
    void releaseAssets();
    void onGameLoopStart();
    void onGameLoopPause();
    void onGameLoopStop();
    // Once a frame while the game loop runs and the overlay is enabled:
    // the element tree, the toggle key, the HUD container.
    void process(float dt);
    // Draws the element tree and the HUD container over the scene,
    // restoring every render state it changed.
    void render();
    // A request to show a text as a HUD message of the kind for a duration
    // in seconds. The overlay shows no messages: it does nothing.
    void displayMessage(EHudMessage kind, const char* text, float duration) {}

    void setEnable(bool on) { m_bEnabled = on; }
    bool isEnabled() const { return m_bEnabled; }
    bool isActive() const { return m_bActive; }
    CHudRootElement& getRoot() { return m_oRoot; }
    FlashHudContainerBase* getHudContainer() const { return m_poHudContainer; }

private:
    COverlay(const COverlay&) = delete;
    COverlay& operator=(const COverlay&) = delete;

    bool m_bEnabled = true;
    CHudRootElement m_oRoot;
    bool m_bActive = false;
    FlashHudContainerBase* m_poHudContainer = nullptr;
};

extern COverlay* gOverlay;

// Declares the script classes the overlay's users name. (The render-state
// savers the effect renderers use around their draws, CSaveDestBlend,
// CSaveFogEnable and CSaveMultiTextureBlend, live with the 3D layer.)
class OverlayGlobals {
public:
    static void initClass();
};
