// The space base: the member list, its dirty front and the union box.
#include "engine/physics/space.h"

#include "engine/physics/joint.h"

dxSpace::dxSpace(dxSpace* parent) : dxGeom(parent, false)
{
    count = 0;
    first = nullptr;
    cleanup = 1;
    currentIndex = 0;
    currentGeom = nullptr;
    lockCount = 0;
}

dxSpace::~dxSpace()
{
    if (cleanup) {
        dxGeom* g = first;
        while (g) {
            // Read before the destruction, after which g must not be touched.
            dxGeom* n = g->next;
            GeomDestroy(g);
            g = n;
        }
    } else {
        // The members outlive the space here. In a destructor the call resolves to this class's
        // remove, not to an override in a concrete space.
        while (first)
            remove(first);
    }
}

// tome holds the address of whichever pointer leads to the geom, the list head or the previous
// geom's next, so unlinking needs no search and no special case for the head.
static void linkAtHead(dxSpace* s, dxGeom* g)
{
    g->next = s->first;
    g->tome = &s->first;
    if (s->first)
        s->first->tome = &g->next;
    s->first = g;
}

// Leaves g's own links stale; the caller must relink or clear them.
static void unlink(dxGeom* g)
{
    if (g->next)
        g->next->tome = g->tome;
    *g->tome = g->next;
}

void dxSpace::add(dxGeom* g)
{
    g->parentSpace = this;
    linkAtHead(this, g);
    count++;
    // A new head shifts every index, so the getGeom cache is dropped.
    currentGeom = nullptr;
    g->flags |= kGeomFlagsMovedMask;
    GeomMoved(this);
}

void dxSpace::remove(dxGeom* g)
{
    unlink(g);
    count--;
    g->next = nullptr;
    g->tome = nullptr;
    g->parentSpace = nullptr;
    currentGeom = nullptr;
    GeomMoved(this);
}

void dxSpace::dirty(dxGeom* g)
{
    unlink(g);
    linkAtHead(this, g);
}

// Asking for indices in rising order costs one step each: after getGeom(4), getGeom(5) just
// follows next. Running off the end returns null and empties the cache.
dxGeom* dxSpace::getGeom(int i)
{
    if (currentGeom && currentIndex == i - 1) {
        currentGeom = currentGeom->next;
        currentIndex = i;
        return currentGeom;
    }
    dxGeom* g = first;
    for (int k = 0; k < i && g; k++)
        g = g->next;
    if (!g)
        return nullptr;
    currentGeom = g;
    currentIndex = i;
    return g;
}

void dxSpace::computeAABB()
{
    // An empty space gets a zero box at the origin instead of the inverted infinite one below.
    if (!first) {
        for (float& v : aabb)
            v = 0.0f;
        return;
    }
    float box[6];
    for (int i = 0; i < 3; i++) {
        box[2 * i] = InfinityValueBytes;
        box[2 * i + 1] = -InfinityValueBytes;
    }
    for (dxGeom* g = first; g; g = g->next) {
        if (g->flags & eGeomFlag_BoxBad) {
            g->computeAABB();
            g->flags &= ~eGeomFlag_BoxBad;
        }
        for (int i = 0; i < 3; i++) {
            if (g->aabb[2 * i] < box[2 * i])
                box[2 * i] = g->aabb[2 * i];
            if (g->aabb[2 * i + 1] > box[2 * i + 1])
                box[2 * i + 1] = g->aabb[2 * i + 1];
        }
    }
    for (int i = 0; i < 6; i++)
        aabb[i] = box[i];
}

void SpaceDestroy(dxSpace* space) { GeomDestroy(space); }
void SpaceAdd(dxSpace* space, dxGeom* g) { space->add(g); }
void SpaceRemove(dxSpace* space, dxGeom* g) { space->remove(g); }
void SpaceCollide(dxSpace* space, void* data, NearCallback callback) { space->collide(data, callback); }
