// The seam between bodies and the geoms attached to them.
//
// Bodies keep the head of their geom list (dxBody::firstGeom) but know
// nothing of the geom record: the geom module fills this table when it
// starts, and the body and stepping code reach a body's geoms only through
// it. While a hook is null the code that needs it does nothing (no geom can
// exist before the geom module has filled the table).
#pragma once

struct dxGeom;

struct SBodyGeomHooks {
    // Next geom of the same body (the geom's body-next link).
    dxGeom* (*bodyNext)(dxGeom* g);
    // Detach the geom from its body, as GeomSetBody(g, null) does.
    void (*detachFromBody)(dxGeom* g);
    // The body was placed: GeomMoved, and a transformed geom recomputes its
    // world pose and previous position from the body at once.
    void (*bodyPlaced)(dxGeom* g);
    // The body was stepped: mark the geom dirty, box bad and moved and move
    // it to the dirty front of its parent space's list.
    void (*bodyStepped)(dxGeom* g);
};

extern SBodyGeomHooks gBodyGeomHooks;

// While set, told of every body (BodyDestroy) and geom (GeomDestroy) just
// before it is freed. The physics manager sets it while its callbacks run,
// so that a callback may destroy bodies and geoms the manager has still to
// visit.
extern void (*gPhysicsObjectDestroyed)(const void* object);

// Calls fn on every geom of a body, reading each geom's link before the call
// so that fn may detach it.
template <typename Fn>
inline void forEachBodyGeom(dxGeom* first, Fn fn)
{
    if (!gBodyGeomHooks.bodyNext)
        return;
    dxGeom* g = first;
    while (g) {
        dxGeom* next = gBodyGeomHooks.bodyNext(g);
        fn(g);
        g = next;
    }
}
