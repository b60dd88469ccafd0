// The physics box test: its repeatable layout, shape mixes, respawning,
// the gravity swing, hits, queries, the one display-list node, the body
// count its node can carry, and its refusal without a physics world.
#include "engine/actors/physics_box_test.h"

#include <cmath>
#include <memory>

#include "engine/collide/collision_info.h"
#include "engine/entity/damage_info.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/physics.h"
#include "engine/physics/sweep_objects.h"
#include "engine/render/display_list.h"
#include "tests/engine/actors/phys_world_fixture.h"
#include "tests/engine/render/model_fixture.h"

namespace {

// Builds small models on a test disc, starts a physics world and checks CBoxTest actors through
// their fields and calls. A test makes an actor with makeBoxTest, adjusts its fields, calls setup,
// and then drives process, getHurt, collideWithMe or addToDisplayList directly. Results are read
// back from the bodies, the world's gravity or the display list. The physics step itself is not
// run here, so a body moves only when a test or the actor places it. The world, the gravity
// settings and the random generator are global, so actors have to be destroyed before the world is
// stopped.
class BoxTestActor : public RenderModelTest {
protected:
    void SetUp() override
    {
        RenderModelTest::SetUp();
        // Boxes 1 x 1 x 1 (diagonal sqrt 3) and the other shapes' models.
        for (const char* name : {"cube", "ball", "pill", "can", "slab"}) {
            SSmbBuild b = oneMeshModel();
            SPacketBuild& mesh = b.meshParts[0].packet;
            mesh.vertices.clear();
            mesh.indices.clear();
            // Four corners are enough: they form one slanted quad, but their extents run from -0.5
            // to 0.5 on all three axes, so the bounds are a full unit cube.
            const float corners[4][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f},
                                         {0.5f, 0.5f, 0.5f}};
            // Capsules and cylinders need a long axis.
            const float stretch = std::string(name) == "pill" || std::string(name) == "can" ? 2.0f : 1.0f;
            for (const auto& c : corners) {
                SPacketBuildVertex v;
                std::copy(c, c + 3, v.pos);
                // For "pill" and "can" z goes from ±0.5 to ±1, which makes the bounds 1 x 1 x 2
                // with z as the long axis.
                v.pos[2] *= stretch;
                mesh.vertices.push_back(v);
            }
            // Two triangles that share the edge between corners 1 and 2.
            for (uint16_t i : {0, 1, 2, 1, 3, 2})
                mesh.indices.push_back(i);
            addModel(name, b);
        }
        mountDisc();
        // Read before the test game is created, so that TearDown can put back whatever was there.
        savedGame = gGameBase;
        game.reset(new CPhysWorldTestGame);
        startPhysicsTestWorld(500.0f);
        // These are static and outlive the actors, so a swing left on by one test would otherwise
        // turn the gravity of the next.
        CBoxTest::gravityHack = 0;
        CBoxTest::gravityDir = 0;
    }
    void TearDown() override
    {
        // The actors own bodies in the main world and put its gravity back when they go, so they
        // are destroyed while the world still exists.
        actors.clear();
        stopPhysicsTestWorld();
        game.reset();
        gGameBase = savedGame;
        RenderModelTest::TearDown();
    }

    // Returns an actor that is placed but not yet set up, so a test can still change its count,
    // models or respawn fields before it calls setup.
    CBoxTest& makeBoxTest(int count, bool allShapes = false, const CVector& at = CVector(0, 0, 0))
    {
        actors.emplace_back(static_cast<CBoxTest*>(CBoxTest::CreateFunc()));
        CBoxTest& t = *actors.back();
        t.modelInstance.setModelName("cube.smf");
        t.boxCount = count;
        if (allShapes) {
            t.useSphereModels = t.useCapsuleModels = t.useCylinderModels = t.useRectangleModels = true;
            t.sphereModelInstance.setModelName("ball.smf");
            t.capsuleModelInstance.setModelName("pill.smf");
            t.cylinderModelInstance.setModelName("can.smf");
            t.rectangleModelInstance.setModelName("slab.smf");
        }
        t.warpToEulerAngles(at, CEulerAngles(0, 0, 0));
        return t;
    }
    static CVector bodyAt(const CBoxTest::CBox& b)
    {
        const float* p = BodyGetPosition(b.body);
        return CVector(p[0], p[1], p[2]);
    }
    static CVector gravity()
    {
        const float* g = gPhysics->mainWorld->gravity;
        return CVector(g[0], g[1], g[2]);
    }

    // Holds pointers rather than actors, so the references makeBoxTest returned earlier stay valid
    // when the vector grows.
    std::vector<std::unique_ptr<CBoxTest>> actors;
    std::unique_ptr<CPhysWorldTestGame> game;
    CGameBase* savedGame = nullptr;
    FastString error;
    CStrList warnings;
};

TEST_F(BoxTestActor, TwoRunsScatterTheBodiesAlikeInsideTheVolume)
{
    CBoxTest& first = makeBoxTest(40, false, CVector(5, 2, -3));
    ASSERT_TRUE(first.setup(error, warnings)) << static_cast<const char*>(error);
    gRandomNumber = 777;  // whatever came before, the layout restarts
    CBoxTest& second = makeBoxTest(40, false, CVector(5, 2, -3));
    ASSERT_TRUE(second.setup(error, warnings)) << static_cast<const char*>(error);
    // Half the diagonal of the unit cube, about 0.866. It shrinks the x range of -5 to 15 to about
    // -4.134 to 14.134.
    const float r = 0.5f * std::sqrt(3.0f);
    CBoundingBox3D spread;
    spread.empty();
    for (int i = 0; i < 40; ++i) {
        // Compared exactly, not within a tolerance: the same draws put through the same arithmetic
        // must give identical floats.
        EXPECT_EQ(first.boxes[i].startPos.x, second.boxes[i].startPos.x);
        EXPECT_EQ(first.boxes[i].startPos.y, second.boxes[i].startPos.y);
        EXPECT_EQ(first.boxes[i].startPos.z, second.boxes[i].startPos.z);
        EXPECT_EQ(first.boxes[i].kind, eBoxTestKind_Box);
        const CVector p = bodyAt(first.boxes[i]);
        EXPECT_EQ(p.y, first.boxes[i].startPos.y);
        // Within the volume shrunk by the body's radius, above the actor.
        EXPECT_GE(p.x, 5 - 10 + r - 1e-4f);
        EXPECT_LE(p.x, 5 + 10 - r + 1e-4f);
        EXPECT_GE(p.y, 2 + r - 1e-4f);
        EXPECT_LE(p.y, 2 + 100 - r + 1e-4f);
        EXPECT_GE(p.z, -3 - 10 + r - 1e-4f);
        EXPECT_LE(p.z, -3 + 10 - r + 1e-4f);
        spread.add(p);
    }
    // The shrunk column is about 98 feet high, so this only rules out bodies bunched in one part
    // of it.
    EXPECT_GT(spread.max.y - spread.min.y, 50.0f);
    // The first body's place from the generator's first three draws after
    // the reset: 12345, then the steps that follow.
    const float fx = 12345.0f / 2147483648.0f;
    // fx is about 0.00000575, so the first x lies about 0.0001 above the low edge of -4.134.
    EXPECT_NEAR(first.boxes[0].startPos.x, 5 + (-10 + r) + fx * (20 - 2 * r), 1e-4f);
    // A second set-up rebuilds the same layout.
    const CVector before = first.boxes[7].startPos;
    ASSERT_TRUE(first.setup(error, warnings));
    EXPECT_EQ(first.boxes[7].startPos.x, before.x);
    EXPECT_EQ(first.boxes[7].startPos.z, before.z);
}

TEST_F(BoxTestActor, AllFourFlagsMixFiveShapesSortedByKind)
{
    CBoxTest& t = makeBoxTest(60, true);
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    int seen[eBoxTestKind_Count] = {};
    for (int i = 0; i < 60; ++i) {
        ++seen[t.boxes[i].kind];
        if (i > 0) {
            // Equal neighbours are allowed: the kinds form runs, and only a step down to a lower
            // kind fails.
            EXPECT_LE(t.boxes[i - 1].kind, t.boxes[i].kind);
        }
        EXPECT_EQ(BodyIsEnabled(t.boxes[i].body), 1);
    }
    // The layout restarts from a fixed seed at each set-up, so a mix of 60 that holds all five
    // kinds does so on every run.
    for (int kind = 0; kind < eBoxTestKind_Count; ++kind)
        EXPECT_GT(seen[kind], 0) << "kind " << kind;
}

TEST_F(BoxTestActor, CountsTheDisplayListCannotCarryAreRefusedAtSetUp)
{
    const int most = CBoxTest::maxDrawableBoxes();
    EXPECT_GT(most, 1000);
    // The nearest count on each side of the accepted range; both must fail before any box array is
    // made.
    for (int count : {-1, most + 1}) {
        CBoxTest& t = makeBoxTest(count);
        EXPECT_FALSE(t.setup(error, warnings)) << count;
        EXPECT_NE(std::string(error).find("is outside 0 to"), std::string::npos) << static_cast<const char*>(error);
        EXPECT_EQ(t.boxes, nullptr);
    }
    // Zero is the low end of the range and sets up successfully with no bodies.
    CBoxTest& none = makeBoxTest(0);
    EXPECT_TRUE(none.setup(error, warnings)) << static_cast<const char*>(error);
    CBoxTest& missing = makeBoxTest(3);
    // Replaces the name makeBoxTest gave with one that was not added to the disc, so a valid count
    // still fails for want of its model.
    missing.modelInstance.setModelName("nothing.smf");
    EXPECT_FALSE(missing.setup(error, warnings));
}

TEST_F(BoxTestActor, WithoutAPhysicsWorldSetUpFailsAndKeepsNoBodies)
{
    dxWorld* world = gPhysics->mainWorld;
    // Only EXPECT checks stand between here and the line that restores the pointer. An ASSERT that
    // failed would leave the test early and TearDown would run without a main world.
    gPhysics->mainWorld = nullptr;
    CBoxTest& t = makeBoxTest(6);
    EXPECT_FALSE(t.setup(error, warnings));
    EXPECT_STREQ(static_cast<const char*>(error), "CBoxTest::setup - no physics world");
    EXPECT_EQ(t.boxes, nullptr);
    // Nothing is checked after this call: it passes if an actor whose set-up failed can be
    // processed without its boxes.
    t.process(0.04f);
    gPhysics->mainWorld = world;
    // With the world back the same actor sets up.
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    EXPECT_NE(t.boxes[5].body, nullptr);
}

TEST_F(BoxTestActor, AFallenBodyComesBackToItsStartAtRest)
{
    CBoxTest& t = makeBoxTest(3);
    t.respawnAfterFalling = true;
    t.distanceFromBottomToRespawn = 10.0f;
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    CBoxTest::CBox& fallen = t.boxes[1];
    // The actor stands at y 0 and the limit is 10 feet, so -10.5 is past it, while the -9.5 given
    // to the third body is not.
    BodySetPosition(fallen.body, 1, -10.5f, 1);
    BodySetLinearVel(fallen.body, 0, -20, 0);
    BodySetPosition(t.boxes[2].body, 1, -9.5f, 1);
    t.process(0.04f);
    EXPECT_EQ(bodyAt(fallen).y, fallen.startPos.y);
    EXPECT_EQ(BodyGetLinearVel(fallen.body)[1], 0.0f);
    // Exact equality holds because process is the actor's own update; no physics step moves the
    // body in between.
    EXPECT_EQ(bodyAt(t.boxes[2]).y, -9.5f);  // not far enough down
}

TEST_F(BoxTestActor, GravitySwingsAroundAndStopsWhereItIs)
{
    CBoxTest& t = makeBoxTest(1);
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    EXPECT_EQ(gravity().y, -32.0f);
    t.messWithGravity();
    // A step of no time applies the new direction without advancing the angle.
    t.process(0.0f);
    // Angle 0: along -X.
    EXPECT_NEAR(gravity().x, -32.0f, 1e-4f);
    EXPECT_NEAR(gravity().y, 0.0f, 1e-4f);
    // A quarter turn at 0.07 radians a second: straight down.
    for (int i = 0; i < 561; ++i)
        t.process(0.04f);
    EXPECT_NEAR(gravity().x, 0.0f, 0.1f);
    EXPECT_NEAR(gravity().y, -32.0f, 0.01f);
    EXPECT_GE(CBoxTest::gravityAngle, 1.5707f);
    t.messWithGravity3();
    const CVector kept = gravity();
    // A full second would turn the gravity by 0.07 radians if the swing were still on.
    t.process(1.0f);
    EXPECT_EQ(gravity().x, kept.x);
    EXPECT_EQ(gravity().y, kept.y);
    // The Z-Y plane.
    t.messWithGravity2();
    // The swing starts again at angle 0 in the new plane instead of going on from the quarter turn
    // reached before.
    t.process(0.0f);
    EXPECT_NEAR(gravity().z, -32.0f, 1e-4f);
    EXPECT_NEAR(gravity().x, 0.0f, 1e-4f);
    // Destroying the bodies puts the gravity back.
    actors.clear();
    EXPECT_EQ(gravity().y, -32.0f);
    EXPECT_EQ(gravity().z, 0.0f);
}

TEST_F(BoxTestActor, StrongHitsReachFourFeetAndWeakOnesOne)
{
    CBoxTest& t = makeBoxTest(3);
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    asActorBase(&t)->createStatus = kCreateStatusEnabled;
    const float distances[3] = {0.5f, 3.0f, 6.0f};
    // The hit point is at (0, 50, 0), so these x values are the bodies' distances from it.
    for (int i = 0; i < 3; ++i)
        BodySetPosition(t.boxes[i].body, distances[i], 50, 0);
    // Strength 25 reaches the bodies at 0.5 and 3 feet but not the one at 6; strength 20 reaches
    // only the nearest. Where between 20 and 25 the reach changes is left open.
    const struct {
        float strength;
        bool pushed[3];
    } cases[] = {{25.0f, {true, true, false}}, {20.0f, {true, false, false}}};
    for (const auto& c : cases) {
        // Clears the push of the previous case, which would otherwise still be there because no
        // physics step uses it up.
        for (int i = 0; i < 3; ++i)
            BodySetForce(t.boxes[i].body, 0, 0, 0), t.boxes[i].body->externalForce[0] = 0;
        SDamageInfo hit;
        hit.strength = c.strength;
        // The source lies on the -X side, so a body that is pushed away from it gets a positive x
        // force.
        hit.wSourceOfDamage = CVector(-10, 50, 0);
        hit.notify.result.point = CVector(0, 50, 0);
        ASSERT_TRUE(t.getHurt(hit));
        EXPECT_EQ(hit.handled, 1);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t.boxes[i].body->externalForce[0] > 0.0f, c.pushed[i]) << c.strength << " body " << i;
    }
}

TEST_F(BoxTestActor, QueriesHitTheBodiesOrSingleBodySpheres)
{
    CBoxTest& t = makeBoxTest(1);
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    const CVector body = bodyAt(t.boxes[0]);
    // Casts a vertical ray beside the body, from `top` above its centre to 20 below. Each call
    // uses a fresh query, so no earlier hit can shorten it.
    const auto ray = [&](int kind, float xOffset, float top) {
        CCollisionInfo q;
        q.setupRay(body + CVector(xOffset, top, 0), body + CVector(xOffset, -20, 0));
        q.purpose = kind;
        return t.collideWithMe(q);
    };
    // Kinds 1 and 4 are never answered; kinds 2 and 5 meet the body's
    // sphere (radius 1); every other kind the 1 x 1 x 1 box itself, not the
    // actor's box, which reaches 10 past it: a ray that starts in that
    // margin (as the AI's drop of a goal to the ground does) meets nothing
    // until it meets the body.
    const struct {
        int kind;
        float offset, top;
        bool hit;
    } cases[] = {{1, 0, 20, false},   {4, 0, 20, false},  {0, 0, 20, true}, {0, 0.4f, 20, true},
                 {0, 0.6f, 20, false}, {0, 5, 20, false},  {0, 3, 1, false}, {0, 0, 3, true},
                 {8, 0.4f, 20, true},  {8, 3, 1, false},   {2, 0, 20, true}, {2, 5, 20, false},
                 {5, 0.5f, 20, true},  {5, 5, 20, false}};
    // For kind 0 the offset 0.4 is inside the box's half width of 0.5 and 0.6 is outside. For kind
    // 5 the offset 0.5 is well within the sphere of radius 1, and 5 is far outside.
    for (const auto& c : cases)
        EXPECT_EQ(ray(c.kind, c.offset, c.top), c.hit) << "kind " << c.kind << " offset " << c.offset << " top " << c.top;
}

// A character's move is a swept capsule of kind 0: inside the actor's box
// but beside the body it walks on; towards the body it stops at its face.
TEST_F(BoxTestActor, ACharactersSweptCapsuleMeetsOnlyTheBody)
{
    CBoxTest& t = makeBoxTest(1);
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    const CVector body = bodyAt(t.boxes[0]);
    // The capsule's axis is an upright segment 0.4 long, 3 feet to the -X side of the body.
    const CVector a = body + CVector(-3, -0.2f, 0), b = body + CVector(-3, 0.2f, 0);
    const struct {
        float side;  // z offset of the walk from the body
        bool hit;
        float t;  // the time of the hit: the capsule's front at x -0.5
    } cases[] = {{2.0f, false, 0}, {0.9f, false, 0}, {0.0f, true, (3.0f - 0.5f - 0.3f) / 6.0f}};
    // The capsule's radius and the body's half width add up to 0.8, so a walk 0.9 to the side
    // passes with 0.1 to spare. Head on, the front starts at x -2.7 and covers 2.2 of the 6 feet,
    // a time of about 0.367.
    for (const auto& c : cases) {
        CCollisionInfo q;
        const CVector side(0, 0, c.side);
        q.setupCapsule(a + side, b + side, 0.3f, CVector(6, 0, 0));
        q.purpose = 0;
        // A code of 0 means that the start is inside the actor's own bounds, so a miss shows that
        // those bounds do not count as a hit.
        ASSERT_EQ(t.getBoundingBox().codePoint(t.rotation.xformI2B(a + side - t.pos)), 0) << c.side;
        EXPECT_EQ(t.collideWithMe(q), c.hit) << "side " << c.side;
        if (c.hit) {
            EXPECT_NEAR(q.earliestT, c.t, 0.01f);
        }
    }
}

TEST_F(BoxTestActor, OneNodeDrawsEveryBodyWithItsTransform)
{
    CBoxTest& t = makeBoxTest(5, true);
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    CDisplayList list;
    list.reset();
    list.visibleClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    list.masterClipVolume.setToBox(CBoundingBox3D(CVector(-500, -500, -500), CVector(500, 500, 500)));
    CDisplayListNode* node = t.addToDisplayList(list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->callback, &CBoxTest::displayListCallback);
    // Has to match the header the actor writes at the start of the node's data. The transforms
    // follow it directly, and then one mesh pointer for each body.
    struct SData {
        CBoxTest* actor;
        int32_t count;
        int32_t pad[2];
    };
    const SData* data = static_cast<const SData*>(node->userData);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->actor, &t);
    ASSERT_EQ(data->count, 5);
    const CXForm* transforms = reinterpret_cast<const CXForm*>(data + 1);
    for (int i = 0; i < 5; ++i) {
        // The bodies have not turned, so the offset between geom and model can be subtracted
        // without rotating it.
        const CVector at = bodyAt(t.boxes[i]) - t.boxes[i].geomOffset;
        EXPECT_NEAR(transforms[i].m[3][0], at.x, 1e-4f);
        EXPECT_NEAR(transforms[i].m[3][1], at.y, 1e-4f);
        EXPECT_EQ(transforms[i].m[0][0], 1.0f);
    }
    const CMesh* const* meshes = reinterpret_cast<const CMesh* const*>(transforms + 5);
    // Checking the first and last entries shows that the meshes are in the same order as the
    // sorted boxes.
    EXPECT_EQ(meshes[0], t.modelForKind(t.boxes[0].kind).getModelPtr()->parts[0].mesh);
    EXPECT_EQ(meshes[4], t.modelForKind(t.boxes[4].kind).getModelPtr()->parts[0].mesh);
}

}  // namespace
