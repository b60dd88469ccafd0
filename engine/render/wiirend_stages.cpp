// GX back end: the texture side of the state set-up. No texture is ever
// desired on a stage yet (selectTexture refuses every handle), so draws are
// untextured and texture matrix 0 is the identity.
#include "engine/render/wiirend_internal.h"

void fillDesiredTextures(STevInputs& in)
{
    in.desired = 0;
}

void loadStageTextures(const STevPlan& plan, bool force)
{
    (void)plan;
    (void)force;
}

const float (*stageTextureMatrix0())[4]
{
    static const float identity[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
    return identity;
}

bool stageTextureSize(int stage, int* width, int* height)
{
    (void)stage;
    *width = *height = 0;
    return false;
}

bool loadQuadTexture(CTexture* texture)
{
    (void)texture;
    return false;
}

int APIDLLsetTextureTransform(const float* matrix, int stage)
{
    (void)matrix;
    (void)stage;
    return 1;
}
