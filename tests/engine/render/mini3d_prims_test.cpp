// CMini3D: primitives into the stream, 2D drawing, statistics, vertex
// descriptions and the bone palette.
#include "tests/engine/render/render_fixture.h"

#include "engine/render/texture.h"

#include "engine/entity/actorbase.h"
#include "engine/math/xform.h"
#include "engine/render/osfont.h"

#include <cstring>

namespace {

// Gives each test valid states, the 2D depth at 3.0, zero statistics and an empty draw log. The
// tests rely on this when they expect absolute counts and a first 2D depth of 2.99.
class Mini3DPrimsTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Boxes draw with the white texture, which level set-up caches.
        cacheTwoDTexturesForTest();
        CMini3D::setValidStates();
        // The depth is static and sinks with each 2D draw, so it is set here rather than inherited
        // from an earlier test.
        CMini3D::z2d = 3.0f;
        CMini3D::stats.reset();
        // Last, so that nothing the set-up itself draws is counted by a test.
        GXControlClearLog();
    }
    void TearDown() override
    {
        // Drops the textures cached in SetUp while the base fixture is still up.
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }
};

TEST_F(Mini3DPrimsTest, BoxFillCoversBothCornerPixels)
{
    CMini3D::setARGB(0x80FF0000u);
    // Both corners are inclusive: a box from 10 to 10 is one pixel and spans 10 to 11 in x and y.
    // Vertices 0 and 2 are its opposite corners.
    CMini3D::boxFill(10, 10, 10, 10);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    EXPECT_EQ((u32)GX_QUADS, d->primitive);
    ASSERT_EQ(4u, d->vertexCount);
    EXPECT_EQ(10.0f, d->vertices[0].pos[0]);
    EXPECT_EQ(10.0f, d->vertices[0].pos[1]);
    EXPECT_EQ(11.0f, d->vertices[2].pos[0]);
    EXPECT_EQ(11.0f, d->vertices[2].pos[1]);
    // The first 2D depth after SetUp: 3.0 less one step of 0.01.
    EXPECT_FLOAT_EQ(2.99f, d->vertices[0].pos[2]);
    // The vertices carry the colour; the constant colour comes back.
    EXPECT_EQ(0xFF000080u, d->vertices[0].color);
    EXPECT_EQ(0x80FF0000u, CMini3D::constantColorARGB);
    // The box is drawn without depth access and the flag words return.
    EXPECT_EQ(0x204, gPolyFlag);
    // gPolyFlag above still holds the word the box was drawn with, 0x204, where the usual
    // combination would be 0xC0 | 0x205 = 0x2C5. CMini3D::polyFlag must already be back at its own
    // value.
    EXPECT_EQ(0xC0, CMini3D::polyFlag);
    EXPECT_EQ(GX_FALSE, GXControlGetState()->zCompare);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(Mini3DPrimsTest, OutlinesAreFourBoxesAnd2DDepthsStepTowardsTheViewer)
{
    CMini3D::boxOutline(0, 0, 9, 4);
    ASSERT_EQ(4u, GXControlGetDrawCount());
    // Each side is a box of its own and takes its own depth, 0.01 nearer than the one before.
    const float expected[4] = {2.99f, 2.98f, 2.97f, 2.96f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(expected[i], GXControlGetDraw(i)->vertices[0].pos[2]);
    // The bottom row spans x 0 to 10 at y 4 to 5.
    EXPECT_EQ(10.0f, GXControlGetDraw(1)->vertices[1].pos[0]);
    EXPECT_EQ(5.0f, GXControlGetDraw(1)->vertices[2].pos[1]);
    // 400 steps of 0.01 make 4.0, more than the 3.0 the depth began with, so it must have stopped
    // at the near plane by now.
    for (int i = 0; i < 400; ++i)
        CMini3D::getNext2DZ();
    EXPECT_EQ(CMini3D::nearClip, CMini3D::getNext2DZ());
}

TEST_F(Mini3DPrimsTest, PrimitivesCountTheirStatistics)
{
    std::vector<SD3DTLVertex> v(6);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = SD3DTLVertex{(float)i, 0, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 0};
    // Six vertices hold one whole quad: one polygon is counted and four vertices are drawn, yet
    // the vertex statistic takes all six that were passed.
    CMini3D::quadList(kSD3DTLVertexDesc, v.data(), 6);
    EXPECT_EQ(1u, CMini3D::stats.polygons);
    EXPECT_EQ(6u, CMini3D::stats.vertices);
    EXPECT_EQ(1u, CMini3D::stats.drawCalls);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    EXPECT_EQ(4u, GXControlGetDraw(0)->vertexCount);  // whole quads only

    // One vertex makes no line, so neither a draw nor a draw call is added.
    CMini3D::lineList(v.data(), 1, true);
    EXPECT_EQ(1u, CMini3D::stats.drawCalls);
    EXPECT_EQ(1u, GXControlGetDrawCount());
    // Five vertices give two lines, the fifth is dropped: polygons go from 1 to 3 and four
    // vertices are drawn.
    CMini3D::lineList(v.data(), 5, false);
    EXPECT_EQ(3u, CMini3D::stats.polygons);
    ASSERT_EQ(2u, GXControlGetDrawCount());
    EXPECT_EQ((u32)GX_LINES, GXControlGetDraw(1)->primitive);
    EXPECT_EQ(4u, GXControlGetDraw(1)->vertexCount);

    // Two triangles over four vertices. The list is expanded to six drawn vertices, and the last
    // index, 3, makes drawn vertex 5 a copy of lit[3].
    const unsigned short indices[] = {0, 1, 2, 2, 1, 3};
    std::vector<SD3DLVertex> lit(4);
    for (size_t i = 0; i < lit.size(); ++i)
        lit[i] = SD3DLVertex{(float)i, 1, 5, 0, 0xFF00FF00u, 0, 0.25f, 0.75f};
    CMini3D::polyList(lit.data(), 4, indices, 2);
    EXPECT_EQ(5u, CMini3D::stats.polygons);
    ASSERT_EQ(3u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(2);
    EXPECT_EQ((u32)GX_TRIANGLES, d->primitive);
    ASSERT_EQ(6u, d->vertexCount);
    EXPECT_EQ(3.0f, d->vertices[5].pos[0]);
    // The ARGB word 0xFF00FF00 arrives as RGBA 0x00FF00FF.
    EXPECT_EQ(0x00FF00FFu, d->vertices[5].color);
    EXPECT_EQ(0.75f, d->vertices[5].tex[0][1]);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(Mini3DPrimsTest, TheMatrixIsSentOnceAfterAChange)
{
    // Sets the count of sent transforms back, so the 1 expected below belongs to these two draws:
    // the first sends the new origin, the second finds nothing changed.
    resetBackEndStates();
    CMini3D::setOrigin(CVector(1, 2, 3));
    std::vector<SD3DLVertex> v(2);
    CMini3D::lineList(v.data(), 2, true);
    CMini3D::lineList(v.data(), 2, true);
    EXPECT_EQ(1, getBackEndStates().transforms);
    EXPECT_EQ(CVector(1, 2, 3), CMini3D::getOrigin());
    // The origin is static; left in place it would shift what later tests draw.
    CMini3D::setOrigin(CVector(0, 0, 0));
}

TEST_F(Mini3DPrimsTest, CombinedFlagsAddFogAndBlending)
{
    CMini3D::polyFlag = 0x40;
    CMini3D::fogFlag = 1;
    CMini3D::blendFlag = 1;
    CMini3D::setupFlags();
    // 0x40 and the base word 0x205 give 0x245; fog and blending add 0x08 and 0x122, which makes
    // 0x36F.
    EXPECT_EQ(0x40 | 0x205 | 0x08 | 0x122, gPolyFlag);
    // setupFlags() leaves its inputs as they are, so the test puts them back.
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 0xC0;
}

TEST_F(Mini3DPrimsTest, WithoutABackEndModelSpaceListsAreFatal)
{
    // Runs in the child process of each death test, so APImode = 0 in here does not reach the
    // parent; the parent sets it for itself further down.
    auto run = [](int count) {
        APImode = 0;
        std::vector<SVertex> v(count);
        std::vector<unsigned short> indices(3, 0);
        CMini3D::polyList(v.data(), count, indices.data(), 1);
    };
    // Eleven vertices stop at the size check. Three pass it and reach the second message, so the
    // order of the two checks matters.
    EXPECT_DEATH(run(11), "CMini3D::polyList - Too many verticies : 11");
    EXPECT_DEATH(run(3), "CMini3D::polyList - No software rendering available");
    // Quads and lines draw nothing and still count.
    APImode = 0;
    std::vector<SD3DLVertex> v(4);
    CMini3D::lineList(v.data(), 4, true);
    EXPECT_EQ(4u, CMini3D::stats.vertices);
    EXPECT_EQ(0u, GXControlGetDrawCount());
    // Back before TearDown, which expects a back end.
    APImode = 1;
}

TEST_F(Mini3DPrimsTest, VertexDescriptionsWriteTheirAttributes)
{
    EXPECT_EQ(0x811u, kSD3DLVertexDesc->flags);
    // Four members of four bytes come before the colour, hence offset 16.
    EXPECT_EQ(16, kSD3DLVertexDesc->cells[eVertexAttr_Color].offset);
    EXPECT_EQ(84, kSParticleVertexDesc->size);
    EXPECT_EQ(-1, kSVertexDesc->reserved);
    // Offset -1 marks an attribute the layout does not have; the setters must test for it before
    // they write.
    EXPECT_EQ(-1, kSVertexDesc->cells[eVertexAttr_Color].offset);

    SVertexBasis b = {};
    kSVertexBasisDesc->setPos(&b, CVector(1, 2, 3));
    kSVertexBasisDesc->setUVLM(&b, STexCoord{0.5f, 0.25f});
    kSVertexBasisDesc->setColor(&b, 0x11223344u);
    kSVertexBasisDesc->setDV(&b, 0, CVector(4, 5, 6));
    EXPECT_EQ(3.0f, b.z);
    EXPECT_EQ(0.25f, b.lv);
    EXPECT_EQ(0x11223344u, b.color);
    EXPECT_EQ(6.0f, b.bz);
    // An attribute the layout lacks is not written.
    SVertex s = {};
    kSVertexDesc->setColor(&s, 0xFFFFFFFFu);
    kSVertexDesc->setUV(&s, 1, STexCoord{9, 9});
    const SVertex zero = {};
    // Comparing all bytes with a zeroed vertex also catches a write to a wrong offset.
    EXPECT_EQ(0, std::memcmp(&s, &zero, sizeof s));

    // x and y take 11 bits each and z the top 10, all signed. x = 1 becomes 1023; z = -1 becomes
    // -511, which is 1024 - 511 = 513 = 0x201 in 10 bits.
    const uint32_t packed = packVertexDirection(CVector(1, 0, -1));
    EXPECT_EQ(1023u, packed & 0x7FF);
    EXPECT_EQ(0u, (packed >> 11) & 0x7FF);
    EXPECT_EQ(0x201u, packed >> 22);
}

TEST_F(Mini3DPrimsTest, TheBonePaletteRefusesWhatWouldOverrunItsLists)
{
    CXForm bones[2];
    for (CXForm& x : bones)
        x.identity();
    bones[1].m[3][0] = 5;  // translation x
    const CVector origins[2] = {CVector(0, 0, 0), CVector(1, 0, 0)};
    // Stands in for SBonePalette, a count followed by indices, with room for 60, so that the count
    // of 56 used below still lies within the test's own memory.
    struct {
        int count;
        int indices[60];
    } palette = {1, {1}};
    CMini3D::setBoneMatrixPalette(bones, 2, reinterpret_cast<const SBonePalette*>(&palette), origins);
    EXPECT_EQ(1, CMini3D::boneCount);
    EXPECT_EQ(1.0f, CMini3D::theBoneList[0][0][0]);
    // The translation sits in row 3 of a CXForm but in the fourth column of the bone list, so the
    // matrix is transposed on the way.
    EXPECT_EQ(4.0f, CMini3D::theBoneList[0][0][3]);  // 5 - origin x

    // Past the bones given, or longer than the list: refused whole.
    CMini3D::theBoneList[0][0][3] = -1;
    // Two bones are given, so index 2 is the first one past the end.
    palette = {1, {2}};
    CMini3D::setBoneMatrixPalette(bones, 2, reinterpret_cast<const SBonePalette*>(&palette), origins);
    EXPECT_EQ(-1.0f, CMini3D::theBoneList[0][0][3]);
    palette.count = 56;
    // Index 0 is valid for every entry, so the length alone can be the reason for the refusal.
    std::memset(palette.indices, 0, sizeof palette.indices);
    CMini3D::setBoneMatrixPalette(bones, 2, reinterpret_cast<const SBonePalette*>(&palette), origins);
    EXPECT_EQ(-1.0f, CMini3D::theBoneList[0][0][3]);
    // Still the count of the first, accepted palette.
    EXPECT_EQ(1, CMini3D::boneCount);
}

TEST(Mini3DEmptyUnits, TheSystemFontAndDecalsDoNothing)
{
    EXPECT_EQ(0, COSFont::DrawText("text", 1, 2, 0xFFFFFFFFu, 0));
    COSFont::flush();
    ASSERT_NE(nullptr, gTextureDecalManager);
    // 257 and 0x10001 equal 1 when cut to 8 or 16 bits, and -1 is negative; a kind used as an
    // unchecked index would show up here.
    for (int kind : {0, 1, 256, 257, 0x10001, -1}) {
        gTextureDecalManager->kill(kind);
        EXPECT_EQ(0, gTextureDecalManager->count(kind));
    }
}

}  // namespace
