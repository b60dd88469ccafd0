// Golden pictures of effects read from the demo disc: the renderer and the
// texture table brought up on the disc, the rasteriser listening, the
// effects manager up, and a camera that the renderer and the effects'
// screen frame share. A test that finds its disc files missing is skipped.
#pragma once

#include "tests/engine/render/render_fixture.h"

#include "engine/core/scratch.h"
#include "engine/fx/quintara.h"
#include "engine/math/euler_angles.h"
#include "sdk/dvd/control.h"
#include "sdk/gx/rast/rast.h"
#include "tests/engine/render/texture_bringup.h"
#include "tests/support/scratch_folder.h"

#include <sys/stat.h>

#include <initializer_list>

class CEffectGoldenTest : public RenderTest {
protected:
    // Whether every one of the disc files (paths below the demo disc) is
    // there.
    static bool onDisc(std::initializer_list<const char*> files)
    {
        struct stat st;
        for (const char* f : files)
            if (stat((HostString(VADIV_DEMO_DISC) + "/" + f).c_str(), &st) != 0)
                return false;
        return true;
    }
    // Brings everything up; false (the test skipped) without the files.
    bool bringUp(const char* folder, std::initializer_list<const char*> files)
    {
        if (!onDisc(files))
            return false;
        EXPECT_TRUE(emptyDisc.init(folder));
        RenderTest::SetUp();
        EXPECT_TRUE(DVDControlSetRoot(VADIV_DEMO_DISC));
        EXPECT_TRUE(bringUpTextureTable());
        if (!gScratchMemory)
            initScratchMemory();
        rast.init();
        EXPECT_TRUE(rast.attach());
        rast.setFrameSink(keepFrame, &frame);
        wiiReInit(true);
        CMini3D::setValidStates();
        gQuintara->init();
        up = true;
        return true;
    }
    void TearDown() override
    {
        if (!up)
            return;
        gQuintara->kill();
        rast.kill();
        CMini3D::resetTextureCache();
        DVDControlSetRoot(emptyDisc.path());
        RenderTest::TearDown();
        emptyDisc.kill();
    }
    // A 640 x 480 perspective camera at `position` turned by `angles`, for
    // the renderer and for the effects' screen frame; the frame begun with
    // `clearColour`.
    void beginFrame(const CVector& position, const CEulerAngles& angles, u32 clearColour)
    {
        APIDLLclear(3, clearColour);
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f);
        CMini3D::setProjectionMode(0);
        CMini3D::setNearFarClippingPlane(0.5f, 100.0f);
        CMini3D::setViewPosition(position);
        CMini3D::setViewOrientation(angles);
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::beginScene();
        gQuintara->setViewForProcess(position, angles);
    }
    // Presents the frame; the picture the rasteriser showed.
    const SRastImage& show()
    {
        CMini3D::toggle();
        return frame;
    }

    CRasterizer rast;
    SRastImage frame;
    ScratchFolder emptyDisc;
    bool up = false;

private:
    static void keepFrame(const SRastImage& image, u32, void* user)
    {
        *static_cast<SRastImage*>(user) = image;
    }
};
