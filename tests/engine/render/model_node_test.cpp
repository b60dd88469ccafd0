// A rigid model's display-list node: which parts it lists under the render
// options, with which materials and transforms, and the node's pass flags.
#include <memory>

#include "engine/render/display_list.h"
#include "engine/render/model.h"
#include "tests/engine/render/model_fixture.h"

namespace {

// Loads one three-part model and checks what CModel puts into a CDisplayList for it. Part i uses
// palette entry i and a transform whose x translation is i, so mesh, material and transform each
// tell which part a block entry came from. The tests first look at the data block alone, then at
// the node that carries it in userData.
class RenderModelNodeTest : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        list.reset(new CDisplayList);
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        // Blend mode 0 (opaque), 2 (transparent to the model only) and 8.
        SSmbBuild b;
        for (int blend : {0, 2, 8})
            b.materials.push_back(smbPlainMaterial(blend));
        for (int i = 0; i < 3; ++i)
            b.meshParts.push_back(smbTrianglePart(("p" + std::to_string(i)).c_str(), i));
        FastString error;
        // A fatal failure here keeps the test body from running, but TearDown still runs and frees
        // whatever was loaded.
        ASSERT_TRUE(readModel(model, buildSmb(b), error)) << (const char*)error;
        for (int i = 0; i < 3; ++i) {
            xforms[i].identity();
            xforms[i].m[3][0] = (float)i;
        }
    }
    void TearDown() override
    {
        // The list goes first because its data blocks point at meshes and materials the model
        // still holds.
        list.reset();
        model.freeMemory();
        RenderModelTest::TearDown();
    }

    std::unique_ptr<CDisplayList> list;
    CModel model;
    CXForm xforms[3];
};

TEST_F(RenderModelNodeTest, OptionsChooseThePartsListed)
{
    // listed holds the expected part indices in block order. Only the first count entries are
    // compared, so the zeros that pad a shorter list do not mean part 0.
    struct SCase {
        bool opaque, transparent;
        bool enabled[3];
        int listed[3];
        int count;
    } cases[] = {
        {true, true, {true, true, true}, {0, 1, 2}, 3},
        {true, false, {true, true, true}, {0}, 1},  // blend mode 2 is transparent here
        {false, true, {true, true, true}, {1, 2}, 2},
        {true, true, {false, true, false}, {1}, 1},
        {false, true, {true, false, false}, {}, 0},
    };
    for (const SCase& c : cases) {
        SModelRenderOptions options;
        options.renderOpaque = c.opaque;
        options.renderTransparent = c.transparent;
        SModelDisplayListData* data = model.setupDisplayListData(*list, c.enabled, xforms, options);
        // With no part to list the result is null rather than an empty block, so there is nothing
        // to compare.
        if (c.count == 0) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->count, c.count);
        EXPECT_EQ(data->spare, 0);
        // The block is packed: with opaque parts off, entry 0 is part 1 (x = 1) and entry 1 is
        // part 2 (x = 2).
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(data->meshes[i], model.parts[c.listed[i]].mesh);
            EXPECT_EQ(data->materials[i], model.materialPal[c.listed[i]]);
            EXPECT_FLOAT_EQ(data->transforms[i].m[3][0], (float)c.listed[i]);
        }
    }
    // Without transforms the block has none.
    SModelDisplayListData* plain = model.setupDisplayListData(*list, nullptr, nullptr, SModelRenderOptions());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->transforms, nullptr);
}

TEST_F(RenderModelNodeTest, AnOverrideReplacesPaletteEntriesByIndex)
{
    // Part 2 gets the blend mode 2 material, so it is left out as well. Opacity is judged after
    // the swap; judged by the model's own palette, part 0 would be listed instead.
    CMaterial* swapped[3] = {model.materialPal[2], model.materialPal[0], model.materialPal[1]};
    SModelRenderOptions options;
    options.materialOverride = swapped;
    options.renderTransparent = false;
    // Part 1 draws with the opaque material 0 now; part 0 with material 2.
    SModelDisplayListData* data = model.setupDisplayListData(*list, nullptr, nullptr, options);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->count, 1);
    EXPECT_EQ(data->meshes[0], model.parts[1].mesh);
    EXPECT_EQ(data->materials[0], model.materialPal[0]);
}

TEST_F(RenderModelNodeTest, TheNodeCarriesTheDataAndThePassFlags)
{
    const CBoundingBox3D box(CVector(-1, -1, 1), CVector(1, 1, 3));
    SModelRenderOptions options;
    CDisplayListNode* node = model.addToDisplayList(*list, nullptr, nullptr, xforms, box, options);
    ASSERT_NE(node, nullptr);
    // Both kinds of part are listed here, giving 3. With opaque parts off only bit 1 remains,
    // giving 2.
    EXPECT_EQ(node->flags & 0x3u, 0x3u);
    const SModelDisplayListData* data = static_cast<const SModelDisplayListData*>(node->userData);
    EXPECT_EQ(data->count, 3);

    options.renderOpaque = false;
    node = model.addToDisplayList(*list, nullptr, nullptr, xforms, box, options);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags & 0x3u, 0x2u);

    // Outside every clip volume nothing is added.
    const CBoundingBox3D far(CVector(500, 500, 500), CVector(501, 501, 501));
    // The same arguments with a box in view gave a node above, so the null comes from the box
    // alone, which lies beyond even the master volume's 100.
    EXPECT_EQ(model.addToDisplayList(*list, nullptr, nullptr, xforms, far, SModelRenderOptions()), nullptr);
}

}  // namespace
