// The box-box collider: a separating-axis test over the 15 candidate axes of
// two oriented boxes, then one point between two crossing edges or the
// incident face clipped against the reference face, culled to the number of
// contacts allowed. Degenerate edge axes are skipped; an edge-edge result
// whose boxes present almost parallel faces becomes a face clip; clipped
// points slightly outside the reference face are kept with depth 0.
#pragma once

#include "engine/physics/geom.h"

// Contacts of two boxes (R1, R2 3x4 rotations whose columns are the box
// axes, side1, side2 full side lengths). Writes position and depth of each
// contact and returns the count; the shared normal (from box 1 towards
// box 2), the penetration depth and the axis code (1-15) come back through
// the out arguments.
int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2,
           const float* side2, float normal[3], float* depth, int* code, int maxc, ContactGeom* contacts, int skip);
int CollideBoxBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
// Where the quadrilateral quad (4 x-y pairs) overlaps the rectangle
// [-h0, h0] x [-h1, h1]; at most 8 points.
int intersectRectQuad(const float h[2], const float quad[8], float ret[16]);
// Chooses m of the n points p (x-y pairs) spread by angle, the first i0.
void cullPoints(int n, const float p[], int m, int i0, int iret[]);
