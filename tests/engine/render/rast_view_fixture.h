// A game view drawing whole frames for the rasteriser: tests build the
// view's display list, add their nodes, render and present, then read the
// frame back by window position or by the world point drawn there, and
// write it as a picture into the build tree (build/pictures/NAME.png).
#pragma once

#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "tests/engine/render/rast_listen.h"
#include "tests/engine/render/render_fixture.h"

#include <sys/stat.h>

#include <memory>
#include <string>

class RastViewTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        ASSERT_NO_FATAL_FAILURE(whitenWhiteTextureForTest());
        ASSERT_TRUE(rastListen(rast, frame));
        list.reset(new CDisplayList);
        view.setWindow(0, 0, 640, 480);
        view.renderOptions.portalCulling = 0;
    }
    void TearDown() override
    {
        list.reset();
        rast.kill();
        APIDLLresetTextureCache();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }

    // Clears the frame and rebuilds the view's list for a new frame.
    void beginFrame(u32 background)
    {
        APIDLLclear(3, background);
        view.createDisplayList(*list);
    }
    // Renders the list's scene (and its overlays) and presents the frame.
    const SRastImage& endFrame(bool overlays = false)
    {
        view.renderDisplayList(*list);
        if (overlays)
            view.renderDisplayList2D(*list);
        CMini3D::toggle();
        return frame;
    }

    // The frame's pixel (0xRRGGBBAA) under a point of the 640 x 480 window.
    u32 windowPixel(int x, int y) const
    {
        const int fx = x * frame.width / 640, fy = y * frame.height / 480;
        return frame.rgba[size_t(fy) * size_t(frame.width) + size_t(fx)];
    }
    // The window point a world point projects to with the view's camera.
    static void project(const CVector& at, int& x, int& y)
    {
        CMini3D::setOrigin(CVector(0, 0, 0));
        STVertex v;
        CMini3D::rotatePoint(&at.x, &v);
        x = int(v.screenX);
        y = int(v.screenY);
    }
    u32 pixelAt(const CVector& at) const
    {
        int x, y;
        project(at, x, y);
        return windowPixel(x, y);
    }
    void savePicture(const char* name) const
    {
        ::mkdir(VADIV_PICTURE_DIR, 0777);
        HostString error;
        const std::string path = std::string(VADIV_PICTURE_DIR) + "/" + name + ".png";
        EXPECT_TRUE(rastWritePng(path.c_str(), frame, false, error)) << error;
    }

    CRasterizer rast;
    SRastImage frame;
    std::unique_ptr<CDisplayList> list;
    CBaseView view;
};
