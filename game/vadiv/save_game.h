// CSaveGame: the save game manager (gSaveGameManager). The least the game
// shell needs so far: its life, its frame step and its developer tweaks;
// nothing is written yet, so no save is ever in progress. Main thread only.
#pragma once

class CSaveGame {
public:
    void init() { initialised = true; }
    void kill() { initialised = false; }
    void process(float frameTime) {}
    void setupDebugTweaks() {}
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
};

extern CSaveGame* gSaveGameManager;
