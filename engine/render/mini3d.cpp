#include "engine/render/mini3d.h"

#include "engine/platform/rezuv.h"
#include "engine/render/renderapi.h"

int gFrameNumber = 0;

void CMini3D::toggle()
{
    idleCheck();
    if (APImode && pAPIDLLtoggle)
        pAPIDLLtoggle();
    ++gFrameNumber;
}
