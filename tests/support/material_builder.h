// Builds material (".mtb") records in memory, for the tests, the fuzz seeds,
// mtbtool and the model and level builders; and reads them back for
// mtbtool's dump.
//
// Record layout written, little-endian: version (0x6001A), the asset build
// dependency list (per entry 16 zero bytes and a zero-terminated name, then
// 16 zero bytes, an empty name and zero padding to a multiple of 4 from the
// start of the record), eleven 256-byte zero-padded texture names (diffuse,
// specular and bump of layers 1 to 3, glow, sphere), thirteen 4-byte values
// (blend mode, texture clamp, flags, flags2, maximum specular power (float),
// emboss texel offset (float), UV channels, alpha reference, alpha compare
// function, blend function, cull mode, self-illumination colour, cached
// flag) and the texture transform record (wave_builder.h). The builder keeps
// its own copy of the layout so that it cannot share a misreading with the
// engine's reader; it is checked against hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"
#include "tests/support/wave_builder.h"

#include <cstdint>

constexpr int32_t kMaterialBuildVersion = 0x6001A;
constexpr int kMaterialBuildNameField = 256;
constexpr int kMaterialBuildTextureCount = 11;

// Texture name order of the record.
enum EMaterialBuildTexture {
    eMatTex_Diffuse1,
    eMatTex_Specular1,
    eMatTex_Bump1,
    eMatTex_Diffuse2,
    eMatTex_Specular2,
    eMatTex_Bump2,
    eMatTex_Diffuse3,
    eMatTex_Specular3,
    eMatTex_Bump3,
    eMatTex_Glow,
    eMatTex_Sphere,
};

// A transform in the engine's reset state: no flags, a 1 x 1 grid, the
// animation controller's amplitude 1, frequency 1 on rotation, scales and
// translations, and bias 1 on the scales.
STransformBuild resetTransformBuild();

struct SMaterialBuild {
    int32_t version = kMaterialBuildVersion;
    HostVector<HostString> dependencies;
    HostString textures[kMaterialBuildTextureCount];
    int32_t blendMode = 0;
    int32_t textureClamp = 0;
    int32_t flags = 0;
    int32_t flags2 = 6;
    float maxSpecularPower = 128.0f;
    float embossTexelOffset = 0.01f;
    int32_t uvChannels = 0x29500;
    int32_t alphaRef = 0;
    int32_t alphaCompareFunc = 0;
    int32_t blendFunction = 0;
    int32_t cullMode = 0;
    int32_t selfIlluminationColor = -1;
    int32_t cachedFlag = 1;
    // The engine's reset transform: inactive, with neutral controllers.
    STransformBuild transform = resetTransformBuild();
};

// Appends one record; the dependency list's padding counts from the start
// of `out`.
void appendMaterial(HostBytes& out, const SMaterialBuild& material);
HostBytes buildMaterial(const SMaterialBuild& material);

// Reads one record that fills the data exactly. False with the reason when
// it is short, has bytes left over, has a name without its terminating
// zero, another version or a bad transform (a frame list over 16, a grid
// below 1 x 1).
bool parseMaterial(const uint8_t* data, size_t size, SMaterialBuild& out, HostString& error);

// The five stock materials and "placeholder.bfm" as disc files: paths below
// the disc root and their records.
struct SMaterialFile {
    HostString path;
    HostBytes bytes;
};
HostVector<SMaterialFile> stockMaterialFiles();
// Writes them below a disc folder (making "materials" and "materials/stock");
// false with the reason when a file cannot be written.
bool writeStockMaterialFiles(const HostString& discRoot, HostString& error);
