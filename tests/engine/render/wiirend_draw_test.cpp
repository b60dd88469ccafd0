// GX back end: immediate primitives by vertex description, and sprites.
#include "tests/engine/render/render_fixture.h"

#include "engine/entity/actorbase.h"
#include "engine/render/wiirend_internal.h"

#include <cstring>

namespace {

// Draws sprites and vertex lists through the back end, then reads the recorded draws and GX state
// back to check what was sent. Set-up restores valid states and clears the counters and the draw
// log, so draw 0 is the first one a test makes. Tests that loop over cases clear the log again for
// each case.
class WiiDrawTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        CMini3D::setValidStates();
        CMini3D::stats.reset();
        // Comes last, so that nothing drawn during the set-up above is counted by a test.
        GXControlClearLog();
    }
};

TEST_F(WiiDrawTest, SpriteCoordinatesFollowTheFlags)
{
    struct {
        int flags;
        float uv[4][2];  // corners in order
    } cases[] = {
        {0, {{0, 0}, {0.5f, 0}, {0.5f, 0.25f}, {0, 0.25f}}},
        {1, {{0.5f, 0}, {0, 0}, {0, 0.25f}, {0.5f, 0.25f}}},          // mirrored
        {2, {{0, 0.25f}, {0.5f, 0.25f}, {0.5f, 0}, {0, 0}}},          // flipped
        {8, {{0.5f, 0.25f}, {0, 0.25f}, {0, 0}, {0.5f, 0}}},          // half turn
        {4, {{0.5f, 0}, {0.5f, 0.25f}, {0, 0.25f}, {0, 0}}},          // quarter turn
    };
    // No texture on stage 0: source units of 1/128.
    const int src[4] = {0, 0, 64, 32};
    // Left, top, width and height: the right edge is 10 + 100 = 110 and the bottom 20 + 50 = 70.
    // The source size becomes 64 / 128 = 0.5 by 32 / 128 = 0.25.
    const int dst[4] = {10, 20, 100, 50};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        GXControlClearLog();
        APIDLLdrawSprite(src, dst, c.flags, 0xC0);
        ASSERT_EQ(1u, GXControlGetDrawCount());
        const GXControlDraw* d = GXControlGetDraw(0);
        ASSERT_EQ(6u, d->vertexCount);
        // Triangles (0, 1, 2) and (0, 2, 3): corner k is vertex k of the
        // first triangle, corner 3 the last vertex.
        const int at[4] = {0, 1, 2, 5};
        // Vertices 3 and 4 repeat corners 0 and 2 and are not compared.
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(c.uv[k][0], d->vertices[at[k]].tex[0][0]) << k;
            EXPECT_FLOAT_EQ(c.uv[k][1], d->vertices[at[k]].tex[0][1]) << k;
        }
        EXPECT_EQ(110.0f, d->vertices[1].pos[0]);
        EXPECT_EQ(70.0f, d->vertices[2].pos[1]);
        EXPECT_EQ((u32)GX_BM_BLEND, d->blendMode);
        EXPECT_EQ(GX_FALSE, GXControlGetState()->zCompare);
    }
    // Screen-space drawing hands back matrix 0.
    EXPECT_EQ((u32)GX_PNMTX0, GXControlGetState()->currentMtx);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(WiiDrawTest, EachVertexTypeSendsItsAttributes)
{
    SVertexBasis basis[3];
    std::memset(basis, 0, sizeof basis);
    for (int i = 0; i < 3; ++i) {
        basis[i].x = (float)i;
        basis[i].ny = 1;
        basis[i].color = 0x80FF0000u;
        basis[i].u = 0.5f;
    }
    const unsigned short indices[] = {0, 1, 2};
    APIDLLpolyList(kSVertexBasisDesc, basis, 3, indices, 1, 0xC0);
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* d = GXControlGetDraw(0);
    // One bit for each attribute sent. Comparing the whole mask also catches an attribute that
    // should not be there.
    const u32 expected = (1u << GX_VA_POS) | (1u << GX_VA_NRM) | (1u << GX_VA_CLR0) | (1u << GX_VA_TEX0);
    EXPECT_EQ(expected, d->vtxDesc);
    // The source colour has alpha in the top byte, GX has it in the lowest: 0x80FF0000 becomes
    // 0xFF000080.
    EXPECT_EQ(0xFF000080u, d->vertices[1].color);
    EXPECT_EQ(1.0f, d->vertices[2].nrm[1]);
    // Plain vertices carry no colour.
    SVertex plain[3] = {};
    APIDLLpolyList(kSVertexDesc, plain, 3, indices, 1, 0xC0);
    // The log was not cleared in between, so this is draw 1.
    EXPECT_EQ((1u << GX_VA_POS) | (1u << GX_VA_NRM) | (1u << GX_VA_TEX0), GXControlGetDraw(1)->vtxDesc);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(WiiDrawTest, ParticlesDrawOnlyAsQuads)
{
    // Four vertices of 84 bytes each, the stride of this vertex type.
    unsigned char particles[4 * 84] = {};
    EXPECT_EQ(1, APIDLLquadList(kSParticleVertexDesc, particles, 4, 0xC0));
    EXPECT_EQ(1u, GXControlGetDrawCount());
    const unsigned short indices[] = {0, 1, 2};
    // The count and indices are valid, so only the vertex type can stop the call. It runs in a
    // child process and leaves this log alone.
    EXPECT_DEATH(APIDLLpolyList(kSParticleVertexDesc, particles, 3, indices, 1, 0xC0),
                 "APIDLLpolyList - Unknown vertex type");
    EXPECT_DEATH(APIDLLtriList(kSParticleVertexDesc, particles, 3, 0xC0), "APIDLLtriList - Unknown vertex type");
}

TEST_F(WiiDrawTest, IndexedListsCorrectTheVertexCount)
{
    SD3DLVertex v[4] = {};
    const unsigned short indices[] = {0, 1, 2, 2, 1, 3};
    CMini3D::polyList(v, 4, indices, 2);
    // The front end counted 4, the back end sent 6 corners.
    EXPECT_EQ(6u, CMini3D::stats.vertices);
    // GX line widths are in sixths of a pixel: 1.5 x 6 = 9.
    APIDLLsetLineThickness(1.5f);
    EXPECT_EQ(9u, GXControlGetState()->lineWidth);
}

// Indices are checked against the vertex count the caller gave: one past
// it would read outside the vertex array.
TEST_F(WiiDrawTest, AnIndexPastTheVerticesRefusesTheList)
{
    // Exactly three vertices on the heap, so a read at index 3 leaves the allocation and a memory
    // checker can see it.
    SD3DLVertex* v = new SD3DLVertex[3]();
    struct Case {
        unsigned short indices[6];
        int count, tris;
        unsigned draws;
    };
    // Index 3 is one past the last of three vertices. In the third case the first triangle is
    // valid, but the bad index in the second refuses the whole list. With a count of 0 even index
    // 0 is out of range.
    const Case cases[] = {
        {{0, 1, 2, 0, 0, 0}, 3, 2, 1},
        {{0, 1, 3, 0, 0, 0}, 3, 1, 0},
        {{0, 1, 2, 2, 1, 60000}, 3, 2, 0},
        {{0, 1, 2, 0, 0, 0}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        GXControlClearLog();
        // The call returns 1 for refused lists too, so only the draw count tells them apart.
        EXPECT_EQ(1, APIDLLpolyListD3DL(v, c.count, c.indices, c.tris, 0xC0));
        EXPECT_EQ(c.draws, GXControlGetDrawCount()) << c.indices[5] << " " << c.count;
    }
    delete[] v;
}

}  // namespace
