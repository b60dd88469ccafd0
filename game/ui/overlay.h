// COverlay: the in-level HUD overlay (gOverlay). The least the game shell
// needs so far: its life, its enable flag, the game loop's start, pause
// and stop notices and the HUD message request; it holds no HUD yet, so it
// draws nothing. Main thread only.
#pragma once

class String;

// Kinds of HUD message that game code asks the overlay to show; only the
// one in use is named.
enum EHudMessage {
    // The context text of a spot that the hero can use (an AI node's).
    eHudMessage_Context = 1,
};

class COverlay {
public:
    void init();
    void kill();
    // True; no HUD asset exists yet.
    bool cache(String& error) { return true; }
    void releaseAssets() {}
    void render() {}
    void onGameLoopStart() { running = true; }
    void onGameLoopPause() { running = false; }
    void onGameLoopStop() { running = false; }
    bool isRunning() const { return running; }
    void setEnable(bool on) { enabled = on; }
    bool isEnabled() const { return enabled; }
    // A request to show a text as a HUD message of the kind for a duration
    // in seconds. The overlay shows no messages: it does nothing.
    void displayMessage(EHudMessage kind, const char* text, float duration) {}

private:
    bool enabled = false;
    bool running = false;
};

extern COverlay* gOverlay;
