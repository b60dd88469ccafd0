// The physics manager's frames with a body a caller has spoiled: gone NaN or
// infinite, or thrown to a huge coordinate, in the middle of a stack of
// boxes resting on the level.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/sweep_objects.h"
#include "tests/engine/physics/physics_manager_fixture.h"
#include "tests/engine/physics/physics_test_util.h"

#include <cmath>
#include <limits>
#include <vector>

namespace manager_extremes_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using ManagerExtremes = PhysicsManagerTest;

// Three boxes stacked on the level; the middle one is spoiled after they
// settle. The others stay finite and the top box comes to rest on the
// bottom one, through the spoiled box's place.
TEST_F(ManagerExtremes, SpoiledBodyInAStackLeavesTheOthersFinite)
{
    struct SCase {
        const char* name;
        void (*spoil)(dxBody*);
    };
    const SCase cases[] = {
        {"NaN linear velocity field", [](dxBody* b) { b->linearVel[0] = kNaN; }},
        {"NaN through BodySetLinearVel", [](dxBody* b) { BodySetLinearVel(b, kNaN, 0, 0); }},
        {"NaN through BodySetAngularVel", [](dxBody* b) { BodySetAngularVel(b, kNaN, 0, 0); }},
        {"NaN external force", [](dxBody* b) { BodyAddExternalForce(b, 0, kNaN, 0); }},
        {"NaN position", [](dxBody* b) { BodySetPosition(b, kNaN, 1.5f, 0); }},
        {"infinite position", [](dxBody* b) { BodySetPosition(b, kInf, 1.5f, 0); }},
        {"huge position", [](dxBody* b) { BodySetPosition(b, 1e20f, 1e20f, 1e20f); }},
        {"huge height", [](dxBody* b) { BodySetPosition(b, 0, 1e20f, 0); }},
    };
    loadLevelSet();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        dxGeom* a = addMainBox(0, 0.5f, 0, 1.0f);
        dxGeom* b = addMainBox(0, 1.5f, 0, 1.0f);
        dxGeom* top = addMainBox(0.2f, 2.5f, 0, 1.0f);
        for (int f = 0; f < 10; f++)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        record(a, "bottom");
        record(top, "top");
        log.contacts.clear();
        c.spoil(b->body);
        BodyEnable(b->body);
        for (int f = 0; f < 20; f++) {
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
            ASSERT_TRUE(bodyFinite(a->body)) << "frame " << f;
            ASSERT_TRUE(bodyFinite(top->body)) << "frame " << f;
            for (int k = 0; k < 6; k++) {
                ASSERT_TRUE(std::isfinite(a->aabb[k]));
                ASSERT_TRUE(std::isfinite(top->aabb[k]));
            }
        }
        // What the healthy boxes are told about their contacts is usable.
        EXPECT_FALSE(log.contacts.empty());
        for (const SPhysicsEventLog::SContactSeen& seen : log.contacts) {
            EXPECT_TRUE(std::isfinite(seen.depth));
            for (int k = 0; k < 3; k++)
                EXPECT_TRUE(std::isfinite(seen.normal[k]));
        }
        EXPECT_NEAR(a->body->position[1], 0.5f, 0.05f);
        EXPECT_NEAR(top->body->position[1], 1.5f, 0.05f);
        dxGeom* gs[] = {a, b, top};
        for (dxGeom* g : gs) {
            dxBody* body = g->body;
            GeomDestroy(g);
            BodyDestroy(body);
        }
    }
}

}  // namespace manager_extremes_test

namespace manager_extremes_test {

// More boxes than the broad phase has slots, all overlapping in one heap so
// that the remembered pairs, the pairs of one collide and the contacts of
// one step all run past their limits: the frames run, nothing goes
// non-finite, and removing the boxes gives every slot and pair back.
TEST_F(ManagerExtremes, PileBeyondEveryBroadPhaseLimit)
{
    loadLevelSet();
    std::vector<dxGeom*> boxes;
    for (int i = 0; i < 1100; i++)
        boxes.push_back(addMainBox((i % 7) * 0.3f, 0.5f + (i % 13) * 0.3f, (i % 5) * 0.3f, 1.0f));
    for (int f = 0; f < 3; f++)
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_EQ(gSweepObjects->objectCount, kSweepMaxObjects);
    EXPECT_GT(gSweepObjects->multiBody.pairCount, 1000);
    EXPECT_LE(gSweepObjects->multiBody.pairCount, 1199);
    for (dxGeom* g : boxes)
        ASSERT_TRUE(bodyFinite(g->body));
    for (dxGeom* g : boxes) {
        dxBody* body = g->body;
        GeomDestroy(g);
        BodyDestroy(body);
    }
    gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    EXPECT_EQ(gSweepObjects->objectCount, 0);
    EXPECT_EQ(gSweepObjects->multiBody.pairCount, 0);
}

}  // namespace manager_extremes_test

namespace manager_extremes_test {

// A caller moves or resizes a geom to an unusable value next to resting
// boxes of the main and the debris world: every body but the spoiled one
// stays finite frame after frame.
TEST_F(ManagerExtremes, SpoiledGeomsLeaveTheirNeighboursFinite)
{
    struct SScene {
        dxGeom* bottom;
        dxGeom* top;
        dxGeom* wall;  // static, touching both boxes
        dxGeom* chunk1;
        dxGeom* chunk2;
    };
    struct SCase {
        const char* name;
        void (*spoil)(SScene&);
        dxGeom* SScene::*spoiled;  // whose body may go bad, or null
    };
    const SCase cases[] = {
        {"static geom at NaN", [](SScene& s) { GeomSetPosition(s.wall, kNaN, 1, 0); }, nullptr},
        {"static geom at 1e20", [](SScene& s) { GeomSetPosition(s.wall, 1e20f, 1e20f, 1e20f); }, nullptr},
        {"static box of no size", [](SScene& s) { GeomBoxSetLengths(s.wall, 0, 0, 0); }, nullptr},
        {"static box of NaN size", [](SScene& s) { GeomBoxSetLengths(s.wall, kNaN, 1, 1); }, nullptr},
        {"static box of size 1e20", [](SScene& s) { GeomBoxSetLengths(s.wall, 1e20f, 1e20f, 1e20f); }, nullptr},
        {"flat static box", [](SScene& s) { GeomBoxSetLengths(s.wall, 1, 0, 1); }, nullptr},
        {"flattened body box", [](SScene& s) { GeomBoxSetLengths(s.top, 0, 1, 0); }, nullptr},
        {"body box of negative size", [](SScene& s) { GeomBoxSetLengths(s.top, -1, -1, -1); }, nullptr},
        {"debris body at NaN", [](SScene& s) { BodySetPosition(s.chunk1->body, kNaN, 0.5f, 0); }, &SScene::chunk1},
        {"debris body with NaN velocity",
         [](SScene& s) {
             s.chunk1->body->linearVel[1] = kNaN;
             BodyEnable(s.chunk1->body);
         },
         &SScene::chunk1},
    };
    loadLevelSet();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SScene s;
        s.bottom = addMainBox(0, 0.5f, 0, 1.0f);
        s.top = addMainBox(0, 1.5f, 0, 1.0f);
        s.wall = addStaticBox(0.9f, 1, 0, 1.0f);
        s.chunk1 = addDebrisBox(3, 0.5f, 0, 1.0f);
        s.chunk2 = addDebrisBox(3, 1.5f, 0, 1.0f);
        for (int f = 0; f < 5; f++)
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
        c.spoil(s);
        for (int f = 0; f < 10; f++) {
            gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
            for (dxGeom* SScene::*m : {&SScene::bottom, &SScene::top, &SScene::chunk1, &SScene::chunk2})
                if (m != c.spoiled)
                    ASSERT_TRUE(bodyFinite((s.*m)->body)) << "frame " << f;
        }
        for (dxGeom* g : {s.bottom, s.top, s.chunk1, s.chunk2}) {
            dxBody* body = g->body;
            GeomDestroy(g);
            BodyDestroy(body);
        }
        GeomDestroy(s.wall);
    }
}

}  // namespace manager_extremes_test
