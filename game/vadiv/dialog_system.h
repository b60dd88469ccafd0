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
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
};

extern CGameDialogSystem* gpDialogSystem;
