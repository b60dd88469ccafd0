// The collision debug view through the GX record: edge and corner lines in
// batches of at most 254 vertices with nothing lost, faces seen from behind
// drawn without lines, mode 2 showing only half-transparent parts with flag
// 0x4000, degenerate faces changing colour, and the lights put back.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/render/display_list.h"
#include "engine/world/bvt_render.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/world_room_builder.h"

using namespace world_test;

namespace {

// Tests read the draws back from the GX record, so a test that renders more than once clears the
// record in between. Without that, the draws of the earlier frame would be counted again.
class BvtRender : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        CMini3D::setNearFarClippingPlane(1.0f, 1000.0f);
        CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
        place(CVector(5, 10, -20));
    }
    // The floors lie level and the view is not turned, so the height of the eye decides which side
    // of a floor is seen: 10 is above it, -10 below.
    static void place(const CVector& eye)
    {
        CMini3D::setViewPosition(eye);
        CMini3D::setOrigin(CVector(0, 0, 0));
    }
    // Lines drawn: vertex counts of the line draws.
    static std::vector<u32> lineDraws()
    {
        // One entry per draw call, so the size of the list is the number of batches and the sum of
        // its entries is the number of line ends.
        std::vector<u32> out;
        for (const GXControlDraw* d : draws())
            if (d->primitive == GX_LINES)
                out.push_back(d->vertexCount);
        return out;
    }
    // The draws are handed back by pointer, not copied. Take what is needed from them before the
    // record is cleared.
    static std::vector<const GXControlDraw*> triangleDraws()
    {
        std::vector<const GXControlDraw*> out;
        for (const GXControlDraw* d : draws())
            if (d->primitive == GX_TRIANGLES)
                out.push_back(d);
        return out;
    }
    static CBoundingVolumeTree::SRenderOptions options(int mode, int scheme, bool edges)
    {
        CBoundingVolumeTree::SRenderOptions o;
        o.mode = mode;
        o.colorScheme = scheme;
        o.flagMask = 0;
        o.drawEdges = edges;
        return o;
    }
};

// A floor of 8 x 8 squares (128 faces) facing up, every edge and corner flag set.
SRoomGeometry flaggedFloor()
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, -1, 0), CVector(10, 5, 10));
    addFloor(g, CVector(0, 0, 0), CVector(10, 0, 10), 0.0f, 8);
    // Six bits are set: one for each of the three edges and one for each of the three corners. A
    // corner is drawn as two strokes, which gives nine lines a face.
    for (bvt_write::STriangle& t : g.triangles)
        t.flags = 0x3F;
    g.parts.push_back(part(1));
    return g;
}

TEST_F(BvtRender, ManyLinesGoOutInBatchesOfAtMost254VerticesWithNothingLost)
{
    HostVector<SRoomGeometry> rooms{flaggedFloor()};
    CTestWorld world(rooms);
    world.rooms[0].tree.render(options(0, 2, true));
    // Three edges and six corner strokes per face.
    const std::vector<u32> lines = lineDraws();
    // At least two draws are needed, or the split into batches would not have been exercised. With
    // 2304 line ends and 254 to a batch, ten draws is the least that can hold them.
    ASSERT_GT(lines.size(), 1u);
    u32 total = 0;
    for (u32 n : lines) {
        EXPECT_LE(n, 254u);
        total += n;
    }
    // 128 faces x 9 lines x 2 ends = 2304. Vertices dropped or sent twice where one batch ends and
    // the next begins would change this sum.
    EXPECT_EQ(128u * 9u * 2u, total);
    // One triangle list per leaf, every face in it.
    u32 triangleVertices = 0;
    for (const GXControlDraw* d : triangleDraws())
        triangleVertices += d->vertexCount;
    EXPECT_EQ(128u * 3u, triangleVertices);
    EXPECT_EQ(0u, GXControlGetErrorCount()) << GXControlGetFirstError();
}

TEST_F(BvtRender, FacesSeenFromBehindOrWithoutFlagsDrawNoLines)
{
    HostVector<SRoomGeometry> rooms{flaggedFloor()};
    CTestWorld world(rooms);
    // The eye goes below the floor, so the upward faces are seen from behind. Their triangles must
    // still be drawn; only the lines go.
    place(CVector(5, -10, -20));
    world.rooms[0].tree.render(options(0, 2, true));
    EXPECT_TRUE(lineDraws().empty());
    EXPECT_FALSE(triangleDraws().empty());

    GXControlClearLog();
    SRoomGeometry plain = flaggedFloor();
    for (bvt_write::STriangle& t : plain.triangles)
        t.flags = 0;
    HostVector<SRoomGeometry> plainRooms{plain};
    CTestWorld plainWorld(plainRooms);
    // Back above the floor, where lines would be drawn, so the cleared flags are the only reason
    // left for their absence.
    place(CVector(5, 10, -20));
    plainWorld.rooms[0].tree.render(options(0, 2, true));
    EXPECT_TRUE(lineDraws().empty());
}

TEST_F(BvtRender, Mode2ShowsOnlyHalfTransparentPartsWithFlag0x4000)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, -1, 0), CVector(10, 5, 10));
    // The last argument picks the part: x 0..5 belongs to part 0 and x 5..10 to part 1. Each half
    // is one square, so two triangles and six vertices.
    addFloor(g, CVector(0, 0, 0), CVector(5, 0, 10), 0.0f, 1, 0);
    addFloor(g, CVector(5, 0, 0), CVector(10, 0, 10), 0.0f, 1, 1);
    g.parts.push_back(part(1));
    g.parts.push_back(part(1, 0x4000));
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms);
    for (int mode : {0, 2}) {
        GXControlClearLog();
        world.rooms[0].tree.render(options(mode, 2, false));
        int opaque = 0, half = 0;
        for (const GXControlDraw* d : triangleDraws()) {
            for (u32 v = 0; v < d->vertexCount; ++v) {
                // The alpha is the low byte of the recorded colour: 255 is opaque, 128 half
                // transparent.
                const u32 alpha = d->vertices[v].color & 0xFF;
                EXPECT_TRUE(alpha == 255 || alpha == 128) << alpha;
                (alpha == 128 ? half : opaque)++;
                if (alpha == 128) {
                    // The position ties the half-transparent vertices to the second part, which
                    // starts at x = 5.
                    EXPECT_GE(d->vertices[v].pos[0], 5.0f);
                }
            }
        }
        EXPECT_EQ(6, half) << mode;
        EXPECT_EQ(mode == 2 ? 0 : 6, opaque) << mode;
    }
}

TEST_F(BvtRender, ADegenerateFaceChangesColourFromFrameToFrame)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, -1, 0), CVector(10, 5, 10));
    // The three corners lie on the line x = z, so the face has no area.
    g.triangles.push_back(triangle(CVector(0, 0, 0), CVector(5, 0, 5), CVector(10, 0, 10)));
    g.parts.push_back(part(1));
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms);
    u32 colours[2];
    for (u32& colour : colours) {
        GXControlClearLog();
        world.rooms[0].tree.render(options(0, 2, false));
        const std::vector<const GXControlDraw*> tris = triangleDraws();
        ASSERT_EQ(1u, tris.size());
        // The colour is copied out here because the next pass clears the record.
        colour = tris[0]->vertices[0].color;
    }
    EXPECT_NE(colours[0], colours[1]);
}

TEST_F(BvtRender, TheCallbackDrawsTheNodesTreeAndPutsTheLightsBack)
{
    HostVector<SRoomGeometry> rooms{flaggedFloor()};
    CTestWorld world(rooms);
    CMini3D::setAmbientLight(0.1f, 0.2f, 0.3f);
    CMini3D::setLightColor(0.7f, 0.6f, 0.5f, 3);
    CMini3D::setLightVector(CVector(0, -1, 0), 3);

    CBoundingVolumeNode* root = world.rooms[0].tree.getTree();
    CDisplayListNode node;
    std::memset(&node, 0, sizeof node);
    // The callback is given the address of the root pointer, not the root itself, so the local
    // must live until the call returns.
    node.userData = &root;
    SDisplayListCallbackInfo info;
    std::memset(&info, 0, sizeof info);
    info.node = &node;
    info.context.spareWords[0] = 2;  // mode 2: nothing of this floor
    info.context.spareWords[1] = 6;
    treeRenderCallback(&info);
    // The floor's part lacks 0x4000, so mode 2 leaves out its faces, yet their lines still go out.
    EXPECT_TRUE(triangleDraws().empty());
    EXPECT_FALSE(lineDraws().empty());

    // One value of each state is read back: the ambient blue, the red of light 3 and the vector of
    // light 3.
    float r, g, b;
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_FLOAT_EQ(0.3f, b);
    CMini3D::getLightColor(&r, &g, &b, 3);
    EXPECT_FLOAT_EQ(0.7f, r);
    EXPECT_EQ(CVector(0, -1, 0), CMini3D::getLightVector(3));
}

}  // namespace
