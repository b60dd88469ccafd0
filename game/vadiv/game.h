// The dance game's game object (the least version the start-up needs),
// derived from the engine's game base.
//
// mainProgram calls init, and only when it succeeds run and then kill. init
// brings the system up in the game's order around CGameBase::init (low-level
// systems, graphics back end, file system, message table, game base,
// controls, class and script-global registration, tweak file); kill takes it
// down again in reverse. For now run plays no level: with a frame limit
// (--frames N) it runs N empty frames, each ended by CMini3D::toggle;
// without one it returns at once.
#pragma once

#include "engine/game/gamebase.h"

class CGame : public CGameBase {
public:
    CGame();
    ~CGame() override;

    bool init() override;
    void run() override;
    void kill() override;

    // -1: no limit given.
    void setFrameLimit(int frames) { mFrameLimit = frames; }
    int getFrameLimit() const { return mFrameLimit; }
    int getFramesRun() const { return mFramesRun; }

private:
    // Entity classes and script globals, the engine's first.
    void registerClasses();

    int mFrameLimit;
    int mFramesRun;
};

extern CGame gGame;

// The game: gGameBase's init, then run and kill when init succeeded.
// Returns 1 when the game ran, 0 when init failed.
int mainProgram(int argc, char** argv);
