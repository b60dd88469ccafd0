// Barriers: the one filter that decides both physics contacts and collision
// queries, the query kinds answered, the enabled state and its saved form.
#include "engine/actors/barrier.h"

#include "engine/collide/collision_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/heroes.h"
#include "engine/physics/geom.h"
#include "tests/engine/actors/phys_world_fixture.h"

namespace {

// Tests barriers in the two ways the world meets them: boxes dropped onto them through the physics
// step, and rays put to them directly. Tests build their barriers with barrier(), which also runs
// the actor set-up, then look at filters, query kinds, the enabled state, the save record or the
// level text. The fixture owns the barriers through a list and deletes them in destroyActors().
// The hero list is global, so the test that fills it has to empty it again.
class BarrierTest : public PhysWorldTest {
protected:
    void destroyActors() override
    {
        for (CBarrier* b : barriers)
            delete b;
        barriers.clear();
    }
    // A 10 x 1 x 10 barrier at the origin, set up as the level does (its
    // create status decides whether it starts enabled).
    CBarrier* barrier(const char* pattern, const char* classes = "", bool enabled = true)
    {
        CBarrier* b = static_cast<CBarrier*>(CBarrier::CreateFunc());
        barriers.push_back(b);
        // Size, filters and create status go in before setupGracefully(), because the set-up works
        // from them; a status changed afterwards would not decide how the barrier starts.
        b->size = CVector(10, 1, 10);
        b->filterBaseName = pattern;
        b->ignoredClasses = classes;
        b->warpToEulerAngles(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
        asActorBase(b)->createStatus = enabled ? kCreateStatusEnabled : kCreateStatusDisabled;
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed set-up is
        // recorded here and the test carries on with the barrier.
        EXPECT_TRUE(asActorBase(b)->setupGracefully(error, warnings)) << static_cast<const char*>(error);
        return b;
    }
    // A downward ray through the barrier's middle, asked for `source`.
    bool rayHits(CBarrier* b, CActor* source, int kind = 0)
    {
        CCollisionInfo query;
        query.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
        query.purpose = kind;
        query.sourceActor = source;
        return b->collideWithMe(query);
    }
    std::vector<CBarrier*> barriers;
};

TEST_F(BarrierTest, ACratePatternBlocksCrate07AndPassesBarrel01ForContactsAndQueries)
{
    CBarrier* b = barrier("Crate*");
    CActor* crate = namedActor("Crate07");
    CActor* barrel = namedActor("Barrel01");
    // Both boxes start above the slab, which spans x -5 to 5, and four units apart so that neither
    // disturbs the other's fall.
    SPhysTestBox& crateBox = fallingBox(crate, CVector(-2, 3, 0));
    SPhysTestBox& barrelBox = fallingBox(barrel, CVector(2, 3, 0));
    frames(30);
    // The crate rests on the top face (y 1.1) and the barrel falls through.
    EXPECT_NEAR(heightOf(crateBox), 1.6f, 0.15f);
    EXPECT_LT(heightOf(barrelBox), -5.0f);

    EXPECT_TRUE(rayHits(b, crate));
    EXPECT_FALSE(rayHits(b, barrel));
    // A query without a source actor is blocked whatever the filters say.
    EXPECT_TRUE(rayHits(b, nullptr));
}

TEST_F(BarrierTest, ClassesAndHeroesPassWhenListed)
{
    CActor* walker = namedActor("Crate01");  // a CWayPoint
    // The walker is let through if its class is listed, or if heroes are ignored and it is in the
    // hero list; either hero condition alone still blocks it. A "!" before its class does not let
    // it through.
    struct SCase {
        const char* classes;
        bool heroes;
        bool heroListed;
        bool blocked;
    } cases[] = {
        {"", false, false, true},
        {"CWayPoint", false, false, false},
        {"CProp", false, false, true},
        {"!CWayPoint", false, false, true},
        {"", true, false, true},
        {"", true, true, false},
        {"", false, true, true},
    };
    for (const SCase& c : cases) {
        // Earlier barriers stay at the same spot, but rayHits() asks only the one it is given, so
        // they cannot affect the result.
        CBarrier* b = barrier("", c.classes);
        b->ignoreHeroes = c.heroes;
        gHeroList[0] = c.heroListed ? walker : nullptr;
        gHeroCount = c.heroListed ? 1 : 0;
        SCOPED_TRACE(std::string(c.classes) + (c.heroes ? " ignoring heroes" : "") + (c.heroListed ? " hero" : ""));
        EXPECT_EQ(rayHits(b, walker), c.blocked);
        // With no second geom the contact filter answers true in every row, even those where the
        // walker itself passes.
        EXPECT_EQ(CBarrier::collideFilter(b, b->getGeomContainer()->getGeom(0), nullptr), true);
    }
    gHeroList[0] = nullptr;
    gHeroCount = 0;
}

TEST_F(BarrierTest, QueryKindsDecideWhetherTheBarrierAnswers)
{
    CBarrier* b = barrier("");
    // Kind 4 is the one kind here whose answer follows pushCamera; kind 7 stays a miss with it on
    // or off. The source is null, so the name and class filters play no part.
    struct SCase {
        int kind;
        int pushCamera;
        bool hit;
    } cases[] = {
        {0, 0, true},  {2, 0, true},  {5, 0, true},  {8, 0, true},  {12, 0, true},
        {1, 0, false}, {3, 0, false}, {7, 0, false}, {7, 1, false}, {10, 0, false},
        {4, 0, false}, {4, 1, true},
    };
    for (const SCase& c : cases) {
        b->pushCamera = c.pushCamera;
        EXPECT_EQ(rayHits(b, nullptr, c.kind), c.hit) << "kind " << c.kind << " push " << c.pushCamera;
    }
}

TEST_F(BarrierTest, ADisabledBarrierTakesPartInNoContactUntilEnabled)
{
    CBarrier* b = barrier("", "", false);
    EXPECT_FALSE(asActorBase(b)->isEnabled());
    EXPECT_EQ(GeomIsEnabled(b->getGeomContainer()->getGeom(0)), 0);
    SPhysTestBox& first = fallingBox(namedActor("Crate01"), CVector(-2, 3, 0));
    frames(30);
    EXPECT_LT(heightOf(first), -5.0f);

    // Enabling through the game must switch the geom on as well, or the second crate would fall
    // through like the first.
    game->enableActor(b, true);
    EXPECT_NE(GeomIsEnabled(b->getGeomContainer()->getGeom(0)), 0);
    SPhysTestBox& second = fallingBox(namedActor("Crate02"), CVector(2, 3, 0));
    frames(30);
    EXPECT_NEAR(heightOf(second), 1.6f, 0.15f);
}

TEST_F(BarrierTest, SavingAndLoadingADisabledBarrierRestoresItDisabled)
{
    CBarrier* saved = barrier("Crate*");
    game->enableActor(saved, false);
    const int size = saved->getSaveStateSize();
    // Eight spare bytes let a record longer than getSaveStateSize() show up in tell() instead of
    // being cut off by the end of the buffer.
    std::vector<uint8_t> record(size + 8);
    COutStreamMemory out(record.data(), int(record.size()));
    saved->saveState(out);
    ASSERT_EQ(out.tell(), size);
    // The enabled flag is the last byte of the record.
    EXPECT_EQ(record[size - 1], 0);

    // This barrier starts enabled, so finding it disabled after the load proves that the state
    // came from the record.
    CBarrier* loaded = barrier("Crate*");
    CInStreamMemory in(record.data(), size);
    ASSERT_TRUE(loaded->loadState(in, error)) << static_cast<const char*>(error);
    EXPECT_FALSE(asActorBase(loaded)->isEnabled());
    EXPECT_EQ(GeomIsEnabled(loaded->getGeomContainer()->getGeom(0)), 0);

    // One byte short loses just the enabled flag, so the load gets through the earlier fields and
    // fails on that one.
    CInStreamMemory cut(record.data(), size - 1);
    EXPECT_FALSE(loaded->loadState(cut, error));
    EXPECT_STREQ(static_cast<const char*>(error), "CBarrier::loadState - error reading bIsEnabled");
}

TEST_F(BarrierTest, LevelTextReadsTheOldClassKeyAndSetUpReusesTheGeom)
{
    CBarrier* b = barrier("");
    // 16 is the length of the text without its terminator.
    CInStreamMemory in("CProp&!CWayPoint", 16);
    ASSERT_TRUE(b->readPropertyText("FILTERIGNOREDCLASSES", in, error)) << static_cast<const char*>(error);
    EXPECT_STREQ(b->ignoredClasses, "CProp&!CWayPoint");
    CGeomContainer* geom = b->getGeomContainer();
    ASSERT_TRUE(b->setup(error, warnings));
    EXPECT_EQ(b->getGeomContainer(), geom);
    // The geom follows the actor, centred on the box above its position.
    b->warpToEulerAngles(CVector(3, 2, 1), CEulerAngles(0, 0, 0));
    // The height is the actor's y of 2 plus half the box height of 1, which gives 2.5.
    const float* at = GeomGetPosition(geom->getGeom(0));
    EXPECT_NEAR(at[0], 3.0f, 1e-4f);
    EXPECT_NEAR(at[1], 2.5f, 1e-4f);
    EXPECT_NEAR(at[2], 1.0f, 1e-4f);
}

}  // namespace
