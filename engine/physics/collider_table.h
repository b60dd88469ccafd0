// The collider table: narrow-phase functions by the classes of two geoms.
//
// Every collider has the shape int f(o1, o2, flags, contacts, skip): the
// low 16 bits of flags are the most contacts wanted, skip is the byte stride
// between contact records, the result is the number written, and every
// normal points from o2 towards o1. The table is 10 x 10 cells indexed by
// the classes of the first and second geom; a cell with the swap flag holds
// a function that expects the geoms the other way round, and Collide swaps
// them and negates the normals. The table is filled once per run, by the
// first geom constructed, and never changes afterwards except through
// registerCollider, which only fills empty cells, and unregisterCollider,
// which empties them again.
#pragma once

#include "engine/physics/geom.h"

#include <cstdint>

typedef int (*ColliderFn)(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);

struct SColliderEntry {
    ColliderFn fn;
    int16_t swap;           // non-zero: fn expects (o2, o1)
    uint16_t maxContacts;   // documents the collider; nothing reads it
};

// The contact at index i of an array with a byte stride.
inline ContactGeom* contactAt(ContactGeom* contacts, int i, int skip)
{
    return (ContactGeom*)((char*)contacts + (long)i * skip);
}

void initColliders();
// Writes the (c1, c2) cell with swap 0 and the (c2, c1) cell with swap 1,
// each only when its function is still null. The colliders of the convex
// and set classes register themselves this way.
void registerCollider(int c1, int c2, ColliderFn fn, int maxContacts);
// Empties the (c1, c2) and (c2, c1) cells that hold fn, so that a class
// registered at start-up leaves the table at shut-down.
void unregisterCollider(int c1, int c2, ColliderFn fn);
const SColliderEntry& colliderEntry(int c1, int c2);

int Collide(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
