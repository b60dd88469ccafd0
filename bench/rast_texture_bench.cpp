// The rasteriser's texture side: texels decoded per second from CMPR and
// RGBA8 (256 x 256, seeded random bytes), and samples per second of the
// bilinear filter (and of trilinear between two levels) over a 256 x 256
// RGBA8 texture at a fixed spread of coordinates. Headless; items_per_second
// is texels decoded or samples taken.
#include "sdk/gx/gx_texture.h"
#include "sdk/gx/rast/rast_texture.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

const u32 kSide = 256;

std::vector<u8> randomTexels(u32 format, u32 levels)
{
    std::vector<u8> bytes(GXGetTexBufferSize(kSide, kSide, format, levels > 1, (u8)(levels - 1)));
    std::mt19937 rng(7);
    for (u8& b : bytes)
        b = (u8)rng();
    return bytes;
}

void BM_DecodeTexture(benchmark::State& state)
{
    const u32 format = (u32)state.range(0);
    std::vector<u8> bytes = randomTexels(format, 1);
    SRastTexture texture;
    for (auto _ : state) {
        bool ok = rastDecodeTexture(texture, bytes.data(), (u32)bytes.size(), format, kSide, kSide, 1, nullptr);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kSide * kSide);
    state.SetLabel(format == GX_TF_CMPR ? "CMPR" : "RGBA8");
}
BENCHMARK(BM_DecodeTexture)->Arg(GX_TF_CMPR)->Arg(GX_TF_RGBA8);

void BM_Sample(benchmark::State& state)
{
    const bool trilinear = state.range(0) != 0;
    std::vector<u8> bytes = randomTexels(GX_TF_RGBA8, 2);
    SRastTexture texture;
    rastDecodeTexture(texture, bytes.data(), (u32)bytes.size(), GX_TF_RGBA8, kSide, kSide, 2, nullptr);
    SRastSampler sampler;
    sampler.wrapS = GX_REPEAT;
    sampler.wrapT = GX_MIRROR;
    sampler.minFilter = trilinear ? GX_LIN_MIP_LIN : GX_LINEAR;
    const int kSamples = 4096;
    std::vector<f32> s(kSamples), t(kSamples);
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> spread(-1.5f, 2.5f);
    for (int i = 0; i < kSamples; ++i) {
        s[i] = spread(rng);
        t[i] = spread(rng);
    }
    for (auto _ : state) {
        u32 sum = 0;
        for (int i = 0; i < kSamples; ++i)
            sum += rastSample(texture, sampler, s[i], t[i], trilinear ? 0.5f : 0.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * kSamples);
    state.SetLabel(trilinear ? "trilinear" : "bilinear");
}
BENCHMARK(BM_Sample)->Arg(0)->Arg(1);

}  // namespace
