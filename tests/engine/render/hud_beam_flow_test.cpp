// HUD polygons and a light beam over several presented frames while the
// camera moves: the beam follows the camera, each HUD blend mode shows as
// it should whatever was drawn before it, and a frame drawn again from the
// same camera looks as it did. The rasteriser draws the frames; each is
// also written to the build's picture folder.
#include "tests/engine/render/render_fixture.h"

#include "engine/core/strlist.h"
#include "engine/math/euler_angles.h"
#include "engine/render/beam_effect.h"
#include "engine/render/hud_poly.h"
#include "engine/render/wiirend_texture.h"
#include "tests/engine/render/demo_scene.h"
#include "tests/engine/render/rast_listen.h"
#include "tests/support/golden_picture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace hudbeamflow {

const u32 kSky = 0xFF102030u;

class HUDBeamFlowTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE(rastListen(rast, picture));
        cacheTwoDTexturesForTest();
        ASSERT_NO_FATAL_FAILURE(whitenWhiteTextureForTest());
        CMini3D::wideScreenFlag = 0;
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f);
        CMini3D::setNearFarClippingPlane(1.0f, 1000.0f);
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        APIDLLsetConstantColor(1, 1, 1, 1);
    }
    void TearDown() override
    {
        rast.kill();
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }

    // Presents the frame drawn since beginFrame and writes it out as name.
    const SRastImage& present(const char* name)
    {
        CMini3D::endScene();
        CMini3D::toggle();
        const std::string folder = VADIV_PICTURE_DIR;
        ::mkdir(folder.c_str(), 0777);
        HostString error;
        EXPECT_TRUE(rastWritePng((folder + "/" + name + ".png").c_str(), picture, false, error)) << error;
        return picture;
    }
    static void beginFrame(float cameraX)
    {
        APIDLLclear(3, kSky);
        setUpDemoCamera();
        CMini3D::setViewPosition(CVector(cameraX, 0, -5));
        CMini3D::setOrigin(CVector(0, 0, 0));
        CMini3D::beginScene();
        // The beam's quads face the camera either way round.
        CMini3D::setCullMode(2);
    }
    // 0xRRGGBB at a screen position.
    static u32 at(const SRastImage& image, int x, int y)
    {
        return image.rgba[size_t(y * image.height / 480) * image.width + size_t(x * image.width / 640)] >> 8;
    }
    static bool close(u32 a, u32 b)
    {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 10)
                return false;
        return true;
    }
    // The average screen x of the pixels on row y that differ from the sky.
    static float litCentreX(const SRastImage& image, int y)
    {
        float sum = 0;
        int n = 0;
        for (int x = 0; x < 640; ++x)
            if (!close(kSky & 0xFFFFFF, at(image, x, y))) {
                sum += float(x);
                ++n;
            }
        return n ? sum / float(n) : -1.0f;
    }
    // The HUD layer: an opaque red panel top left, a half-transparent green
    // one over its right half, an additive blue one bottom right and an
    // opaque white bar turned a quarter turn about its centre.
    static void drawHUD()
    {
        CHUDPoly poly;
        poly.x = 20;
        poly.y = 20;
        poly.width = 100;
        poly.height = 50;
        poly.colour = 0xFFFF0000u;
        poly.draw(ePolyBlend_Opaque, 0);
        poly.x = 70;
        poly.colour = 0x8000FF00u;
        poly.draw(ePolyBlend_Alpha, 0);
        poly.x = 620;
        poly.y = 460;
        poly.alignX = poly.alignY = 2;
        poly.colour = 0xFF0000FFu;
        poly.draw(ePolyBlend_Add, 0);
        poly.reset();
        poly.x = 560;
        poly.y = 100;
        poly.width = 100;
        poly.height = 10;
        poly.alignX = poly.alignY = 3;
        poly.rotation = float(M_PI) / 2;
        poly.draw(ePolyBlend_Opaque, 0);
    }

    CRasterizer rast;
    SRastImage picture;
};

TEST_F(HUDBeamFlowTest, TheBeamFollowsTheCameraUnderAnUnchangedHUD)
{
    CBeamEffect beam;
    const float cameras[] = {0.0f, 1.5f, -1.5f, 0.0f};
    float centres[4];
    u32 firstCentre = 0;
    for (int i = 0; i < 4; ++i) {
        beginFrame(cameras[i]);
        beam.render(&whiteTexture, 0, true, 0.3f * float(i), 0.0f);
        drawHUD();
        const std::string name = "hud_beam_flow_" + std::to_string(i);
        const SRastImage& image = present(name.c_str());
        // The beam's near end lies on the screen's middle row.
        centres[i] = litCentreX(image, 240);
        if (i == 0)
            firstCentre = at(image, 320, 240);
        // The HUD is the same whatever the beam did before it.
        EXPECT_TRUE(close(0xFF0000u, at(image, 40, 40))) << i << std::hex << " " << at(image, 40, 40);
        EXPECT_TRUE(close(0x808000u, at(image, 100, 40))) << i << std::hex << " " << at(image, 100, 40);
        EXPECT_TRUE(close(0x088F18u, at(image, 150, 40))) << i << std::hex << " " << at(image, 150, 40);
        EXPECT_TRUE(close(0x1020FFu, at(image, 600, 440))) << i << std::hex << " " << at(image, 600, 440);
        // The white bar stands upright: 10 wide, 100 high about (560, 100).
        EXPECT_TRUE(close(0xFFFFFFu, at(image, 560, 70))) << i << std::hex << " " << at(image, 560, 70);
        EXPECT_TRUE(close(kSky & 0xFFFFFF, at(image, 600, 100))) << i << std::hex << " " << at(image, 600, 100);
        // Away from the beam and the HUD: the sky.
        EXPECT_TRUE(close(kSky & 0xFFFFFF, at(image, 320, 420))) << i;
    }
    EXPECT_NEAR(320.0f, centres[0], 4.0f);
    // The camera to the right sees the beam to the left, and the reverse.
    EXPECT_LT(centres[1], centres[0] - 20.0f);
    EXPECT_GT(centres[2], centres[0] + 20.0f);
    EXPECT_NEAR(centres[0], centres[3], 2.0f);
    EXPECT_FALSE(close(kSky & 0xFFFFFF, firstCentre)) << "the beam drew nothing";
    EXPECT_EQ(0u, rast.problemCount());
}

}  // namespace hudbeamflow
