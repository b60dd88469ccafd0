// The collision debug view over frames, as a game view draws it: each
// frame the view rebuilds its list, the room's tree adds its node, and the
// view renders the scene. A tree behind the camera draws nothing; a room
// rebuilt between frames shows its new faces only.
#include "engine/world/bvt_render.h"
#include "engine/world/portbvt.h"
#include "tests/engine/render/rast_view_fixture.h"
#include "tests/support/world_room_builder.h"

namespace bvtrenderflow {

using world_test::CTestWorld;
using world_test::SRoomGeometry;

const u32 kFlowBackground = 0xFF203040u;

class BvtRenderFlow : public RastViewTest {
protected:
    void SetUp() override
    {
        RastViewTest::SetUp();
        view.position = CVector(5, 9, -8);
        view.orientation = CEulerAngles(0.6f, 0.0f, 0.0f);
    }
    // One frame of the view with the room's tree in the list.
    const SRastImage& showFrame(const CBoundingVolumeTree& tree)
    {
        beginFrame(kFlowBackground);
        const int before = list->nodeCount;
        tree.addToDisplayList(*list);
        added = list->nodeCount - before;
        return endFrame();
    }
    // Pixels of the frame that are not the background.
    int drawnPixels() const
    {
        int n = 0;
        for (u32 p : frame.rgba)
            n += (p >> 8) != (kFlowBackground & 0xFFFFFFu);
        return n;
    }

    int added = 0;
};

// A floor of n x n squares over x and z 0..10; the triangles of the first
// row carry every edge and corner flag.
SRoomGeometry flowFloor(int n)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, -1, 0), CVector(10, 5, 10));
    world_test::addFloor(g, CVector(0, 0, 0), CVector(10, 0, 10), 0.0f, n);
    for (bvt_write::STriangle& t : g.triangles)
        if (t.v[0].z < 10.0f / float(n) - 0.001f && t.v[1].z < 10.0f / float(n) + 0.001f)
            t.flags = 0x3F;
    g.parts.push_back(world_test::part(1));
    return g;
}

TEST_F(BvtRenderFlow, TheViewFollowsTheCameraAndARoomRebuiltBetweenFrames)
{
    std::unique_ptr<CTestWorld> world(new CTestWorld(HostVector<SRoomGeometry>{flowFloor(4)}));
    showFrame(world->rooms[0].tree);
    savePicture("bvt_view_frame1");
    EXPECT_EQ(1, added);
    const int floorPixels = drawnPixels();
    EXPECT_GT(floorPixels, 10000);
    // The floor is drawn lit (grey, not the background) in its middle.
    const u32 middle = pixelAt(CVector(5, 0, 6));
    EXPECT_NE(kFlowBackground & 0xFFFFFFu, middle >> 8);

    // Turned away (without portal culling the node is still listed): its
    // subtrees are clipped and nothing is drawn.
    view.orientation = CEulerAngles(0.0f, 3.14159265f, 0.0f);
    showFrame(world->rooms[0].tree);
    EXPECT_EQ(0, drawnPixels());

    // The room rebuilt with a finer floor between frames: drawn as before,
    // from its new tree.
    view.orientation = CEulerAngles(0.6f, 0.0f, 0.0f);
    world.reset();
    world.reset(new CTestWorld(HostVector<SRoomGeometry>{flowFloor(8)}));
    showFrame(world->rooms[0].tree);
    savePicture("bvt_view_frame3");
    EXPECT_EQ(1, added);
    EXPECT_NEAR(floorPixels, drawnPixels(), floorPixels / 10);
}

}  // namespace bvtrenderflow
