// The GX back end over many frames: a shut-down followed by a second
// start-up, and skinned models drawn frame after frame while the GP runs a
// frame behind the CPU.
#include "tests/engine/render/render_fixture.h"

#include "engine/file/qmstream_memory.h"
#include "engine/render/mesh.h"
#include "engine/render/wiirend_internal.h"
#include "sdk/os/control.h"
#include "sdk/vi/control.h"
#include "tests/support/rendpkt_builder.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

class WiiRendFlowTest : public RenderTest {
protected:
    void TearDown() override
    {
        GXControlSetGPLatency(0);
        CMini3D::finishDMA();
        CMini3D::boneCacheID = 0;
        RenderTest::TearDown();
    }

    // A skinned strip of `vertices` vertices on bone 0.
    static std::unique_ptr<CMesh> skinnedMesh(int vertices)
    {
        SPacketBuild b;
        b.skinned = true;
        b.positionFrac = 8;
        b.skinBlockEntries = 1;
        for (int i = 0; i < vertices; ++i) {
            SPacketBuildVertex v;
            v.pos[0] = (float)(i % 7);
            v.pos[1] = 1;
            v.influences = 1;
            v.weights[0] = 1.0f;
            b.vertices.push_back(v);
        }
        b.indices = {0, 1, 2};
        const HostBytes block = buildMeshBlock(b);
        std::unique_ptr<CMesh> mesh(new CMesh);
        CInStreamMemory stream(block.data(), (int)block.size());
        mesh->loadHeader(stream);
        mesh->loadData(stream);
        return mesh;
    }
};

// The game's shut-down takes the back end down; a later start-up in the same
// process (setupScreen, then setAcceleration) must bring the picture back.
TEST_F(WiiRendFlowTest, ASecondStartUpAfterAShutDownShowsFramesAgain)
{
    CMini3D::toggle();
    ASSERT_FALSE(VIControlIsBlack());

    CMini3D::restoreVideoMode();
    EXPECT_TRUE(VIControlIsBlack());
    EXPECT_EQ(0, APImode);

    setupScreen();
    FastString error;
    ASSERT_TRUE(CMini3D::setAcceleration(error));
    EXPECT_EQ(1, APImode);
    std::vector<void*> shown;
    for (int i = 0; i < 3; ++i) {
        CMini3D::toggle();
        shown.push_back(VIControlGetShownFrameBuffer());
    }
    EXPECT_FALSE(VIControlIsBlack()) << "the screen stays blanked after the second start-up";
    EXPECT_NE(shown[0], shown[1]);
    EXPECT_NE(shown[1], shown[2]);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

// Three skinned models of 4,000 vertices a frame (288 KB of skinned
// vertices) for many frames with the GP a frame behind: every frame's
// vertices fit the cache, so no draw falls back to direct vertices, and the
// vertices of a frame the GP has not finished are never handed out again.
TEST_F(WiiRendFlowTest, SkinnedModelsKeepUsingTheCacheFrameAfterFrameWithTheGPBehind)
{
    std::memset(CMini3D::theBoneList, 0, sizeof CMini3D::theBoneList);
    for (int i = 0; i < 3; ++i)
        CMini3D::theBoneList[0][i][i] = 1;
    std::vector<std::unique_ptr<CMesh>> meshes;
    for (int i = 0; i < 3; ++i)
        meshes.push_back(skinnedMesh(4000));

    GXControlSetGPLatency(OSMillisecondsToTicks(4));
    const SSkeletalCacheStats before = getSkeletalCacheStats();
    const int frames = 24;
    int direct = 0, drawn = 0;
    for (int f = 0; f < frames; ++f) {
        GXControlClearLog();
        for (size_t m = 0; m < meshes.size(); ++m) {
            CMini3D::boneCacheID = 100 + (int)m;
            meshes[m]->render();
            // The same pose drawn again in the frame is not skinned again.
            meshes[m]->render();
        }
        for (u32 d = 0; d < GXControlGetDrawCount(); ++d) {
            ++drawn;
            if (GXControlGetDraw(d)->source != (u32)GX_DRAW_DISPLAY_LIST)
                ++direct;
        }
        CMini3D::toggle();
    }
    EXPECT_EQ(frames * 6, drawn);
    EXPECT_EQ(0, direct) << "skinned vertices stopped fitting the cache";
    EXPECT_EQ(before.skinned + frames * 3, getSkeletalCacheStats().skinned);
    EXPECT_EQ(before.reused + frames * 3, getSkeletalCacheStats().reused);

    // In flight: what this frame handed out is not given again next frame
    // while the GP has not passed this frame.
    GXControlSetGPLatency(OSMillisecondsToTicks(200));
    CMini3D::toggle();
    CMini3D::boneCacheID = 0;
    const int frame = getCurrentFrameNumber();
    std::vector<unsigned long> held;
    for (int k = 0; k < 8; ++k) {
        SSkeletalRenderCacheEntry* e = addSkeletalRenderCacheEntry(500 + k, &held, 24 * 1000);
        ASSERT_NE(nullptr, e);
        held.push_back(e->memory);
    }
    CMini3D::toggle();
    ASSERT_LT(getLastFrameRendered(), frame);
    for (int k = 0; k < 8; ++k) {
        SSkeletalRenderCacheEntry* e = addSkeletalRenderCacheEntry(600 + k, &held, 24 * 1000);
        ASSERT_NE(nullptr, e);
        for (unsigned long h : held)
            EXPECT_FALSE(e->memory < h + 24 * 1000 && h < e->memory + 24 * 1000) << k;
    }
    GXControlSetGPLatency(0);
    CMini3D::finishDMA();
    CMini3D::toggle();
    CMini3D::toggle();
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

}  // namespace
