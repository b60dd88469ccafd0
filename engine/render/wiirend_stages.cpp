// GX back end: the texture side of the state set-up. The textures desired
// on the stages (and their sizes) feed the stage selection; the used
// stages' textures are loaded into their GX maps when the map holds another
// texture, a wrap mode changed, the stage's map changed or everything is
// resent.
#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"

namespace {

// The map each stage's texture was last loaded into.
int lastStageMap[kMaxTextureStages] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

// The wrap modes each GX map's texture was last loaded with. A stage's
// clamp setting may change while the stage rests (clampModeChanged is
// cleared by every set-up), and stages share maps: the map is loaded again
// whenever the modes the stage wants differ from these.
int lastMapWrapS[GX_MAX_TEXMAP] = {-1, -1, -1, -1, -1, -1, -1, -1};
int lastMapWrapT[GX_MAX_TEXMAP] = {-1, -1, -1, -1, -1, -1, -1, -1};

// A texture that can be loaded: its texels or a GX object of its own.
bool loadable(const CTexture* t)
{
    return t && (t->data || t->gxTex);
}

}  // namespace

void fillDesiredTextures(STevInputs& in)
{
    in.desired = 0;
    for (int s = 0; s < kMaxTextureStages; ++s) {
        const CTexture* t = desiredTexture[s];
        if (textureStageMapID[s] == kTextureStageNoMap || !loadable(t))
            continue;
        in.desired |= uint64_t(1) << s;
        in.texWidth[s] = t->width;
        in.texHeight[s] = t->height;
    }
}

void loadStageTextures(const STevPlan& plan, bool force)
{
    for (int s = 0; s < kMaxTextureStages; ++s) {
        if (!plan.isUsed(s))
            continue;
        const int map = textureStageMapID[s];
        const int from = plan.textureFrom[s];
        CTexture* t = desiredTexture[from];
        if (map == kTextureStageNoMap || !loadable(t))
            continue;
        const bool mapChanged = lastStageMap[s] != map;
        const bool wrapChanged = lastMapWrapS[map] != clampModeS[from] || lastMapWrapT[map] != clampModeT[from];
        if (lastTexture[map] == t && t->gxTex && !clampModeChanged && !force && !mapChanged && !wrapChanged)
            continue;
        t->load((GXTexMapID)map, (GXTlut)map, (GXTexWrapMode)clampModeS[from], (GXTexWrapMode)clampModeT[from]);
        lastTexture[map] = t;
        lastStageMap[s] = map;
        lastMapWrapS[map] = clampModeS[from];
        lastMapWrapT[map] = clampModeT[from];
    }
    clampModeChanged = false;
}

const float (*stageTextureMatrix0())[4]
{
    return texMat2x4[0];
}

bool stageTextureSize(int stage, int* width, int* height)
{
    const CTexture* t = stage >= 0 && stage < kMaxTextureStages ? desiredTexture[stage] : nullptr;
    *width = t ? t->width : 0;
    *height = t ? t->height : 0;
    return t != nullptr;
}

bool loadQuadTexture(CTexture* texture)
{
    if (!loadable(texture))
        return false;
    texture->load(GX_TEXMAP0, GX_TLUT0, GX_CLAMP, GX_CLAMP);
    lastTexture[0] = texture;
    lastMapWrapS[0] = lastMapWrapT[0] = GX_CLAMP;
    return texture->gxTex != nullptr;
}
