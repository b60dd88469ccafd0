// The space base: a geom that holds other geoms.
//
// A space keeps its members in one intrusive doubly linked list (the geoms'
// next and tome fields). Invariant: every member flagged dirty lies before
// every member that is not; a member is moved to the front when it becomes
// dirty and cleaning walks from the front while the dirty flag is set. The
// base is abstract: concrete spaces supply cleaning, size and the collide
// walks. A space is not placeable; its class stays -1 until a concrete space
// sets 9. A space with cleanup set (the default) destroys its members when
// it is destroyed. Main thread only; adding a geom that is already in a
// space or removing one that is not in this one corrupts the lists.
#pragma once

#include "engine/physics/geom.h"

typedef void (*NearCallback)(void* data, dxGeom* g1, dxGeom* g2);

struct dxSpace : dxGeom {
    int32_t count;
    dxGeom* first;
    int32_t cleanup;
    int32_t currentIndex;   // index of the geom last returned by getGeom
    dxGeom* currentGeom;    // that geom, null when the cache is invalid
    int32_t lockCount;      // raised by concrete spaces while they walk the list

    explicit dxSpace(dxSpace* parent);
    ~dxSpace() override;
    void computeAABB() override;

    virtual dxGeom* getGeom(int i);
    virtual void add(dxGeom* g);
    virtual void remove(dxGeom* g);
    virtual void dirty(dxGeom* g);
    virtual void cleanGeoms() = 0;
    virtual int getSizeInBytes() const = 0;
    virtual void collide(void* data, NearCallback callback) = 0;
    virtual void collide2(void* data, dxGeom* geom, NearCallback callback) = 0;
};

void SpaceDestroy(dxSpace* space);
void SpaceAdd(dxSpace* space, dxGeom* g);
void SpaceRemove(dxSpace* space, dxGeom* g);
void SpaceCollide(dxSpace* space, void* data, NearCallback callback);
