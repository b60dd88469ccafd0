// Structural checks of winged-edge models shared by the polyhedron tests.
#pragma once

#include <gtest/gtest.h>

#include "engine/math/convex_polyhedron.h"

// Every face is a consistent ring of at least three edges, and every edge has
// a reciprocal twin running the other way.
inline void expectConsistentTopology(const CWingedEdgeModel& m)
{
    typedef CWingedEdgeModel::SEdge SEdge;
    for (const CWingedEdgeModel::SFace* f = m.firstFace; f; f = f->next) {
        ASSERT_NE(f->firstEdge, nullptr);
        const SEdge* e = f->firstEdge;
        int n = 0;
        do {
            ASSERT_EQ(e->face, f);
            ASSERT_EQ(e->next->prev, e);
            ASSERT_NE(e->twin, nullptr);
            ASSERT_EQ(e->twin->twin, e);
            ASSERT_EQ(e->twin->vert, e->next->vert);
            e = e->next;
            ASSERT_LT(++n, CWingedEdgeModel::kMaxEdges);
        } while (e != f->firstEdge);
        ASSERT_GE(n, 3);
    }
}

// A closed, consistently wound, convex polyhedron with planar faces:
// every edge has a reciprocal twin running the other way, rings are
// consistent, every vertex lies on or behind every face plane, and
// V - E/2 + F = 2.
inline void expectClosedConvex(const CWingedEdgeModel& m, float tol = 1e-3f)
{
    typedef CWingedEdgeModel::SEdge SEdge;
    int faces = 0, edges = 0;
    for (const CWingedEdgeModel::SFace* f = m.firstFace; f; f = f->next) {
        ++faces;
        ASSERT_NE(f->firstEdge, nullptr);
        EXPECT_NEAR(f->normal.length(), 1.0f, 1e-4f);
        const SEdge* e = f->firstEdge;
        int n = 0;
        do {
            ++n;
            ++edges;
            ASSERT_EQ(e->face, f);
            ASSERT_EQ(e->next->prev, e);
            ASSERT_NE(e->twin, nullptr);
            EXPECT_EQ(e->twin->twin, e);
            EXPECT_EQ(e->twin->vert, e->next->vert);
            EXPECT_NEAR(f->normal * e->vert->pos, f->d, tol);
            e = e->next;
            ASSERT_LT(n, CWingedEdgeModel::kMaxEdges);
        } while (e != f->firstEdge);
        EXPECT_GE(n, 3);
        for (const CWingedEdgeModel::SVert* v = m.firstVert; v; v = v->next)
            EXPECT_LE(f->normal * v->pos - f->d, tol);
    }
    EXPECT_EQ(m.vertCount() - edges / 2 + faces, 2);
}
