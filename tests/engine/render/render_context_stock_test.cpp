// Passes that draw with stock materials: the shadow-caster pass draws every
// mesh with "stock\white_diffuse", and the skinned transparent-shadow pass
// draws materials that do not blend as "stock\black". Seen through the
// texture each pass leaves on stage 0.
#include "tests/engine/render/material_fixture.h"
#include "tests/engine/render/render_context_fixture.h"

#include "engine/render/render_context.h"

namespace {

class RenderContextStockTest : public RenderMaterialTest {
protected:
    void SetUp() override
    {
        RenderMaterialTest::SetUp();
        addStockMaterials();
        mountDisc();
        CMaterialCache::init();
        CMini3D::cache2DTextures();
        CMini3D::invalidateAllTextureStages();
        CMini3D::allowMaterialRenderStateChanges = false;
        context.reset();
    }
    void TearDown() override
    {
        CMini3D::setDefaultMaterialStates();
        CMini3D::allowMaterialRenderStateChanges = true;
        RenderMaterialTest::TearDown();
        loadLiveTexelsIntoAllMaps();
    }
    static int stockSlot(EStockMaterial which) { return CMaterialCache::getStockMaterial(which)->diffuseMap[0].slot; }

    SRenderContext context;
};

TEST_F(RenderContextStockTest, TheShadowCasterPassDrawsInWhiteDiffuse)
{
    // A material of its own with no texture: selecting it empties stage 0.
    CMaterial own;
    own.cachedFlag = 1;
    CMesh* meshes[] = {squareMeshAt(10)};
    CMaterial* materials[] = {&own};
    own.select();
    ASSERT_GE(0, currentSlot[0]);
    context.renderMode = 1;
    context.renderMesh(meshes, materials, 1, nullptr);
    ASSERT_LT(0, stockSlot(eStockMaterial_WhiteDiffuse));
    EXPECT_EQ(stockSlot(eStockMaterial_WhiteDiffuse), currentSlot[0]);
    // The lit pass selects the mesh's own material instead.
    context.renderMode = 3;
    context.renderMesh(meshes, materials, 1, nullptr);
    EXPECT_GE(0, currentSlot[0]);
}

TEST_F(RenderContextStockTest, TheSkinnedTransparentShadowPassDrawsOpaqueMaterialsInBlack)
{
    CMaterial opaque, tested;
    opaque.cachedFlag = tested.cachedFlag = 1;
    tested.blendMode = 1;
    CRenderPacket* packets[] = {squareMeshAt(10)};
    context.renderMode = 12;
    CMaterial* first[] = {&opaque};
    context.renderBoneMesh(packets, first, 1);
    ASSERT_LT(0, stockSlot(eStockMaterial_Black));
    EXPECT_EQ(stockSlot(eStockMaterial_Black), currentSlot[0]);
    // A blending material stands for itself.
    CMaterial* second[] = {&tested};
    context.renderBoneMesh(packets, second, 1);
    EXPECT_GE(0, currentSlot[0]);
}

}  // namespace
