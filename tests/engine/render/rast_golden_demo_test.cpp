// The demo scene's golden picture (demo_scene.h), drawn by the engine and
// shown by the rasteriser.
#include "tests/engine/render/render_fixture.h"

#include "engine/core/scratch.h"
#include "sdk/dvd/control.h"
#include "tests/engine/render/demo_scene.h"
#include "tests/engine/render/rast_listen.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/golden_picture.h"
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

namespace rastdemogolden {

// Loads the demo scene from the built demo disc, draws it through the engine and compares the one
// presented frame with a stored picture. The disc may not have been built, so the fixture looks
// for two of its files first and skips the test without them.
bool demoDiscBuilt()
{
    struct stat st;
    return stat(VADIV_DEMO_DISC "/models/placeholder.smb", &st) == 0 &&
           stat(VADIV_DEMO_DISC "/data/title.fnt", &st) == 0;
}

class RastDemoGolden : public RenderTest {
protected:
    void SetUp() override
    {
        if (!demoDiscBuilt())
            GTEST_SKIP() << "the demo disc is not built";
        ASSERT_TRUE(emptyDisc.init("rastdemo"));
        RenderTest::SetUp();
        ASSERT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
        ASSERT_TRUE(bringUpTextureTable());
        if (!gScratchMemory)
            initScratchMemory();
        ASSERT_TRUE(rastListen(rast, frame));
    }
    void TearDown() override
    {
        // GoogleTest still calls TearDown after a skip in SetUp, when nothing here has been
        // started.
        if (!demoDiscBuilt())
            return;
        rast.kill();
        scene.free();
        CMini3D::resetTextureCache();
        // The disc root moves to the empty folder before the base fixture shuts down, so that
        // folder is removed last.
        DVDControlSetRoot(emptyDisc.path());
        RenderTest::TearDown();
        emptyDisc.kill();
    }

    CRasterizer rast;
    SRastImage frame;
    SDemoScene scene;
    ScratchFolder emptyDisc;
};

TEST_F(RastDemoGolden, AModelAndText)
{
    HostString error;
    ASSERT_TRUE(scene.load(VADIV_DEMO_DISC, error)) << error;
    scene.draw();
    CMini3D::toggle();
    EXPECT_TRUE(matchesGolden("engine_demo_scene", frame));
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace rastdemogolden
