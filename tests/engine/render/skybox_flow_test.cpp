// The sky box through a level change: the first level's sky is loaded,
// cached and drawn, the next level's block replaces it, the sky is emptied
// on unload, and the model cache comes out with nothing held.
#include "engine/render/skybox.h"

#include "engine/file/qmstream_memory.h"
#include "tests/engine/render/model_fixture.h"
#include "tests/support/sky_builder.h"

namespace skyboxflow {

class SkyBoxFlow : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        addModel("dome", oneMeshModel());
        addModel("bird", oneMeshModel());
        mountDisc();
        gSkyBox->reset();
    }
    void TearDown() override
    {
        gSkyBox->freeMemory();
        RenderModelTest::TearDown();
    }

    // A level's sky block loaded, cached and restarted as the level set
    // does; false with the error.
    static bool loadLevelSky(const SSkyBuild& sky, std::string& error)
    {
        const HostBytes bytes = buildSkyBlock(sky);
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        FastString message;
        CStrList log;
        const bool ok = gSkyBox->LoadBinary(in, message, log) && gSkyBox->cache(message, log) &&
                        gSkyBox->reinit(message, log);
        error = (const char*)message;
        return ok;
    }
    static SSkyBuildLayer modelLayer(int type, const char* model)
    {
        SSkyBuildLayer layer = skyLayerDefaults(type);
        layer.model = model;
        return layer;
    }
    // The references the cache counts on a model; -1 when not cached.
    static int references(const char* name)
    {
        for (int i = 0; i < CModelCache::cacheUsedCount; ++i)
            if (!strcasecmp(CModelCache::cacheList[i]->name, name))
                return CModelCache::cacheList[i]->referenceCount;
        return -1;
    }
};

TEST_F(SkyBoxFlow, ANewLevelsSkyReplacesTheOldAndUnloadGivesEveryModelBack)
{
    SSkyBuild first;
    first.layers = {modelLayer(eSkyBuild_Dome, "dome.smf"), modelLayer(eSkyBuild_Model, "bird.smf")};
    std::string error;
    ASSERT_TRUE(loadLevelSky(first, error)) << error;
    EXPECT_EQ(1, references("dome.smf"));
    EXPECT_EQ(1, references("bird.smf"));
    CMini3D::beginScene();
    gSkyBox->process(0.5f);
    gSkyBox->draw(gSkyBox->layerGroup[0]);
    CMini3D::endScene();

    // The next level's sky has only the bird, in another slot.
    SSkyBuild second;
    second.layers = {skyLayerDefaults(eSkyBuild_Stars), modelLayer(eSkyBuild_Model, "BIRD.smf")};
    ASSERT_TRUE(loadLevelSky(second, error)) << error;
    EXPECT_EQ(0, references("dome.smf"));
    EXPECT_EQ(1, references("bird.smf"));
    CModelCache::removeUnused(false);
    EXPECT_EQ(-1, references("dome.smf"));

    // The level unloads: the sky empties and the purge frees the bird.
    gSkyBox->freeMemory();
    CModelCache::removeUnused(false);
    EXPECT_EQ(0, CModelCache::cacheUsedCount);
    CModelCache::kill();
    CModelCache::init();
}

}  // namespace skyboxflow
