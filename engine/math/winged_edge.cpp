// Winged-edge records, their shared pools and the model operations.
#include "engine/math/winged_edge.h"

#include "engine/platform/gtfo.h"

namespace {

// Builds, copies, edits and tears down polyhedra whose records come from static arrays threaded
// into free lists. A record's next field serves both the free list and the live structure, so next
// has to be read before a record is freed. Construction runs through buildFaces, which makes
// vertices, then edge rings, then planes, then twins. Merging and degenerate-face removal leave
// emptied faces in the model's list until deleteEmptyFacesAndIsolatedVertices unlinks them,
// together with vertices no ring uses.
CWingedEdgeModel::SFace faceHeap[CWingedEdgeModel::kMaxFaces];
CWingedEdgeModel::SVert vertHeap[CWingedEdgeModel::kMaxVerts];
CWingedEdgeModel::SEdge edgeHeap[CWingedEdgeModel::kMaxEdges];
CWingedEdgeModel::SFace* firstFreeFace = nullptr;
CWingedEdgeModel::SVert* firstFreeVert = nullptr;
CWingedEdgeModel::SEdge* firstFreeEdge = nullptr;
bool gPoolsLinked = false;

// No ring can be longer than the edge pool; walks stop there even if a ring
// were ever broken.
const int kRingLimit = CWingedEdgeModel::kMaxEdges;

} // namespace

// Threads each array through its next fields and points the free heads at element 0. It must run
// only once: relinking while a model holds records would put those live records back on the free
// lists.
void CWingedEdgeModel::linkPools()
{
    for (int i = 0; i < kMaxFaces; ++i)
        faceHeap[i].next = (i + 1 < kMaxFaces) ? &faceHeap[i + 1] : nullptr;
    for (int i = 0; i < kMaxVerts; ++i)
        vertHeap[i].next = (i + 1 < kMaxVerts) ? &vertHeap[i + 1] : nullptr;
    for (int i = 0; i < kMaxEdges; ++i)
        edgeHeap[i].next = (i + 1 < kMaxEdges) ? &edgeHeap[i + 1] : nullptr;
    firstFreeFace = &faceHeap[0];
    firstFreeVert = &vertHeap[0];
    firstFreeEdge = &edgeHeap[0];
    gPoolsLinked = true;
}

CWingedEdgeModel::CWingedEdgeModel() : firstFace(nullptr), firstVert(nullptr)
{
    if (!gPoolsLinked)
        linkPools();
}

// Delegating first gives null list heads and linked pools, which the assignment needs because it
// starts with reset().
CWingedEdgeModel::CWingedEdgeModel(const CWingedEdgeModel& o) : CWingedEdgeModel()
{
    *this = o;
}

CWingedEdgeModel::~CWingedEdgeModel()
{
    reset();
}

// Pops the free head and pushes the record on the front of the model's list. pos keeps whatever
// the last user left there, so the caller must set it.
CWingedEdgeModel::SVert* CWingedEdgeModel::allocVert()
{
    SVert* v = firstFreeVert;
    if (!v)
        GTFO("Out of convex polyhedra verts.");
    firstFreeVert = v->next;
    v->code = 0;
    v->dist = 0.0f;
    v->copy = nullptr;
    v->next = firstVert;
    firstVert = v;
    return v;
}

CWingedEdgeModel::SFace* CWingedEdgeModel::allocFace()
{
    SFace* f = firstFreeFace;
    if (!f)
        GTFO("Out of convex polyhedra faces.");
    firstFreeFace = f->next;
    f->firstEdge = nullptr;
    f->normal.zero();
    f->d = 0.0f;
    f->area = 0.0f;
    f->code = 0;
    f->copy = nullptr;
    f->next = firstFace;
    firstFace = f;
    return f;
}

// The edge belongs to no ring yet. reset() finds edges only through their faces, so an edge that
// is never put in a ring would not return to the pool.
CWingedEdgeModel::SEdge* CWingedEdgeModel::allocEdge()
{
    SEdge* e = firstFreeEdge;
    if (!e)
        GTFO("Out of convex polyhedra edges.");
    firstFreeEdge = e->next;
    e->face = nullptr;
    e->next = e->prev = e->twin = nullptr;
    e->vert = nullptr;
    e->code = 0;
    e->copy = nullptr;
    return e;
}

void CWingedEdgeModel::freeEdge(SEdge* e)
{
    e->face = nullptr;
    e->prev = e->twin = nullptr;
    e->vert = nullptr;
    e->next = firstFreeEdge;
    firstFreeEdge = e;
}

void CWingedEdgeModel::freeFace(SFace* f)
{
    f->firstEdge = nullptr;
    f->next = firstFreeFace;
    firstFreeFace = f;
}

void CWingedEdgeModel::freeVert(SVert* v)
{
    v->next = firstFreeVert;
    firstFreeVert = v;
}

// The neighbour's twin is cleared first so that it cannot point at a freed record. The start
// vertex stays in the model even if no other edge uses it.
void CWingedEdgeModel::SEdge::deleteMe()
{
    if (twin)
        twin->twin = nullptr;
    // A ring of one links to itself, so removing it leaves the face empty.
    if (next == this) {
        face->firstEdge = nullptr;
    } else {
        prev->next = next;
        next->prev = prev;
        if (face->firstEdge == this)
            face->firstEdge = next;
    }
    freeEdge(this);
}

CWingedEdgeModel::SEdge* CWingedEdgeModel::SFace::addEdge()
{
    SEdge* e = allocEdge();
    e->face = this;
    if (!firstEdge) {
        firstEdge = e;
        e->next = e->prev = e;
    } else {
        // The ring is circular, so the edge before firstEdge is the last one and appending needs
        // no walk.
        SEdge* last = firstEdge->prev;
        e->prev = last;
        e->next = firstEdge;
        last->next = e;
        firstEdge->prev = e;
    }
    return e;
}

int CWingedEdgeModel::SFace::edgeCount() const
{
    if (!firstEdge)
        return 0;
    int n = 0;
    const SEdge* e = firstEdge;
    do {
        ++n;
        e = e->next;
    } while (e != firstEdge && n < kRingLimit);
    return n;
}

bool CWingedEdgeModel::SFace::deleteIfOnlyTwoEdges()
{
    if (!firstEdge)
        return false;
    SEdge* a = firstEdge;
    SEdge* b = a->next;
    // One edge links to itself and three or more do not return to a after two steps; both cases
    // are left alone.
    if (b == a || b->next != a)
        return false;
    // The outer twins are saved before the deletions, because freeing an edge clears its twin.
    // Joining them closes the gap the face leaves between its two neighbours.
    SEdge* ta = a->twin;
    SEdge* tb = b->twin;
    a->deleteMe();
    b->deleteMe();
    if (ta)
        ta->twin = tb;
    if (tb)
        tb->twin = ta;
    return true;
}

// Sums Newell's terms over the ring, which also works for faces that are not quite flat. The sum's
// length is twice the area: the square (0,0,3), (1,0,3), (1,1,3), (0,1,3) sums to (0,0,2), giving
// area 1, normal (0,0,1) and d = 3.
bool CWingedEdgeModel::SFace::computePlane()
{
    CVector n(0.0f, 0.0f, 0.0f);
    CVector sum(0.0f, 0.0f, 0.0f);
    int count = 0;
    if (firstEdge) {
        const SEdge* e = firstEdge;
        do {
            const CVector& a = e->vert->pos;
            const CVector& b = e->next->vert->pos;
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
            sum += a;
            ++count;
            e = e->next;
        } while (e != firstEdge && count < kRingLimit);
    }

    if (count < 3) {
        normal.zero();
        d = 0.0f;
        area = 0.0f;
        return false;
    }
    const float len = n.length();
    area = len * 0.5f;
    // Below this length the direction is mostly rounding noise. The zero normal stored here is
    // what deleteDegenerateFaces looks for; the tiny area is kept.
    if (len < 0.001f) {
        normal.zero();
        d = 0.0f;
        return false;
    }
    normal = n / len;
    d = normal * (sum / float(count));
    return true;
}

void CWingedEdgeModel::reset()
{
    while (firstFace) {
        SFace* f = firstFace;
        firstFace = f->next;
        SEdge* e = f->firstEdge;
        for (int i = 0; e && i < kRingLimit; ++i) {
            // Both next and the end test are taken before freeEdge, which overwrites next with the
            // free-list link.
            SEdge* next = e->next;
            const bool last = (next == f->firstEdge);
            freeEdge(e);
            if (last)
                break;
            e = next;
        }
        freeFace(f);
    }
    while (firstVert) {
        SVert* v = firstVert;
        firstVert = v->next;
        freeVert(v);
    }
}

// Each source record's copy field is pointed at its duplicate, so pointers can be translated
// without a lookup. The source is therefore written to although it is const. Both models hold
// records at the same time, so the pools need room for the two.
CWingedEdgeModel& CWingedEdgeModel::operator=(const CWingedEdgeModel& o)
{
    // Without this test reset() would free the very records about to be copied.
    if (&o == this)
        return *this;
    reset();

    // Copies keep the source's list order: each list is built reversed and
    // then turned round.
    for (SVert* v = o.firstVert; v; v = v->next) {
        SVert* nv = allocVert();
        nv->pos = v->pos;
        nv->code = v->code;
        v->copy = nv;
    }
    for (SFace* f = o.firstFace; f; f = f->next) {
        SFace* nf = allocFace();
        nf->normal = f->normal;
        nf->d = f->d;
        nf->code = f->code;
        f->copy = nf;
        if (!f->firstEdge)
            continue;
        SEdge* e = f->firstEdge;
        int guard = 0;
        do {
            SEdge* ne = nf->addEdge();
            ne->vert = e->vert->copy;
            ne->code = e->code;
            e->copy = ne;
            e = e->next;
        } while (e != f->firstEdge && ++guard < kRingLimit);
    }
    // Twins need a second pass, since a twin may lie in a face that had no copy yet during the
    // first.
    for (SFace* f = o.firstFace; f; f = f->next) {
        if (!f->firstEdge)
            continue;
        SEdge* e = f->firstEdge;
        int guard = 0;
        do {
            e->copy->twin = e->twin ? e->twin->copy : nullptr;
            e = e->next;
        } while (e != f->firstEdge && ++guard < kRingLimit);
    }

    SVert* verts = nullptr;
    while (firstVert) {
        SVert* v = firstVert;
        firstVert = v->next;
        v->next = verts;
        verts = v;
    }
    firstVert = verts;
    SFace* faces = nullptr;
    while (firstFace) {
        SFace* f = firstFace;
        firstFace = f->next;
        f->next = faces;
        faces = f;
    }
    firstFace = faces;
    return *this;
}

// The vertex records are shared between faces, and findEdgeTwins relies on that because it
// compares pointers. The local table holds eight entries, so pointCount must not exceed 8. Faces
// are pushed on the front, so the last one in the table heads the list.
void CWingedEdgeModel::buildFaces(const CVector* points, int pointCount, const int* indices,
                                  const int* sizes, int count)
{
    reset();
    SVert* verts[8];
    for (int i = 0; i < pointCount; ++i) {
        verts[i] = allocVert();
        verts[i]->pos = points[i];
    }
    const int* index = indices;
    for (int f = 0; f < count; ++f) {
        SFace* face = allocFace();
        for (int k = 0; k < sizes[f]; ++k)
            face->addEdge()->vert = verts[*index++];
    }
    for (SFace* f = firstFace; f; f = f->next)
        f->computePlane();
    findEdgeTwins();
}

void CWingedEdgeModel::setToBox(const CBoundingBox3D& box)
{
    CVector corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = box.corner(i);
    setToBox(corners);
}

void CWingedEdgeModel::setToBox(const CVector* corners)
{
    // Neighbouring faces run along a shared edge in opposite directions: the first goes 0 to 4,
    // and the third closes with 4 to 0, which makes those two edges twins.
    static const int kFaces[] = {0, 4, 6, 2, 1, 3, 7, 5, 0, 1, 5, 4,
                                 2, 6, 7, 3, 0, 2, 3, 1, 4, 5, 7, 6};
    static const int kSizes[] = {4, 4, 4, 4, 4, 4};
    buildFaces(corners, 8, kFaces, kSizes, 6);
}

void CWingedEdgeModel::setToPyramidFrustum(const CVector* p)
{
    // Four triangles meet at point 4. The base ring is 0, 1, 3, 2, so points 1 and 2 are both
    // neighbours of 0, and 3 lies opposite it.
    static const int kFaces[] = {4, 0, 2, 4, 3, 1, 4, 1, 0, 4, 2, 3, 0, 1, 3, 2};
    static const int kSizes[] = {3, 3, 3, 3, 4};
    buildFaces(p, 5, kFaces, kSizes, 5);
}

// Compares every edge with the edges of all later faces, so each pair of faces is visited once.
// Existing twins are not cleared first, and an edge without a match keeps the value it had.
void CWingedEdgeModel::findEdgeTwins()
{
    for (SFace* f1 = firstFace; f1; f1 = f1->next) {
        if (!f1->firstEdge)
            continue;
        for (SFace* f2 = f1->next; f2; f2 = f2->next) {
            if (!f2->firstEdge)
                continue;
            SEdge* e1 = f1->firstEdge;
            int g1 = 0;
            do {
                SEdge* e2 = f2->firstEdge;
                int g2 = 0;
                do {
                    if (e1->vert == e2->next->vert && e2->vert == e1->next->vert) {
                        e1->twin = e2;
                        e2->twin = e1;
                    }
                    e2 = e2->next;
                } while (e2 != f2->firstEdge && ++g2 < kRingLimit);
                e1 = e1->next;
            } while (e1 != f1->firstEdge && ++g1 < kRingLimit);
        }
    }
}

// Leaves e's old face in the list without edges, and the surviving face keeps its stored plane.
// Callers can go on walking the face list, and clean up afterwards.
void CWingedEdgeModel::deleteEdgeAndMergeFaces(SEdge* e)
{
    SEdge* t = e->twin;
    if (!t)
        return;
    SFace* from = e->face;
    SFace* into = t->face;

    if (from == into) {
        // A spike: the edge and its twin follow each other in one ring.
        if (t->next != e && e->next != t)
            return; // removing them would split the ring; leave it
        // Puts the pair in ring order whichever one was passed in: a ring a, e, t, b becomes a, b.
        // The vertex at the spike's tip is left for the later cleanup.
        SEdge* first = (e->next == t) ? e : t;
        SEdge* second = first->next;
        SEdge* before = first->prev;
        SEdge* after = second->next;
        if (after == first) {
            into->firstEdge = nullptr; // the ring held only the pair
        } else {
            before->next = after;
            after->prev = before;
            if (into->firstEdge == first || into->firstEdge == second)
                into->firstEdge = after;
        }
        freeEdge(e);
        freeEdge(t);
        return;
    }

    // Give e's ring to the twin's face.
    SEdge* x = e->next;
    // This must precede the splice, because the walk relies on e's ring still closing at e.
    for (int i = 0; x != e && i < kRingLimit; ++i) {
        x->face = into;
        x = x->next;
    }
    // Splice: t->prev continues with e->next, e->prev with t->next.
    SEdge* ePrev = e->prev;
    SEdge* eNext = e->next;
    SEdge* tPrev = t->prev;
    SEdge* tNext = t->next;
    if (eNext == e) {
        // e was alone in its face: just drop t from the other ring.
        tPrev->next = tNext;
        tNext->prev = tPrev;
    } else if (tNext == t) {
        // t was alone in its face: e's ring without e becomes that face.
        ePrev->next = eNext;
        eNext->prev = ePrev;
    } else {
        // For triangles e, a1, a2 and t, b1, b2 this links b2 to a1 and a2 to b1, giving the
        // quadrilateral b1, b2, a1, a2.
        tPrev->next = eNext;
        eNext->prev = tPrev;
        ePrev->next = tNext;
        tNext->prev = ePrev;
    }
    // firstEdge must move off t before t is freed. If both rings held a single edge, nothing
    // remains and the face becomes empty.
    if (into->firstEdge == t)
        into->firstEdge = (tNext != t) ? tNext : ((eNext != e) ? eNext : nullptr);
    from->firstEdge = nullptr;
    freeEdge(e);
    freeEdge(t);
}

// Empty faces go first, since the marking loop below dereferences firstEdge. Vertex codes are used
// as marks, so side codes are lost and surviving vertices end with code 1.
void CWingedEdgeModel::deleteEmptyFacesAndIsolatedVertices()
{
    // Holding the address of the incoming link lets the head and later nodes be unlinked the same
    // way.
    SFace** link = &firstFace;
    while (*link) {
        SFace* f = *link;
        if (!f->firstEdge) {
            *link = f->next;
            freeFace(f);
        } else {
            link = &f->next;
        }
    }

    for (SVert* v = firstVert; v; v = v->next)
        v->code = 0;
    for (SFace* f = firstFace; f; f = f->next) {
        SEdge* e = f->firstEdge;
        int guard = 0;
        do {
            e->vert->code = 1;
            e = e->next;
        } while (e != f->firstEdge && ++guard < kRingLimit);
    }
    SVert** vlink = &firstVert;
    while (*vlink) {
        SVert* v = *vlink;
        if (v->code == 0) {
            *vlink = v->next;
            freeVert(v);
        } else {
            vlink = &v->next;
        }
    }
}

void CWingedEdgeModel::deleteDegenerateFaces()
{
    // Two-edge faces go first, so that the merging pass sees the twins joined across them.
    for (SFace* f = firstFace; f; f = f->next)
        f->deleteIfOnlyTwoEdges();
    for (SFace* f = firstFace; f; f = f->next) {
        // Normals are either unit length or zero after computePlane, so 0.7 separates the two with
        // a wide margin. Merging only empties f, so f->next stays valid for the loop.
        if (f->firstEdge && f->normal.lengthSq() < 0.7f && f->firstEdge->twin &&
            f->firstEdge->twin->face != f)
            deleteEdgeAndMergeFaces(f->firstEdge);
    }
    deleteEmptyFacesAndIsolatedVertices();
}

int CWingedEdgeModel::faceCount() const
{
    int n = 0;
    for (const SFace* f = firstFace; f; f = f->next)
        ++n;
    return n;
}

int CWingedEdgeModel::vertCount() const
{
    int n = 0;
    for (const SVert* v = firstVert; v; v = v->next)
        ++n;
    return n;
}

// Counts directed edges, so an edge shared by two faces counts twice: a box gives 24, not 12.
int CWingedEdgeModel::edgeCount() const
{
    int n = 0;
    for (const SFace* f = firstFace; f; f = f->next)
        n += f->edgeCount();
    return n;
}

int CWingedEdgeModel::freeFaceCount()
{
    int n = 0;
    for (const SFace* f = firstFreeFace; f; f = f->next)
        ++n;
    return n;
}

int CWingedEdgeModel::freeVertCount()
{
    int n = 0;
    for (const SVert* v = firstFreeVert; v; v = v->next)
        ++n;
    return n;
}

int CWingedEdgeModel::freeEdgeCount()
{
    int n = 0;
    for (const SEdge* e = firstFreeEdge; e; e = e->next)
        ++n;
    return n;
}
