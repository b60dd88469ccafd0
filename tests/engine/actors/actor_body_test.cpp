// Actor bodies: made only in an existing physics world (the reason in the
// error otherwise), with the actor, callbacks, mass, gravity scale and
// place the description gives.
#include "engine/actors/actor_body.h"

#include "engine/math/euler_angles.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/mass.h"
#include "tests/engine/actors/phys_world_fixture.h"

namespace {

// The stubs do nothing, because the test only compares their addresses with the pointers the body
// stores.
void movedStub(void*) {}
void derivativeStub(void*, float*, float*, float) {}

class ActorBodyTest : public PhysWorldTest {};

TEST_F(ActorBodyTest, ABodyTakesEverythingItsDescriptionGives)
{
    CActor* owner = namedActor("Owner");
    Mass mass;
    MassSetSphereTotal(&mass, 3.0f, 1.0f);
    const CVector at(1, 2, 3);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, 1.0f, 0.0f));
    // The body keeps the address of this local, not its value, so it has to be destroyed before
    // the test returns.
    int context = 0;
    SActorBodyDesc desc;
    desc.actor = owner;
    desc.notifyContext = &context;
    desc.moved = movedStub;
    desc.derivative = derivativeStub;
    desc.mass = &mass;
    // Zero differs from the 1.0 an empty description gives, so a body that ignored this field
    // would fail the check.
    desc.gravityScale = 0.0f;
    desc.position = &at;
    desc.rotation = &turned;
    dxBody* body = createActorBody("Test", desc, error);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->world, gPhysics->mainWorld);
    EXPECT_EQ(body->actor, owner);
    EXPECT_EQ(body->notifyContext, &context);
    EXPECT_EQ(body->movedCallback, &movedStub);
    EXPECT_EQ(body->derivativeCallback, &derivativeStub);
    EXPECT_EQ(body->gravityScale, 0.0f);
    EXPECT_FLOAT_EQ(BodyGetMassValue(body), 3.0f);
    EXPECT_EQ(CVector(BodyGetPosition(body)[0], BodyGetPosition(body)[1], BodyGetPosition(body)[2]), at);
    float R[12];
    // Converts the matrix to the 12-float layout BodyGetRotation returns, so the two can be
    // compared element by element.
    geomInfoRotation3x4(turned, R);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(BodyGetRotation(body)[i], R[i], 1e-6f) << i;
    // Nothing set in the description asks for this: the body comes back disabled.
    EXPECT_FALSE(BodyIsEnabled(body));
    BodyDestroy(body);

    // An empty description: a plain body at the origin.
    dxBody* plain = createActorBody("Test", SActorBodyDesc(), error);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->actor, nullptr);
    EXPECT_EQ(plain->gravityScale, 1.0f);
    EXPECT_EQ(BodyGetPosition(plain)[1], 0.0f);
    BodyDestroy(plain);
}

TEST_F(ActorBodyTest, WithoutAWorldThereIsNoBodyAndTheErrorSaysWhy)
{
    // The world is only unhooked, not destroyed. The checks up to its return are EXPECTs, since a
    // failing ASSERT would leave the test with mainWorld still null.
    dxWorld* world = gPhysics->mainWorld;
    gPhysics->mainWorld = nullptr;
    EXPECT_FALSE(actorPhysicsWorldExists());
    EXPECT_EQ(createActorBody("CSomething::setup", SActorBodyDesc(), error), nullptr);
    // The caller's name, passed as the first argument, becomes the prefix of the error.
    EXPECT_STREQ(static_cast<const char*>(error), "CSomething::setup - no physics world");
    gPhysics->mainWorld = world;
    EXPECT_TRUE(actorPhysicsWorldExists());
}

}  // namespace
