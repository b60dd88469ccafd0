// CPhysics: the physics manager (gPhysics), which owns the main and debris
// worlds, their spaces and contact joint groups, and the per-pass lists of
// geoms that the contact processing fills.
//
// This is the part of the manager that the contact processing and the
// sweep-and-prune space stand on: its fields and the contact operations.
// The wake list holds geoms of sleeping bodies touched during the current
// collision pass; the jointed list geoms of awake jointed bodies that got
// contacts (each the last geom of its body). Both are fixed arrays that drop
// entries once full, emptied by the main space at the start of every pass.
// Main thread only.
#pragma once

#include "engine/physics/contact_material.h"

#include <cstdint>

struct Contact;
struct dxBody;
struct dxGeom;
struct dxJointContact;
struct dxJointContactGroup;
struct dxJointVtable;

const int kPhysicsGeomListSize = 600;
// The duplicate test of the jointed list looks back this far.
const int kJointedListLookBack = 12;

struct SPhysicsGeomList {
    int32_t count;
    dxGeom* entries[kPhysicsGeomListSize];
};

class CPhysics {
public:
    dxWorld* mainWorld;
    dxSpace* mainSpace;
    dxJointGroup* mainContactGroup;
    dxWorld* debrisWorld;
    dxSpace* debrisSpace;
    dxJointGroup* debrisContactGroup;
    SPhysicsGeomList wakeList;
    SPhysicsGeomList jointedList;
    float impulseScalar;

    // Empties the wake and jointed lists (start of a collision pass).
    void clearContactLists();

    // Turns n >= 1 collider contacts between g1 and g2 into contact joints
    // of the context's group; returns how many were made (0 for none).
    static int processContacts(SPhysicsContext* context, dxGeom* g1, dxGeom* g2, Contact* contacts, int n);
    // One zero-filled block of count contact joints from the group, linked
    // into the contact lists of the bodies given; returns its group record.
    static dxJointContactGroup* createContactJointLocal(dxBody* b1, dxBody* b2, dxGeom* g1, dxGeom* g2, dxWorld* world,
                                                        dxJointGroup* group, dxJointVtable* type, int count,
                                                        bool mainWorld);
    // Attaches count consecutive contact joints to the bodies (a missing
    // first body swaps them and marks the joints reversed).
    static void dJointAttachContactLocal(dxJointContact* first, dxBody* b1, dxBody* b2, int count);
};

extern CPhysics* gPhysics;
// The level's set geom, null while no level set is loaded.
extern dxGeom* odeSetID;
