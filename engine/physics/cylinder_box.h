// Cylinder against box contacts and their working record.
//
// CollideCylBox (cylinder first) fills SLocalContact_CylBox on the stack,
// picks the axis of least penetration and hands the contact generation to
// one generator: the cap against the box (with the box's edges clipped to
// the cylinder), a box face against the cylinder, the cylinder's side line
// against the box, or one contact on a cap rim for an edge-rim direction.
// Normals point from the box toward the cylinder; no generator writes more
// than kCylBoxMaxContacts (the collider table documents 9 in practice).
#pragma once

#include "engine/physics/cylinder.h"

const int kCylBoxMaxContacts = 12;

struct SLocalContact_CylBox {
    int stride;
    dxGeom* cylinderGeom;
    dxGeom* boxGeom;
    SLocalContact_BaseCylinder cyl;
    float capCentre[3];      // the cap facing the box
    float capOffset;         // capCentre . normal
    const float* boxPosition;
    const float* boxRotation;
    float boxHalf[3];
    uint8_t containment[3];  // the cylinder cannot leave the box's slab i
    unsigned int edgeFlags;  // bit 0: the current edge's first end is a contact; bit 1: its second
    float normal[3];         // from the cylinder toward the box
};

void contactGenerate_CylBox_CylAxis(SLocalContact_CylBox& ctx, ContactGeom*& contact, int& count);
int contactGenerate_CylBox_BoxAxis(SLocalContact_CylBox& ctx, int axisIndex, ContactGeom*& contact, int& count);
int contactGenerate_CylBox_Radial(SLocalContact_CylBox& ctx, ContactGeom*& contact);
// p0, p1 (a box edge) are overwritten with the clipped ends.
void contactGenerateBoxEdge(float* p0, float* p1, SLocalContact_CylBox& ctx, ContactGeom*& contact, int& count);
