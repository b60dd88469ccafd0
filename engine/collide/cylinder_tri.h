// Cylinder against triangles: tuning values of the resting test and the
// sweep (the tests themselves are CCollisionInfo members, cylinder_tri.cpp).
//
// The resting test finds the axis of least penetration with findAxisTriCyl
// and builds its contacts from the side line lying on the triangle, the cap
// resting on it, or the triangle's edges cutting into the cylinder. Every
// contact has a depth of 0 or more and goes through createResult. The sweep
// treats the moving cylinder as a tube: exposed edges and vertices only, no
// face stage. One-sided; nothing allocates.
#pragma once

// An axis result whose normal is shorter than this (squared) is degenerate.
const float kCylTriMinAxisNormalSq = 0.01f;
// Edge and rim axes this close to the face normal are treated as the face.
const float kCylTriFaceCos = 0.99f;
// Edge and rim axes nearly square to (or opposed to) the face are clipped.
const float kCylTriSquareCos = 0.1f;
const float kCylTriOpposedCos = 0.995f;
// Squared axis-normal cosines: above, the cap rests on the face; below,
// the side lies on it; the one in between splits the axis kinds.
const float kCylTriCapCosSq = 0.95f;
const float kCylTriSideCosSq = 0.01f;
const float kCylTriSplitCosSq = 0.5f;
// Above this |cosine| the cylinder stands straight and the cap's rim
// directions come from its own side vector.
const float kCylTriUprightCos = 0.99999523f;
// Rim points this far above the plane still make (zero-depth) contacts.
const float kCylTriRimSlack = 0.01f;
// Below this crossing fraction only the deepest rim point is used.
const float kCylTriSingleRimFraction = 1.25f;
