// The blob shadow: when it adds a node, where the node lies, and the
// faded square its callback draws.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/core/strlist.h"
#include "engine/render/display_list.h"
#include "engine/render/vertex_desc.h"
#include "game/vadiv/circle_shadow.h"
#include "tests/engine/render/render_fixture.h"

namespace circleshadowtest {

// Checks the shadow without a screen: a test places a shadow, lets it add its node to a real
// display list, then reads the node or calls its callback by hand and looks at the vertices left
// in the shared temporary buffer. The render fixture is set up before the list and the list is
// freed before the fixture is torn down. The list is also reset before use, so node counts start
// from zero.
class CircleShadow : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        list.reset(new CDisplayList);
        list->allocateMemory();
        list->reset();
    }
    void TearDown() override
    {
        list.reset();
        RenderTest::TearDown();
    }
    std::unique_ptr<CDisplayList> list;
};

TEST_F(CircleShadow, StartsUnplacedWithItsDefaults)
{
    CCircleShadow shadow;
    EXPECT_STREQ("objects\\shadow_card", shadow.m_szMaterialName);
    EXPECT_EQ(5.0f, shadow.m_fSize);
    EXPECT_EQ(1.0f, shadow.m_fOpacity);
    EXPECT_FALSE(shadow.m_bPlaced);
    // Size and opacity are already good enough to draw, so the missing setPos call alone keeps the
    // node out.
    shadow.addToDisplayList(*list);
    EXPECT_EQ(0, list->nodeCount);
}

TEST_F(CircleShadow, OnlyAPlacedVisibleShadowAddsANode)
{
    // Opacity is clamped at 1 and scaled by 255 with the fraction dropped: 0.5 gives 127.5 and so
    // 127, while 2.5 gives 255. A size or opacity of zero, or a negative opacity, adds no node.
    struct Case {
        float size, opacity;
        bool node;
        uint32_t alphaByte;
    } cases[] = {
        {5.0f, 1.0f, true, 255}, {5.0f, 2.5f, true, 255}, {5.0f, 0.5f, true, 127},
        {5.0f, 0.0f, false, 0},  {0.0f, 1.0f, false, 0},  {5.0f, -1.0f, false, 0},
    };
    for (const Case& c : cases) {
        list->reset();
        CCircleShadow shadow;
        shadow.setPos(CVector(1.0f, 0.0f, 2.0f), CVector(0.0f, 1.0f, 0.0f), 0.3f);
        shadow.m_fSize = c.size;
        shadow.m_fOpacity = c.opacity;
        shadow.addToDisplayList(*list);
        ASSERT_EQ(c.node ? 1 : 0, list->nodeCount) << c.size << " " << c.opacity;
        // Checked for the refused shadows too: whichever way the call ends, a transform it pushed
        // must have been popped.
        EXPECT_EQ(0, list->transformDepth);
        if (!c.node)
            continue;
        CDisplayListNode& node = list->nodes[0];
        EXPECT_EQ(&CCircleShadow::vCircleShadowCallBack, node.callback);
        // The callback draws one white quad of the faded alpha, half the
        // size out from the centre in the shadow's own plane.
        SDisplayListCallbackInfo info;
        info.node = &node;
        const int savedPolyFlag = CMini3D::polyFlag;
        node.callback(&info);
        EXPECT_EQ(savedPolyFlag, CMini3D::polyFlag);
        const SD3DLVertex* v = static_cast<const SD3DLVertex*>(CMini3D::tempVertexBuffer);
        const float h = 0.5f * c.size;
        // Each row is x, y, u, v. For size 5 the corners lie at 2.5 either side of the centre; u
        // is 1 on the positive x side and v is 0 on the positive y side.
        const float expected[4][4] = {{h, h, 1, 0}, {-h, h, 0, 0}, {-h, -h, 0, 1}, {h, -h, 1, 1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ((c.alphaByte << 24) | 0xFFFFFFu, v[i].color) << i;
            EXPECT_FLOAT_EQ(expected[i][0], v[i].x) << i;
            EXPECT_FLOAT_EQ(expected[i][1], v[i].y) << i;
            EXPECT_FLOAT_EQ(0.0f, v[i].z) << i;
            EXPECT_EQ(expected[i][2], v[i].u) << i;
            EXPECT_EQ(expected[i][3], v[i].v) << i;
        }
    }
}

TEST_F(CircleShadow, TheSquareLiesAcrossTheFloorNormal)
{
    CCircleShadow shadow;
    shadow.setPos(CVector(1.0f, 2.0f, 3.0f), CVector(0.0f, 1.0f, 0.0f), 0.5f);
    // The height is only stored here: the node checked below still lies at y 2, not 2.5.
    EXPECT_EQ(0.5f, shadow.m_fHeight);
    // The normal is the local forward axis (body z).
    const CVector forward = shadow.m_matOrient.getBodyZAxisInInertialSpace();
    EXPECT_NEAR(0.0f, forward.x, 1e-5f);
    EXPECT_NEAR(1.0f, forward.y, 1e-5f);
    EXPECT_NEAR(0.0f, forward.z, 1e-5f);
    shadow.addToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    // The node sits at the shadow's place (its box reaches half a unit
    // along the square's local y, which lies flat on the floor).
    EXPECT_NEAR(1.0f, list->nodes[0].centre.x, 1e-4f);
    EXPECT_NEAR(2.0f, list->nodes[0].centre.y, 1e-4f);
    // A normal does not fix the turn of the square about itself, so the offset may go either way
    // along z: 2.5 and 3.5 both pass.
    EXPECT_NEAR(0.5f, std::fabs(list->nodes[0].centre.z - 3.0f), 1e-4f);
}

TEST_F(CircleShadow, AMissingMaterialLeavesItUntexturedButDrawn)
{
    CCircleShadow shadow;
    FastString error;
    CStrList warnings;
    EXPECT_FALSE(shadow.cache(error, warnings));
    EXPECT_EQ(nullptr, shadow.m_poMaterial);
    shadow.setPos(CVector(0.0f, 0.0f, 0.0f), CVector(0.0f, 1.0f, 0.0f), 0.0f);
    shadow.addToDisplayList(*list);
    ASSERT_EQ(1, list->nodeCount);
    SDisplayListCallbackInfo info;
    info.node = &list->nodes[0];
    list->nodes[0].callback(&info);
    // Release has to cope with a shadow whose cache call failed and whose material is null.
    shadow.release();
}

}  // namespace circleshadowtest
