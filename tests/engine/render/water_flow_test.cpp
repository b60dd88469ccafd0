// The water over a level's frames: the waves run one frame per game frame,
// stand still while the game is paused (no processing), and start again
// from frame 0 with the new level's water after an unload; a bad file met
// on the next load leaves nothing behind; every unload gives the memory
// back. Heights are read where buoyancy reads them.
#include "engine/render/water.h"

#include "engine/core/heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/world/portal_set.h"
#include "engine/world/portal_set_draw.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/wdf_builder.h"

#include <string>

namespace waterflow {

long heapBytes()
{
    return (long)gOurHeap.usedBytes + gOurMem2Heap.usedBytes;
}

// A file of `frames` frames of N x N samples in which frame f is flat at
// height value base + f.
HostBytes flatFrames(uint32_t frames, uint32_t n, int base, float scale)
{
    SWdfBuild build;
    build.frameCount = frames;
    build.gridSize = n;
    build.heightScale = scale;
    for (uint32_t f = 0; f < frames; ++f)
        build.heights.insert(build.heights.end(), size_t(n) * n, int8_t(base + int(f)));
    return buildWdf(build);
}

class WaterFlowTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        saved = gWaterWorldHooks;
        savedEnabled = gPortalSet->waterEnabled;
        installWorldWaterServices();
        gPortalSet->waterEnabled = 1;
        gWater->kill();
    }
    void TearDown() override
    {
        gWater->kill();
        gWaterWorldHooks = saved;
        gPortalSet->waterEnabled = savedEnabled;
        RenderTest::TearDown();
    }
    static bool load(const HostBytes& bytes, std::string& error)
    {
        CInStreamMemory in(bytes.data(), (int)bytes.size());
        FastString message;
        const bool ok = gWater->loadBinary(in, message);
        error = (const char*)message;
        return ok;
    }
    // The height a floating object reads at a point this frame.
    static float heightAt(float x, float z)
    {
        float h = -999.0f;
        EXPECT_TRUE(gWater->getHeight(CVector(x, 0, z), &h));
        return h;
    }

    SWaterWorldHooks saved;
    uint8_t savedEnabled = 0;
};

TEST_F(WaterFlowTest, WavesRunPauseAndRestartAcrossLevels)
{
    // The first formatted error sets up the print buffer once; the heap
    // level is taken after it.
    std::string error;
    HostBytes bad = flatFrames(2, 4, 0, 1.0f);
    bad[0] = 'X';
    EXPECT_FALSE(load(bad, error));
    const long before = heapBytes();

    // Level 1: three frames flat at 10, 11, 12 units of 0.5 above rest 2.
    ASSERT_TRUE(load(flatFrames(3, 8, 10, 0.5f), error)) << error;
    gWater->setHeight(2.0f, 0.0f);
    const float level1[] = {7.0f, 7.5f, 8.0f, 7.0f, 7.5f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(level1[i], heightAt(3.3f, -7.1f)) << i;
        EXPECT_FLOAT_EQ(level1[i], heightAt(-100.0f, 40.0f)) << i;
        gWater->process(1.0f / 60);
    }
    // Paused: no processing, the surface holds still however long.
    const float held = heightAt(1, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(held, heightAt(1, 1)) << i;
    gWater->process(1.0f / 60);
    EXPECT_NE(held, heightAt(1, 1));

    // Unloaded: everything given back; a set without water reads its own
    // height.
    gWater->kill();
    EXPECT_EQ(before, heapBytes());
    gPortalSet->waterEnabled = 0;
    float untouched = 123.0f;
    EXPECT_FALSE(gWater->getHeight(CVector(0, 0, 0), &untouched));
    EXPECT_EQ(123.0f, untouched);
    gPortalSet->waterEnabled = 1;

    // Level 2 meets a bad file: refused, nothing allocated, no waves.
    EXPECT_FALSE(load(bad, error));
    EXPECT_EQ(before, heapBytes());
    EXPECT_EQ(nullptr, CWater::precomp);
    gWater->process(1.0f / 60);
    EXPECT_EQ(0, gWater->frame);

    // Then its real water: from frame 0, with its own heights and grid,
    // loaded over again without an unload in between.
    ASSERT_TRUE(load(flatFrames(2, 4, -4, 1.0f), error)) << error;
    ASSERT_TRUE(load(flatFrames(2, 4, -4, 1.0f), error)) << error;
    gWater->setHeight(0.0f, 0.0f);
    const float level2[] = {-4.0f, -3.0f, -4.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(level2[i], heightAt(9.0f, 9.0f)) << i;
        gWater->process(1.0f / 60);
    }
    gWater->kill();
    EXPECT_EQ(before, heapBytes());
}

}  // namespace waterflow
