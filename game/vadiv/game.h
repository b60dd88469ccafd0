// The dance game's game object (the least version the start-up needs).
//
// mainProgram calls init, and only when it succeeds run and then kill. For
// now run plays no level: with a frame limit (--frames N) it runs N empty
// frames, each ended by CMini3D::toggle; without one it returns at once.
#pragma once

class CGame {
public:
    CGame();
    virtual ~CGame();

    virtual bool init();
    virtual void run();
    virtual void kill();

    // -1: no limit given.
    void setFrameLimit(int frames) { mFrameLimit = frames; }
    int getFrameLimit() const { return mFrameLimit; }
    int getFramesRun() const { return mFramesRun; }

private:
    int mFrameLimit;
    int mFramesRun;
};

extern CGame gGame;

// The game: gGame's init, then run and kill when init succeeded. Returns 1
// when the game ran, 0 when init failed.
int mainProgram(int argc, char** argv);
