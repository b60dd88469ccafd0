// Debug display-list primitives: what a record copies into the list, the
// node's box, flags and frame, and what the callbacks draw into the stream.
#include "tests/engine/render/render_fixture.h"

#include "engine/game/editortools.h"
#include "engine/game/editortools_prims.h"
#include "engine/game/editortools_render.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_prim.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Vertices of every draw in the stream since the last clear.
u32 drawnPrimVertices()
{
    u32 vertices = 0;
    // Summing over draws lets a test check how much geometry a callback sent without fixing how it
    // splits that geometry into draws.
    for (u32 i = 0; i < GXControlGetDrawCount(); ++i)
        vertices += GXControlGetDraw(i)->vertexCount;
    return vertices;
}

// Gives each test a fresh list and an empty draw log. The editor renderer is a global pointer, so
// it is saved before the debug services are installed and put back in TearDown; whatever a test
// leaves in it does not reach the next one.
class DisplayListPrimTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        cacheTwoDTexturesForTest();
        CMini3D::setValidStates();
        savedRenderer = gEditorToolsRenderer;
        installDebugPrimServices();
        list.reset(new CDisplayList);
        // Both volumes are the same box, 100 units either way from the origin, so a node inside it
        // passes the visible and the master test alike, and one beyond it fails both.
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        list->masterClipVolume = list->visibleClipVolume;
        // Cleared last, so that draw 0 in a test is the first one the test itself causes, whatever
        // the setup above put into the stream.
        GXControlClearLog();
    }
    void TearDown() override
    {
        // The list is destroyed first, while the renderer pointer and the base fixture are still
        // as the test had them.
        list.reset();
        gEditorToolsRenderer = savedRenderer;
        CMini3D::resetTextureCache();
        RenderTest::TearDown();
    }

    // Runs a 3D node's callback as a view's pass would.
    void draw(CDisplayListNode* node)
    {
        // The empty braces zero the whole record, so a callback run here sees zeros in the fields
        // that are not set below.
        SDisplayListCallbackInfo info{};
        info.node = node;
        info.list = list.get();
        node->callback(&info);
    }
    // Runs a 2D node's callback directly. The node is dereferenced unchecked, so it must not be
    // null, and the third field of the info is null, which the callbacks used here have to manage
    // with.
    void draw2D(SDisplayList2DNode* node)
    {
        SDisplayListCallbackInfo2D info{node, list.get(), nullptr};
        node->callback(&info);
    }

    IEditorToolsRenderer* savedRenderer = nullptr;
    std::unique_ptr<CDisplayList> list;
};

CDisplayListPrim_Text2D primText2D(const char* text)
{
    CDisplayListPrim_Text2D prim;
    prim.setDefaults();
    // The field is filled with 'x' before the string goes in, so the bytes after the terminator
    // are not zero. A copy that lost its terminator would then read as a longer string instead of
    // passing by luck. The string must fit the field with its terminator, as strcpy does not
    // check.
    std::memset(prim.text, 'x', sizeof prim.text);
    std::strcpy(prim.text, text);
    prim.colour = 0xFF102030u;
    prim.secondColour = 0x80000000u;
    prim.scale = 2.0f;
    prim.x = 17;
    prim.y = -4;
    return prim;
}

TEST_F(DisplayListPrimTest, ATextCopiesItsFieldsAndItsTextUpToTheTerminatorRoundedToEight)
{
    const CDisplayListPrim_Text2D probe = primText2D("");
    // Bytes in the record before its text. Measured from a real object, so the expected sizes
    // follow the struct if fields are added before the text.
    const int head = int(reinterpret_cast<const char*>(probe.text) - reinterpret_cast<const char*>(&probe));
    const struct {
        const char* text;
        // Counts the terminator, so "abc" is 4 and the empty string is 1.
        int textBytes;
    } cases[] = {{"abc", 4}, {"", 1}, {"abcdefgh", 9}};
    for (const auto& c : cases) {
        list->reset();
        const CDisplayListPrim_Text2D prim = primText2D(c.text);
        const int before = list->userDataUsed;
        SDisplayList2DNode* node = static_cast<SDisplayList2DNode*>(list->addPrim(prim));
        ASSERT_NE(nullptr, node) << c.text;
        // Adding 7 and clearing the low three bits rounds up to a multiple of 8. If the head were
        // 40 bytes, "abc" would need 44 and take 48, while "abcdefgh" would need 49 and take 56. A
        // copy of the whole record, unused text included, would use more and fail here.
        EXPECT_EQ((head + c.textBytes + 7) & ~7, list->userDataUsed - before) << c.text;
        const auto& copy = *static_cast<const CDisplayListPrim_Text2D*>(node->userData);
        EXPECT_EQ(eDisplayListPrim_Text2D, copy.type);
        EXPECT_EQ(0xFF102030u, copy.colour);
        EXPECT_EQ(0x80000000u, copy.secondColour);
        EXPECT_EQ(2.0f, copy.scale);
        EXPECT_EQ(17, copy.x);
        EXPECT_EQ(-4, copy.y);
        EXPECT_STREQ(c.text, copy.text);
    }
}

TEST_F(DisplayListPrimTest, ATextThatFillsItsWholeFieldIsCutAndTerminatedInTheCopy)
{
    CDisplayListPrim_Text3DPos prim;
    prim.setDefaults();
    // Leaves no terminator anywhere in the field, so the copy has to supply its own; a scan for
    // the end of the text must stop at the field's size.
    std::memset(prim.text, 'y', sizeof prim.text);
    SDisplayList2DNode* node = list->addPrim2D(prim, 3);
    ASSERT_NE(nullptr, node);
    const auto& copy = *static_cast<const CDisplayListPrim_Text3DPos*>(node->userData);
    // Building a string from copy.text reads up to the first zero byte, so this checks the length
    // and the terminator together: exactly kDisplayListPrimTextLength characters, then the zero.
    EXPECT_EQ(std::string(kDisplayListPrimTextLength, 'y'), std::string(copy.text));
    EXPECT_EQ(3, node->layer);
}

TEST_F(DisplayListPrimTest, ScreenRecordsGoOnLayer10000AndUnknownTypesAreRefused)
{
    CDisplayListPrim_BoxOutline2D box{};
    box.type = eDisplayListPrim_BoxOutline2D;
    SDisplayList2DNode* node = static_cast<SDisplayList2DNode*>(list->addPrim(box));
    ASSERT_NE(nullptr, node);
    // addPrim takes no layer and picks this one itself for a screen record, whereas addPrim2D puts
    // the node on the layer its caller passes.
    EXPECT_EQ(10000, node->layer);
    EXPECT_EQ(CDisplayListPrim_BoxOutline2D_callback, node->callback);
    // A negative type and two positive ones that addPrim does not accept. The record is a bare
    // base object, so the refusal has to come from the type alone, before any field of a derived
    // record is read. The counts below show that a refusal leaves no node behind in either list.
    for (int type : {-1, 22, 1000}) {
        CDisplayListPrim unknown{type};
        EXPECT_EQ(nullptr, list->addPrim(unknown)) << type;
    }
    EXPECT_EQ(1, list->node2DCount);
    EXPECT_EQ(0, list->nodeCount);
}

// A gauge 12 pixels long and 4 across, with a range of 0 to 10. The outline takes one pixel at
// either end, which leaves 10 inner pixels, so one unit of value is one pixel of bar and the
// expected lengths can be read straight from the values.
CDisplayListPrim_Gauge2D primGauge(float value, bool vertical)
{
    CDisplayListPrim_Gauge2D g{};
    g.type = eDisplayListPrim_Gauge2D;
    g.x1 = 0;
    g.y1 = 0;
    g.x2 = vertical ? 4 : 12;
    g.y2 = vertical ? 12 : 4;
    g.value = value;
    g.outlineColour = 0xFFFFFFFFu;
    g.backgroundColour = 0xFF000000u;
    g.barColour = 0xFF00FF00u;
    g.vertical = vertical;
    g.minimum = 0.0f;
    g.maximum = 10.0f;
    return g;
}

TEST_F(DisplayListPrimTest, AGaugeFillsTheRoundedShareOfItsInnerExtent)
{
    const struct {
        float value;
        bool vertical;
        int bar;  // pixels; 0: no bar drawn
    } cases[] = {
        {5.0f, false, 5}, {-1.0f, false, 0}, {20.0f, false, 10}, {0.0f, false, 0}, {0.96f, false, 1},
        {5.0f, true, 5},  {10.0f, true, 10},
    };
    for (const auto& c : cases) {
        list->reset();
        SDisplayList2DNode* node = static_cast<SDisplayList2DNode*>(list->addPrim(primGauge(c.value, c.vertical)));
        ASSERT_NE(nullptr, node);
        GXControlClearLog();
        // The boxes are drawn in the record's own colours, so the callback has to put the constant
        // colour back for whatever is drawn next.
        const unsigned before = CMini3D::constantColorARGB;
        draw2D(node);
        // The outline's four boxes and the background, then the bar.
        ASSERT_EQ(c.bar ? 6u : 5u, GXControlGetDrawCount()) << c.value;
        EXPECT_EQ(before, CMini3D::constantColorARGB);
        if (!c.bar)
            continue;
        const GXControlDraw* bar = GXControlGetDraw(5);
        const int axis = c.vertical ? 1 : 0;
        // Vertices 0 and 2 are opposite corners, so their coordinates along the gauge's long axis
        // are the two ends of the bar. For a value of 5 they are 1 and 6. The vertical bar starts
        // from the y1 end in the same way.
        EXPECT_EQ(1.0f, bar->vertices[0].pos[axis]) << c.value;
        EXPECT_EQ(float(1 + c.bar), bar->vertices[2].pos[axis]) << c.value;
    }
}

TEST_F(DisplayListPrimTest, AGaugeWithoutARangeIsFullAboveItAndEmptyElsewhere)
{
    const struct {
        float value;
        u32 draws;
    } cases[] = {{11.0f, 6}, {10.0f, 5}, {9.0f, 5}};
    for (const auto& c : cases) {
        list->reset();
        CDisplayListPrim_Gauge2D g = primGauge(c.value, false);
        // With equal limits the span is zero and cannot be divided by, so the result is decided by
        // comparison: 11 is above the limit and fills the gauge, while 10 and 9 leave it empty.
        g.minimum = g.maximum = 10.0f;
        GXControlClearLog();
        draw2D(list->addPrim2D(g, 0));
        EXPECT_EQ(c.draws, GXControlGetDrawCount()) << c.value;
    }
}

TEST_F(DisplayListPrimTest, ScreenBoxesCoverTheirCornersAndTexturedOnesCarryTheirCoordinates)
{
    CDisplayListPrim_BoxSolid2D solid{};
    solid.type = eDisplayListPrim_BoxSolid2D;
    // A fraction above one half, so that rounding would give 11 and only truncation gives the 10
    // expected below.
    solid.x1 = 10.7f;
    solid.y1 = 4.0f;
    solid.x2 = 20.0f;
    solid.y2 = 8.0f;
    solid.colour = 0x80FF0000u;
    draw2D(list->addPrim2D(solid, 0));
    ASSERT_EQ(1u, GXControlGetDrawCount());
    // Truncated to 10, and the far edge one pixel in: pixels 10 to 19.
    EXPECT_EQ(10.0f, GXControlGetDraw(0)->vertices[0].pos[0]);
    EXPECT_EQ(20.0f, GXControlGetDraw(0)->vertices[2].pos[0]);

    CDisplayListPrim_BoxTextured2D textured{};
    textured.type = eDisplayListPrim_BoxTextured2D;
    textured.x1 = 1;
    textured.y1 = 2;
    textured.x2 = 3;
    textured.y2 = 4;
    textured.z = 1.5f;
    textured.rhw = 0.5f;
    textured.colour = 0xFFFFFFFFu;
    // The pairs go round the quad from corner to corner: (0, 0), (1, 0), (1, 0.5), (0, 0.5).
    const float u[4] = {0.0f, 1.0f, 1.0f, 0.0f}, v[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    std::memcpy(textured.u, u, sizeof u);
    std::memcpy(textured.v, v, sizeof v);
    GXControlClearLog();
    draw2D(list->addPrim2D(textured, 0));
    ASSERT_EQ(1u, GXControlGetDrawCount());
    const GXControlDraw* quad = GXControlGetDraw(0);
    ASSERT_EQ(6u, quad->vertexCount);
    // The second triangle's last corner is (x1, y2).
    EXPECT_EQ(1.0f, quad->vertices[5].pos[0]);
    EXPECT_EQ(4.0f, quad->vertices[5].pos[1]);
    EXPECT_EQ(0, CMini3D::alphaRef);
}

// An upright tube 2 long and 0.5 in radius, 10 units along z and well inside the fixture's
// volumes, so it is never rejected. NodesCarryTheKindsBoxFlagsAndFrame relies on these sizes as
// well.
CDisplayListPrim_Cylinder primCylinder(int segments, bool caps)
{
    CDisplayListPrim_Cylinder c;
    c.setDefaults();
    c.from = CVector(0, 0, 10);
    c.to = CVector(0, 2, 10);
    c.radius = 0.5f;
    c.segments = segments;
    c.firstCap = c.secondCap = caps;
    return c;
}

TEST_F(DisplayListPrimTest, CylindersOfFewerThanThreeSegmentsDrawTwelve)
{
    // Triangles: two per segment on the side, one per segment on each cap.
    const struct {
        // Twelve segments with caps make 24 side triangles and 12 on each cap, 48 in all, and
        // counts of 2 and 0 must match that. Three is the smallest count taken as given: 6 + 3 + 3
        // = 12. Without caps, 5 segments give 10.
        int segments;
        bool caps;
        u32 triangles;
    } cases[] = {{2, true, 48}, {0, true, 48}, {12, true, 48}, {3, true, 12}, {2, false, 24}, {5, false, 10}};
    for (const auto& c : cases) {
        list->reset();
        CDisplayListNode* node = list->addPrim3D(primCylinder(c.segments, c.caps));
        ASSERT_NE(nullptr, node);
        GXControlClearLog();
        draw(node);
        EXPECT_EQ(3 * c.triangles, drawnPrimVertices()) << c.segments;
    }
}

TEST_F(DisplayListPrimTest, CallbacksGiveBackColourPolyFlagsAndLighting)
{
    CDisplayListPrim_Sphere sphere;
    sphere.setDefaults();
    sphere.centre = CVector(0, 0, 10);
    sphere.colour = 0xFF00FF00u;
    sphere.polyFlags = 0x40;
    sphere.unlit = 1;
    CDisplayListNode* node = list->addPrim3D(sphere);
    ASSERT_NE(nullptr, node);
    // The state is set after the node is added and differs from the record in colour, poly flags
    // (0xC0 against 0x40) and lighting (on against unlit). A callback that left its own values
    // behind would therefore fail one of the checks below.
    CMini3D::setARGB(0x12345678u);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setLightEnable(1);
    draw(node);
    EXPECT_EQ(0x12345678u, CMini3D::constantColorARGB);
    EXPECT_EQ(0xC0, CMini3D::polyFlag);
    EXPECT_EQ(1, CMini3D::useLighting);
}

// A record of a kind that pushes a frame of its own.
CDisplayListPrim_BoxSolid3D primSolidBox(const CVector& position)
{
    CDisplayListPrim_BoxSolid3D box;
    box.setDefaults();
    box.box = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
    box.position = position;
    return box;
}

TEST_F(DisplayListPrimTest, AddingLeavesTheTransformDepthAsFound)
{
    // Starts the test at depth 1 instead of 0, so both mistakes would show: a frame left behind
    // gives 2 and one pop too many gives 0. At depth 0 an extra pop would go unnoticed, because
    // the stack does not go below its identity.
    list->translate(CVector(1, 0, 0));
    CDisplayListPrim_Sphere sphere;
    sphere.setDefaults();
    CDisplayListPrim_Line3D line;
    line.setDefaults();
    CDisplayListPrim_Axis axis;
    axis.setDefaults();
    const struct {
        const CDisplayListPrim* prim;
        bool added;
    } cases[] = {
        {&sphere, true},
        {&line, true},
        {&axis, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.added, list->addPrim(*c.prim) != nullptr);
        EXPECT_EQ(1, list->transformDepth);
    }
    // Outside every volume: rejected, and the frame is popped all the same.
    const CDisplayListPrim_BoxSolid3D far = primSolidBox(CVector(500, 0, 0));
    EXPECT_EQ(nullptr, list->addPrim(far));
    EXPECT_EQ(1, list->transformDepth);
    sphere.centre = CVector(0, 500, 0);
    EXPECT_EQ(nullptr, list->addPrim(sphere));
    EXPECT_EQ(1, list->transformDepth);
}

TEST_F(DisplayListPrimTest, AFullTransformStackRefusesKindsWithAFrameButNotTheOthers)
{
    // Entry 0 is the identity, so kTransformStackSize - 1 pushes fill the stack. The translations
    // are zero, which keeps the frame at the origin and the records below inside the volumes.
    for (int i = 1; i < CDisplayList::kTransformStackSize; ++i)
        list->translate(CVector(0, 0, 0));
    const int depth = list->transformDepth;
    // The solid box needs a level of its own and there is none, so the result is null. A direct
    // translate on a full stack would end the program instead. The line needs no frame and is
    // still added.
    EXPECT_EQ(nullptr, list->addPrim3D(primSolidBox(CVector(0, 0, 0))));
    CDisplayListPrim_Line3D line;
    line.setDefaults();
    line.to = CVector(1, 1, 1);
    EXPECT_NE(nullptr, list->addPrim3D(line));
    EXPECT_EQ(depth, list->transformDepth);
}

TEST_F(DisplayListPrimTest, NodesCarryTheKindsBoxFlagsAndFrame)
{
    CDisplayListPrim_Sphere lit;
    lit.setDefaults();
    lit.centre = CVector(5, 0, 0);
    lit.radius = 2.0f;
    lit.unlit = 0;
    CDisplayListPrim_Sphere unlit = lit;
    unlit.unlit = 1;
    CDisplayListPrim_Cylinder tube = primCylinder(0, true);
    CDisplayListPrim_BoxSolid3D box = primSolidBox(CVector(0, 3, 0));
    // The radius is half the diagonal of the kind's box. The sphere's box reaches 2 each way,
    // giving the root of 4 + 4 + 4. The tube's is widened by its radius on each axis, so it
    // reaches 0.5 in x and z and 1 + 0.5 in y, giving the root of 0.25 + 0.25 + 2.25. The solid
    // box is centred on its position, which shows that the pushed frame was applied.
    const struct {
        const CDisplayListPrim3D* prim;
        int flags;
        CVector centre;
        float radius;
        DisplayListCallback callback;
    } cases[] = {
        {&lit, 0x102, CVector(5, 0, 0), std::sqrt(12.0f), CDisplayListPrim_Sphere_callback},
        {&unlit, 0x142, CVector(5, 0, 0), std::sqrt(12.0f), CDisplayListPrim_Sphere_callback},
        {&tube, 0x142, CVector(0, 1, 10), std::sqrt(0.5f + 1.5f * 1.5f), CDisplayListPrim_Cylinder_callback},
        {&box, 0x142, CVector(0, 3, 0), std::sqrt(3.0f), CDisplayListPrim_BoxSolid3D_callback},
    };
    for (const auto& c : cases) {
        CDisplayListNode* node = list->addPrim3D(*c.prim);
        ASSERT_NE(nullptr, node) << c.prim->type;
        // The mask limits the check to these three bits; a node may carry others that the list
        // adds itself. Among the three, 0x40 is what sets the unlit sphere apart from the lit one.
        EXPECT_EQ(c.flags, int(node->flags & 0x142)) << c.prim->type;
        EXPECT_NEAR(c.centre.x, node->centre.x, 1e-5f) << c.prim->type;
        EXPECT_NEAR(c.centre.y, node->centre.y, 1e-5f) << c.prim->type;
        EXPECT_NEAR(c.centre.z, node->centre.z, 1e-5f) << c.prim->type;
        EXPECT_NEAR(c.radius, node->radius, 1e-4f) << c.prim->type;
        EXPECT_EQ(c.callback, node->callback);
    }
}

// Builds a mesh from a flat run of polygons, each a vertex count followed by that many indices.
// The polygon count is passed separately and not checked against the data, so a test can make the
// two disagree. Vertices lie on a grid seven to a row: number 9 is at (2, 1, 10).
CDisplayListPrim_SimpleMesh primMeshOf(std::initializer_list<int> polygonData, int polygons, int vertices)
{
    CDisplayListPrim_SimpleMesh mesh;
    mesh.setDefaults();
    mesh.vertexCount = vertices;
    for (int i = 0; i < vertices; ++i)
        mesh.vertices[i] = CVector(float(i % 7), float(i / 7), 10.0f);
    mesh.polygonCount = polygons;
    int at = 0;
    for (int v : polygonData)
        mesh.polygonData[at++] = v;
    return mesh;
}

TEST_F(DisplayListPrimTest, ASimpleMeshDrawsItsPolygonsAsFansAndStopsAtABadOne)
{
    // A fan of n vertices makes n - 2 triangles, so the quad gives 2. In the third mesh, index 9
    // is past the 4 vertices: the first triangle is drawn, the second is dropped, and the sound
    // third one is not reached, because the walk ends instead of skipping.
    const struct {
        CDisplayListPrim_SimpleMesh mesh;
        u32 triangles;
    } cases[] = {
        {primMeshOf({4, 0, 1, 2, 3}, 1, 4), 2},
        {primMeshOf({3, 0, 1, 2, 3, 1, 2, 3}, 2, 4), 2},
        // An index past the vertices ends the walk.
        {primMeshOf({3, 0, 1, 2, 3, 1, 2, 9, 3, 0, 1, 2}, 3, 4), 1},
        // A count that runs past the polygon data.
        {primMeshOf({500}, 1, 4), 0},
        {primMeshOf({-3}, 1, 4), 0},
    };
    for (const auto& c : cases) {
        list->reset();
        CDisplayListNode* node = list->addPrim3D(c.mesh);
        ASSERT_NE(nullptr, node);
        GXControlClearLog();
        draw(node);
        EXPECT_EQ(3 * c.triangles, drawnPrimVertices()) << c.triangles;
    }
}

TEST_F(DisplayListPrimTest, APolygonOfManyVerticesIsDrawnWholeAndOutlinedEdgeByEdge)
{
    const int n = 30;
    CDisplayListPrim_SimpleMesh mesh = primMeshOf({}, 1, n);
    mesh.polygonData[0] = n;
    for (int i = 0; i < n; ++i)
        mesh.polygonData[1 + i] = i;
    mesh.outline = 1;
    CDisplayListNode* node = list->addPrim3D(mesh);
    ASSERT_NE(nullptr, node);
    GXControlClearLog();
    draw(node);
    // One draw for the filled polygon and one for each of its 30 edges, the closing edge from the
    // last vertex back to the first included. The fill is 28 triangles, so 84 vertices in a single
    // draw.
    ASSERT_EQ(u32(1 + n), GXControlGetDrawCount());
    EXPECT_EQ(u32(3 * (n - 2)), GXControlGetDraw(0)->vertexCount);
    for (int i = 1; i <= n; ++i)
        EXPECT_EQ(2u, GXControlGetDraw(u32(i))->vertexCount);
}

}  // namespace
