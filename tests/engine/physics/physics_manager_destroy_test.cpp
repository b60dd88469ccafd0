// Callbacks of the physics manager that destroy bodies and geoms the manager
// has still to visit, and frame and step lengths that are not numbers.
#include "tests/engine/physics/physics_manager_fixture.h"

#include "engine/math/vector.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"
#include "tests/engine/physics/physics_test_util.h"

#include <cmath>

namespace {

bool allFinite(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

struct SDestroyScene;

struct SDestroyContext {
    SDestroyScene* scene;
    int index;
};

// Two boxes, each of whose callbacks may destroy one of them (geom and body).
struct SDestroyScene {
    dxGeom* geoms[2] = {nullptr, nullptr};
    int calls[2] = {0, 0};
    int victimOf[2] = {-1, -1};  // which box each box's callback destroys
    SDestroyContext contexts[2] = {{this, 0}, {this, 1}};
};

void destroyBox(SDestroyScene* s, int which)
{
    dxGeom* g = s->geoms[which];
    if (!g)
        return;
    dxBody* b = g->body;
    s->geoms[which] = nullptr;
    GeomDestroy(g);
    BodyDestroy(b);
}

void destroyingCallback(void* context)
{
    SDestroyContext* c = (SDestroyContext*)context;
    // A callback of a destroyed box must never be made.
    EXPECT_NE(c->scene->geoms[c->index], nullptr);
    c->scene->calls[c->index]++;
    if (c->scene->victimOf[c->index] >= 0)
        destroyBox(c->scene, c->scene->victimOf[c->index]);
}

void destroyingContactCallback(void* context, const dxJointContactGroup*) { destroyingCallback(context); }

struct SDestroyCase {
    const char* name;
    int victimOf0;
    int victimOf1;
};

const SDestroyCase kDestroyCases[] = {
    {"first destroys second", 1, -1}, {"second destroys first", -1, 0}, {"first destroys itself", 0, -1},
    {"second destroys itself", -1, 1}, {"each destroys itself", 0, 1},  {"each destroys the other", 1, 0},
};

class PhysicsDestroyTest : public PhysicsManagerTest {
protected:
    // The case's two boxes at x 0 and secondX, made in the given order
    // (1: the second first), each box's notify context its scene context.
    void build(SDestroyScene& scene, const SDestroyCase& c, int order, float secondX)
    {
        scene.victimOf[0] = c.victimOf0;
        scene.victimOf[1] = c.victimOf1;
        scene.geoms[order] = addMainBox(0.0f, 5.0f, 0.0f, 1.0f);
        scene.geoms[1 - order] = addMainBox(secondX, 5.0f, 0.0f, 1.0f);
    }
};

} // namespace

TEST_F(PhysicsManagerTest, FrameTimeThatIsNotANumberStepsNothing)
{
    const float times[] = {std::nanf(""), INFINITY, -INFINITY};
    for (float dt : times) {
        SCOPED_TRACE(dt);
        dxGeom* g = addMainBox(0.0f, 10.0f, 0.0f, 1.0f);
        BodySetLinearVel(g->body, 1.0f, 0.0f, 0.0f);
        gPhysics->process(dt, 2);
        EXPECT_EQ(g->body->position[0], 0.0f);
        EXPECT_EQ(g->body->position[1], 10.0f);
        EXPECT_EQ(g->body->linearVel[0], 1.0f);
        // A good frame afterwards steps as usual.
        gPhysics->process(0.04f, 2);
        EXPECT_TRUE(allFinite(g->body->position));
        EXPECT_LT(g->body->position[1], 10.0f);
        dxBody* b = g->body;
        GeomDestroy(g);
        BodyDestroy(b);
    }
}

TEST_F(PhysicsDestroyTest, ContactCallbackMayDestroyEitherBoxOfTheContact)
{
    gPhysics->setGravity(CVector(0.0f, 0.0f, 0.0f));
    for (const SDestroyCase& c : kDestroyCases) {
        // Both creation orders, so that either body's list is walked first.
        for (int order = 0; order < 2; order++) {
            SCOPED_TRACE(std::string(c.name) + (order ? ", swapped" : ""));
            SDestroyScene scene;
            build(scene, c, order, 0.9f);
            for (int i = 0; i < 2; i++) {
                GeomSetNotifyContext(scene.geoms[i], &scene.contexts[i]);
                GeomSetNotifyContactCallback(scene.geoms[i], destroyingContactCallback);
            }
            for (int frame = 0; frame < 3; frame++)
                gPhysics->process(0.04f, 2);
            // The first callback made destroyed something; a box that
            // survives goes on being stepped.
            EXPECT_GE(scene.calls[0] + scene.calls[1], 1);
            EXPECT_TRUE(scene.geoms[0] == nullptr || scene.geoms[1] == nullptr);
            for (int i = 0; i < 2; i++)
                if (scene.geoms[i]) {
                    EXPECT_TRUE(allFinite(scene.geoms[i]->body->position));
                    destroyBox(&scene, i);
                }
        }
    }
}

TEST_F(PhysicsDestroyTest, MovedCallbackMayDestroyBodiesStillToBeTold)
{
    for (const SDestroyCase& c : kDestroyCases) {
        for (int order = 0; order < 2; order++) {
            SCOPED_TRACE(std::string(c.name) + (order ? ", swapped" : ""));
            SDestroyScene scene;
            build(scene, c, order, 10.0f);
            for (int i = 0; i < 2; i++) {
                BodySetNotifyContext(scene.geoms[i]->body, &scene.contexts[i]);
                BodySetNotifyMovedCallback(scene.geoms[i]->body, destroyingCallback);
            }
            gPhysics->process(0.04f, 2);
            EXPECT_GE(scene.calls[0] + scene.calls[1], 1);
            EXPECT_TRUE(scene.geoms[0] == nullptr || scene.geoms[1] == nullptr);
            // The survivor is told again next frame, and its external force
            // was still cleared after its callback.
            for (int i = 0; i < 2; i++)
                if (scene.geoms[i]) {
                    scene.victimOf[i] = -1;
                    const int before = scene.calls[i];
                    BodyAddExternalForce(scene.geoms[i]->body, 1.0f, 0.0f, 0.0f);
                    gPhysics->process(0.04f, 2);
                    EXPECT_EQ(scene.calls[i], before + 1);
                    EXPECT_EQ(scene.geoms[i]->body->externalForce[0], 0.0f);
                    destroyBox(&scene, i);
                }
        }
    }
}

// A step of no time, or of a time that is not a number, leaves jointed and
// touching bodies where they were instead of filling them with NaN.
TEST_F(PhysicsWorldTest, StepOfNoTimeKeepsJointedAndTouchingBodiesFinite)
{
    WorldSetGravity(w, 0.0f, -32.0f, 0.0f);
    const float lengths[] = {0.0f, std::nanf(""), INFINITY};
    for (float dt : lengths) {
        SCOPED_TRACE(dt);
        dxBody* a = makeTestBody(w, 0.0f, 1.0f, 0.0f);
        dxBody* b = makeTestBody(w, 0.0f, 2.0f, 0.0f);
        BodySetLinearVel(b, 0.0f, 0.0f, 2.0f);
        dxJoint* j = JointCreateHinge(w, nullptr);
        JointAttach(j, a, b);
        JointSetHingeAnchor(j, 0.0f, 1.5f, 0.0f);
        JointSetHingeAxis(j, 1.0f, 0.0f, 0.0f);
        const float at[1][3] = {{0.0f, 0.45f, 0.0f}};
        const float up[3] = {0.0f, 1.0f, 0.0f};
        makeTestContacts(w, group, a, nullptr, 1, at, up, 0.05f, 1.0f);
        WorldStepFast1(w, dt, 1);
        JointGroupClear(group);
        for (dxBody* body : {a, b}) {
            EXPECT_TRUE(allFinite(body->position));
            EXPECT_TRUE(allFinite(body->linearVel));
            EXPECT_TRUE(allFinite(body->angularVel));
        }
        EXPECT_EQ(a->position[1], 1.0f);
        EXPECT_EQ(b->position[1], 2.0f);
        JointDestroy(j);
        BodyDestroy(a);
        BodyDestroy(b);
    }
}
