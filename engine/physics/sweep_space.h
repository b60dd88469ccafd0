// dxSweepSpace: the main world's space, whose geoms are mirrored into the
// sweep-and-prune structure (gSweepObjects).
//
// An enabled geom whose collide bits are not exactly 1 takes a sweep slot
// when it first becomes dirty; a disabled one gives its slot back. collide
// refreshes the dirty geoms at the front of the list (new ones enter, moved
// ones update their endpoints, ineligible ones leave) and reports every
// remembered pair that is still worth testing to the callback, after the
// moving geoms have been collided with the level's set geom. Geoms leave the
// sweep when they leave the space and when the space is destroyed.
// Main thread only.
#pragma once

#include "engine/physics/contact_material.h"
#include "engine/physics/space.h"

// The level-set collisions of a collide: filled by the level-set code; a
// null hook is skipped.
struct SSweepSetCollisionHooks {
    // Bodies of several geoms collide with the set leading geom first.
    void (*tunnelCompositeBodies)();
    // Resting bodies keep their set contacts of the last step.
    void (*addSetContactsToNonMovingBodies)(SPhysicsContext* context);
    // Collides the first n gathered geoms with a set geom of class 6.
    int (*collideGeomSet)(int n);
};
extern SSweepSetCollisionHooks gSweepSetCollisionHooks;

struct dxSweepSpace : dxSpace {
    explicit dxSweepSpace(dxSpace* parent);
    ~dxSweepSpace() override;

    void add(dxGeom* g) override;
    void remove(dxGeom* g) override;
    void dirty(dxGeom* g) override;
    void cleanGeoms() override;
    int getSizeInBytes() const override { return (int)sizeof(dxSweepSpace); }
    void collide(void* data, NearCallback callback) override;
    void collide2(void* data, dxGeom* geom, NearCallback callback) override;

private:
    int gatherSetGeoms();
};

// A sweep space in the parent space (null for none); null when out of memory.
dxSweepSpace* dSweepSpaceCreate(dxSpace* parent);
