/*
 * Checks the clip volume, a set of slabs that each bound space between a min and a max along a
 * normal, built either from a convex polyhedron or straight from a box. A volume with nothing in
 * it is kept as one slab whose min exceeds its max, and failed set-ups must end in that state too.
 * Further tests cover slab order, the slab limit and sorting boxes into inside, straddling and
 * outside.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/convex_polyhedron.h"
#include "engine/math/clip_volume.h"
#include "engine/math/box3d.h"

namespace {

// Returns the slab whose normal is n, or null.
const SClipSlab* findSlab(const CClipVolume& v, const CVector& n)
{
    // The sign of the normal matters: a slab stored with -n is not found. The squared limit 1e-8
    // allows a difference of 1e-4.
    for (int i = 0; i < v.count; ++i)
        if ((v.slabs[i].normal - n).lengthSq() < 1e-8f)
            return &v.slabs[i];
    return nullptr;
}

} // namespace

TEST(ClipVolume, EmptyVolumeHasOneInvertedSlab)
{
    CClipVolume v;
    EXPECT_EQ(v.count, 0);
    v.setEmpty();
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.slabs[0].normal, kUnitVectorX);
    EXPECT_GT(v.slabs[0].min, v.slabs[0].max);

    CConvexPolyhedron none;
    // A stale count shows that a failed setup overwrites the old contents.
    v.count = 5;
    EXPECT_FALSE(v.setup(none));
    EXPECT_EQ(v.count, 1);
}

TEST(ClipVolume, BoxGivesThreeSlabsThinnestFirst)
{
    CConvexPolyhedron box;
    // The extents are 5, 0.5 and 6, so Y is the thinnest.
    box.setToBox(CBoundingBox3D(CVector(-1, 2, -3), CVector(4, 2.5f, 3)));
    CClipVolume v;
    ASSERT_TRUE(v.setup(box));
    ASSERT_EQ(v.count, 3);
    // Opposite faces share one slab; the thinnest (Y) comes first.
    EXPECT_FLOAT_EQ(std::fabs(v.slabs[0].normal.y), 1.0f);
    // A shared slab may carry either face's normal, so both signs are tried; the width is 5 either
    // way.
    const SClipSlab* x = findSlab(v, CVector(-1, 0, 0)) ? findSlab(v, CVector(-1, 0, 0))
                                                        : findSlab(v, kUnitVectorX);
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->max - x->min, 5.0f);
}

TEST(ClipVolume, ManyFacesStopAtSixteenSlabs)
{
    CConvexPolyhedron c;
    c.setToBox(CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1)));
    for (int i = 0; i < 30; ++i) {
        const float a = 6.2831853f * float(i) / 30.0f;
        c.intersectHalfSpace(CVector(std::cos(a), 0.0f, std::sin(a)), 0.95f);
    }
    CClipVolume v;
    ASSERT_TRUE(v.setup(c));
    EXPECT_EQ(v.count, CClipVolume::kMaxSlabs);
    // Every vertex lies within every slab.
    for (const CWingedEdgeModel::SVert* p = c.firstVert; p; p = p->next)
        for (int i = 0; i < v.count; ++i) {
            // A slab may be looser than the polyhedron but must not cut into it; the margin allows
            // for rounding.
            const float u = v.slabs[i].normal * p->pos;
            EXPECT_GE(u, v.slabs[i].min - 1e-5f);
            EXPECT_LE(u, v.slabs[i].max + 1e-5f);
        }
}

TEST(ClipVolume, FlatPolyhedronGivesEmptyVolume)
{
    // A single face with a zero-thickness direction.
    CConvexPolyhedron flat;
    CWingedEdgeModel::SFace* f = flat.allocFace();
    const CVector pts[3] = {CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 0, 1)};
    for (int i = 2; i >= 0; --i) {
        CWingedEdgeModel::SVert* v = flat.allocVert();
        v->pos = pts[i];
        f->addEdge()->vert = v;
    }
    // Needs the vertices in place first. All three lie at y = 0, so the extent along the face
    // normal is zero and setup refuses the shape.
    f->computePlane();
    CClipVolume v;
    EXPECT_FALSE(v.setup(flat));
    EXPECT_EQ(v.count, 1);
    EXPECT_GT(v.slabs[0].min, v.slabs[0].max);
}

namespace {

TEST(ClipVolume, BoxSlabsClassifyBoxes)
{
    CClipVolume v;
    v.setToBox(CBoundingBox3D(CVector(0, 0, 0), CVector(10, 10, 10)));
    ASSERT_EQ(3, v.count);
    // Expected 1 is fully inside, 0 straddling and -1 outside. A box that merely touches the face
    // at x = 10 counts as outside, and one that surrounds the volume straddles.
    const struct {
        CVector lo, hi;
        int expected;
    } cases[] = {
        {CVector(1, 1, 1), CVector(2, 2, 2), 1},    {CVector(-1, 1, 1), CVector(2, 2, 2), 0},
        {CVector(11, 1, 1), CVector(12, 2, 2), -1}, {CVector(10, 1, 1), CVector(12, 2, 2), -1},
        {CVector(-5, -5, -5), CVector(15, 15, 15), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, v.classifyBox(CBoundingBox3D(c.lo, c.hi))) << c.lo.x;

    // Min Y 5 lies above max Y 4, so the box is inverted and the volume empty; even boxes that
    // were inside before are now outside.
    v.setToBox(CBoundingBox3D(CVector(0, 5, 0), CVector(1, 4, 1)));
    EXPECT_EQ(1, v.count);
    for (const auto& c : cases)
        EXPECT_EQ(-1, v.classifyBox(CBoundingBox3D(c.lo, c.hi)));
}

}  // namespace
