// Cutting convex polyhedra by planes and slabs, and growing them by points.
#include "engine/math/convex_polyhedron.h"

#include <cmath>

#include "engine/math/clip_volume.h"

namespace {

typedef CWingedEdgeModel::SEdge SEdge;
typedef CWingedEdgeModel::SFace SFace;
typedef CWingedEdgeModel::SVert SVert;

const int kRingLimit = CWingedEdgeModel::kMaxEdges;

// Marks a cap edge already taken into a ring.
const int kCodeClaimed = 1;

// Scratch lists of edges; no ring or edge set can exceed the edge pool.
// Polyhedra are built on the main thread only.
SEdge* gScratchA[CWingedEdgeModel::kMaxEdges];
SEdge* gScratchB[CWingedEdgeModel::kMaxEdges];

float planeEpsilon(float d)
{
    return 0.01f + 0.001f * std::fabs(d);
}

void linkRing(SFace* f, SEdge** edges, int n)
{
    for (int i = 0; i < n; ++i) {
        SEdge* e = edges[i];
        e->face = f;
        e->next = edges[(i + 1) % n];
        e->prev = edges[(i + n - 1) % n];
    }
    f->firstEdge = (n > 0) ? edges[0] : nullptr;
}

// A new edge starting at v, after e in e's ring.
SEdge* insertEdgeAfter(SEdge* e, SVert* v)
{
    SEdge* n = CWingedEdgeModel::allocEdge();
    n->face = e->face;
    n->vert = v;
    n->prev = e;
    n->next = e->next;
    e->next->prev = n;
    e->next = n;
    return n;
}

// Splits an edge crossing the plane at the crossing point, together with its
// twin, so that both faces pass through the new vertex.
void splitEdge(CWingedEdgeModel& model, SEdge* e)
{
    SVert* p = e->vert;
    SVert* q = e->endVert();
    SVert* v = model.allocVert();
    v->pos = (q->pos * p->dist - p->pos * q->dist) / (p->dist - q->dist);
    v->code = CWingedEdgeModel::kCodeOnPlane;
    v->dist = 0.0f;

    // e: p -> v, e2: v -> q; t: q -> v, t2: v -> p.
    SEdge* e2 = insertEdgeAfter(e, v);
    SEdge* t = e->twin;
    if (!t)
        return;
    SEdge* t2 = insertEdgeAfter(t, v);

    e->twin = t2;
    t2->twin = e;
    e2->twin = t;
    t->twin = e2;
}

} // namespace

void CConvexPolyhedron::removeFaceEdges(SFace* f)
{
    int n = 0;
    SEdge* e = f->firstEdge;
    if (e) {
        do {
            gScratchA[n++] = e;
            e = e->next;
        } while (e != f->firstEdge && n < kRingLimit);
    }
    for (int i = 0; i < n; ++i) {
        if (gScratchA[i]->twin)
            gScratchA[i]->twin->twin = nullptr;
        freeEdge(gScratchA[i]);
    }
    f->firstEdge = nullptr;
}

void CConvexPolyhedron::trimFace(SFace* f)
{
    // Start on an inside vertex: runs of edges touching outside vertices then
    // never wrap round the start.
    SEdge* start = f->firstEdge;
    for (int i = 0; start->vert->code != kCodeInside && i < kRingLimit; ++i)
        start = start->next;

    int n = 0;
    SEdge* e = start;
    do {
        gScratchA[n++] = e;
        e = e->next;
    } while (e != start && n < kRingLimit);

    int kept = 0;
    for (int i = 0; i < n;) {
        SEdge* x = gScratchA[i];
        if (x->vert->code != kCodeOutside && x->endVert()->code != kCodeOutside) {
            gScratchB[kept++] = x;
            ++i;
            continue;
        }
        // Replace the run through outside vertices by one edge along the cut.
        SVert* a = x->vert;
        int j = i;
        while (j < n && (gScratchA[j]->vert->code == kCodeOutside ||
                         gScratchA[j]->endVert()->code == kCodeOutside))
            ++j;
        SVert* b = gScratchA[j - 1]->endVert();
        for (int k = i; k < j; ++k) {
            if (gScratchA[k]->twin)
                gScratchA[k]->twin->twin = nullptr;
            freeEdge(gScratchA[k]);
        }
        if (a != b) {
            SEdge* cut = allocEdge();
            cut->vert = a;
            gScratchB[kept++] = cut;
        }
        i = j;
    }
    linkRing(f, gScratchB, kept);
}

void CConvexPolyhedron::makeCapFace(SEdge** edges, int count)
{
    if (count <= 0)
        return;
    SFace* cap = allocFace();
    cap->code = kCodeNew;
    linkRing(cap, edges, count);
}

void CConvexPolyhedron::buildCaps()
{
    // Every edge left without a twin lies along the cut; the cap runs the
    // other way along it.
    int n = 0;
    for (SFace* f = firstFace; f; f = f->next) {
        SEdge* e = f->firstEdge;
        if (!e)
            continue;
        int guard = 0;
        do {
            if (!e->twin && n < kRingLimit) {
                SEdge* c = allocEdge();
                c->vert = e->endVert();
                c->twin = e;
                e->twin = c;
                gScratchA[n++] = c;
            }
            e = e->next;
        } while (e != f->firstEdge && ++guard < kRingLimit);
    }

    // The cap edge after c (b -> a) starts at a: turn round a through the
    // kept faces from c's twin until reaching the other cut edge at a. This
    // also pairs the right edges where the cut touches itself at a vertex.
    for (int i = 0; i < n; ++i) {
        SEdge* e = gScratchA[i]->twin->prev;
        for (int guard = 0; e->twin && e->twin->face && guard < kRingLimit; ++guard)
            e = e->twin->prev;
        gScratchA[i]->next = e->twin;
    }

    // One cap face per closed ring (one in every sound case). A ring that
    // passes a vertex twice is split there into simple loops.
    static SEdge* sPath[kRingLimit];
    for (int i = 0; i < n; ++i) {
        SEdge* c = gScratchA[i];
        if (c->code == kCodeClaimed)
            continue;
        int len = 0;
        SEdge* x = c;
        for (;;) {
            x->code = kCodeClaimed;
            gScratchB[len++] = x;
            SEdge* nx = x->next;
            if (nx == c || !nx || nx->code == kCodeClaimed || len >= kRingLimit)
                break; // closed, or a broken ring closed where it broke
            x = nx;
        }
        for (int k = 0; k < len; ++k)
            gScratchB[k]->vert->code = -1;
        int top = 0;
        for (int k = 0; k < len; ++k) {
            SVert* v = gScratchB[k]->vert;
            if (v->code >= 0) {
                const int from = v->code;
                for (int m = from + 1; m < top; ++m)
                    sPath[m]->vert->code = -1;
                makeCapFace(sPath + from, top - from);
                top = from;
            }
            v->code = top;
            sPath[top++] = gScratchB[k];
        }
        makeCapFace(sPath, top);
    }
}

bool CConvexPolyhedron::intersectHalfSpace(const CVector& n, float d)
{
    const float eps = planeEpsilon(d);
    bool anyOutside = false, anyInside = false;
    for (SVert* v = firstVert; v; v = v->next) {
        v->dist = n * v->pos - d;
        if (v->dist > eps) {
            v->code = kCodeOutside;
            anyOutside = true;
        } else if (v->dist < -eps) {
            v->code = kCodeInside;
            anyInside = true;
        } else {
            v->code = kCodeOnPlane;
        }
    }
    if (!anyInside) {
        reset();
        return false;
    }
    if (!anyOutside)
        return true;

    // Split the edges that cross from outside to inside.
    for (SFace* f = firstFace; f; f = f->next) {
        f->code = 0;
        SEdge* e = f->firstEdge;
        if (!e)
            continue;
        int guard = 0;
        do {
            SEdge* next = e->next;
            if ((e->vert->code | e->endVert()->code) == (kCodeOutside | kCodeInside))
                splitEdge(*this, e);
            e = next;
        } while (e != f->firstEdge && ++guard < kRingLimit);
    }

    // Drop what lies outside.
    for (SFace* f = firstFace; f; f = f->next) {
        SEdge* e = f->firstEdge;
        if (!e)
            continue;
        bool hasOutside = false, hasInside = false;
        int guard = 0;
        do {
            hasOutside |= (e->vert->code == kCodeOutside);
            hasInside |= (e->vert->code == kCodeInside);
            e = e->next;
        } while (e != f->firstEdge && ++guard < kRingLimit);
        if (!hasOutside)
            continue;
        if (hasInside)
            trimFace(f);
        else
            removeFaceEdges(f);
    }

    buildCaps();
    deleteEmptyFacesAndIsolatedVertices();

    bool capsValid = true;
    for (SFace* f = firstFace; f; f = f->next)
        if (f->code == kCodeNew && !f->computePlane())
            capsValid = false;
    for (SFace* f = firstFace; f; f = f->next)
        f->code = 0;
    if (!capsValid) {
        deleteDegenerateFaces();
        if (!firstFace) {
            reset();
            return false;
        }
    }
    return true;
}

bool CConvexPolyhedron::classifyForPlane(const CVector& n, float d, bool* anyOutside,
                                         bool* anyInside)
{
    const float eps = planeEpsilon(d);
    *anyOutside = *anyInside = false;
    for (const SVert* v = firstVert; v; v = v->next) {
        const float s = n * v->pos - d;
        if (s > eps)
            *anyOutside = true;
        else if (s < -eps)
            *anyInside = true;
        if (*anyOutside && *anyInside)
            break;
    }
    return *anyOutside && *anyInside;
}

bool CConvexPolyhedron::intersectHalfSpaces(int count, const CVector* normals,
                                            const float* distances)
{
    if (isEmpty())
        return false;
    int queue[kMaxQueuedPlanes];
    int queued = 0;
    for (int i = 0; i < count; ++i) {
        bool outside, inside;
        if (classifyForPlane(normals[i], distances[i], &outside, &inside)) {
            queue[queued++] = i;
        } else if (outside) {
            reset();
            return false;
        }
        if (queued == kMaxQueuedPlanes || (i == count - 1 && queued > 0)) {
            for (int k = 0; k < queued; ++k)
                if (!intersectHalfSpace(normals[queue[k]], distances[queue[k]]))
                    return false;
            queued = 0;
        }
    }
    return true;
}

bool CConvexPolyhedron::intersectClipVolume(const CClipVolume& v)
{
    if (isEmpty())
        return false;
    int count = v.count;
    if (count < 0)
        count = 0;
    if (count > CClipVolume::kMaxSlabs)
        count = CClipVolume::kMaxSlabs;

    bool cutLow[CClipVolume::kMaxSlabs];
    bool cutHigh[CClipVolume::kMaxSlabs];
    bool anyCut = false;
    for (int i = 0; i < count; ++i) {
        const SClipSlab& s = v.slabs[i];
        const float epsLo = planeEpsilon(s.min);
        const float epsHi = planeEpsilon(s.max);
        bool allBelow = true, allAbove = true;
        cutLow[i] = cutHigh[i] = false;
        for (const SVert* p = firstVert; p; p = p->next) {
            const float u = s.normal * p->pos;
            if (u < s.min + epsLo) {
                if (u < s.min - epsLo)
                    cutLow[i] = true;
            } else {
                allBelow = false;
            }
            if (u > s.max - epsHi) {
                if (u > s.max + epsHi)
                    cutHigh[i] = true;
            } else {
                allAbove = false;
            }
        }
        if (allBelow || allAbove) {
            reset();
            return false;
        }
        anyCut |= cutLow[i] || cutHigh[i];
    }
    if (!anyCut)
        return true;

    for (int i = 0; i < count; ++i) {
        const SClipSlab& s = v.slabs[i];
        if (cutLow[i] && !intersectHalfSpace(-s.normal, -s.min))
            return false;
        if (cutHigh[i] && !intersectHalfSpace(s.normal, s.max))
            return false;
    }
    return true;
}

void CConvexPolyhedron::mergeIntoFace(SFace* f)
{
    // Absorb every neighbour that is not kept, and drop edge pairs that end
    // up back to back inside the ring, until the ring is the horizon.
    bool changed = true;
    for (int pass = 0; changed && pass < 4 * kRingLimit; ++pass) {
        changed = false;
        SEdge* e = f->firstEdge;
        if (!e)
            return;
        int guard = 0;
        do {
            SEdge* t = e->twin;
            if (t && t->face == f && (e->next == t || t->next == e)) {
                deleteEdgeAndMergeFaces(e);
                changed = true;
                break;
            }
            if (t && t->face != f && t->face->code != kCodeKept) {
                deleteEdgeAndMergeFaces(t);
                changed = true;
                break;
            }
            e = e->next;
        } while (e != f->firstEdge && ++guard < kRingLimit);
    }
}

void CConvexPolyhedron::fanToPoint(SFace* f, const CVector& p)
{
    int n = 0;
    SEdge* e = f->firstEdge;
    if (!e)
        return;
    do {
        gScratchA[n++] = e;
        e = e->next;
    } while (e != f->firstEdge && n < kRingLimit / 3);
    if (n < 3)
        return;

    SVert* apex = allocVert();
    apex->pos = p;
    // Per horizon edge a -> b: the triangle (a -> b, b -> apex, apex -> a).
    for (int i = 0; i < n; ++i) {
        SEdge* h = gScratchA[i];
        SVert* b = gScratchA[(i + 1) % n]->vert;
        SFace* tri = (i == n - 1) ? f : allocFace();
        tri->code = kCodeNew;
        SEdge* up = allocEdge();
        SEdge* down = allocEdge();
        up->vert = b;
        down->vert = apex;
        SEdge* ring[3] = {h, up, down};
        linkRing(tri, ring, 3);
        gScratchB[i] = up;
    }
    for (int i = 0; i < n; ++i) {
        SEdge* up = gScratchB[i];
        SEdge* down = gScratchB[(i + 1) % n]->next;
        up->twin = down;
        down->twin = up;
    }
    for (int i = 0; i < n; ++i)
        gScratchA[i]->face->computePlane();
}

void CConvexPolyhedron::addPoint(const CVector& p)
{
    const float pLen = p.length();
    SFace* farthest = nullptr;
    SFace* deepest = nullptr;
    float largest = 0.0f, smallest = 0.0f;
    for (SFace* f = firstFace; f; f = f->next) {
        const float s = f->normal * p - f->d;
        if (s > 0.001f + 0.001f * pLen + 0.001f * std::fabs(f->d)) {
            f->code = kCodeVisible;
            if (s > largest) {
                largest = s;
                farthest = f;
            }
        } else {
            f->code = kCodeHidden;
            if (s < smallest) {
                smallest = s;
                deepest = f;
            }
        }
    }
    if (largest < 0.2f || !farthest || !deepest)
        return;

    // Keep the hidden faces reachable from the deepest one through hidden faces.
    int n = 0;
    deepest->code = kCodeKept;
    gScratchA[n++] = deepest->firstEdge;
    while (n > 0) {
        SEdge* start = gScratchA[--n];
        SEdge* e = start;
        int guard = 0;
        do {
            SFace* g = e->twin ? e->twin->face : nullptr;
            if (g && g->code == kCodeHidden && g->firstEdge && n < kRingLimit) {
                g->code = kCodeKept;
                gScratchA[n++] = g->firstEdge;
            }
            e = e->next;
        } while (e != start && ++guard < kRingLimit);
    }

    mergeIntoFace(farthest);
    deleteEmptyFacesAndIsolatedVertices();
    fanToPoint(farthest, p);
    deleteDegenerateFaces();
}
