// Saved state over a physics object's life: an object broken apart, saved,
// hit again and loaded back, then left to the physics for a while.
#include "tests/engine/actors/physics_object_fixture.h"

#include <cstring>

#include "engine/file/qmstream_memory.h"
#include "engine/physics/geom.h"

using namespace physobj_test;

namespace {

class PhysicsObjectStateScenarioTest : public PhysicsObjectTest {
protected:
    std::vector<uint8_t> save(CPhysicsObject* o)
    {
        std::vector<uint8_t> bytes(size_t(o->getSaveStateSize()));
        COutStreamMemory out(bytes.data(), int(bytes.size()));
        o->saveState(out);
        EXPECT_EQ(out.tell(), int(bytes.size()));
        return bytes;
    }
    bool load(CPhysicsObject* o, const std::vector<uint8_t>& bytes)
    {
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        const bool ok = o->loadState(in, error);
        EXPECT_TRUE(ok) << static_cast<const char*>(error);
        return ok;
    }
};

// A shelf held up only while intact (anchor type 3): its weak half breaks
// off, so the rest falls. A checkpoint taken in mid-fall and loaded back
// must give a shelf that goes on falling, with the box and geoms of the
// one half left.
std::vector<uint8_t> shelfFile() { return sturdyAndWeakFile("Shelf", 2, 3); }

TEST_F(PhysicsObjectStateScenarioTest, ABrokenObjectLoadedInMidFallGoesOnFalling)
{
    loadFile("Shelf", shelfFile());
    CPhysicsObject* o = place("Shelf", CVector(0, 50, 0));
    frames(5);
    EXPECT_FLOAT_EQ(o->pos.y, 50.0f);  // anchored while intact
    ASSERT_TRUE(o->getHurt(hit(10.0f, 0.0f, CVector(2, 50, 0))));
    ASSERT_EQ(o->componentStatus[1].enabled, 0);
    ASSERT_EQ(o->physicsFlags & kPhysicsFlagAnchored, 0);
    frames(10);
    ASSERT_LT(o->pos.y, 49.0f);

    const std::vector<uint8_t> checkpoint = save(o);
    const CBoundingBox3D savedBox = o->getBoundingBox();
    const float savedY = o->pos.y;

    // Later the half left is hit as well; the checkpoint is loaded.
    frames(10);
    ASSERT_TRUE(load(o, checkpoint));
    ASSERT_FALSE(o->dieCalled);
    EXPECT_EQ(o->physicsFlags & kPhysicsFlagAnchored, 0);
    EXPECT_FALSE(BodyIsLocked(o->body));
    EXPECT_EQ(o->childGeoms[1], nullptr);
    ASSERT_NE(o->childGeoms[0], nullptr);
    EXPECT_TRUE(GeomIsEnabled(o->childGeoms[0]));
    EXPECT_EQ(o->getBoundingBox().min, savedBox.min);
    EXPECT_EQ(o->getBoundingBox().max, savedBox.max);
    // Saved again at once, the record is the same.
    EXPECT_EQ(save(o), checkpoint);

    // The record does not say the body was awake; once woken it falls.
    o->wakeUp();
    frames(10);
    EXPECT_LT(o->pos.y, savedY - 1.0f);
}

// The half that broke off the chain as one chunk has its own mass centre;
// a checkpoint of it loaded back leaves it where it was.
TEST_F(PhysicsObjectStateScenarioTest, AChunkLoadedFromItsCheckpointKeepsItsPlaceAndMass)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = place("Chain", CVector(0, 50, 0));
    ASSERT_TRUE(o->getHurt(hit(10.0f, 0.0f, CVector(2, 50, 0))));
    std::vector<CPhysicsObjectBase*> all = levelObjects();
    ASSERT_EQ(all.size(), 3u);
    CPhysicsObject* half = static_cast<CPhysicsObject*>(all[2]);
    frames(5);
    const std::vector<uint8_t> checkpoint = save(half);
    const CVector savedPos = half->pos;
    const CVector savedCog = half->cog;
    const float savedMass = half->getMass();

    frames(5);
    ASSERT_TRUE(load(half, checkpoint));
    EXPECT_EQ(half->pos, savedPos);
    EXPECT_NEAR(half->cog.x, savedCog.x, 1e-5f);
    EXPECT_FLOAT_EQ(half->getMass(), savedMass);
    EXPECT_EQ(save(half), checkpoint);
    // One more step moves it only by its fall.
    frames(1);
    EXPECT_NEAR(half->pos.x, savedPos.x, 0.05f);
}

} // namespace
