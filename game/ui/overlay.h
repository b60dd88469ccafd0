// COverlay: the in-level HUD overlay (gOverlay). The least the game shell
// needs so far: its life, its enable flag and the game loop's start, pause
// and stop notices; it holds no HUD yet, so it draws nothing. Main thread
// only.
#pragma once

class String;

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

private:
    bool enabled = false;
    bool running = false;
};

extern COverlay* gOverlay;
