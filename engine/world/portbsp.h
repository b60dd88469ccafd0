// The level set's room BSP: leaves are rooms, inner nodes planes. It
// answers which room holds a point, which rooms a box reaches, and which
// actors are near a point: every filed actor sits in the deepest node whose
// plane its volume does not cross and records the rooms it overlaps.
//
// The nodes are file-level state, not members of CPortalSet: one set is
// loaded at a time. A node's actor array keeps its entries in filing order
// and owns its storage; resetBsp releases the entries without touching the
// actors. The loader accepts only a tree: every child -1 or below the node
// count, each node reached once from the root and at most 256 levels below
// it, leaves naming rooms of the set. A child of -1 under an inner node holds no room: a point there is
// in none, and an actor that would go there stays at the node.
// Main thread only; an actor's callbacks must not start another walk.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/math/box3d.h"
#include "engine/math/vector.h"

class CActor;

struct SBspNode {
    struct SActorPosRad {
        CActor* actor;
        // The actor's BSP sphere when it was filed or last refreshed.
        CVector pos;
        float radius;
    };

    // Front side: normal . p >= distance.
    CVector normal;
    float distance;
    // A leaf's room (0 or more), -1 in an inner node.
    int16_t room;
    // Children, -1 in a leaf.
    int16_t front;
    int16_t back;
    CBoundingBox3D bounds;
    Array<SActorPosRad> actors;

    bool isLeaf() const { return front < 0; }
};

// Bytes of one node record in the set file.
constexpr int kBspNodeRecordBytes = 48;
// Rooms a level set has; visitedRoomList keeps a mark per room.
constexpr int kBspMaxRooms = 5;

// Null and 0 when the set has no BSP; bspRoot is then -1.
extern SBspNode* bspNodeList;
extern int bspNodeCount;
extern int bspRoot;
// Actor entries over all nodes.
extern int actorsInNodesCount;
// One mark per room, cleared by each world collision query.
extern uint8_t visitedRoomList[kBspMaxRooms];

// -1 wholly behind the node's plane, +1 wholly in front (a sphere that
// only touches the plane counts as on one side), 0 across; the oriented box
// decides when the sphere crosses.
int classifyActorOnPlane(const CActor* actor, const SBspNode* node);
// Appends the rooms of the actor's volume below the node to its room list.
void findActorRoomsRecursive(CActor* actor, int node);

// Fills the actor base's BSP seam (gActorBspHooks) with gPortalSet's.
void installWorldBspServices();
void uninstallWorldBspServices();
