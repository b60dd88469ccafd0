// The rooms' bounding-volume tree queries as the program installs them: the
// ray against testing every triangle, one-sided rays, the face filter and
// its cache (switched-off parts, skipped breakable parts), the breakers of
// damage-world mode, the physics leaf and triangle lists, and the walks of
// the set tree taking each leaf's room.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "engine/collide/collide_world_hooks.h"
#include "engine/collide/collision_info.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"
#include "engine/world/world_collision.h"
#include "tests/support/world_room_builder.h"

using namespace world_test;

namespace {

// The ignore mask and the damage flag are global to the queries, so each test starts with both
// cleared. TearDown clears the flag again because a failed ASSERT can leave a test while it is
// still set.
class BvtQuery : public testing::Test {
protected:
    void SetUp() override
    {
        installWorldCollisionServices();
        bvt_setRoomPartFlagsToIgnore(0);
        bvt_setDamageWorldFlag(false);
    }
    void TearDown() override { bvt_setDamageWorldFlag(false); }
};

// The floor lies on the bottom face of a 10-unit cube and has two triangles per square, so the
// default makes 8. The given part is the room's only one, at index 0.
SRoomGeometry floorRoom(const CCollisionPart& p, int squares = 2)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10));
    addFloor(g, CVector(0, 0, 0), CVector(10, 0, 10), 0.0f, squares);
    g.parts.push_back(p);
    return g;
}

// Fills in by hand what a moving sphere gets from its setup call. The bounds must enclose the
// sphere, as they are set apart from the primitive, and the starting limit for T is the squared
// radius, not a fraction of a path.
void setupSphere(CCollisionInfo& q, const CVector& centre, float radius)
{
    q.setPrimitiveType(eCollisionPrimitive_Sphere);
    q.prim.sphere.setup(centre, radius);
    q.bounds.setToPoint(centre);
    q.bounds.expand(radius);
    q.updateIntersectT(radius * radius);
}

// Each call builds a fresh query, so anything that carries over from one call to the next comes
// from the shared face lists, not from the query.
bool sphereHitsRoom(CRoom& room, const CVector& centre, float radius, bool skipBreakable = false)
{
    CCollisionInfo q;
    setupSphere(q, centre, radius);
    q.ignoreBreakableParts = skipBreakable;
    return q.intersectBVT(room.tree.getTree());
}

TEST_F(BvtQuery, ARayThroughTheTreeFindsWhatTestingEveryTriangleFinds)
{
    // A soup of triangles in two parts; rays in every direction.
    std::mt19937 rng(7);
    // Corners lie at most 1.5 from the first one on each axis, so all triangles stay within the
    // bounds of -2 to 22.
    std::uniform_real_distribution<float> pos(0.0f, 20.0f), off(-1.5f, 1.5f);
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(-2, -2, -2), CVector(22, 22, 22));
    // The two parts differ in ground type and flags, so a hit that reports the wrong part's data
    // shows up below.
    g.parts.push_back(part(1, 0x10));
    g.parts.push_back(part(2, 0x20, -1));
    // The library's own ray test is one-sided: two-sided rays are checked
    // against every triangle and its reverse.
    for (int i = 0; i < 1500; ++i) {
        const CVector a(pos(rng), pos(rng), pos(rng));
        g.triangles.push_back(
            triangle(a, a + CVector(off(rng), off(rng), off(rng)), a + CVector(off(rng), off(rng), off(rng)), i & 1));
    }
    const HostVector<SCollisionTri> all = collisionTris(g);
    HostVector<SCollisionTri> both;
    // The loop takes a copy, so reversing it leaves the one-sided list alone. Swapping two corners
    // turns the triangle over, and the stored normal has to be computed again to match.
    for (SCollisionTri tri : all) {
        both.push_back(tri);
        std::swap(tri.p1, tri.p2);
        tri.computeNormal();
        both.push_back(tri);
    }
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms);
    int hits = 0;
    for (int r = 0; r < 300; ++r) {
        const CVector start(pos(rng), pos(rng), pos(rng)), end(pos(rng), pos(rng), pos(rng));
        CCollisionInfo tree, every;
        tree.setupRay(start, end);
        every.setupRay(start, end);
        // Odd rays are one-sided and even rays two-sided, 150 of each.
        tree.cullBackFaces = every.cullBackFaces = (r & 1) != 0;
        const bool treeHit = tree.intersectBVT(world.rooms[0].tree.getTree());
        const HostVector<SCollisionTri>& reference = tree.cullBackFaces ? all : both;
        const bool everyHit = every.intersectTriList(reference.data(), int(reference.size()));
        ASSERT_EQ(everyHit, treeHit) << "ray " << r;
        if (!treeHit)
            continue;
        hits++;
        // Only the distance is compared with the reference, because the doubled list numbers its
        // triangles differently from a leaf.
        EXPECT_NEAR(every.earliestT, tree.earliestT, 1e-4f) << "ray " << r;
        const SCollisionResult& hit = tree.results[0];
        EXPECT_NEAR(hit.point.x, (start + (end - start) * tree.earliestT).x, 1e-3f);
        // The face index names the leaf face; its part gives the data.
        const CBoundingVolumeLeaf* leaf = static_cast<const CBoundingVolumeLeaf*>(hit.context.userData);
        ASSERT_NE(nullptr, leaf);
        ASSERT_GE(hit.context.triangleIndex, 0);
        ASSERT_LT(hit.context.triangleIndex, leaf->faceCount);
        // A face word carries its part index from bit 21 up: 2097152 plus a smaller face number
        // belongs to part 1.
        const int partIndex = int(leaf->faces[hit.context.triangleIndex] >> 21);
        EXPECT_EQ(partIndex, hit.context.partIndex);
        EXPECT_EQ(uint32_t(g.parts[partIndex].groundType), hit.context.surface);
        EXPECT_EQ(int32_t(g.parts[partIndex].flags), hit.context.subIndex);
        EXPECT_EQ(-1, hit.context.entityIndex);
    }
    // Guards against a pass in which hardly any ray reached the checks above.
    EXPECT_GT(hits, 30);
}

TEST_F(BvtQuery, AOneSidedRayMissesABackFaceATwoSidedOneHitsIt)
{
    HostVector<SRoomGeometry> rooms{floorRoom(part(1))};
    CTestWorld world(rooms);
    struct Case {
        float fromY, toY;
        bool oneSided, hits;
    } cases[] = {
        {5, -5, true, true},   // from the front
        {-5, 5, true, false},  // from behind
        {5, -5, false, true},
        {-5, 5, false, true},
        {5, 1, true, false},   // ends short of the floor
    };
    for (const Case& c : cases) {
        CCollisionInfo q;
        q.setupRay(CVector(3, c.fromY, 3), CVector(3, c.toY, 3));
        q.cullBackFaces = c.oneSided;
        EXPECT_EQ(c.hits, q.intersectBVT(world.rooms[0].tree.getTree())) << c.fromY << " " << c.oneSided;
        if (c.hits) {
            // From 5 to -5 the floor at 0 is halfway, whichever way the ray runs. The ray that
            // stops at y = 1 would need T = 1.25, past its end.
            EXPECT_NEAR(0.5f, q.earliestT, 1e-6f);
        }
    }
}

TEST_F(BvtQuery, ARayThatKeepsSeveralResultsListsEveryFaceItCrosses)
{
    // Three stacked floors: one result each, in any order.
    SRoomGeometry g = floorRoom(part(1), 1);
    addFloor(g, CVector(0, 0, 0), CVector(10, 0, 10), 2.0f, 1);
    addFloor(g, CVector(0, 0, 0), CVector(10, 0, 10), 4.0f, 1);
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms);
    SCollisionResult list[8];
    CCollisionInfo q;
    q.setupRay(CVector(3, 5, 3), CVector(3, -5, 3));
    // Space for eight results means that a face reported twice raises the count instead of being
    // cut off.
    q.setResultList(list, 0, 8);
    q.keepAllResults = true;
    ASSERT_TRUE(q.intersectBVT(world.rooms[0].tree.getTree()));
    ASSERT_EQ(3, q.resultCount);
    std::set<float> heights;
    for (int i = 0; i < 3; ++i)
        heights.insert(list[i].point.y);
    EXPECT_EQ((std::set<float>{0.0f, 2.0f, 4.0f}), heights);
}

TEST_F(BvtQuery, ASwitchedOffPartIsMissedOnceTheCacheIsInvalidated)
{
    CCollisionPart floor = part(1, kPartFlag_Switchable);
    // The queued request further down finds the part by this value.
    floor.nameHash = 42;
    HostVector<SRoomGeometry> rooms{floorRoom(floor)};
    CTestWorld world(rooms);
    CRoom& room = world.rooms[0];
    // This mask keeps a part that is merely switchable and drops it once the off flag is set.
    bvt_setRoomPartFlagsToIgnore(0x5004);
    // Besides checking the hit, this query fills the cached list that the next one reuses.
    EXPECT_TRUE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f));

    // The cached lists stand until the parts are said to have changed.
    room.collisionParts[0].flags |= kPartFlag_Off;
    EXPECT_TRUE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f));
    invalidateCollisionCache();
    EXPECT_FALSE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f));

    // Switching it on through the set's queue invalidates by itself.
    gPortalSet->queueEnableRoomPart(0, 42, 1);
    gPortalSet->processQueuedEnableRoomParts();
    EXPECT_TRUE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f));
    // Another mask refills the list.
    bvt_setRoomPartFlagsToIgnore(kPartFlag_Switchable);
    EXPECT_FALSE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f));
}

TEST_F(BvtQuery, SkippingBreakablePartsDoesNotLeakIntoTheNextQuerysList)
{
    HostVector<SRoomGeometry> rooms{floorRoom(part(1, 0, 0))};
    CTestWorld world(rooms, true, 1);
    CRoom& room = world.rooms[0];
    // Skip, keep, skip: the second call fails if it reuses a list without the breakable part, and
    // the third fails if it reuses a list with it.
    EXPECT_FALSE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f, true));
    EXPECT_TRUE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f, false));
    EXPECT_FALSE(sphereHitsRoom(room, CVector(3, 0.5f, 3), 1.0f, true));
}

// A square wall across the x axis at x, of the part.
void addWall(SRoomGeometry& g, float x, uint32_t part)
{
    // The two triangles split the unit square along y + z = 1 and both face -x. A ray at y = z =
    // 0.3 passes through the first one only, so each wall gives one crossing.
    g.triangles.push_back(triangle(CVector(x, 0, 0), CVector(x, 0, 1), CVector(x, 1, 0), part));
    g.triangles.push_back(triangle(CVector(x, 1, 0), CVector(x, 0, 1), CVector(x, 1, 1), part));
}

TEST_F(BvtQuery, DamageModeGathersEveryEnabledBreakerOnceWhateverTheirNumber)
{
    // 70 breakers of two walls each, breaker 5 switched off, a plain wall
    // first; a ray along x crosses them all.
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(-2, 0, 0), CVector(150, 10, 10));
    const int kBreakers = 70;
    // Part 70 is the plain part, added after the 70 breaker parts, and its wall at x = -0.5 is the
    // nearest to the ray's start at -1.
    addWall(g, -0.5f, kBreakers);
    for (int b = 0; b < kBreakers; ++b) {
        // Breaker b has walls at 2b + 0.5 and 2b + 1, so the last pair stands at 138.5 and 139,
        // before the ray's end at 145.
        addWall(g, 2.0f * float(b) + 0.5f, b);
        addWall(g, 2.0f * float(b) + 1.0f, b);
        g.parts.push_back(part(1, 0, b));
    }
    g.parts.push_back(part(1));
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms, true, kBreakers);
    world.breakers[5].masterEnable = false;

    CCollisionInfo q;
    q.setupRay(CVector(-1, 0.3f, 0.3f), CVector(145, 0.3f, 0.3f));
    q.cullBackFaces = false;
    // There are 141 walls in all, so the result list cannot fill up and hide a wrong count.
    SCollisionResult list[256];
    q.setResultList(list, 0, 256);
    q.keepAllResults = true;
    bvt_setDamageWorldFlag(true);
    // The gathered breakers are kept in static storage, not in the query, so the count has to
    // start from zero before it is read.
    CBoundingVolumeTree::resetIntersectedBreakerCount();
    ASSERT_TRUE(q.intersectBVT(world.rooms[0].tree.getTree()));
    bvt_setDamageWorldFlag(false);
    // 69 enabled breakers with two walls each give 138 results; neither the plain wall nor the two
    // walls of breaker 5 count in this mode.
    EXPECT_EQ(2 * (kBreakers - 1), q.resultCount);
    // Each breaker is crossed twice but must be listed once. The set below then shows that the 69
    // entries are all different.
    ASSERT_EQ(kBreakers - 1, CBoundingVolumeTree::getIntersectedBreakerCount());
    std::set<CBreaker*> seen;
    for (int i = 0; i < CBoundingVolumeTree::getIntersectedBreakerCount(); ++i)
        seen.insert(CBoundingVolumeTree::getIntersectedBreaker(i));
    EXPECT_EQ(size_t(kBreakers - 1), seen.size());
    EXPECT_EQ(0u, seen.count(&world.breakers[5]));
    EXPECT_EQ(0u, seen.count(nullptr));

    // Outside damage mode the plain wall is hit first and nothing is gathered.
    CBoundingVolumeTree::resetIntersectedBreakerCount();
    CCollisionInfo plain;
    plain.setupRay(CVector(-1, 0.3f, 0.3f), CVector(145, 0.3f, 0.3f));
    plain.cullBackFaces = false;
    ASSERT_TRUE(plain.intersectBVT(world.rooms[0].tree.getTree()));
    // Without keepAllResults the first result is the nearest hit, here the plain wall's part 70.
    EXPECT_EQ(kBreakers, plain.results[0].context.partIndex);
    EXPECT_EQ(0, CBoundingVolumeTree::getIntersectedBreakerCount());
}

TEST_F(BvtQuery, ThePhysicsLeafListHoldsAtMost400OverlappingLeaves)
{
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(50, 10, 50));
    addFloor(g, CVector(0, 0, 0), CVector(50, 0, 50), 0.0f, 25);  // 1250 triangles
    // One face to a leaf splits the floor into far more leaves than the list can hold.
    g.leafSize = 1;
    g.parts.push_back(part(1));
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms);
    SCollisionTreeWalks& w = gCollisionTreeWalks;
    CBoundingVolumeNode* root = w.setRoot();
    ASSERT_NE(nullptr, root);
    // The eight spare entries let a small overrun show in the returned end pointer instead of
    // writing past the array.
    CBoundingVolumeNode* list[kBvtMaxTriListLeaves + 8];
    const CBoundingBox3D everything(CVector(-1, -1, -1), CVector(51, 1, 51));
    // The walk returns a pointer just past the last leaf it wrote, so a full list ends at the
    // limit and an empty one returns its own start.
    EXPECT_EQ(list + kBvtMaxTriListLeaves, w.intersectAABBCreateTriListList(root, everything, list));
    const CBoundingBox3D above(CVector(0, 1, 0), CVector(50, 2, 50));
    EXPECT_EQ(list, w.intersectAABBCreateTriListList(root, above, list));
    // A box touching the floor from above overlaps the leaves it touches.
    const CBoundingBox3D touching(CVector(10.5f, 0, 10.5f), CVector(11.5f, 1, 11.5f));
    // The box's lowest y equals the floor's height, so this works only if the overlap test counts
    // touching as overlap.
    CBoundingVolumeNode** end = w.intersectAABBCreateTriListList(root, touching, list);
    EXPECT_GT(end - list, 0);
    for (CBoundingVolumeNode** p = list; p < end; ++p)
        EXPECT_TRUE((*p)->isLeafHolder());
}

TEST_F(BvtQuery, APhysicsBoxOnTheFloorGetsContactsWithItsPartsData)
{
    HostVector<SRoomGeometry> rooms{floorRoom(part(7, 0x40, 0))};
    CTestWorld world(rooms, true, 1);
    SCollisionTreeWalks& w = gCollisionTreeWalks;
    // A unit cube centred at y = 0.4 reaches down to -0.1, which gives the contact depth of 0.1
    // expected below.
    const float position[3] = {5, 0.4f, 5}, lengths[3] = {1, 1, 1};
    // An identity rotation in ODE's layout: three rows of four floats, the fourth being padding.
    const float rotation[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    CCollisionInfo q;
    q.setupBoxODE(position, rotation, lengths);
    // The leaf walk uses these bounds, so they must match the box: 5 ± 0.5 across and 0.4 ± 0.5 in
    // height.
    q.bounds = CBoundingBox3D(CVector(4.5f, -0.1f, 4.5f), CVector(5.5f, 0.9f, 5.5f));
    SCollisionResult results[16];
    q.setResultList(results, 0, 16);
    CBoundingVolumeNode* leaves[kBvtMaxTriListLeaves];
    w.setRoomPartFlagsToIgnore(0x5004);
    // The physics path has two steps: gather the leaves that overlap the bounds, then test the box
    // against the triangles of those leaves.
    CBoundingVolumeNode** end = w.intersectAABBCreateTriListList(w.setRoot(), q.bounds, leaves);
    ASSERT_GT(end - leaves, 0);
    bvt_setDamageWorldFlag(false);
    CBoundingVolumeTree::resetIntersectedBreakerCount();
    ASSERT_TRUE(w.intersectTriListODE(&q, leaves, end));
    ASSERT_GT(q.resultCount, 0);
    for (int i = 0; i < q.resultCount; ++i) {
        EXPECT_EQ(7u, results[i].context.surface);
        EXPECT_EQ(0x40, results[i].context.subIndex);
        // The contact names breaker 0 of its part, yet with damage mode off that breaker must not
        // be gathered.
        EXPECT_EQ(0, results[i].context.entityIndex);
        EXPECT_NEAR(0.1f, results[i].depth, 1e-4f);
    }
    EXPECT_EQ(0, CBoundingVolumeTree::getIntersectedBreakerCount());
    // The query must not go on pointing at a leaf once the walk is over.
    EXPECT_EQ(nullptr, q.context.userData);
}

TEST_F(BvtQuery, WalksOfTheSetTreeFilterByEachLeafsRoom)
{
    // Two rooms; the second's floor is a part the purpose ignores.
    SRoomGeometry first = floorRoom(part(1));
    SRoomGeometry second;
    second.bounds = CBoundingBox3D(CVector(20, 0, 0), CVector(30, 10, 10));
    addFloor(second, CVector(20, 0, 0), CVector(30, 0, 10), 0.0f, 2);
    // Flag 0x4 is one of the bits in 0x5004, so this floor is filtered out while the first room's,
    // with no flags, stays.
    second.parts.push_back(part(2, 0x4));
    HostVector<SRoomGeometry> rooms{first, second};
    CTestWorld world(rooms);
    // This root spans both rooms, so the walk has to look up parts in the room of each leaf; using
    // one room's parts throughout would keep or drop both floors alike.
    CBoundingVolumeNode* root = CBoundingVolumeNode::root;
    ASSERT_NE(nullptr, root);
    bvt_setRoomPartFlagsToIgnore(0x5004);
    // x = 5 is over the first room's floor and x = 25 over the second's, and each kind of query
    // must agree on which one counts.
    for (float x : {5.0f, 25.0f}) {
        const bool kept = x < 10.0f;
        CCollisionInfo sphere;
        setupSphere(sphere, CVector(x, 0.5f, 5), 1.0f);
        EXPECT_EQ(kept, sphere.intersectBVT(root)) << x;
        CCollisionInfo moving;
        moving.setupMovingSphere(CVector(x, 2, 5), 0.5f, CVector(0, -3, 0));
        EXPECT_EQ(kept, moving.intersectBVT(root)) << x;
        CCollisionInfo particle;
        particle.setupParticle(CVector(x, 2, 5), CVector(0, -3, 0), CVector(0, 0, 0), 1.0f);
        EXPECT_EQ(kept, particle.intersectBVT(root)) << x;
        CCollisionInfo ray;
        ray.setupRay(CVector(x, 2, 5), CVector(x, -2, 5));
        EXPECT_EQ(kept, ray.intersectBVT(root)) << x;
        if (kept) {
            EXPECT_EQ(1u, ray.results[0].context.surface);
        }
    }
}

}  // namespace

namespace {

TEST_F(BvtQuery, ALeafNeverTakesAnotherLeafsListAfterTheRingsTagWraps)
{
    // Two leaves of one face each, far apart.
    SRoomGeometry g;
    g.bounds = CBoundingBox3D(CVector(0, -1, 0), CVector(10, 1, 10));
    g.triangles.push_back(triangle(CVector(0, 0, 0), CVector(0, 0, 1), CVector(1, 0, 0)));
    g.triangles.push_back(triangle(CVector(8, 0, 8), CVector(8, 0, 9), CVector(9, 0, 8)));
    g.leafSize = 1;
    g.parts.push_back(part(1));
    g.parts.push_back(part(1, 0x8));
    HostVector<SRoomGeometry> rooms{g};
    CTestWorld world(rooms);
    CBoundingVolumeNode* root = world.rooms[0].tree.getTree();
    // Checked before leaf() is called, since the test needs the root to have a leaf directly on
    // each side.
    ASSERT_TRUE(root->child0 && root->child0->isLeafHolder());
    CBoundingVolumeLeaf* a = root->child0->leaf();
    CBoundingVolumeLeaf* b = root->secondChild()->leaf();
    int count = 0;
    const int* faces = nullptr;
    bvt_setRoomPartFlagsToIgnore(0);
    // The first corner's x is 0 for one triangle and 8 for the other, which tells the leaves
    // apart. It is read rather than assumed, as either triangle may be in the first child. The
    // call also puts this leaf's list into the ring.
    const float aX = a->cacheTriList(nullptr, &count, &faces)->p0[0];

    // Fill the ring 65,536 times over from the other leaf, alternating the
    // mask so that every call refills: the 16-bit tag comes round to the
    // first leaf's again, and the first leaf's entry was last filled, under
    // the same mask, by the other leaf.
    const int kFills = 65536 * 64;
    // With 64 entries filled in turn, the first leaf's entry is refilled at i = 63, 127 and so on.
    // Those are odd, so its last fill uses mask 0, the mask of the first leaf's own call.
    for (int i = 0; i < kFills; ++i) {
        // Neither mask matches the face's part, so the list holds one face either way and only the
        // change of mask forces the refill.
        bvt_setRoomPartFlagsToIgnore(i % 2 ? 0 : 0x2);
        b->cacheTriList(nullptr, &count, &faces);
    }
    bvt_setRoomPartFlagsToIgnore(0);
    const SCollisionTri* list = a->cacheTriList(nullptr, &count, &faces);
    ASSERT_EQ(1, count);
    // A list left by the other leaf would also have one face, so only the corner's x can expose
    // the mix-up.
    EXPECT_EQ(aX, list[0].p0[0]);
}

}  // namespace
