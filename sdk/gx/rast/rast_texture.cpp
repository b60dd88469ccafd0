// Texture decoding and sampling of the rasteriser.
#include "sdk/gx/rast/rast_texture.h"

bool rastDecodeTexture(SRastTexture& out, const u8* bytes, u32 size, u32 format, u32 width, u32 height,
                       u32 levelCount, const SRastTlut* tlut)
{
    out = SRastTexture();
    return false;
}

f32 rastComputeLod(const SRastTexture& texture, const SRastSampler& sampler, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy)
{
    return 0.0f;
}

u32 rastSample(const SRastTexture& texture, const SRastSampler& sampler, f32 s, f32 t, f32 lod)
{
    return 0xFFFFFFFFu;
}
