// The world collision walk and the damage walk over the room BSP: rooms
// tested once per query, the line-of-sight shortcut, the water plane, which
// actors are tested, stopping at a first hit, and what damageWorld hurts
// and counts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/ptrword.h"
#include "engine/render/water.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbsp.h"
#include "engine/world/world_collision.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/filed_actor.h"
#include "tests/support/world_room_builder.h"

using namespace world_test;

// An actor whose own test answers as told and that counts its tests and
// the damage it is given.
class CProbeActor : public CFiledActor {
public:
    // The probe has its own class entry, with that of CFiledActor as its parent, and getClassType
    // hands it out.
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    bool collideWithMe(CCollisionInfo& query) override
    {
        // Counted before the answer is looked at, so a probe told to miss still shows that the
        // walk reached it.
        ++tests;
        if (!answer)
            return false;
        // recordHit may give no record to fill in. The hit is reported all the same, so the return
        // value does not depend on room in the result list.
        if (SCollisionResult* r = query.recordHit(0.25f, 0.25f))
            r->point = worldBoundsCenter;
        return true;
    }
    bool getHurt(SDamageInfo& damage) override
    {
        // A probe that refuses damage is counted too. Tests can therefore tell "reached but
        // refused" from "not reached".
        ++hurts;
        lastStrength = damage.strength;
        // Scripts are handed the record's address as a 32-bit word.
        allRecordsLow = allRecordsLow && isLowAddressRange(&damage, sizeof damage);
        return takesDamage;
    }

    bool answer = true;
    bool takesDamage = true;
    int tests = 0;
    int hurts = 0;
    float lastStrength = 0;
    // Once one record fails the check this stays false, so a single look at the end covers all the
    // damage given before.
    bool allRecordsLow = true;
};
CEntityClassType CProbeActor::registryEntry("CProbeActor", nullptr, nullptr, 1, &CFiledActor::registryEntry,
                                            sizeof(CProbeActor), nullptr);

namespace {

class WorldCollision : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gScratchMemory)
            initScratchMemory();
        // Saved ahead of the install calls below, so that TearDown can put back the hooks as they
        // were before the test.
        savedHooks = gActorBspHooks;
        installWorldBspServices();
        installWorldCollisionServices();
        // The flag outlives a single test, so each one starts with it off.
        bvt_setDamageWorldFlag(false);
    }
    void TearDown() override
    {
        // The actors go first, while the hooks they were inserted under are still in place. The
        // scratch check comes last and so covers their destruction as well.
        actors.clear();
        gActorBspHooks = savedHooks;
        // Every scratch block given back.
        EXPECT_EQ(gScratchMemory, gScratchMemoryStackPtr);
    }

    // The fixture owns the actor; the pointer returned is good until TearDown. Call this once the
    // world has its BSP, since the last step inserts the actor into it.
    CProbeActor* place(const CVector& at, uint32_t flags = kActorFlagCollidable)
    {
        CProbeActor* actor = new CProbeActor;
        actors.emplace_back(actor);
        actor->actorFlags |= flags;
        // A cube of side 1 about the position: an actor at x = 3 spans 2.5 to 3.5. Box and
        // position are both set before the insertion, which needs to know where the actor stands.
        actor->setBoundingBox(CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)));
        actor->setPos(&at, nullptr);
        actor->insertIntoBsp();
        return actor;
    }

    SActorBspHooks savedHooks;
    std::vector<std::unique_ptr<CProbeActor>> actors;
};

// A room of bounds alone, without faces or parts. A hit found in it must come from an actor or
// from the walk itself.
SRoomGeometry box(const CVector& lo, const CVector& hi)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(lo, hi);
    return g;
}

// The floor lies at y = 0 whatever the bounds are, so lo.y and hi.y should enclose 0. Its faces
// belong to part 0, the one pushed here.
SRoomGeometry floorRoom(const CVector& lo, const CVector& hi, const CCollisionPart& p = part(1))
{
    SRoomGeometry g = box(lo, hi);
    addFloor(g, CVector(lo.x, 0, lo.z), CVector(hi.x, 0, hi.z), 0.0f, 2);
    g.parts.push_back(p);
    return g;
}

// A BSP of one plane x = 5 whose two leaves both name room 0 (or the rooms
// given), with bounds that take in everything.
void loadSplitBsp(int frontRoom = 0, int backRoom = 0)
{
    const CBoundingBox3D all(CVector(-100, -100, -100), CVector(100, 100, 100));
    bsp_write::SBsp bsp;
    bsp.root = 0;
    bsp_write::SNode root, front, back;
    root.normal = CVector(1, 0, 0);
    root.distance = 5;
    // The links are indices into the node list below, so the order root, front, back must match 0,
    // 1, 2. Front is the side where x is above 5.
    root.front = 1;
    root.back = 2;
    root.bounds = all;
    front.room = int16_t(frontRoom);
    front.bounds = all;
    back.room = int16_t(backRoom);
    back.bounds = all;
    bsp.nodes = {root, front, back};
    const HostBytes block = bsp_write::writeBspBlock(bsp);
    CInStreamMemory stream(block.data(), int(block.size()));
    DynamicString error;
    // A failed ASSERT leaves only this helper; the calling test runs on with the failure noted.
    ASSERT_TRUE(gPortalSet->loadBspBinary(stream, error)) << (const char*)error;
}

TEST_F(WorldCollision, ARoomNamedBySeveralLeavesIsTestedOncePerQuery)
{
    HostVector<SRoomGeometry> rooms{floorRoom(CVector(0, -1, 0), CVector(10, 5, 10))};
    // With false the world is built without a BSP, and loadSplitBsp then supplies the one to be
    // walked.
    CTestWorld world(rooms, false);
    loadSplitBsp();
    // The ray crosses the plane, so both leaves are walked; the floor,
    // hit once, gives one result.
    SCollisionResult list[8];
    CCollisionInfo q;
    // The height falls by 1.5 over the ray and reaches 0 after 1 / 1.5 = 2/3 of it, at x = 2 + 6 x
    // 2/3 = 6. That is in front of the plane, while the start is behind it.
    q.setupRay(CVector(2, 1, 2), CVector(8, -0.5f, 2));
    q.setResultList(list, 0, 8);
    // With every result kept, a second test of the room would show as a second entry.
    q.keepAllResults = true;
    ASSERT_TRUE(gPortalSet->collisionDetection(q));
    EXPECT_EQ(1, q.resultCount);
    EXPECT_NEAR(6.0f, list[0].point.x, 1e-4f);
    EXPECT_EQ(0, list[0].context.roomIndex);
    EXPECT_EQ(1u, list[0].context.surface);
    // The context is the room's only while its tree is tested.
    EXPECT_EQ(-1, q.context.roomIndex);
    // The root and its two leaves make three nodes, which proves that both leaves were really
    // visited.
    EXPECT_GE(q.walkScratch[0], 3u);
}

TEST_F(WorldCollision, ARayOntoTheFloorHitsItAndMissesWhatItSkips)
{
    // The floor at 0 is switched off; the one at 5 is of a part (0x4000)
    // that some purposes skip.
    SRoomGeometry g = floorRoom(CVector(0, -1, 0), CVector(10, 8, 10), part(3, 0x1000));
    // The last argument gives this floor part 1. The floor at 0 has part 0, so the two are skipped
    // or kept separately by their parts' flags.
    addFloor(g, CVector(0, 0, 0), CVector(10, 0, 10), 5.0f, 1, 1);
    g.parts.push_back(part(4, 0x4000));
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms);
    // An override of -1 leaves the choice to the purpose; any other value replaces its mask. For
    // example 0x1204 contains 0x1000 but not 0x4000, so the floor at 0 is skipped and the ray
    // stops at 5. An override of 0 skips neither, and the upper floor is met first. An override of
    // 0x4000 removes the upper one and leaves the floor at 0.
    struct Case {
        int purpose;
        int32_t override;
        bool skipWorld;
        float hitY;  // -1: no hit
    } cases[] = {
        {0, -1, false, -1},   // 0x5004 skips both
        {1, -1, false, 5},    // 0x1204 keeps the upper one
        {4, -1, false, 5},    // 0x1084
        {8, -1, false, -1},   // 0x5004
        {99, -1, false, -1},  // out of range: the general default
        {0, 0, false, 5},     // own flags: skip nothing
        {4, 0x4000, false, 0},  // own flags win over the purpose
        {7, 0x4000, true, -1},  // the world skipped
    };
    for (const Case& c : cases) {
        CCollisionInfo q;
        // Falling from 7 to -1, the ray meets the upper floor after 2/8 of its length and the
        // lower after 7/8. When neither is skipped, the upper must be the result.
        q.setupRay(CVector(3, 7, 3), CVector(3, -1, 3));
        q.purpose = c.purpose;
        q.ignoreRoomPartFlags = c.override;
        q.skipWorld = c.skipWorld;
        const bool hit = gPortalSet->collisionDetection(q) != 0;
        EXPECT_EQ(c.hitY >= 0, hit) << c.purpose << " " << c.override;
        if (hit && c.hitY >= 0) {
            EXPECT_NEAR(c.hitY, q.results[0].point.y, 1e-5f) << c.purpose << " " << c.override;
        }
    }
    // The lower floor's part data comes with its hit.
    CCollisionInfo lower;
    lower.setupRay(CVector(3, 7, 3), CVector(3, -1, 3));
    lower.ignoreRoomPartFlags = 0x4000;
    ASSERT_TRUE(gPortalSet->collisionDetection(lower));
    EXPECT_NEAR(0.0f, lower.results[0].point.y, 1e-5f);
    // The surface is the 3 given to the part, not the part's index, which is 0.
    EXPECT_EQ(3u, lower.results[0].context.surface);
}

TEST_F(WorldCollision, ALineOfSightRayBetweenRoomsThatCannotSeeEachOtherIsBlocked)
{
    // The rooms touch at x = 10 and hold no faces or actors, so a blocked ray can only be due to
    // what the rooms are known to see.
    HostVector<SRoomGeometry> rooms{box(CVector(0, 0, 0), CVector(10, 10, 10)),
                                    box(CVector(10, 0, 0), CVector(20, 10, 10))};
    CTestWorld world(rooms);
    auto lineOfSight = [](const CVector& from, const CVector& to, int purpose) {
        CCollisionInfo q;
        q.setupRay(from, to);
        q.purpose = purpose;
        q.stopAtFirstHit = true;
        const bool blocked = gPortalSet->collisionDetection(q) != 0;
        // A ray blocked by the shortcut returns true without recording a hit. Callers must not
        // read a result on the strength of the return value alone.
        EXPECT_EQ(0, q.resultCount);
        return blocked;
    };
    // The third point lies outside both rooms. A line of sight to it counts as blocked, like one
    // to a room that is not seen.
    const CVector a(5, 5, 5), b(15, 5, 5), nowhere(50, 5, 5);
    EXPECT_TRUE(lineOfSight(a, b, 1));
    EXPECT_TRUE(lineOfSight(a, nowhere, 1));
    // Purpose 0 does not take the shortcut: the same ray is walked and finds nothing in the way.
    EXPECT_FALSE(lineOfSight(a, b, 0));
    // Room 1 is entered in the list of room 0, where the ray starts. The list of room 1 stays as
    // it was, so one direction is enough.
    world.rooms[0].pvs[0] = 1;
    world.rooms[0].pvsCount = 1;
    EXPECT_FALSE(lineOfSight(a, b, 1));
}

TEST_F(WorldCollision, ARayThatTestsWaterEndsOnItWithGroundType6)
{
    HostVector<SRoomGeometry> rooms{floorRoom(CVector(0, -1, 0), CVector(10, 10, 10))};
    CTestWorld world(rooms);
    CWater water;
    water.enabled = 1;
    water.height = 2.0f;
    CWater* const savedWater = gWater;
    const uint8_t savedEnabled = gPortalSet->waterEnabled;
    // The global points at a local, so it must be put back before the test returns. The loop uses
    // EXPECT, not ASSERT, so that a failure cannot skip the restoring lines.
    gWater = &water;
    gPortalSet->waterEnabled = 1;
    // From 5 to -5 the ray meets the water at 2 after 0.3 of its length and the floor at 0 after
    // 0.5, so the water comes first. It counts only when crossed from above: a ray starting at 1
    // goes on to the floor, and one running level at 2 meets nothing.
    struct Case {
        CVector from, to;
        bool testWater;
        bool onWater;
        bool hits;
    } cases[] = {
        {CVector(3, 5, 3), CVector(3, -5, 3), true, true, true},
        {CVector(3, 5, 3), CVector(3, -5, 3), false, false, true},   // not asked
        {CVector(3, 1, 3), CVector(3, -5, 3), true, false, true},    // starts below it
        {CVector(3, 5, 3), CVector(3, 3, 3), true, false, false},    // ends above it
        {CVector(1, 2, 1), CVector(9, 2, 9), true, false, false},    // level with it
    };
    for (const Case& c : cases) {
        CCollisionInfo q;
        q.setupRay(c.from, c.to);
        q.testWater = c.testWater;
        EXPECT_EQ(c.hits, gPortalSet->collisionDetection(q) != 0) << c.from.y << " " << c.to.y;
        if (!c.hits)
            continue;
        const SCollisionResult& r = q.results[q.resultCount - 1];
        EXPECT_EQ(c.onWater ? 6u : 1u, r.context.surface);
        EXPECT_FLOAT_EQ(c.onWater ? 2.0f : 0.0f, r.point.y);
        if (c.onWater) {
            // The surface stays in the query's own context after the walk, unlike the room index,
            // which goes back to -1.
            EXPECT_EQ(6u, q.context.surface);
            EXPECT_EQ(CVector(0, 1, 0), r.normal);
            EXPECT_EQ(0, r.context.roomIndex);
        }
    }
    gWater = savedWater;
    gPortalSet->waterEnabled = savedEnabled;
}

TEST_F(WorldCollision, OnlyCollidableActorsThatTheQueryDoesNotIgnoreAreTested)
{
    HostVector<SRoomGeometry> rooms{box(CVector(0, 0, 0), CVector(10, 10, 10))};
    CTestWorld world(rooms);
    // Added with no flags, this one stands on the ray's path like the other two, at x = 3, and is
    // passed over for want of the collidable flag.
    CProbeActor* plain = place(CVector(3, 5, 5), 0);
    CProbeActor* collidable = place(CVector(6, 5, 5));
    CProbeActor* ignored = place(CVector(8, 5, 5));
    CCollisionInfo q;
    q.setupRay(CVector(1, 5, 5), CVector(9.5f, 5, 5));
    q.ignoreActor(asActor(ignored));
    const bool hit = gPortalSet->collisionDetection(q) != 0;
    EXPECT_EQ(0, plain->tests);
    EXPECT_EQ(0, ignored->tests);
    EXPECT_EQ(1, collidable->tests);
    EXPECT_TRUE(hit);
    // The query does not keep the actor in its context once the walk is over.
    EXPECT_EQ(nullptr, q.context.actor);

    // Purpose 3 and a query that ignores every actor test none.
    for (int variant = 0; variant < 2; ++variant) {
        CCollisionInfo none;
        none.setupRay(CVector(1, 5, 5), CVector(9.5f, 5, 5));
        if (variant == 0)
            none.purpose = 3;
        else
            none.ignoredActorCount = -1;
        EXPECT_FALSE(gPortalSet->collisionDetection(none));
    }
    // The count is still the 1 from the first query, so neither variant reached the actor.
    EXPECT_EQ(1, collidable->tests);
}

TEST_F(WorldCollision, ARayStartingInsideAnActorsSphereTestsItWhereverItPoints)
{
    HostVector<SRoomGeometry> rooms{box(CVector(0, 0, 0), CVector(10, 10, 10))};
    CTestWorld world(rooms);
    CProbeActor* actor = place(CVector(5, 5, 5));
    CProbeActor* behind = place(CVector(2, 5, 5));
    CCollisionInfo q;
    // The ray starts 0.2 from the first actor's centre and points away from it, yet that actor
    // must be tested. The second is 3.2 behind the start, too far for its sphere to hold the
    // start, and is left alone.
    q.setupRay(CVector(5.2f, 5, 5), CVector(9, 5, 5));
    gPortalSet->collisionDetection(q);
    EXPECT_EQ(1, actor->tests);
    EXPECT_EQ(0, behind->tests);
}

TEST_F(WorldCollision, AStopAtFirstHitQueryEndsAtItsFirstHit)
{
    HostVector<SRoomGeometry> rooms{floorRoom(CVector(0, -1, 0), CVector(10, 5, 10))};
    CTestWorld world(rooms, false);
    loadSplitBsp();
    // Two actors, one on each side of the plane.
    CProbeActor* near = place(CVector(3, 2, 2));
    CProbeActor* far = place(CVector(7, 2, 2));
    CCollisionInfo ray;
    ray.setupRay(CVector(1, 2, 2), CVector(9, 2, 2));
    ray.stopAtFirstHit = true;
    EXPECT_TRUE(gPortalSet->collisionDetection(ray));
    // Only the sum is checked: one actor is tested, and the test does not fix which leaf is walked
    // first.
    EXPECT_EQ(1, near->tests + far->tests);
    // The capsule walk still visits every node.
    near->tests = far->tests = 0;
    CCollisionInfo capsule;
    // The capsule runs from x = 1 to 9 through both actors. Here the flag does not cut the walk
    // short, so each is tested once.
    capsule.setupCapsule(CVector(1, 2, 2), CVector(9, 2, 2), 0.5f);
    capsule.stopAtFirstHit = true;
    EXPECT_TRUE(gPortalSet->collisionDetection(capsule));
    EXPECT_EQ(1, near->tests);
    EXPECT_EQ(1, far->tests);
}

TEST_F(WorldCollision, ASetWithoutABspFindsNothingAndDamagesNothing)
{
    HostVector<SRoomGeometry> rooms{floorRoom(CVector(0, -1, 0), CVector(10, 5, 10), part(1, 0, 0))};
    // No BSP is loaded afterwards. The ray would cross the floor at y = 0, but without a tree
    // neither walk gets to the room.
    CTestWorld world(rooms, false, 1);
    CCollisionInfo q;
    q.setupRay(CVector(3, 2, 3), CVector(3, -2, 3));
    EXPECT_FALSE(gPortalSet->collisionDetection(q));
    SDamageInfo damage;
    EXPECT_EQ(0, gPortalSet->damageWorld(q, damage, nullptr, nullptr));
}

// Three walls of breaker 0 across x, and breaker 1's wall past them.
SRoomGeometry breakerRoom()
{
    SRoomGeometry g = box(CVector(0, -1, 0), CVector(10, 5, 10));
    // Each wall is a square of two triangles, 4 high and 4 deep. All three use part 0 and so share
    // breaker 0, which lets one query hit the same breaker several times.
    for (float x : {2.0f, 2.5f, 3.0f}) {
        g.triangles.push_back(triangle(CVector(x, 0, 0), CVector(x, 0, 4), CVector(x, 4, 0), 0));
        g.triangles.push_back(triangle(CVector(x, 4, 0), CVector(x, 0, 4), CVector(x, 4, 4), 0));
    }
    g.triangles.push_back(triangle(CVector(8, 0, 0), CVector(8, 0, 4), CVector(8, 4, 0), 1));
    g.triangles.push_back(triangle(CVector(8, 4, 0), CVector(8, 0, 4), CVector(8, 4, 4), 1));
    g.parts.push_back(part(1, 0, 0));
    g.parts.push_back(part(1, 0, 1));
    return g;
}

bool vetoAll(const CCollisionInfo&, SDamageInfo*, void* calls)
{
    // The caller's pointer comes through damageWorld untouched and is used here as a counter.
    // Returning false keeps the damage from being given.
    ++*static_cast<int*>(calls);
    return false;
}

bool doubleIt(const CCollisionInfo&, SDamageInfo* damage, void*)
{
    damage->strength *= 2;
    return true;
}

TEST_F(WorldCollision, DamageWorldHurtsWhatItTouchesUnlessTheCallbackSaysNo)
{
    HostVector<SRoomGeometry> rooms{breakerRoom()};
    CTestWorld world(rooms, true, 2);
    // The ray runs along y = 1, z = 1 up to x = 6.5. It passes the three walls and the actors at 5
    // and 6, but ends short of breaker 1's wall at 8. The third actor stands at z = 8, well off
    // its path.
    CProbeActor* taker = place(CVector(5, 1, 1));
    CProbeActor* refuser = place(CVector(6, 1, 1));
    refuser->takesDamage = false;
    CProbeActor* missed = place(CVector(5, 1, 8));
    auto ray = [](CCollisionInfo& q) {
        q.setupRay(CVector(1, 1, 1), CVector(6.5f, 1, 1));
        // With culling off, the walls are hit whichever way their triangles face.
        q.cullBackFaces = false;
    };
    SDamageInfo damage;
    damage.strength = 10;

    // Vetoed: nothing is hurt; every hit asked.
    CCollisionInfo q;
    ray(q);
    int calls = 0;
    EXPECT_EQ(0, gPortalSet->damageWorld(q, damage, vetoAll, &calls));
    EXPECT_EQ(0, taker->hurts + refuser->hurts + missed->hurts);
    // Breaker 0 asks once for its three walls, and each of the two actors on the path asks once: 3
    // calls, not 5.
    EXPECT_EQ(3, calls);

    // Allowed: the breaker hit through three walls counts once, the actor
    // that refuses is hurt but not counted, and the damage is the edited one.
    CCollisionInfo again;
    ray(again);
    // The two counted are breaker 0 and the actor that accepts.
    EXPECT_EQ(2, gPortalSet->damageWorld(again, damage, doubleIt, nullptr));
    EXPECT_EQ(1, taker->hurts);
    EXPECT_EQ(1, refuser->hurts);
    EXPECT_EQ(0, missed->hurts);
    // 10 doubled once. If the doubling carried over from hit to hit, an actor asked after another
    // would get 40 or more.
    EXPECT_FLOAT_EQ(20.0f, taker->lastStrength);
    EXPECT_TRUE(taker->allRecordsLow);
    // The count is 1 after the walk: breaker 0 is listed once, and breaker 1 was not reached.
    EXPECT_EQ(0, CBoundingVolumeTree::getIntersectedBreakerCount() - 1);

    // A switched-off breaker takes nothing.
    world.breakers[0].masterEnable = false;
    CCollisionInfo off;
    ray(off);
    // The actors are left out so that the breaker is the only thing that could be counted.
    off.ignoredActorCount = -1;
    EXPECT_EQ(0, gPortalSet->damageWorld(off, damage, nullptr, nullptr));
}

TEST_F(WorldCollision, DamageWorldReachesBelowTheRootWithEveryKindOfQuery)
{
    // The breaker and an actor stand in the back leaf (x below 5): each
    // query hurts both.
    SRoomGeometry g = breakerRoom();
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms, false, 2);
    loadSplitBsp();
    CProbeActor* actor = place(CVector(2.5f, 1, 2));
    struct Case {
        const char* name;
        void (*setup)(CCollisionInfo&);
    } cases[] = {
        {"capsule", [](CCollisionInfo& q) { q.setupCapsule(CVector(2.5f, 1, 2), CVector(2.5f, 1, 2.2f), 0.7f); }},
        {"particle",
         [](CCollisionInfo& q) { q.setupParticle(CVector(1, 1, 2), CVector(3, 0, 0), CVector(0, 0, 0), 1.0f); }},
        {"physics sphere",
         [](CCollisionInfo& q) {
             const float centre[3] = {2.5f, 1, 2};
             q.setupSphereODE(centre, 0.7f);
         }},
    };
    SDamageInfo damage;
    for (const Case& c : cases) {
        // Set back for each case, so that a query which misses the actor is not hidden by the hurt
        // of the one before.
        actor->hurts = 0;
        CCollisionInfo q;
        c.setup(q);
        EXPECT_EQ(2, gPortalSet->damageWorld(q, damage, nullptr, nullptr)) << c.name;
        EXPECT_EQ(1, actor->hurts) << c.name;
    }
}

TEST_F(WorldCollision, DamageWorldClassifiesEveryFaceOfAMesh)
{
    HostVector<SRoomGeometry> rooms{box(CVector(0, 0, 0), CVector(10, 10, 10))};
    CTestWorld world(rooms, false);
    loadSplitBsp();
    CProbeActor* back = place(CVector(2, 5, 5));
    // A mesh whose centre and first face are in front of x = 5; only its
    // second face reaches behind.
    CCollisionInfo q;
    // The type is chosen before prim.mesh is filled in, and the mesh is sized before its faces are
    // written.
    q.setPrimitiveType(eCollisionPrimitive_Mesh);
    SCollisionCollideMesh& mesh = q.prim.mesh;
    mesh.resize(2, false);
    mesh.faceCount = 2;
    mesh.meshKind = 0;
    mesh.centroid = CVector(7, 5, 5);
    mesh.faces[0].bounds = CBoundingBox3D(CVector(6, 4, 4), CVector(8, 6, 6));
    // This face spans x = 1 to 8 and so lies on both sides of the plane. Judged by the centroid at
    // 7 or by the first face, from 6 to 8, the mesh would be wholly in front and the actor at x =
    // 2 missed.
    mesh.faces[1].bounds = CBoundingBox3D(CVector(1, 4, 4), CVector(8, 6, 6));
    q.bounds = CBoundingBox3D(CVector(1, 4, 4), CVector(8, 6, 6));
    SDamageInfo damage;
    EXPECT_EQ(1, gPortalSet->damageWorld(q, damage, nullptr, nullptr));
    EXPECT_EQ(1, back->hurts);
}

TEST_F(WorldCollision, DamageWorldHurtsEveryActorOfACrowdedNode)
{
    HostVector<SRoomGeometry> rooms{box(CVector(0, 0, 0), CVector(10, 10, 10))};
    CTestWorld world(rooms);
    // All of them stand at one point and so share a node. A walk that gathered a node's actors in
    // a shorter list would lose some.
    const int kCrowd = 300;
    for (int i = 0; i < kCrowd; ++i)
        place(CVector(5, 5, 5));
    CCollisionInfo q;
    const float centre[3] = {5, 5, 5};
    q.setupSphereODE(centre, 1.0f);
    SDamageInfo damage;
    EXPECT_EQ(kCrowd, gPortalSet->damageWorld(q, damage, nullptr, nullptr));
    // The total alone could hide one actor hurt twice and another not at all, so each is checked.
    for (const auto& actor : actors)
        EXPECT_EQ(1, actor->hurts);
}

}  // namespace
