// Drawing curtains (GX record): one node over the box in the opaque or the
// transparent scene by the material, the front list over front copies and
// the back list over back copies with opposite normals, nothing on the
// later material path and nothing drawn in mirrors.
#include <cmath>

#include "tests/engine/actors/curtain_fixture.h"

namespace curtaintest {

namespace {

bool nearVector(const float* v, const CVector& e) { return std::fabs(v[0] - e.x) < 1e-4f && std::fabs(v[1] - e.y) < 1e-4f && std::fabs(v[2] - e.z) < 1e-4f; }

}  // namespace

TEST_F(CurtainTest, AFlatCurtainDrawsBothSidesWithOppositeNormals)
{
    CCurtain* c = curtain(2, 2, 1);
    ASSERT_TRUE(lastSetup) << static_cast<const char*>(error);
    CDisplayListNode* node = show(*c);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags & (kNodeOpaque | kNodeTransparent), kNodeOpaque);
    // The node's data: header, 2 x 9 vertices, two lists of 8 x 3 indices.
    CCurtain::SRenderData* data = static_cast<CCurtain::SRenderData*>(node->userData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->vertexCount, 9);
    EXPECT_EQ(data->triangleCount, 8);
    const SVertex* front = data->vertices();
    const SVertex* back = front + 9;
    for (int i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(front[i].nz, 1.0f) << i;
        EXPECT_FLOAT_EQ(back[i].nz, -1.0f) << i;
        EXPECT_FLOAT_EQ(front[i].x, back[i].x);
        EXPECT_FLOAT_EQ(front[i].u, c->getVertices()[i].u);
    }
    EXPECT_EQ(data->frontIndices()[1], 3);
    EXPECT_EQ(data->backIndices()[0], 1);

    drawNode(node);
    ASSERT_EQ(GXControlGetDrawCount(), 2u);
    const GXControlDraw* f = GXControlGetDraw(0);
    const GXControlDraw* b = GXControlGetDraw(1);
    EXPECT_EQ(f->vertexCount, 24u);
    EXPECT_EQ(b->vertexCount, 24u);
    ASSERT_GE(f->storedVertices, 3u);
    ASSERT_GE(b->storedVertices, 3u);
    // The first front triangle is (a, c, d) = top left, middle left, centre;
    // the first back one (b, d, a) = top middle, centre, top left.
    EXPECT_TRUE(nearVector(f->vertices[0].pos, CVector(-1, 2, 0)));
    EXPECT_TRUE(nearVector(f->vertices[1].pos, CVector(-1, 1, 0)));
    EXPECT_TRUE(nearVector(f->vertices[2].pos, CVector(0, 1, 0)));
    EXPECT_TRUE(nearVector(b->vertices[0].pos, CVector(0, 2, 0)));
    EXPECT_TRUE(nearVector(b->vertices[2].pos, CVector(-1, 2, 0)));
    EXPECT_GT(f->vertices[0].nrm[2] * b->vertices[0].nrm[2], -2.0f);
    EXPECT_LT(f->vertices[0].nrm[2] * b->vertices[0].nrm[2], 0.0f);
}

TEST_F(CurtainTest, ABlendingMaterialDrawsWithTheTransparentScene)
{
    SMaterialBuild blended;
    blended.blendFunction = 1;
    addMaterial("sheer", blended);
    mountDisc();
    CCurtain* c = curtain(4, 4, 1, [](CCurtain& k) { k.materialName = "sheer"; });
    ASSERT_TRUE(lastSetup) << static_cast<const char*>(error);
    CDisplayListNode* node = show(*c);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags & (kNodeOpaque | kNodeTransparent), kNodeTransparent);
}

TEST_F(CurtainTest, TheLaterMaterialPathMirrorsAndUnseenBoxesDrawNothing)
{
    CCurtain* c = curtain();
    ASSERT_TRUE(lastSetup);
    resetList();
    list->renderMode = CDisplayList::kDisplayListGen3Path;
    EXPECT_EQ(c->addToDisplayList(*list), nullptr);
    list->renderMode = 0;

    CDisplayListNode* node = show(*c);
    ASSERT_NE(node, nullptr);
    drawNode(node, kSceneMirror);
    EXPECT_EQ(GXControlGetDrawCount(), 0u);

    // Out of the list's sight: no node, and it does not count as seen, so
    // a windy step does nothing.
    CCurtain* far = curtain(4, 4, 1, [](CCurtain&) {}, CVector(0, 0, 900));
    ASSERT_TRUE(lastSetup);
    EXPECT_EQ(show(*far), nullptr);
    far->setMaxWind(CVector(4, 0, 4));
    far->setMinWind(CVector(4, 0, 4));
    far->windTimer = 1.0f;
    step(*far, 5);
    EXPECT_EQ(far->wind, CVector(0, 0, 0));
}

TEST_F(CurtainTest, MemoryCountsTheGridByCapacityAndItsDrawingCopies)
{
    CCurtain* c = curtain(4, 4, 1);
    ASSERT_TRUE(lastSetup);
    CCurtain bare;
    const int grid = 35 * int(sizeof(SCurtainVertex)) + 2 * 35 * int(sizeof(SVertex)) + 2 * 96 * 2;
    EXPECT_EQ(c->getMemorySizeInBytes() - bare.getMemorySizeInBytes(), grid);
}

}  // namespace curtaintest
