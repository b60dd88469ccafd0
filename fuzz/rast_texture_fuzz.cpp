// Texture decoding and sampling of the rasteriser: the input names a
// format, a size, a level count and a TLUT (support/texel_input.h); its
// levels are decoded from the bytes given and sampled with every filter and
// wrap mode at coordinates and LODs taken from the input.
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/texel_input.h"
#include "sdk/gx/rast/rast_texture.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    STexelInput in;
    if (!readTexelInput(data, size, in))
        return 0;
    SRastTlut tlut;
    tlut.bytes = in.tlut.empty() ? nullptr : in.tlut.data();
    tlut.size = (u32)in.tlut.size();
    tlut.format = in.tlutFormat;
    tlut.entries = in.tlutEntries;
    SRastTexture texture;
    const u8* texels = in.texels.empty() ? nullptr : in.texels.data();
    rastDecodeTexture(texture, texels, (u32)in.texels.size(), in.format, in.width, in.height, in.levels, &tlut);
    // Sample coordinates: the first texel bytes as floats (any bit pattern).
    f32 coords[4] = {0.5f, -1.25f, 3.75f, 0.0f};
    if (!in.texels.empty())
        std::memcpy(coords, in.texels.data(), in.texels.size() < sizeof coords ? in.texels.size() : sizeof coords);
    volatile u32 sum = 0;
    SRastSampler sampler;
    for (u32 filter = GX_NEAR; filter <= GX_LIN_MIP_LIN; ++filter)
        for (u32 wrap = GX_CLAMP; wrap <= GX_MIRROR; ++wrap) {
            sampler.minFilter = filter;
            sampler.magFilter = filter & 1;
            sampler.wrapS = wrap;
            sampler.wrapT = 2 - wrap;
            sampler.lodBias = coords[3];
            f32 lod = rastComputeLod(texture, sampler, coords[0], coords[1], coords[2], coords[3]);
            sum = sum + rastSample(texture, sampler, coords[0], coords[1], lod);
            sum = sum + rastSample(texture, sampler, coords[2], coords[3], coords[filter & 3]);
        }
    return 0;
}
