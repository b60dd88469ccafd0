// The post-processing brackets around the main scene.
#include "engine/render/post_process.h"

#include "engine/render/wiirend.h"

namespace {

CPostProcessFx thePostProcessFx;

}  // namespace

CPostProcessFx* gPostProcessFx = &thePostProcessFx;

void CPostProcessFx::beginMainScene()
{
    wiiRendBeginOversizeEFBMode();
}

void CPostProcessFx::endMainScene() {}
