// The physics debug view drawn as the game draws it: the physics library's
// shapes through the game's primitives into a view's display list, rendered
// and shown by the rasteriser (build/pictures/physics_debug_*.png). A box
// and a cylinder on bodies turned alike lean alike on the screen, and a
// body moved between frames is drawn where it now is, in its new colour.
#include "game/vadiv/physics_debug_prims.h"

#include "engine/game/editortools_render.h"
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/physics_debug_draw.h"
#include "engine/render/display_list_prim.h"
#include "tests/engine/render/rast_view_fixture.h"

#include <cmath>
#include <vector>

namespace physicsdebugflow {

const u32 kPhysicsFlowBackground = 0xFF000000u;

class PhysicsDebugFlow : public RastViewTest {
protected:
    void SetUp() override
    {
        RastViewTest::SetUp();
        savedRenderer = gEditorToolsRenderer;
        installDebugPrimServices();
        gPhysicsDebugDrawHooks.addPrim3D = addPhysicsDebugPrim;
        world = WorldCreate();
    }
    void TearDown() override
    {
        for (dxGeom* g : geoms)
            GeomDestroy(g);
        WorldDestroy(world);
        gPhysicsDebugDrawHooks = SPhysicsDebugDrawHooks{};
        gEditorToolsRenderer = savedRenderer;
        RastViewTest::TearDown();
    }
    // A geom on an awake body at `at`, turned by `angle` about the view axis.
    dxGeom* onBody(dxGeom* g, const CVector& at, float angle)
    {
        dxBody* b = BodyCreate(world);
        BodySetPosition(b, at.x, at.y, at.z);
        const float c = std::cos(angle), s = std::sin(angle);
        const float R[12] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0};
        BodySetRotation(b, R);
        BodyEnable(b);
        BodySetAutoDisableTimerToMax(b);
        GeomSetBody(g, b);
        geoms.push_back(g);
        return g;
    }
    // One frame of the physics debug view of every geom.
    const SRastImage& showFrame()
    {
        beginFrame(kPhysicsFlowBackground);
        for (dxGeom* g : geoms)
            addGeomToDisplayList(*list, g, physicsDebugColour(g), nullptr, nullptr);
        return endFrame();
    }
    bool drawnAt(const CVector& at) const { return (pixelAt(at) >> 8) != 0; }

    IEditorToolsRenderer* savedRenderer = nullptr;
    dxWorld* world = nullptr;
    std::vector<dxGeom*> geoms;
};

// A long box and a long cylinder, both along their body's y axis, on bodies
// turned 30 degrees the same way: both lean the same way on the screen,
// their ends where the body's frame puts them.
TEST_F(PhysicsDebugFlow, ShapesOnBodiesTurnedAlikeLeanAlike)
{
    const float angle = 0.5235988f;
    const CVector boxAt(-4, 0, 20), cylinderAt(4, 0, 20);
    onBody(CreateBox(nullptr, 0.6f, 6.0f, 0.6f), boxAt, angle);
    onBody(CreateCylinder(nullptr, 0.3f, 6.0f), cylinderAt, angle);
    showFrame();
    savePicture("physics_debug_turned");
    // The body's y axis in the world: the second column of R.
    const CVector up(-std::sin(angle), std::cos(angle), 0.0f);
    for (const CVector& at : {boxAt, cylinderAt}) {
        EXPECT_TRUE(drawnAt(at + up * 2.5f)) << at.x;
        EXPECT_TRUE(drawnAt(at - up * 2.5f)) << at.x;
        // Leaning the other way would put the ends here.
        const CVector mirrored(-up.x, up.y, 0.0f);
        EXPECT_FALSE(drawnAt(at + mirrored * 2.5f)) << at.x;
        EXPECT_FALSE(drawnAt(at - mirrored * 2.5f)) << at.x;
    }
}

// A body moved and put to sleep between frames is drawn at its new place
// in the sleeping colour, and nothing is left where it was.
TEST_F(PhysicsDebugFlow, ABodyMovedBetweenFramesIsDrawnWhereItNowIs)
{
    dxGeom* g = onBody(CreateBox(nullptr, 2, 2, 2), CVector(-4, 0, 20), 0.0f);
    showFrame();
    EXPECT_TRUE(drawnAt(CVector(-4, 0, 20)));
    EXPECT_FALSE(drawnAt(CVector(4, 0, 20)));
    BodySetPosition(g->body, 4, 0, 20);
    BodyDisable(g->body);
    showFrame();
    savePicture("physics_debug_moved");
    EXPECT_FALSE(drawnAt(CVector(-4, 0, 20)));
    ASSERT_TRUE(drawnAt(CVector(4, 0, 20)));
    const u32 p = pixelAt(CVector(4, 0, 20));
    // Asleep is red: red over a black background, no green or blue.
    EXPECT_GT(p >> 24, 0u);
    EXPECT_EQ(0u, (p >> 8) & 0xFFFFu);
}

// Planes seen from the side their normal points to: a floor below the eye,
// a wall ahead facing it and a ceiling above facing down are all drawn
// (the debug mesh is one-sided; planes of negative coefficients once faced
// away from the side they bound).
TEST_F(PhysicsDebugFlow, PlanesAreSeenFromTheSideTheyFace)
{
    const struct {
        float p[4];
        CVector inside;
        const char* picture;
    } cases[] = {
        {{0, 1, 0, -2}, CVector(0, -2, 8), "physics_debug_floor"},
        {{0, 0, -1, -9}, CVector(0, 0, 9), "physics_debug_wall"},
        {{0, -1, 0, -3}, CVector(0, 3, 8), "physics_debug_ceiling"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        dxGeom* plane = new dxPlane(nullptr, c.p[0], c.p[1], c.p[2], c.p[3]);
        geoms.push_back(plane);
        showFrame();
        savePicture(c.picture);
        EXPECT_TRUE(drawnAt(c.inside));
        GeomDestroy(plane);
        geoms.pop_back();
    }
}

}  // namespace physicsdebugflow
