// CMini3D: projection of points, zoom, the view stack and visibility.
#include "tests/engine/render/render_fixture.h"

#include "engine/math/dirmat.h"
#include "engine/math/xform.h"
#include "engine/platform/engineglobals.h"

#include <climits>
#include <cmath>
#include <limits>

namespace {

// CMini3D keeps its state in static members, so SetUp puts window, zoom and view back to known
// values for each test, and TearDown unwinds the view stack.
class Mini3DCameraTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Set before setZoom, which reads the flag when it works out zoomX.
        CMini3D::wideScreenFlag = 0;
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::setZoom(1.0f);
        // At the origin with no rotation, world and view axes agree: +Z is ahead, +X right and +Y
        // up.
        CMini3D::setViewPosition(CVector(0, 0, 0));
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    }
    void TearDown() override
    {
        // Tests may end with instances still pushed. Each restore lowers iptr by one until the
        // base entry is reached.
        while (CMini3D::iptr > 0)
            CMini3D::instanceRestore();
        RenderTest::TearDown();
    }
};

TEST_F(Mini3DCameraTest, APointAheadProjectsToTheWindowCentre)
{
    // Half of 640 by 480 gives the centre (320, 240), and a depth of 10 gives invZ = 0.1.
    const float p[3] = {0, 0, 10};
    STVertex v;
    CMini3D::rotatePoint(p, &v);
    EXPECT_FLOAT_EQ(320.0f, v.screenX);
    EXPECT_FLOAT_EQ(240.0f, v.screenY);
    EXPECT_FLOAT_EQ(0.1f, v.invZ);
    EXPECT_EQ(0u, v.clipCode);
    // Up and right on screen: y grows downwards.
    const float q[3] = {5, 5, 10};
    CMini3D::rotatePoint(q, &v);
    EXPECT_GT(v.screenX, 320.0f);
    EXPECT_LT(v.screenY, 240.0f);
    // Behind the near plane: only the near bit.
    const float behind[3] = {0, 0, 0.5f};
    EXPECT_EQ(eClip_Near, CMini3D::returnCode(behind));
    // With zoomX at 1 the view reaches x = 10 at depth 10, so x = 20 is off the right side only.
    const float right[3] = {20, 0, 10};
    EXPECT_EQ(eClip_Right, CMini3D::returnCode(right));
}

TEST_F(Mini3DCameraTest, ZoomKeepsTheVerticalFieldOfA43Window)
{
    EXPECT_NEAR(1.0f, CMini3D::zoomX, 1e-5f);
    // zoomY is zoomX times 640 / 480, which keeps pixels square.
    EXPECT_NEAR(4.0f / 3.0f, CMini3D::zoomY, 1e-5f);
    EXPECT_NEAR(1.0f, CMini3D::getPixelAspectRatio(), 1e-5f);
    CMini3D::wideScreenFlag = 1;
    // The flag takes effect only when the zoom is set again. The wide screen then lowers zoomX and
    // leaves zoomY as it was.
    CMini3D::setZoom(1.0f);
    EXPECT_NEAR(0.727f, CMini3D::zoomX, 1e-3f);
    EXPECT_NEAR(4.0f / 3.0f, CMini3D::zoomY, 1e-5f);
    // Naming an axis applies the value to that axis directly, so the wide-screen reduction does
    // not show up in zoomX here.
    CMini3D::setZoom(1.0f, eZoom_Horizontal);
    EXPECT_EQ(1.0f, CMini3D::zoomX);
    CMini3D::setFocalLength(18.0f, eZoom_Vertical);
    EXPECT_NEAR(1.0f, CMini3D::zoomY, 1e-6f);
    // The flag is static and TearDown does not clear it.
    CMini3D::wideScreenFlag = 0;
}

TEST_F(Mini3DCameraTest, TheWindowGivesInclusiveIntegerBoundsAndAViewport)
{
    CMini3D::setWindow(10, 20, 110, 220);
    // The far edges are exclusive on input and inclusive here: 110 becomes 109 and 220 becomes
    // 219.
    EXPECT_EQ(10, ::winX1);
    EXPECT_EQ(109, ::winX2);
    EXPECT_EQ(219, ::winY2);
    // Half of the height of 200, negated because screen y grows downwards while view y grows
    // upwards.
    EXPECT_EQ(-100.0f, CMini3D::screenSizeY);
    const GXControlState* s = GXControlGetState();
    float scaleX, scaleY;
    getScreenScale(&scaleX, &scaleY);
    // The width is scaled to the back end's pixels and then truncated to a whole number.
    EXPECT_FLOAT_EQ((float)(int)(100 * scaleX), s->viewport[2]);
    EXPECT_FLOAT_EQ((float)(int)(200 * scaleY), s->viewport[3]);
}

// Corners from scripts or cameras may be anything: the integer window and
// the GX viewport and scissor stay defined (NaN reads 0, values past the
// int range stop at its ends) and finite.
TEST_F(Mini3DCameraTest, AWildWindowGivesDefinedIntegerBoundsAndAFiniteViewport)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The far edges lose 1 before they are converted, not after: 10 gives 9, but NaN still gives 0
    // and not -1, and infinity stays at INT_MAX. Subtracting after the conversion would wrap round
    // at INT_MIN.
    struct SCase {
        float x1, y1, x2, y2;
        int winX1, winY1, winX2, winY2;
    } cases[] = {
        {nan, nan, nan, nan, 0, 0, 0, 0},
        {0, 0, inf, inf, 0, 0, INT_MAX, INT_MAX},
        {-inf, -inf, 10, 10, INT_MIN, INT_MIN, 9, 9},
        {-1e20f, 0, 1e20f, 480, INT_MIN, 0, INT_MAX, 479},
        {3e9f, 3e9f, -3e9f, -3e9f, INT_MAX, INT_MAX, INT_MIN, INT_MIN},
    };
    const GXControlState* s = GXControlGetState();
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2);
        CMini3D::setWindow(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(c.winX1, ::winX1);
        EXPECT_EQ(c.winY1, ::winY1);
        EXPECT_EQ(c.winX2, ::winX2);
        EXPECT_EQ(c.winY2, ::winY2);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(s->viewport[i])) << i;
    }
    // A window the back end cannot show still leaves the next one whole.
    CMini3D::setWindow(10, 20, 110, 220);
    float scaleX, scaleY;
    getScreenScale(&scaleX, &scaleY);
    EXPECT_FLOAT_EQ((float)(int)(100 * scaleX), s->viewport[2]);
    // The scissor's left edge follows the new window, so nothing of the wild values is carried
    // over.
    EXPECT_EQ((u32)(int)(10 * scaleX), s->scissor[0]);
}

TEST_F(Mini3DCameraTest, AFifthNestedInstanceStopsWithMatrixOverflow)
{
    CMatrix m;
    m.identity();
    for (int i = 0; i < 4; ++i)
        CMini3D::instance(m, CVector(0, 0, 0), false);
    EXPECT_EQ(4, CMini3D::iptr);
    // The death test runs the call in a child process, so iptr stays 4 here and TearDown unwinds
    // the four instances.
    EXPECT_DEATH(CMini3D::instance(m, CVector(0, 0, 0), false), "Matrix overflow");
}

TEST_F(Mini3DCameraTest, InstancesCarryThePointIntoTheirFrame)
{
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0, 3.14159265f / 2, 0));  // heading: local +Z faces world +X
    CMini3D::instance(turn, CVector(0, 0, 10), false);
    // The object's origin is the world point (0, 0, 10): the window centre.
    const float origin[3] = {0, 0, 0};
    STVertex v;
    CMini3D::rotatePoint(origin, &v);
    EXPECT_NEAR(320.0f, v.screenX, 1e-3f);
    EXPECT_NEAR(10.0f, v.z, 1e-4f);
    // Local +Z is world +X: to the right.
    const float ahead[3] = {0, 0, 1};
    CMini3D::rotatePoint(ahead, &v);
    EXPECT_GT(v.screenX, 320.0f);
    // The object-to-world matrix puts the origin back at (0, 0, 10).
    const float* o2w = CMini3D::getObjectToWorldMatrix();
    // Elements 12 to 14 hold the translation, so 14 is its z.
    EXPECT_NEAR(10.0f, o2w[14], 1e-4f);
    CMini3D::translate(CVector(0, 1, 0));
    // translate pushes an entry of its own, which is why two restores are needed below.
    EXPECT_EQ(2, CMini3D::iptr);
    CMini3D::instanceRestore();
    CMini3D::instanceRestore();
    const float* identity = CMini3D::getObjectToWorldMatrix();
    // Indices 0, 5, 10 and 15 are the diagonal of the 4 by 4 matrix.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i % 5 == 0 ? 1.0f : 0.0f, identity[i]) << i;
}

TEST_F(Mini3DCameraTest, SphereVisibilityAndPixelHeight)
{
    // The nearest this sphere gets is z = -5 + 2 = -3, still behind the viewer.
    const float behind[3] = {0, 0, -5};
    EXPECT_FALSE(CMini3D::checkSphereVis(behind, 2));
    // The centre is behind the viewer, but the front reaches -0.5 + 1.6 = 1.1, past the near
    // plane, so the sphere counts as visible.
    const float touching[3] = {0, 0, -0.5f};
    EXPECT_TRUE(CMini3D::checkSphereVis(touching, 1.6f));
    const float farRight[3] = {100, 0, 10};
    EXPECT_FALSE(CMini3D::checkSphereVis(farRight, 1));
    const float ahead[3] = {0, 0, 20};
    EXPECT_TRUE(CMini3D::checkSphereVis(ahead, 1));

    const float close[3] = {0, 0, 0.25f};
    // Height in pixels of a size of 2 at depth 1: 2 * 120 * 4/3 = 320. At depth 20 that leaves 16.
    const float h = 2 * (480 / 4.0f) * CMini3D::zoomY;
    // A depth of 0.25 is raised to nearClip before the division, which bounds the result for
    // points close to or behind the viewer.
    EXPECT_FLOAT_EQ(h / CMini3D::nearClip, CMini3D::getPixelHeight(2, close));
    EXPECT_FLOAT_EQ(h / 20.0f, CMini3D::getPixelHeight(2, ahead));
}

TEST_F(Mini3DCameraTest, TheProjectionReachesTheBackEndWithTheOrientation)
{
    // SetUp has already used these setters, so its calls are cleared from the log before counting.
    GXControlClearLog();
    CMini3D::setNearFarClippingPlane(2, 200);
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    const float* p = getPerspectiveProjectionMatrix();
    EXPECT_FLOAT_EQ(CMini3D::zoomX, p[0]);
    // This entry is -near / (far - near), here -2 / (200 - 2).
    EXPECT_FLOAT_EQ(-2.0f / 198.0f, p[10]);
    // Changing the planes and then the orientation sends the projection once, not once per setter.
    EXPECT_EQ(1u, GXControlCountCalls("GXSetProjection"));
}

TEST_F(Mini3DCameraTest, CubeFacesLookAlongTheirDirections)
{
    for (int face = 0; face < 6; ++face) {
        CMatrix m;
        CMini3D::getOrientationForCubeMapFace(face, &m);
        const CVector d = CMini3D::cubeFaceDirectionTable[face];
        // The third column of the matrix is the forward axis, and it must equal the table's
        // direction exactly.
        EXPECT_EQ(d.x, m.m[0][2]);
        EXPECT_EQ(d.y, m.m[1][2]);
        EXPECT_EQ(d.z, m.m[2][2]);
    }
}

// A restore without an instance keeps the base entry: the stack never
// moves below it, and the next instance lands on entry 1 again.
TEST_F(Mini3DCameraTest, ARestoreAtTheBaseKeepsTheBaseEntry)
{
    CMini3D::instanceRestore();
    CMini3D::instanceRestore();
    EXPECT_EQ(0, CMini3D::iptr);
    // The index and the pointer describe the same entry and have to move together.
    EXPECT_EQ(&CMini3D::viewStack[0], CMini3D::vptr);
    CMini3D::instance(CEulerAngles(0, 0, 0), CVector(0, 0, 5));
    EXPECT_EQ(1, CMini3D::iptr);
    EXPECT_EQ(&CMini3D::viewStack[1], CMini3D::vptr);
    const float p[3] = {0, 0, 5};
    STVertex v;
    CMini3D::rotatePoint(p, &v);
    // The instance lies at z = 5 and the point 5 further on, so the depth is 10 and invZ is 0.1.
    EXPECT_FLOAT_EQ(0.1f, v.invZ);
    CMini3D::instanceRestore();
    EXPECT_EQ(&CMini3D::viewStack[0], CMini3D::vptr);
}

}  // namespace
