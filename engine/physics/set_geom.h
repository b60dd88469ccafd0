// The set geom (class 6): the static level geometry as one geom.
//
// It has no shape of its own and no pose; its box covers everything. Its
// colliders test the moving geom's shape against the triangles of the
// level's bounding-volume tree, reached through the collision library's tree
// walks (gCollisionTreeWalks), and turn the results into contacts. Before
// each test a tunnelling check casts a ray along the geom's motion of the
// last step: a geom that passed through the level is pulled back, with its
// body, to just before the hit and gets one extra contact along the hit
// triangle's normal. The colliders write at most kSetMaxContacts contacts
// whatever the flags ask, so callers leave room for that many.
//
// installPhysicsLevelSet, run by the program's start-up, registers the
// colliders and fills the physics manager's and the broad phase's level-set
// hooks. Main thread only; the colliders keep no state between calls.
#pragma once

#include "engine/physics/geom.h"

#include <cstdint>

class CBoundingVolumeNode;
class CCollisionInfo;
struct SCollisionResult;

// Contacts one set collision gives at most (the query's result list).
const int kSetMaxContacts = 12;
// Collide bits that take the purpose of physics contacts (10) rather than
// that of tunnelling (11).
const uint32_t kSetContactsPurposeBit = 0x20000;
// A geom whose collide bits are exactly this skips breakable parts.
const uint32_t kSetOnlyGeomCollideBits = 1;
// The ray of the tunnelling check goes this far past the current position,
// and the geom is put back this much more than half its size before a hit.
const float kTunnelRayExtension = 0.01f;
const float kTunnelBackOff = 0.02f;
// Geoms at least this big that move at most this fraction of their size in
// a step are not checked for tunnelling.
const float kTunnelSmallSize = 0.1f;
const float kTunnelMoveFraction = 0.9f;

struct dxSet : dxGeom {
    explicit dxSet(dxSpace* space);
    // The fixed box: -999999 to 999999 on every axis.
    void computeAABB() override;
};

enum ETunnelState {
    eTunnel_None = 0,
    eTunnel_PulledBack = 2,
};

struct STunnelingData {
    int32_t state;     // ETunnelState
    float point[3];    // where the geom's centre was put back
    float normal[3];   // normal of the level triangle hit
    float depth;       // half the geom's tunnelling size
};

// The set geom in space (may be null); registers the set colliders.
dxGeom* CreateSet(dxSpace* space);

// Radius of the largest sphere the geom surely contains, by class; a
// cylinder counts its radius only, or with smallerOfCylinder the smaller of
// its radius and length. -1 for classes that have none.
float geomTunnelingSize(dxGeom* geom, bool smallerOfCylinder);
// The query purpose of a set collision: 10 with kSetContactsPurposeBit in
// the collide bits, else 11.
int setQueryPurpose(const dxGeom* geom);

// True when no tunnelling check is needed for the geom's last move.
bool checkTunnelingTrivialReject(dxGeom* geom, float size);
// Casts the ray of the last move; on a hit pulls the geom and its body back
// and fills tunnel (state eTunnel_PulledBack). The query is left reset.
void checkTunneling(CCollisionInfo* query, dxGeom* geom, float size, STunnelingData& tunnel);
// Runs the prepared query against the level and converts its results (and
// the tunnelling contact, if any) into contacts; returns their count.
int createContactList(CCollisionInfo* query, SCollisionResult results[kSetMaxContacts], dxGeom* geom, dxGeom* set,
                      ContactGeom* contacts, int skip, bool flag, STunnelingData& tunnel);
// Appends the tree nodes near the geom at out and returns the new end (out
// when none); null when the geom must go through its set collider instead.
// At most room nodes are written.
CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* geom, CBoundingVolumeNode** out, int room);

// The five colliders (o1 the moving geom, o2 the set geom).
int CollideSetBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideSetSphere(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideSetCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideSetCylinder(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);
int CollideConvexSet(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip);

// Registers the set colliders in the collider table (idempotent);
// killSetClass takes them out again.
void initSetClass();
void killSetClass();
// The program's start-up: the set colliders, the physics manager's
// level-set hooks and the broad phase's set collisions.
void installPhysicsLevelSet();
void uninstallPhysicsLevelSet();
