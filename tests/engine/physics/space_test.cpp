// The space base: member list with its dirty front, the getGeom cache, the
// union box, nesting and destruction.
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/space.h"
#include "tests/engine/physics/geom_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the list links and that every dirty member precedes every clean one.
void expectListSound(dxSpace* s)
{
    int n = 0;
    bool seenClean = false;
    for (dxGeom** link = &s->first; *link; link = &(*link)->next) {
        dxGeom* g = *link;
        EXPECT_EQ(g->tome, link);
        EXPECT_EQ(g->parentSpace, s);
        if (g->flags & eGeomFlag_Dirty)
            EXPECT_FALSE(seenClean) << "dirty geom behind a clean one";
        else
            seenClean = true;
        n++;
    }
    EXPECT_EQ(n, s->count);
}

TEST(Space, AddRemoveAndTheDirtyFront)
{
    TestListSpace* s = new TestListSpace();
    EXPECT_EQ(s->classId, eGeomClass_Space);
    EXPECT_FALSE(s->flags & eGeomFlag_Placeable);
    EXPECT_EQ(s->cleanup, 1);
    dxGeom* a = CreateSphere(s, 1);
    dxGeom* b = CreateSphere(s, 1);
    dxGeom* c = CreateSphere(s, 1);
    EXPECT_EQ(s->first, c);
    EXPECT_EQ(s->count, 3);
    expectListSound(s);
    s->cleanGeoms();
    expectListSound(s);

    // Moving a geom brings it to the front.
    GeomSetPosition(a, 1, 0, 0);
    EXPECT_EQ(s->first, a);
    expectListSound(s);
    s->cleanGeoms();
    EXPECT_EQ(a->flags & (eGeomFlag_Dirty | eGeomFlag_BoxBad), 0u);
    EXPECT_FLOAT_EQ(a->aabb[0], 0.0f);

    SpaceRemove(s, b);
    EXPECT_EQ(s->count, 2);
    EXPECT_EQ(b->parentSpace, nullptr);
    EXPECT_EQ(b->next, nullptr);
    expectListSound(s);
    SpaceAdd(s, b);
    EXPECT_EQ(s->first, b);
    expectListSound(s);

    // Destroying a member takes it out of the list.
    GeomDestroy(c);
    EXPECT_EQ(s->count, 2);
    expectListSound(s);
    SpaceDestroy(s);
}

TEST(Space, GetGeomWalksOneStepAfterTheFirstAndKeepsItsCacheThroughDirty)
{
    TestListSpace* s = new TestListSpace();
    dxGeom* g[3];
    for (int i = 0; i < 3; i++)
        g[i] = CreateSphere(s, 1);
    // The list is g2, g1, g0.
    EXPECT_EQ(s->getGeom(0), g[2]);
    EXPECT_EQ(s->getGeom(1), g[1]);
    EXPECT_EQ(s->currentGeom, g[1]);
    EXPECT_EQ(s->getGeom(2), g[0]);
    EXPECT_EQ(s->getGeom(3), nullptr);
    EXPECT_EQ(s->getGeom(-4), g[2]);
    EXPECT_EQ(s->getGeom(7), nullptr);
    EXPECT_EQ(s->currentGeom, g[2]);   // left as it was

    // dirty does not invalidate the cache: index 1 then follows the old link.
    EXPECT_EQ(s->getGeom(1), g[1]);
    s->dirty(g[0]);
    EXPECT_EQ(s->first, g[0]);
    EXPECT_EQ(s->getGeom(2), nullptr);   // g1's next is now the end
    EXPECT_EQ(s->count, 3);
    SpaceDestroy(s);
}

TEST(Space, UnionBoxStartsFromInfinityAndIsZeroWhenEmpty)
{
    TestListSpace* s = new TestListSpace();
    s->computeAABB();
    for (float v : s->aabb)
        EXPECT_EQ(v, 0.0f);
    dxGeom* a = CreateSphere(s, 1);
    dxGeom* b = CreateBox(s, 2, 2, 2);
    GeomSetPosition(a, 5, 6, 7);
    GeomSetPosition(b, 10, 2, 3);
    s->computeAABB();
    EXPECT_FLOAT_EQ(s->aabb[0], 4.0f);   // smallest member min x, not 0
    EXPECT_FLOAT_EQ(s->aabb[1], 11.0f);
    EXPECT_FLOAT_EQ(s->aabb[2], 1.0f);
    EXPECT_FLOAT_EQ(s->aabb[3], 7.0f);
    EXPECT_FLOAT_EQ(s->aabb[4], 2.0f);
    EXPECT_FLOAT_EQ(s->aabb[5], 8.0f);
    EXPECT_EQ(a->flags & eGeomFlag_BoxBad, 0u);
    EXPECT_TRUE(a->flags & eGeomFlag_Dirty);   // the union box leaves the dirty state alone
    SpaceDestroy(s);
}

TEST(Space, NestedSpacesBecomeDirtyUpToTheTop)
{
    TestListSpace* top = new TestListSpace();
    TestListSpace* mid = new TestListSpace(top);
    EXPECT_EQ(mid->parentSpace, top);
    dxGeom* g = CreateSphere(mid, 1);
    top->cleanGeoms();
    mid->cleanGeoms();
    for (dxGeom* x : {(dxGeom*)top, (dxGeom*)mid, g})
        x->flags &= ~kGeomFlagsMovedMask;

    GeomMoved(g);
    for (dxGeom* x : {(dxGeom*)top, (dxGeom*)mid, g})
        EXPECT_EQ(x->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);

    // A geom already dirty does not reach the space's dirty again, but the
    // spaces above are still marked.
    dxGeom* other = CreateSphere(mid, 1);
    mid->cleanGeoms();
    other->flags &= ~kGeomFlagsMovedMask;
    g->flags = (g->flags & ~kGeomFlagsMovedMask) | eGeomFlag_Dirty;
    mid->flags &= ~kGeomFlagsMovedMask;
    top->flags &= ~kGeomFlagsMovedMask;
    EXPECT_EQ(mid->first, other);
    GeomMoved(g);
    EXPECT_EQ(mid->first, other);   // not moved to the front
    EXPECT_EQ(g->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    EXPECT_EQ(mid->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);
    EXPECT_EQ(top->flags & kGeomFlagsMovedMask, kGeomFlagsMovedMask);

    // Destroying the top destroys everything below it.
    SpaceDestroy(top);
}

TEST(Space, WithoutCleanupMembersAreOnlyRemoved)
{
    TestListSpace* s = new TestListSpace();
    dxGeom* a = CreateSphere(s, 1);
    s->cleanup = 0;
    SpaceDestroy(s);
    EXPECT_EQ(a->parentSpace, nullptr);
    GeomDestroy(a);
}

TEST(Space, CollideReportsOverlappingPairs)
{
    TestListSpace* s = new TestListSpace();
    dxGeom* a = CreateSphere(s, 1);
    dxGeom* b = CreateSphere(s, 1);
    dxGeom* c = CreateSphere(s, 1);
    GeomSetPosition(b, 1.5f, 0, 0);
    GeomSetPosition(c, 10, 0, 0);
    int pairs = 0;
    SpaceCollide(s, &pairs, [](void* data, dxGeom* g1, dxGeom* g2) {
        ContactGeom cg[4];
        if (Collide(g1, g2, 4, cg, sizeof(ContactGeom)))
            (*(int*)data)++;
    });
    EXPECT_EQ(pairs, 1);
    (void)a;
    SpaceDestroy(s);
}

}  // namespace
