// What the particle renderers share about their look: a material from the
// material cache or a single texture, loaded by the module's cache, and the
// display-list flags that follow from it (which effect node and passes the
// module takes part in).
#pragma once

#include "engine/core/qmstring.h"

class CInStream;
class CMaterial;
struct textureStruct;

// Reads a texture name field (a binary string padded to 4) into the
// texture; a name longer than the texture table holds is cut rather than
// fatal, as it comes from the file.
void readParticleRendererTextureName(CInStream& stream, textureStruct* texture);

// Gives the material back to the material cache; null afterwards.
void releaseParticleRendererMaterial(CMaterial** material);
// Releases the old material, then: with useMaterial and a material name
// without "." the named material, cached at once (one whose textures do not
// load is left out, so nothing is drawn); without useMaterial a named
// texture, cached at once. Without the material cache or the texture table
// nothing is loaded. Failures go to the warning channel under `who`.
void cacheParticleRendererLook(const char* who, bool useMaterial, const DynamicString& materialName,
                               CMaterial** material, textureStruct* texture);
// 2 alone with useMaterial and no material loaded; otherwise 2 (the first
// effect node), or 1 for a loaded material of blend class below 2, with
// 0x40 added when allPasses is 0.
int particleRendererDisplayListFlags(bool useMaterial, const CMaterial* material, int allPasses);
