// The demo scene the rasteriser's golden picture and benchmark draw: the
// demo disc's sky (sets/demo.sky) behind its placeholder model lit in
// perspective, the disc's water (sets/demo.wdf) below the horizon with its
// reflection, and a line of text in the disc's title font. The disc must be
// the DVD root, the texture table and scratch memory up. The scene uses the
// global sky box and water, the level set's water settings and the first
// special render texture, and gives them back on free.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/random.h"
#include "engine/render/base_view.h"
#include "engine/render/bitfont.h"
#include "engine/render/display_list.h"
#include "engine/render/skybox.h"
#include "engine/render/water.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_set_draw.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_cache.h"
#include "engine/render/model_rigid.h"
#include "engine/render/render_context.h"
#include "engine/render/renderapi.h"
#include "engine/render/wiirend.h"
#include "engine/render/wiirend_internal.h"
#include "tests/support/host_file.h"

#include <cstring>
#include <memory>

// The demo scene's camera: a 640 x 480 window in perspective, clipping from
// 0.5 to 100, at the origin looking down +z, with the 3D origin at zero.
inline void setUpDemoCamera()
{
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f);
    CMini3D::setProjectionMode(0);
    CMini3D::setNearFarClippingPlane(0.5f, 100.0f);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
}

struct SDemoScene {
    CModel model;
    CBitFont font;
    std::unique_ptr<CDisplayList> list;
    // What the scene borrows, given back on free.
    SWaterWorldHooks savedWaterHooks = gWaterWorldHooks;
    uint8_t savedSetWater = 0;
    float savedSetWaterHeight = 0;
    float savedSetWaterAlpha = 0;
    int savedSetWaterColor[3] = {};
    int savedRenderTextures = -1;
    bool ownsModelCache = false;

    static constexpr float kWaterHeight = -2.4f;
    static constexpr uint32_t kSkySeed = 4321;

    // Loads the model and the font from the disc folder; false with the
    // reason.
    bool load(const HostString& disc, HostString& error)
    {
        HostBytes bytes;
        if (!readHostFile((disc + "/models/placeholder.smb").c_str(), bytes, error))
            return false;
        CInStreamMemory modelStream(bytes.data(), (int)bytes.size());
        FastString failure;
        if (!model.loadHeader(modelStream, failure) || !model.loadMeshData(modelStream, failure))
            return error = (const char*)failure, false;
        HostBytes fnt;
        if (!readHostFile((disc + "/data/title.fnt").c_str(), fnt, error))
            return false;
        CInStreamMemory fontStream(fnt.data(), (int)fnt.size());
        CStrList warnings;
        if (!font.loadFnt(fontStream, "title.fnt", failure, warnings) || !font.cache(failure, warnings))
            return error = (const char*)failure, false;
        // The sky's dome goes through the model cache: bring it up when no
        // one has, so that free() really empties it (removeUnused does
        // nothing on a cache that was never started).
        if (!CModelCache::initted) {
            CModelCache::init();
            ownsModelCache = true;
        }
        return loadSky(disc, error) && loadWater(disc, error);
    }

    // The disc's sky block, cached and restarted with its stars from a fixed
    // seed.
    bool loadSky(const HostString& disc, HostString& error)
    {
        HostBytes bytes;
        if (!readHostFile((disc + "/sets/demo.sky").c_str(), bytes, error))
            return false;
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        FastString failure;
        CStrList log;
        gSkyBox->reset();
        gSkyBox->setAngles(0, 0, 0, true);
        gSkyBox->lightningTime = 0;
        gRandomNumber = kSkySeed;
        if (!gSkyBox->LoadBinary(in, failure, log) || !gSkyBox->cache(failure, log) || !gSkyBox->reinit(failure, log))
            return error = HostString("sky: ") + (const char*)failure, false;
        return true;
    }

    // The disc's water file with the level set's water switched on at
    // kWaterHeight, and the reflection's render texture.
    bool loadWater(const HostString& disc, HostString& error)
    {
        HostBytes bytes;
        if (!readHostFile((disc + "/sets/demo.wdf").c_str(), bytes, error))
            return false;
        savedWaterHooks = gWaterWorldHooks;
        savedSetWater = gPortalSet->waterEnabled;
        savedSetWaterHeight = gPortalSet->waterHeight;
        savedSetWaterAlpha = gPortalSet->waterAlpha;
        std::memcpy(savedSetWaterColor, gPortalSet->waterColor, sizeof savedSetWaterColor);
        installWorldWaterServices();
        gPortalSet->waterEnabled = 1;
        gPortalSet->waterHeight = kWaterHeight;
        gPortalSet->waterAlpha = 0.75f;
        const int colour[3] = {2, 136, 130};
        std::memcpy(gPortalSet->waterColor, colour, sizeof colour);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        FastString failure;
        if (!gWater->loadBinary(in, failure))
            return error = HostString("water: ") + (const char*)failure, false;
        gWater->enabled = 1;
        gWater->setHeight(kWaterHeight, 0);
        savedRenderTextures = gSpecialTextures.renderTextureCount;
        gSpecialTextures.renderTextureCount = 0;
        addSpecialTexture(128, 128);
        CMini3D::createSpecialTextures();
        list.reset(new CDisplayList);
        return true;
    }

    void free()
    {
        model.freeMemory();
        // The sky's dome model leaves the model cache while the textures
        // its materials name are still there.
        gSkyBox->freeMemory();
        CModelCache::removeUnused();
        if (ownsModelCache) {
            CModelCache::kill();
            ownsModelCache = false;
        }
        gWater->kill();
        gWaterWorldHooks = savedWaterHooks;
        gPortalSet->waterEnabled = savedSetWater;
        gPortalSet->waterHeight = savedSetWaterHeight;
        gPortalSet->waterAlpha = savedSetWaterAlpha;
        std::memcpy(gPortalSet->waterColor, savedSetWaterColor, sizeof savedSetWaterColor);
        if (savedRenderTextures >= 0) {
            CMini3D::freeSpecialTextures();
            gSpecialTextures.renderTextureCount = savedRenderTextures;
            savedRenderTextures = -1;
        }
        list.reset();
    }

    // Draws one frame (not presented).
    void draw()
    {
        APIDLLclear(3, 0xFF203050u);
        setUpDemoCamera();
        CMini3D::beginScene();
        gRandomNumber = kSkySeed;
        gSkyBox->draw(gSkyBox->layerGroup[0]);
        CMini3D::setAmbientLight(0.25f, 0.25f, 0.3f);
        CMini3D::setLightVector(CVector(-0.5f, -0.7f, 0.5f), 0);
        CMini3D::setLightColor(1.0f, 0.9f, 0.7f, 0);
        CMini3D::setLightEnable(1);
        CMini3D::instance(CEulerAngles(0, 0.6f, 0), CVector(0, -0.5f, 2.5f));
        SRenderContext context;
        context.reset();
        model.render(nullptr, nullptr, context, SModelRenderOptions(), nullptr, 0);
        CMini3D::instanceRestore();
        if (list) {
            list->reset();
            CDisplayListScene* scene = list->addScene();
            scene->kind = kSceneMain;
            scene->camera.setFromMini3D();
            gWater->render(*list, scene);
        }
        font.drawText("VADIV DEMO", 40, 400, 0xFFFFE080u, 0xFF000000u);
        font.flush();
    }
};
