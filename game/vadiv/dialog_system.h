// CGameDialogSystem: the game's modal system dialog boxes (gpDialogSystem).
// The least the game shell needs so far: its life and the frame's process
// and render calls; no dialog can be shown yet. Main thread only.
#pragma once

class CGameDialogSystem {
public:
    void init() { initialised = true; }
    void kill() { initialised = false; }
    void cacheDialogSystem() {}
    void process(float frameTime) {}
    void render() {}
    // True while a dialog box is up; none can be shown yet.
    bool bIsActive() const { return false; }
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
};

extern CGameDialogSystem* gpDialogSystem;
