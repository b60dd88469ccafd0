// The navigation mesh: its block (good, empty, bad and short), runtime data,
// part switching with the clearance bookkeeping, the closest-polygon searches
// with their cache, and embedding a point in a polygon.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "engine/core/heap.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/world/navmesh_fixture.h"
#include "tests/support/byte_view.h"
#include "tests/support/native_call.h"
#include "tests/support/skb_builder.h"

using navtest::build;
using navtest::quad;
using navtest::NavMeshTest;
using nav_write::namedPart;

namespace {

// Two quads side by side along x (0..10 and 10..20, z 0..10), parts "a" and
// "b".
nav_write::SMesh navTwoQuads(int32_t terrainB = 3)
{
    // Both quads use the corners at x 10, so the mesh ends up with six vertices, not eight. The
    // last argument of quad is the index of the part the polygon belongs to.
    return build({quad(0, 0, 10, 10, 0), quad(10, 0, 20, 10, 1)}, {namedPart("a"), namedPart("b", terrainB)});
}

// Terrain 5 has bits 1 and 4, so it shares bit 1 with a part of terrain 3. It carries no high bit,
// so a part with 0x10 needs a request that names that bit too.
SFindClosestPolyInfo navInfoAt(const CVector& p, int terrain = 5)
{
    // Fields not set here keep their constructor defaults. The tests lean on these, for example on
    // the horizontal tolerance of 2.0.
    SFindClosestPolyInfo info;
    info.point = p;
    info.terrain = terrain;
    return info;
}

TEST_F(NavMeshTest, AnEmptyBlockLoadsAndFindsNothing)
{
    EXPECT_TRUE(load(nav_write::writeNavBlock(nav_write::SMesh())));
    EXPECT_EQ(0, gNavMesh->numPolys);
    EXPECT_EQ(nullptr, gNavMesh->fastList);
    SFindClosestPolyInfo info = navInfoAt(CVector(1, 0, 1));
    EXPECT_FALSE(gNavMesh->findClosestPoly(info));
    SNavPoly* poly = reinterpret_cast<SNavPoly*>(1);
    // The overload with separate arguments takes null for the results the caller does not want,
    // here the closest point and the two edge ends.
    EXPECT_FALSE(gNavMesh->findClosestPoly(CVector(1, 0, 1), 2.0f, -1, &poly, nullptr, 5, false, nullptr, nullptr, 0));
    // An empty mesh is valid input and logs nothing, unlike the damaged blocks below, which log
    // one warning each.
    EXPECT_TRUE(navtest::warnings().empty());
}

TEST_F(NavMeshTest, LoadingComputesBoundsNormalsPlanesAndJoins)
{
    nav_write::SMesh mesh = navTwoQuads();
    mesh.polys[1].altMin = 1.0f;
    mesh.polys[1].altMax = 5.0f;
    ASSERT_TRUE(load(mesh));
    ASSERT_EQ(2, gNavMesh->numPolys);
    const SNavPoly& a = gNavMesh->polys[0];
    const SNavPoly& b = gNavMesh->polys[1];
    // The corner list is closed: the slot after the last corner repeats the first, so edge i runs
    // from verts[i] to verts[i + 1] without wrapping. For a quad, verts[4] equals verts[0].
    EXPECT_EQ(a.verts[a.numVerts], a.verts[0]);
    EXPECT_EQ(CVector(0, 1, 0), a.normal);
    EXPECT_EQ(0.0f, a.minX);
    EXPECT_EQ(10.0f, a.maxX);
    EXPECT_EQ(10.0f, a.maxZ);
    EXPECT_EQ(&b, a.neighbours[2]);  // the edge x = 10
    // Edge 0 is the outer side x 0, where no polygon adjoins.
    EXPECT_EQ(nullptr, a.neighbours[0]);
    // Both polygons refer to one edge record. Its index differs because each quad lists its
    // corners in the same order: x 10 is the third side of a and the first side of b.
    EXPECT_EQ(a.edges[2], b.edges[0]);
    // The floor is flat at y 0, so the plane distances come out as altMin and altMax themselves.
    EXPECT_EQ(1.0f, b.lowerPlaneD);
    EXPECT_EQ(5.0f, b.upperPlaneD);
    EXPECT_EQ(CVector(0, 0, 0), gNavMesh->parts[0].bounds.min);
    EXPECT_EQ(CVector(20, 0, 10), gNavMesh->parts[1].bounds.max);
    // Both parts start enabled, so the search list holds both polygons.
    EXPECT_EQ(2, gNavMesh->fastList->count);
    // polygons x 408 + vertices x 12 + parts x 180 + components x 192 +
    // (polygons + 1) x 4 + 352.
    EXPECT_EQ(2 * 408 + 6 * 12 + 2 * 180 + 1 * 192 + 3 * 4 + 352, gNavMesh->getMemoryUsage());
}

// A named field of the first polygon's record, changed to a bad value.
struct SBadNavBlock {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the mesh to damage
    // comes in as the argument.
    void (*spoil)(nav_write::SMesh&);
};

TEST_F(NavMeshTest, CountsAndIndicesOutOfRangeLeaveTheMeshEmptyWithAWarning)
{
    // The undamaged mesh has 6 vertices, 2 polygons, 2 parts, 1 component and 1 edge record, so
    // most cases sit just one step outside the valid range. For neighbours -1 is legal and means
    // none, hence -2 as the bad value; an edge that does have a neighbour must name a record.
    const SBadNavBlock cases[] = {
        {"vertex past the count", [](nav_write::SMesh& m) { m.polys[0].verts[1] = (int32_t)m.verts.size(); }},
        {"negative vertex", [](nav_write::SMesh& m) { m.polys[0].verts[0] = -1; }},
        {"neighbour past the count", [](nav_write::SMesh& m) { m.polys[0].neighbours[0] = 2; }},
        {"neighbour below -1", [](nav_write::SMesh& m) { m.polys[0].neighbours[0] = -2; }},
        {"edge record past the count", [](nav_write::SMesh& m) { m.polys[0].edges[2] = 1; }},
        {"shared edge naming no record", [](nav_write::SMesh& m) { m.polys[0].edges[2] = -1; }},
        {"part past the count", [](nav_write::SMesh& m) { m.polys[1].part = 2; }},
        {"component past the count", [](nav_write::SMesh& m) { m.polys[0].component = 1; }},
        {"no corners", [](nav_write::SMesh& m) { m.polys[0].verts.clear(); }},
        {"13 corners", [](nav_write::SMesh& m) { m.polys[0].verts.assign(13, 0); }},
        {"five part links", [](nav_write::SMesh& m) { m.parts[0].links.resize(5); }},
        // Components are only counted: more than polygons is a damaged count
        // that would size an allocation the file does not bound.
        {"more components than polygons", [](nav_write::SMesh& m) { m.components = 3; }},
    };
    for (const SBadNavBlock& c : cases) {
        // Each case starts from a fresh mesh, so a failure can only come from its own damage.
        nav_write::SMesh mesh = navTwoQuads();
        c.spoil(mesh);
        navtest::warnings().clear();
        // Starts as true so that the load has to write false: a complete block with bad values
        // must not be reported as a short one.
        bool truncated = true;
        EXPECT_FALSE(load(nav_write::writeNavBlock(mesh), &truncated)) << c.name;
        EXPECT_FALSE(truncated) << c.name;
        EXPECT_EQ(0, gNavMesh->numPolys) << c.name;
        EXPECT_EQ(0, gNavMesh->numVerts) << c.name;
        EXPECT_EQ(nullptr, gNavMesh->fastList) << c.name;
        EXPECT_EQ(1u, navtest::warnings().size()) << c.name;
    }
    // A negative count.
    HostBytes block = nav_write::writeNavBlock(navTwoQuads());
    // The bytes 0xFFFFFFFF read as -1 in a signed count. It must be refused before it can serve as
    // a size or a loop limit.
    putLE32(block, 4 + 8, (uint32_t)-1);
    EXPECT_FALSE(load(block));
    EXPECT_EQ(0, gNavMesh->numPolys);
}

TEST_F(NavMeshTest, AShortBlockFailsAsTruncatedWhereverItEnds)
{
    const HostBytes block = nav_write::writeNavBlock(navTwoQuads());
    // The step of 7 moves the cut through all four byte positions of a 32-bit word (4, 11, 18,
    // 25), so blocks end inside a value as well as between two. The full size is never reached.
    for (size_t cut = 4; cut < block.size(); cut += 7) {
        const HostBytes shortBlock(block.begin(), block.begin() + cut);
        // The opposite start value to the test above, so here the load has to write true.
        bool truncated = false;
        EXPECT_FALSE(load(shortBlock, &truncated)) << cut;
        EXPECT_TRUE(truncated) << cut;
        EXPECT_EQ(0, gNavMesh->numPolys) << cut;
    }
    // Counts far beyond the block are refused before anything is allocated.
    HostBytes huge = block;
    // 0x7FFFFFF0 is still positive as a signed number, so a check for negative counts would let it
    // through. It has to fail against the bytes that are left, which is why the result is
    // truncated.
    putLE32(huge, 4, 0x7FFFFFF0u);
    bool truncated = false;
    EXPECT_FALSE(load(huge, &truncated));
    EXPECT_TRUE(truncated);
}

TEST_F(NavMeshTest, APointInsideEndsTheSearchAtOnceWithResultTwo)
{
    // Two polygons over the same floor: the first one listed holds the
    // point, so the search stops there even though the later one ties.
    ASSERT_TRUE(load(build({quad(0, 0, 10, 10), quad(0, 0, 10, 10)}, {namedPart("a")})));
    SFindClosestPolyInfo info = navInfoAt(CVector(5, 1, 5));
    // Called directly, the second polygon also answers 2. That shows the full search below picks
    // the first one by stopping early, not because the second is unfit.
    EXPECT_EQ(2, gNavMesh->getClosestPointOnPoly(&gNavMesh->polys[1], info));
    EXPECT_EQ(0.0f, info.distSq);
    EXPECT_EQ(CVector(5, 1, 5), info.closestPoint);
    // The height of 1.0 above the floor is reported here but adds nothing to distSq, which is 0.
    EXPECT_EQ(1.0f, info.vOffset);

    SFindClosestPolyInfo full = navInfoAt(CVector(5, 1, 5));
    ASSERT_TRUE(gNavMesh->findClosestPoly(full, gNavMesh->fastList));
    EXPECT_EQ(&gNavMesh->polys[0], full.poly);
    EXPECT_EQ(0.0f, full.hDist);
}

// A result of 1 does not end the search, so both quads are measured. A later polygon replaces the
// best one on an equal distance, which makes the order of the list part of the result.
TEST_F(NavMeshTest, EqualPositiveDistancesGoToTheLaterPolygon)
{
    // Two quads with a gap between x 10 and 12; the point at x 11 lies 1.0
    // from both.
    ASSERT_TRUE(load(build({quad(0, 0, 10, 10), quad(12, 0, 22, 10)}, {namedPart("a")})));
    SFindClosestPolyInfo info = navInfoAt(CVector(11, 0, 5));
    ASSERT_TRUE(gNavMesh->findClosestPoly(info, gNavMesh->fastList));
    EXPECT_EQ(&gNavMesh->polys[1], info.poly);
    EXPECT_FLOAT_EQ(1.0f, info.hDist);
    EXPECT_EQ(CVector(12, 0, 5), info.closestPoint);
    EXPECT_EQ(CVector(12, 0, 0), info.edgeStart);
    EXPECT_EQ(CVector(12, 0, 10), info.edgeEnd);
}

TEST_F(NavMeshTest, TolerancesAndTerrainDecideEligibility)
{
    // Terrain 0x13 splits into the low bits 3 and the high bit 0x10. A request needs at least one
    // low bit in common and must also carry the part's high bit: 0x11 passes, 0x01 lacks 0x10, and
    // 0x14 has 0x10 but shares none of the low bits.
    ASSERT_TRUE(load(build({quad(0, 0, 10, 10)}, {namedPart("a", 0x13)})));
    const SNavPoly* poly = &gNavMesh->polys[0];
    struct SCase {
        CVector point;
        int terrain;
        // -1 accepts any component; another value must equal the polygon's own.
        int component;
        // 2 means the point is over the polygon, 1 that it is beside it but within tolerance, -1
        // that terrain or component rule the polygon out, and -2 that it is too far away. The
        // vertical limits are inclusive and uneven: 8.0 above but only 2.0 below.
        int expected;
    } cases[] = {
        {CVector(5, 0, 5), 0x11, -1, 2},    // land and the part's high bit
        {CVector(5, 0, 5), 0x01, -1, -1},   // the part's high bit is missing
        {CVector(5, 0, 5), 0x14, -1, -1},   // no low bit in common
        {CVector(5, 0, 5), 0x11, 1, -1},    // another component
        {CVector(5, 8, 5), 0x11, -1, 2},    // 8.0 above the plane
        {CVector(5, 8.5f, 5), 0x11, -1, -2},
        {CVector(5, -2, 5), 0x11, -1, 2},   // 2.0 below
        {CVector(5, -2.5f, 5), 0x11, -1, -2},
        {CVector(11.5f, 0, 5), 0x11, -1, 1},  // 1.5 beside it
        {CVector(12.5f, 0, 5), 0x11, -1, -2}, // beyond hDistTol 2.0
    };
    for (const SCase& c : cases) {
        SFindClosestPolyInfo info = navInfoAt(c.point, c.terrain);
        info.component = c.component;
        EXPECT_EQ(c.expected, gNavMesh->getClosestPointOnPoly(poly, info))
            << c.point.x << "," << c.point.y << " terrain " << c.terrain;
    }
}

// With useAltBounds the height is compared with the band 3..9 instead of the floor. Inside the
// band the result is 2 with no offset; outside it the gap counts as distance, so a point straight
// above gets 1 and not 2.
TEST_F(NavMeshTest, AltitudeModeMeasuresFromTheBand)
{
    nav_write::SMesh mesh = build({quad(0, 0, 10, 10)}, {namedPart("air", 2)});
    mesh.polys[0].altMin = 3.0f;
    mesh.polys[0].altMax = 9.0f;
    ASSERT_TRUE(load(mesh));
    const SNavPoly* poly = &gNavMesh->polys[0];
    struct SCase {
        float y;
        int expected;
        // The signed step that brings the point back to the band: from y 10 it is -1 to reach 9,
        // from y 2 it is +1 to reach 3. At 11.5 and 0.5 the gap is 2.5, which is too far.
        float offset;
    } cases[] = {{5, 2, 0}, {10, 1, -1}, {11.5f, -2, 0}, {2, 1, 1}, {0.5f, -2, 0}};
    for (const SCase& c : cases) {
        SFindClosestPolyInfo info = navInfoAt(CVector(5, c.y, 5), 2);
        info.useAltBounds = 1;
        EXPECT_EQ(c.expected, gNavMesh->getClosestPointOnPoly(poly, info)) << c.y;
        // The result fields are compared only when the polygon was accepted.
        if (c.expected > 0) {
            EXPECT_EQ(c.offset, info.vOffset) << c.y;
            EXPECT_EQ(c.offset * c.offset, info.distSq) << c.y;
            EXPECT_EQ(c.y + c.offset, info.closestPoint.y) << c.y;
        }
    }
}

TEST_F(NavMeshTest, DownwardAndSteepPolygonsAreNeverFound)
{
    nav_write::SOutline down = quad(0, 0, 10, 10);
    std::swap(down.corners[1], down.corners[3]);  // the other winding
    nav_write::SOutline wall;
    // The wall stands in the plane x 20, so its normal is horizontal and has no upward component.
    wall.corners = {CVector(20, 0, 0), CVector(20, 10, 0), CVector(20, 10, 10), CVector(20, 0, 10)};
    ASSERT_TRUE(load(build({down, wall}, {namedPart("a")})));
    EXPECT_LT(gNavMesh->polys[0].normal.y, 0.0f);
    // Each point lies exactly on one of the polygons, so distance cannot be the reason for the
    // miss; only the direction of the normal can.
    for (const CVector& p : {CVector(5, 0, 5), CVector(20, 5, 5)}) {
        SFindClosestPolyInfo info = navInfoAt(p);
        EXPECT_FALSE(gNavMesh->findClosestPoly(info)) << p.x;
    }
}

TEST_F(NavMeshTest, FoundPolygonsAreCachedAndAnExactCacheHitSkipsTheList)
{
    ASSERT_TRUE(load(navTwoQuads()));
    SNavPoly* poly = nullptr;
    CVector closest, edgeStart, edgeEnd;
    ASSERT_TRUE(gNavMesh->findClosestPoly(CVector(15, 0, 5), 2.0f, -1, &poly, &closest, 5, false, &edgeStart,
                                          &edgeEnd, 0.0f));
    EXPECT_EQ(&gNavMesh->polys[1], poly);
    // The link runs both ways: the polygon points to its cache node, and the node holds the
    // polygon.
    ASSERT_NE(nullptr, poly->cacheNode);
    EXPECT_EQ(poly, *gNavMesh->polyCache.head->item());
    // An empty list: only the cache can answer.
    CNavMesh::SFastSearchPolyList none;
    SFindClosestPolyInfo info = navInfoAt(CVector(12, 0, 3));
    EXPECT_TRUE(gNavMesh->findClosestPolyFast(info, &none));
    EXPECT_EQ(poly, info.poly);
    // This point lies in the first quad, which was never cached, and is 7.0 from the cached one,
    // beyond the tolerance.
    SFindClosestPolyInfo miss = navInfoAt(CVector(3, 0, 3));
    EXPECT_FALSE(gNavMesh->findClosestPolyFast(miss, &none));
    // Reset empties the cache.
    gNavMesh->reset();
    EXPECT_EQ(nullptr, gNavMesh->polyCache.head);
    // The polygon's own pointer must be cleared with the cache, or it would still name a node that
    // is no longer in the list.
    EXPECT_EQ(nullptr, gNavMesh->polys[1].cacheNode);
}

TEST_F(NavMeshTest, SwitchingAPartRebuildsTheListAtOnce)
{
    ASSERT_TRUE(load(navTwoQuads()));
    // Part names match without regard to case. An unknown name reads as not enabled.
    EXPECT_TRUE(gNavMesh->getPartEnabledByName("B"));
    EXPECT_FALSE(gNavMesh->getPartEnabledByName("nowhere"));
    int calls = 0;
    auto count = [](void* p) { ++*static_cast<int*>(p); };
    ASSERT_TRUE(gNavMesh->addRuntimeDataChangedCallback(count, &calls));
    gNavMesh->enablePartByName("b", false);
    // The callback runs inside enablePartByName itself, before any search or solve.
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(gNavMesh->runtimeDataChanged);
    SFindClosestPolyInfo info = navInfoAt(CVector(15, 0, 5));
    // With part b off, the nearest floor is the edge x 10, 5.0 away, which the default tolerance
    // of 2.0 would reject.
    info.hDistTol = 10.0f;
    ASSERT_TRUE(gNavMesh->findClosestPoly(info));
    EXPECT_EQ(&gNavMesh->polys[0], info.poly);  // the nearest enabled one
    gNavMesh->enablePartByName("b", false);      // no change: nothing runs
    EXPECT_EQ(1, calls);
    gNavMesh->enablePartByName("b", true);
    SFindClosestPolyInfo again = navInfoAt(CVector(15, 0, 5));
    ASSERT_TRUE(gNavMesh->findClosestPoly(again));
    EXPECT_EQ(&gNavMesh->polys[1], again.poly);
    // A callback is identified by its function and data pointer together. The second removal finds
    // no such pair and returns false.
    EXPECT_TRUE(gNavMesh->removeRuntimeDataChangedCallback(count, &calls));
    EXPECT_FALSE(gNavMesh->removeRuntimeDataChangedCallback(count, &calls));
}

TEST_F(NavMeshTest, TerrainChangesKeepTheHighBits)
{
    ASSERT_TRUE(load(navTwoQuads(0x13)));
    SNavPartInfo& part = gNavMesh->parts[1];
    STerrainTypeInfo none = {0, 0, 0};
    // Only the low bits are replaced: 0x13 with all three switches off leaves 0x10, and with sea
    // alone it becomes 0x14.
    gNavMesh->setPartTerrainTypeByName("b", &none);
    EXPECT_EQ(0x10, part.terrain);
    EXPECT_EQ(1, gNavMesh->numChangedParts);
    gNavMesh->setPartTerrainTypeByName("b", &none);  // the same: nothing
    EXPECT_EQ(1, gNavMesh->numChangedParts);
    STerrainTypeInfo sea = {0, 0, 1};
    gNavMesh->setPartTerrainTypeByName("B", &sea);
    EXPECT_EQ(0x14, part.terrain);
    gNavMesh->setPartTerrainTypeByName("unknown", &sea);
    // The count is of changes, not of distinct parts: b was changed twice and counts twice, while
    // the unknown name adds nothing.
    EXPECT_EQ(2, gNavMesh->numChangedParts);
    gNavMesh->reset();
    // Reset brings back the terrain the part was loaded with and empties the queue.
    EXPECT_EQ(0x13, part.terrain);
    EXPECT_EQ(0, gNavMesh->numChangedParts);
}

TEST_F(NavMeshTest, TheSeventeenthChangeRecalculatesTheFirstSixteen)
{
    ASSERT_TRUE(load(navTwoQuads()));
    SNavEdge& edge = gNavMesh->edges[0];
    // 99.0 is a marker that no calculation here would give, so any recalculation shows at once.
    for (float& c : edge.clearance)
        c = 99.0f;
    STerrainTypeInfo all = {1, 1, 1}, landAir = {1, 1, 0};
    // Part b loads with terrain 3, so starting with all three types and then alternating makes
    // every call a real change. A repeated value would not be queued.
    for (int i = 0; i < 16; ++i)
        gNavMesh->setPartTerrainTypeByName("b", i % 2 == 0 ? &all : &landAir);
    EXPECT_EQ(16, gNavMesh->numChangedParts);
    // Sixteen changes fit in the queue, and the clearances stay untouched while they wait.
    EXPECT_EQ(99.0f, edge.clearance[0]);
    gNavMesh->setPartTerrainTypeByName("b", &all);
    // The full queue is worked off first, then the seventeenth change goes in as its only entry.
    EXPECT_EQ(1, gNavMesh->numChangedParts);
    EXPECT_TRUE(gNavMesh->runtimeDataChanged);
    // The shared edge x = 10 (z 0..10) was recomputed with b's new terrain:
    // on land its middle lies 5.0 from the outer sides; part a offers no sea.
    EXPECT_FLOAT_EQ(5.0f, edge.clearance[0]);
    EXPECT_EQ(0.0f, edge.clearance[3]);
    // defaultClearance is held apart from the working value: it reads 10.0 while clearance reads
    // 5.0.
    EXPECT_EQ(10.0f, edge.defaultClearance[0]);
}

TEST_F(NavMeshTest, FreeingTheArraysForgetsTheQueuedParts)
{
    ASSERT_TRUE(load(navTwoQuads()));
    gNavMesh->enablePartByName("a", false);
    ASSERT_EQ(1, gNavMesh->numChangedParts);
    // The queue named parts of the freed array: the next solve must not
    // recalculate from them.
    ASSERT_TRUE(gNavMesh->initializeMemory(0, 0, 0));
    EXPECT_EQ(0, gNavMesh->numChangedParts);
    SNavMeshPathQuery q;
    // The start lies in the first quad and the goal in the second, so a solution has to cross the
    // shared edge.
    q.start = CVector(5, 0, 5);
    q.goal = CVector(15, 0, 5);
    gNavMesh->solve(&q);
    EXPECT_EQ(eSolveStatus_NoStartOrGoalPoly, q.status);
    // A mesh loaded again solves as usual.
    ASSERT_TRUE(load(navTwoQuads()));
    // The same query object is used again, so solve has to replace the failed status from the run
    // before.
    gNavMesh->solve(&q);
    EXPECT_EQ(eSolveStatus_Solved, q.status);
}

// The point is moved along the line to the polygon's center. All the points here share the
// center's z of 5, so only x changes; the result takes the center's height, whatever y was given.
TEST_F(NavMeshTest, EmbeddingAPointKeepsItAMarginInside)
{
    ASSERT_TRUE(load(build({quad(0, 0, 10, 10)}, {namedPart("a")})));
    SNavPoly* poly = &gNavMesh->polys[0];  // center (5, 0, 5)
    // Deep enough: the point at the center's height.
    EXPECT_EQ(CVector(6, 0, 5), gNavMesh->embedPointInPoly(CVector(6, 3, 5), poly, 1.0f, false));
    // Within the margin of the edge x = 10: pulled back to 1.0 inside it.
    EXPECT_EQ(CVector(9, 0, 5), gNavMesh->embedPointInPoly(CVector(9.5f, 0, 5), poly, 1.0f, false));
    // Outside: the same.
    EXPECT_EQ(CVector(8, 0, 5), gNavMesh->embedPointInPoly(CVector(30, 0, 5), poly, 2.0f, false));
    // A margin wider than the center's distance to the edge: the center.
    EXPECT_EQ(CVector(5, 0, 5), gNavMesh->embedPointInPoly(CVector(9, 0, 5), poly, 6.0f, false));
    // The point at the center: no crossing, the center.
    EXPECT_EQ(CVector(5, 0, 5), gNavMesh->embedPointInPoly(CVector(5, 0, 5), poly, 1.0f, false));
}

// The test is made in x and z only. A crossing counts only strictly between the ends of both
// segments, so meeting exactly at an end is a miss.
TEST(NavSegments, CrossOnlyStrictlyInside)
{
    CVector hit;
    float t = -1;
    EXPECT_TRUE(lineSegIntersectXZ(CVector(0, 0, 0), CVector(10, 4, 0), CVector(5, 0, -5), CVector(5, 0, 5), &hit, &t));
    EXPECT_FLOAT_EQ(0.5f, t);
    // The height is taken along the first segment: halfway from y 0 to y 4 is 2, although the
    // second segment lies at y 0.
    EXPECT_EQ(CVector(5, 2, 0), hit);
    // Touching at an end, parallel, or apart.
    EXPECT_FALSE(lineSegIntersectXZ(CVector(0, 0, 0), CVector(10, 0, 0), CVector(10, 0, -5), CVector(10, 0, 5), nullptr,
                                    nullptr));
    EXPECT_FALSE(lineSegIntersectXZ(CVector(0, 0, 0), CVector(10, 0, 0), CVector(0, 0, 1), CVector(10, 0, 1), nullptr,
                                    nullptr));
    // The line x 5 would be met at t 1.25, past the end of the first segment.
    EXPECT_FALSE(lineSegIntersectXZ(CVector(0, 0, 0), CVector(4, 0, 0), CVector(5, 0, -5), CVector(5, 0, 5), nullptr,
                                    nullptr));
}

}  // namespace

namespace {

TEST_F(NavMeshTest, ScriptsSwitchPartsAndReportNullMeshes)
{
    ASSERT_TRUE(load(navTwoQuads(0x13)));
    // The machine has to be up before the classes register their exports, which callNativeExport
    // then looks up by class name and declaration.
    VeskoVirtualMachine::init();
    CNavMesh::initClass();
    STerrainTypeInfo::initClass();
    const uint32_t mesh = ptrToWord(gNavMesh);
    static const char kPart[] = "b";

    // A native call reads its object and arguments from consecutive 32-bit words, the object
    // first. The final 0 is enable = false.
    uint32_t off[3] = {mesh, ptrToWord(kPart), 0};
    callNativeExport("CNavMesh", "void enablePart(String partName, bool enable)", off);
    EXPECT_FALSE(gNavMesh->parts[1].enabled);
    // A function that returns a value has its result in word 0, which moves the object to word 1.
    // The 7 is a filler that the call must overwrite.
    uint32_t query[3] = {7, mesh, ptrToWord(kPart)};
    callNativeExport("CNavMesh", "bool isPartEnabled(String partName)", query);
    EXPECT_EQ(0u, query[0]);

    // The terrain switches live in script memory (a general heap).
    STerrainTypeInfo* info = static_cast<STerrainTypeInfo*>(ourMalloc2(sizeof(STerrainTypeInfo)));
    ASSERT_NE(nullptr, info);
    uint32_t construct[1] = {ptrToWord(info)};
    // A junk value, so that the zero below proves the constructor wrote the field.
    info->land = 9;
    callNativeExport("STerrainTypeInfo", "void constructor()", construct);
    EXPECT_EQ(0, info->land);
    info->sea = 1;
    uint32_t terrain[3] = {mesh, ptrToWord(kPart), ptrToWord(info)};
    callNativeExport("CNavMesh", "void setPartTerrainType(String partName, @STerrainTypeInfo info)", terrain);
    EXPECT_EQ(0x14, gNavMesh->parts[1].terrain);
    ourFree2(info);

    struct SNullCall {
        const char* declaration;
        // The index of the object's word: 0 for void functions, 1 where a result word comes first.
        int objectWord;
        const char* message;
    } calls[] = {
        {"void enablePart(String partName, bool enable)", 0, "CNavMesh::enablePartByName - called on NULL object"},
        {"bool isPartEnabled(String partName)", 1, "CNavMesh::getPartEnabledByName - called on NULL object"},
        {"void setPartTerrainType(String partName, @STerrainTypeInfo info)", 0,
         "CNavMesh::setPartTerrainTypeByName - called on NULL object"},
    };
    for (const SNullCall& c : calls) {
        // The zeroed frame leaves the object null while the part name stays valid, so the null
        // object is the only possible cause of the exception.
        uint32_t frame[4] = {};
        frame[c.objectWord + 1] = ptrToWord(kPart);
        // The code is static and outlives a call, so it is cleared each time to make sure the -10
        // belongs to this call.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        callNativeExport("CNavMesh", c.declaration, frame);
        EXPECT_EQ(-10, VeskoVirtualMachine::nativeFunctionExceptionCode) << c.declaration;
        EXPECT_STREQ(c.message, (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage);
    }
    // Cleared once more so that the last expected exception does not carry over into later tests.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    VeskoVirtualMachine::kill();
}

}  // namespace
