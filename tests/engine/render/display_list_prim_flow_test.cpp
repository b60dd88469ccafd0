// Debug primitives over many frames as a game view draws them: each frame
// the view rebuilds its list, callers queue records, the view renders the
// scene and the screen overlays, and the rasteriser shows the frame. What a
// frame queued shows in that frame only; a full list refuses records
// without harm to those already queued.
#include "tests/engine/render/rast_view_fixture.h"

#include "engine/game/editortools_prims.h"
#include "engine/game/editortools_render.h"
#include "engine/render/display_list_prim.h"

namespace displaylistprimflow {

const u32 kBackground = 0xFF203040u;

class DisplayListPrimFlow : public RastViewTest {
protected:
    void SetUp() override
    {
        RastViewTest::SetUp();
        savedRenderer = gEditorToolsRenderer;
        installDebugPrimServices();
    }
    void TearDown() override
    {
        gEditorToolsRenderer = savedRenderer;
        RastViewTest::TearDown();
    }

    // One frame: the list rebuilt, `queue` adds its records, the scene and
    // the overlays drawn and presented.
    template <class F> const SRastImage& showFrame(F queue)
    {
        beginFrame(kBackground);
        queue(*list);
        return endFrame(true);
    }

    IEditorToolsRenderer* savedRenderer = nullptr;
};

// Red, green and blue of a 0xRRGGBBAA pixel.
int red(u32 p)
{
    return int(p >> 24);
}
int green(u32 p)
{
    return int(p >> 16 & 0xFF);
}
int blue(u32 p)
{
    return int(p >> 8 & 0xFF);
}

CDisplayListPrim_Sphere flowSphere(const CVector& centre, u32 colour)
{
    CDisplayListPrim_Sphere s;
    s.setDefaults();
    s.centre = centre;
    s.radius = 1.5f;
    s.colour = colour;
    s.detail = 2;
    return s;
}

CDisplayListPrim_BoxSolid3D flowBox(const CVector& at, u32 colour)
{
    CDisplayListPrim_BoxSolid3D b;
    b.setDefaults();
    b.box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
    b.position = at;
    b.orientation.genMatrix(CEulerAngles(0.0f, 0.6f, 0.3f));
    b.colour = colour;
    return b;
}

CDisplayListPrim_Gauge2D flowGauge(float value)
{
    CDisplayListPrim_Gauge2D g{};
    g.type = eDisplayListPrim_Gauge2D;
    g.x1 = 40;
    g.y1 = 420;
    g.x2 = 240;
    g.y2 = 450;
    g.value = value;
    g.outlineColour = 0xFFFFFFFFu;
    g.backgroundColour = 0xFF000000u;
    g.barColour = 0xFF00FF00u;
    g.minimum = 0.0f;
    g.maximum = 1.0f;
    return g;
}

// A frame of every kind that draws something, then a frame of only a gauge:
// the shapes of the first frame are gone from the second, and the gauge
// shows the second frame's value.
TEST_F(DisplayListPrimFlow, WhatAFrameQueuesShowsInThatFrameOnly)
{
    const CVector sphereAt(-5, 2, 20), boxAt(0, 2, 20), cylinderFrom(5, 0, 20);
    showFrame([&](CDisplayList& l) {
        EXPECT_NE(nullptr, l.addPrim(flowSphere(sphereAt, 0xFFFF4040u)));
        EXPECT_NE(nullptr, l.addPrim(flowBox(boxAt, 0xFF40FF40u)));
        CDisplayListPrim_Cylinder c;
        c.setDefaults();
        c.from = cylinderFrom;
        c.to = cylinderFrom + CVector(0, 4, 0);
        c.radius = 1.0f;
        c.colour = 0xFF4040FFu;
        c.wire = 0;
        EXPECT_NE(nullptr, l.addPrim(c));
        CDisplayListPrim_Cone cone{};
        cone.type = eDisplayListPrim_Cone;
        cone.from = CVector(-5, -5, 20);
        cone.to = CVector(-5, -2, 20);
        cone.firstRadius = 1.5f;
        cone.secondRadius = 0.0f;
        cone.colour = 0xFFFFFF40u;
        cone.polyFlags = kDisplayListPrimPolyFlags;
        cone.segments = 16;
        cone.firstCap = 1;
        EXPECT_NE(nullptr, l.addPrim(cone));
        CDisplayListPrim_Line3D line;
        line.setDefaults();
        line.from = CVector(-8, -6, 20);
        line.to = CVector(8, -6, 20);
        line.colour = 0xFFFFFFFFu;
        EXPECT_NE(nullptr, l.addPrim(line));
        CDisplayListPrim_SimpleMesh mesh;
        mesh.setDefaults();
        mesh.vertexCount = 4;
        mesh.vertices[0] = CVector(2, -5, 20);
        mesh.vertices[1] = CVector(6, -5, 20);
        mesh.vertices[2] = CVector(6, -2, 20);
        mesh.vertices[3] = CVector(2, -2, 20);
        mesh.polygonCount = 1;
        const int quad[5] = {4, 3, 2, 1, 0};
        for (int i = 0; i < 5; ++i)
            mesh.polygonData[i] = quad[i];
        mesh.colour = 0xFFFF40FFu;
        mesh.outline = 1;
        EXPECT_NE(nullptr, l.addPrim(mesh));
        EXPECT_NE(nullptr, l.addPrim(flowGauge(0.25f)));
    });
    savePicture("display_list_prims_frame1");
    // Each shape in its colour where its centre projects.
    const struct {
        CVector at;
        int (*strong)(u32);
        int (*weak)(u32);
    } shapes[] = {
        {sphereAt, red, green},
        {boxAt, green, red},
        {cylinderFrom + CVector(0, 2, 0), blue, red},
        {CVector(4, -3.5f, 20), red, green},
        {CVector(4, -3.5f, 20), blue, green},
    };
    for (const auto& shape : shapes) {
        const u32 p = pixelAt(shape.at);
        EXPECT_GT(shape.strong(p), 2 * shape.weak(p)) << std::hex << p;
    }
    // The gauge: a quarter of its inner width green, the rest black.
    const u32 bar = windowPixel(60, 435), rest = windowPixel(200, 435);
    EXPECT_EQ(0x00FF00u, bar >> 8) << std::hex << bar;
    EXPECT_EQ(0x000000u, rest >> 8);

    const u32 backgroundPixel = windowPixel(5, 5);
    showFrame([&](CDisplayList& l) { EXPECT_NE(nullptr, l.addPrim(flowGauge(0.75f))); });
    savePicture("display_list_prims_frame2");
    for (const CVector& at : {sphereAt, boxAt, cylinderFrom + CVector(0, 2, 0)})
        EXPECT_EQ(backgroundPixel, pixelAt(at));
    EXPECT_EQ(bar, windowPixel(180, 435));
}

// Frames that queue more records than the list holds: the records past the
// node limits are refused, the transform stack stays where it was, the
// refused records draw nothing, and the next frame has its whole room back.
TEST_F(DisplayListPrimFlow, AFullListRefusesRecordsFrameAfterFrame)
{
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        int added3D = 0, added2D = 0;
        showFrame([&](CDisplayList& l) {
            const int before = l.nodeCount;
            for (int i = 0; i < CDisplayList::kMaxNodes + 100; ++i) {
                // Boxes push a frame of their own; the last ones land on
                // the right of the screen, past the limit.
                CDisplayListPrim_BoxSolid3D b = flowBox(CVector(i < CDisplayList::kMaxNodes ? -6.0f : 6.0f, 0, 20),
                                                        0xFFFF4040u);
                added3D += l.addPrim(b) != nullptr;
                EXPECT_EQ(0, l.transformDepth);
            }
            EXPECT_EQ(CDisplayList::kMaxNodes - before, added3D);
            for (int i = 0; i < CDisplayList::kMax2DNodes + 10; ++i)
                added2D += l.addPrim(flowGauge(0.5f)) != nullptr;
            EXPECT_EQ(CDisplayList::kMax2DNodes, added2D);
        });
        EXPECT_GT(red(pixelAt(CVector(-6, 0, 20))), 2 * green(pixelAt(CVector(-6, 0, 20))));
        EXPECT_EQ(windowPixel(5, 5), pixelAt(CVector(6, 0, 20)));
    }
}

}  // namespace displaylistprimflow
