// The texture table's face toward the framework: the "1tex" package chunk,
// the text form of texture handles in property text, and the entries of
// the framework's seam tables that the table serves:
// - gGameLoopSystems: doneCachingTextures;
// - gLevelPrepSystems: resetTextureCache;
// - gMemoryReportHooks: textures;
// - gDemoNetStateRenderHooks: cacheLoadScreenTexture, removeTexture.
#include "engine/render/texture.h"

#include "engine/file/package.h"
#include "engine/file/rwbase.h"
#include "engine/game/demonetstate_hooks.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/render/mini3d.h"

namespace {

void packageTexture(const char* name, bool managed, CInStream& stream)
{
    cacheOptimizedTexture(name, managed, stream);
}

bool readTextureValue(CInStream& in, void* value, String& error)
{
    textureStruct* texture = static_cast<textureStruct*>(value);
    if (!readText_textureName(in, texture->name, error))
        return false;
    texture->slot = 0;
    return true;
}

bool writeTextureValue(COutStream& out, const void* value, String& error)
{
    return CRWBase::writeText_cstring(out, static_cast<const textureStruct*>(value)->name, error);
}

// The load screen's record lives until removeTexture hands it back.
textureStruct* cacheLoadScreenTexture(const char* name)
{
    textureStruct* texture = new textureStruct;
    if (!texture)
        return nullptr;
    texture->setName(name);
    CMini3D::cacheTextureUngracefully(texture);
    return texture;
}

void removeLoadScreenTexture(textureStruct* texture)
{
    if (!texture)
        return;
    CMini3D::removeTextureFromCache(texture);
    delete texture;
}

}  // namespace

void installTextureServices()
{
    setPackageTextureCache(packageTexture);
    setTextValueForm(eTextValue_textureStruct, readTextureValue, writeTextureValue);
    gGameLoopSystems.doneCachingTextures = doneCachingTextures;
    gLevelPrepSystems.resetTextureCache = CMini3D::resetTextureCache;
    gMemoryReportHooks.textures = textureMemoryUsageReport;
    gDemoNetStateRenderHooks.cacheLoadScreenTexture = cacheLoadScreenTexture;
    gDemoNetStateRenderHooks.removeTexture = removeLoadScreenTexture;
}
