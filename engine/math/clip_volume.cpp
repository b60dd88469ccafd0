// Clip volumes built from convex polyhedra.
#include "engine/math/clip_volume.h"

#include <cmath>

#include "engine/math/box3d.h"
#include "engine/math/convex_polyhedron.h"

namespace {

// Once this many directions are stored the face loop stops. Leaving a direction out only makes the
// volume looser; it never cuts into the polyhedron.
const int kMaxCandidates = 48;

struct SCandidate
{
    CVector normal;
    float min, max;
};

} // namespace

void CClipVolume::setEmpty()
{
    // One slab is needed here because a count of zero would let classifyBox report every box as
    // inside.
    count = 1;
    slabs[0].normal = kUnitVectorX;
    slabs[0].min = 3.4028235e38f;
    slabs[0].max = 1.1754944e-38f;
}

bool CClipVolume::setup(const CConvexPolyhedron& poly)
{
    if (!poly.firstFace) {
        setEmpty();
        return false;
    }

    // One candidate per face direction not yet taken, widened over every vertex.
    SCandidate cand[kMaxCandidates];
    int candCount = 0;
    for (const CWingedEdgeModel::SFace* f = poly.firstFace; f && candCount < kMaxCandidates;
         f = f->next) {
        bool taken = false;
        // The absolute value lets opposite faces share one slab, so a cube's six faces give three
        // candidates. Directions within about 11 degrees of a taken one are dropped too.
        for (int i = 0; i < candCount && !taken; ++i)
            taken = std::fabs(f->normal * cand[i].normal) > 0.98f;
        if (taken)
            continue;
        SCandidate& c = cand[candCount++];
        c.normal = f->normal;
        // Starts inverted so that the first vertex sets both ends.
        c.min = 1e30f;
        c.max = -1e30f;
        for (const CWingedEdgeModel::SVert* v = poly.firstVert; v; v = v->next) {
            const float u = c.normal * v->pos;
            if (u < c.min)
                c.min = u;
            if (u > c.max)
                c.max = u;
        }
        if (c.min >= c.max) {
            setEmpty();
            return false;
        }
    }

    // Thinnest first, then the most orthogonal to those chosen.
    count = 0;
    // Greedy choice, lowest score first. With one slab chosen, a perpendicular candidate 10 thick
    // scores 2 * 60 = 120, and one at dot 0.5 scores 2.25 * 60 = 135. The added 50 keeps small
    // differences in thickness from outweighing direction.
    while (candCount > 0 && count < kMaxSlabs) {
        int best = 0;
        float bestScore = 0.0f;
        for (int i = 0; i < candCount; ++i) {
            const float thickness = cand[i].max - cand[i].min;
            float score;
            if (count == 0) {
                score = thickness;
            } else {
                float overlap = 2.0f;
                for (int k = 0; k < count; ++k) {
                    const float dot = cand[i].normal * slabs[k].normal;
                    overlap += dot * dot;
                }
                score = overlap / float(count) * (thickness + 50.0f);
            }
            if (i == 0 || score < bestScore) {
                best = i;
                bestScore = score;
            }
        }
        slabs[count].normal = cand[best].normal;
        slabs[count].min = cand[best].min;
        slabs[count].max = cand[best].max;
        ++count;
        // The last candidate fills the gap, so candidate order changes between rounds.
        cand[best] = cand[--candCount];
    }
    return true;
}

void CClipVolume::setToBox(const CBoundingBox3D& box)
{
    // Strict comparisons let a flat box through, with min equal to max on an axis.
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
        setEmpty();
        return;
    }
    count = 3;
    slabs[0] = SClipSlab{kUnitVectorX, box.min.x, box.max.x};
    slabs[1] = SClipSlab{kUnitVectorY, box.min.y, box.max.y};
    slabs[2] = SClipSlab{kUnitVectorZ, box.min.z, box.max.z};
}

// Tests each slab separately, so a box beyond a corner of the volume can still return 0 although
// it misses the volume.
int CClipVolume::classifyBox(const CBoundingBox3D& box, bool touchingIsInside) const
{
    bool inside = true;
    for (int i = 0; i < count; ++i) {
        const SClipSlab& s = slabs[i];
        // The box's nearest and furthest projections on the normal.
        const CVector lo(s.normal.x >= 0 ? box.min.x : box.max.x, s.normal.y >= 0 ? box.min.y : box.max.y,
                         s.normal.z >= 0 ? box.min.z : box.max.z);
        const CVector hi(s.normal.x >= 0 ? box.max.x : box.min.x, s.normal.y >= 0 ? box.max.y : box.min.y,
                         s.normal.z >= 0 ? box.max.z : box.min.z);
        const float smallest = s.normal * lo, largest = s.normal * hi;
        // For a slab from 0 to 10 and a box from 10 to 12, the default returns -1; with
        // touchingIsInside the box counts as crossing.
        if (touchingIsInside ? (s.max < smallest || s.min > largest) : (s.max <= smallest || s.min >= largest))
            return -1;
        // Keeps looping, since a later slab may still put the box wholly outside.
        if (smallest < s.min || largest > s.max)
            inside = false;
    }
    return inside ? 1 : 0;
}
