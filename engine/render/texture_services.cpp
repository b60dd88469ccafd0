// The texture table's face toward the framework: the "1tex" package chunk,
// the text form of texture handles in property text, and the entries of
// the framework's seam tables that the table serves:
// - gGameLoopSystems: doneCachingTextures;
// - gLevelPrepSystems: resetTextureCache;
// - gMemoryReportHooks: textures;
// - gDemoNetStateRenderHooks: cacheLoadScreenTexture, removeTexture;
// - gConsoleScreenHooks: invalidateTextureStages, findTexture,
//   releaseTexture.
#include "engine/render/texture.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/package.h"
#include "engine/file/rwbase.h"
#include "engine/game/demonetstate_hooks.h"
#include "engine/game/gameloop_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/memreport.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/render/mini3d.h"
#include "engine/render/wiirend_internal.h"
#include "engine/render/wiirend_texture.h"

#include <cstring>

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

// A handle for a name the console screens pass; false for a name the table
// cannot hold, or before the table exists.
bool screenTextureHandle(const char* name, textureStruct& texture)
{
    if (!slotList || !name || !name[0] || std::strlen(name) >= (size_t)kTextureNameSize)
        return false;
    texture.setName(name);
    return true;
}

// The GX object of a cached texture, for screens that draw through GX
// themselves: built (and loaded into map 0) when it has none yet. Render
// targets and streamed textures without pixels have none.
const GXTexObj* findScreenTexture(const char* name, bool load)
{
    textureStruct texture;
    if (!screenTextureHandle(name, texture))
        return nullptr;
    STextureEntry* slot = findSlot(&texture);
    if (!slot && load) {
        FastString error;
        CStrList warnings;
        if (CMini3D::cacheTexture(&texture, error, warnings))
            slot = findSlot(&texture);
    }
    if (!slot || slot->format.type == eTextureType_RenderTexture || slot->format.type == eTextureType_RenderCubeMap)
        return nullptr;
    slot->waitForLoad();
    CTexture* hardware = getHardwareTexture(slot->hardwareTexture);
    if (!hardware || !loadQuadTexture(hardware))
        return nullptr;
    return hardware->gxTex;
}

void releaseScreenTexture(const char* name)
{
    textureStruct texture;
    if (screenTextureHandle(name, texture))
        CMini3D::removeTextureFromCache(&texture);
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
    gConsoleScreenHooks.invalidateTextureStages = CMini3D::invalidateAllTextureStages;
    gConsoleScreenHooks.findTexture = findScreenTexture;
    gConsoleScreenHooks.releaseTexture = releaseScreenTexture;
}

void uninstallTextureServices()
{
    gConsoleScreenHooks.releaseTexture = nullptr;
    gConsoleScreenHooks.findTexture = nullptr;
    gConsoleScreenHooks.invalidateTextureStages = nullptr;
    gDemoNetStateRenderHooks.removeTexture = nullptr;
    gDemoNetStateRenderHooks.cacheLoadScreenTexture = nullptr;
    gMemoryReportHooks.textures = nullptr;
    gLevelPrepSystems.resetTextureCache = nullptr;
    gGameLoopSystems.doneCachingTextures = nullptr;
    setTextValueForm(eTextValue_textureStruct, nullptr, nullptr);
    setPackageTextureCache(nullptr);
}
