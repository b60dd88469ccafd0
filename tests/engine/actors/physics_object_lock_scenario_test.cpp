// A script locking and releasing physics objects that something else also
// holds still (an anchor, a carrier), over frames of physics.
#include "tests/engine/actors/physics_object_fixture.h"

using namespace physobj_test;

namespace {

class PhysicsObjectLockScenarioTest : public PhysicsObjectTest {
protected:
    // Locked, released, woken and left to the physics for a while: how far
    // the object came down.
    float dropAfterLockAndRelease(CPhysicsObject* o)
    {
        const float y = o->pos.y;
        o->lockInPlace(true);
        frames(3);
        o->lockInPlace(false);
        o->wakeUp();
        frames(10);
        return y - o->pos.y;
    }
};

// The chain hangs from its anchored first box; a script lock and release
// must not let it fall.
TEST_F(PhysicsObjectLockScenarioTest, AnAnchoredObjectStaysUpAfterAScriptLockIsReleased)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain", CVector(0, 50, 0));
    ASSERT_TRUE(o->physicsFlags & kPhysicsFlagAnchored);
    EXPECT_FLOAT_EQ(dropAfterLockAndRelease(o), 0.0f);
    EXPECT_TRUE(BodyIsLocked(o->body));

    // Once it loses its anchor it falls.
    o->componentStatus[0].enabled = 0;
    o->updatePartStatus();
    ASSERT_FALSE(o->dieCalled);
    EXPECT_FALSE(BodyIsLocked(o->body));
    o->wakeUp();
    frames(10);
    EXPECT_LT(o->pos.y, 49.0f);
}

// A block carried by another actor is released by a script: it stays with
// its carrier until it is detached, then falls.
TEST_F(PhysicsObjectLockScenarioTest, ACarriedObjectStaysLockedAfterAScriptLockIsReleased)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block", CVector(0, 50, 0));
    CPhysicsObject* carrier = place("Block", CVector(3, 50, 0));
    asActorBase(carrier)->attachActor(o);
    EXPECT_FLOAT_EQ(dropAfterLockAndRelease(o), 0.0f);
    EXPECT_TRUE(BodyIsLocked(o->body));

    o->detachMe();
    o->wakeUp();
    frames(10);
    EXPECT_LT(o->pos.y, 49.0f);
}

// A free block: locked it hangs, released it falls.
TEST_F(PhysicsObjectLockScenarioTest, AFreeObjectFallsOnceAScriptLockIsReleased)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block", CVector(0, 50, 0));
    o->wakeUp();
    o->lockInPlace(true);
    frames(5);
    EXPECT_FLOAT_EQ(o->pos.y, 50.0f);
    EXPECT_GT(dropAfterLockAndRelease(o), 1.0f);
}

} // namespace
