#include "game/vadiv/game.h"

#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"

CGame gGame;

CGame::CGame() : mFrameLimit(-1), mFramesRun(0) {}

CGame::~CGame() {}

bool CGame::init()
{
    // Stands in for bringing the graphics back end up.
    loadDLL();
    return true;
}

void CGame::run()
{
    for (mFramesRun = 0; mFramesRun < mFrameLimit; ++mFramesRun)
        CMini3D::toggle();
}

void CGame::kill()
{
    unloadDLL();
}

int mainProgram(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    if (!gGame.init())
        return 0;
    gGame.run();
    gGame.kill();
    return 1;
}
