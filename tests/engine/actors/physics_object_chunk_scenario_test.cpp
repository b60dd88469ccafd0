// Temporary chunks over their whole life: broken off, flying and fading
// frame by frame, dying, parked in the recycler and brought back by the
// next break of another object.
#include "tests/engine/actors/physics_object_fixture.h"

#include "engine/physics/geom.h"

using namespace physobj_test;

namespace {

// Two temporary (kind 3) boxes: an anchored sturdy one at x = 0 and a weak
// one at x = 2 that breaks off as a "Piece".
std::vector<uint8_t> crateFile() { return sturdyAndWeakFile("Crate", 3, 1); }

class PhysicsObjectChunkScenarioTest : public PhysicsObjectTest {
protected:
    // One game frame as the loop runs it: the physics step, then the
    // processing of every object that asks for it.
    void gameFrame(float dt = 0.04f)
    {
        frames(1);
        for (CPhysicsObjectBase* o : levelObjects())
            if (o->actorFlags & kActorFlagWantsProcessing)
                o->process(dt);
    }
    // The chunk broken off a freshly placed crate.
    CPhysicsObjectBase* breakCrate(const CVector& at)
    {
        const size_t before = levelObjects().size();
        CPhysicsObject* crate = place("Crate", at);
        EXPECT_TRUE(crate->getHurt(hit(10.0f, 0.0f, at + CVector(2, 0, 0))));
        const std::vector<CPhysicsObjectBase*> all = levelObjects();
        EXPECT_EQ(all.size(), before + 2);
        return all.size() == before + 2 ? all.back() : nullptr;
    }
    static bool live(CPhysicsObjectBase* chunk)
    {
        if (!chunk->body || !BodyIsEnabled(chunk->body) || BodyIsLocked(chunk->body))
            return false;
        for (int k = 0; k < chunk->childGeoms.n(); ++k)
            if (chunk->childGeoms[k] && !GeomIsEnabled(chunk->childGeoms[k]))
                return false;
        return chunk->isEnabled() && !chunk->dieCalled;
    }
};

TEST_F(PhysicsObjectChunkScenarioTest, ARecycledChunkLivesItsFullLifeAgainAfterTheNextBreak)
{
    loadFile("Crate", crateFile());
    CPhysicsObjectBase* chunk = breakCrate(CVector(0, 50, 0));
    ASSERT_NE(chunk, nullptr);
    EXPECT_STREQ(chunk->name, "TPO0");
    EXPECT_FLOAT_EQ(chunk->dieTimer, 8.0f);
    EXPECT_TRUE(live(chunk));

    // It falls and lives for eight seconds of frames, then dies and is parked.
    const float startY = chunk->pos.y;
    int framesLived = 0;
    while (!chunk->dieCalled && framesLived < 400) {
        gameFrame();
        ++framesLived;
    }
    EXPECT_NEAR(framesLived, 200, 1);
    EXPECT_LT(chunk->pos.y, startY - 10.0f);
    EXPECT_EQ(game->getFirstRecycledActor(), asActor(chunk));

    // The next break takes the same record back: a live chunk with a full
    // timer at the new place, that falls and dies after eight seconds again.
    CPhysicsObjectBase* again = breakCrate(CVector(30, 50, 0));
    ASSERT_EQ(again, chunk);
    EXPECT_EQ(game->getFirstRecycledActor(), nullptr);
    EXPECT_FLOAT_EQ(again->dieTimer, 8.0f);
    EXPECT_TRUE(live(again));
    EXPECT_NEAR(again->pos.x, 30.0f, 1e-3f);
    EXPECT_NEAR(again->pos.y, 50.0f, 1e-3f);
    const float y0 = again->pos.y;
    for (int i = 0; i < 10; ++i)
        gameFrame();
    EXPECT_LT(again->pos.y, y0 - 0.5f);
    EXPECT_FALSE(again->dieCalled);
    framesLived = 10;
    while (!again->dieCalled && framesLived < 400) {
        gameFrame();
        ++framesLived;
    }
    EXPECT_NEAR(framesLived, 200, 1);
    EXPECT_EQ(game->getFirstRecycledActor(), asActor(again));
}

} // namespace
