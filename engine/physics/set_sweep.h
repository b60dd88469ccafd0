// The broad phase's collisions with the level's set geom and its island
// walk (the CSweepObjects members collideGeomSet, processIslandGeom and
// activateIslandRecursive live in set_sweep.cpp).
//
// In every collide of the sweep space, bodies made of several geoms are
// collided with the set leading geom first along their velocity
// (tunnelCompositeBodies); the other moving geoms are gathered and
// collided in one batch: the tree is searched once per geom for the leaf
// nodes near it, all into one growable buffer, and each geom is then tested
// against its own short list (collideGeomSet, collideGeomTriLists). Main
// thread only, inside the physics step.
#pragma once

class CBoundingVolumeNode;
struct Contact;
struct ContactGeom;
struct SCollisionResult;
struct dxGeom;

// Entries of the shared node buffer per gathered geom at first, the fixed
// part on top, and the room that must stay free after each geom's nodes.
const int kSetTriListPerGeom = 16;
const int kSetTriListBase = 500;
const int kSetTriListMargin = 400;
// Below this dot product two result normals oppose each other.
const float kOpposingNormalDot = -0.999999523f;

// Raised by one around each set callback made by tunnelCompositeBodies.
extern int resultsLock;

// Collides the geoms of moving bodies of several geoms with the set geom,
// the leading one along the body's velocity first.
void tunnelCompositeBodies();
// Collides one geom with the triangles of the nodes from first up to last;
// writes at most 12 contacts and returns their number.
int collideGeomTriLists(dxGeom* geom, CBoundingVolumeNode** first, CBoundingVolumeNode** last, Contact* contacts);
// Straightens pairs of opposing normals from one source to face normals.
void opposingNormals(SCollisionResult* results, int count);
// A physics result as a contact: point, normal, depth, the context's
// surface, entity index and sub-index.
void resultToContact(const SCollisionResult& r, ContactGeom* c);
