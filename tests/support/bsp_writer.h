// Writes the room BSP block of a level set for the set tool, the tests and
// the fuzz seeds, and builds a BSP over room boxes.
//
// Little-endian: int32 node count, int32 root (-1 with no node), then per
// node 48 bytes: the plane normal (3 floats), the plane distance, the room
// (int16, -1 for an inner node), the front and back children (int16, -1 in
// a leaf), 2 bytes of zero padding, the bounds minimum and maximum (6
// floats). The writer keeps its own copy of the layout so that it cannot
// share a misreading with the engine's loader.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/vector.h"
#include "sdk/os/hostmem.h"

namespace bsp_write {

struct SNode {
    CVector normal = CVector(0, 0, 0);
    float distance = 0;
    int16_t room = -1;
    int16_t front = -1;
    int16_t back = -1;
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
};

struct SBsp {
    HostVector<SNode> nodes;
    int32_t root = -1;
};

HostBytes writeBspBlock(const SBsp& bsp);

// A BSP over rooms given by their boxes (room i for box i): each inner
// node splits its rooms in two along an axis by box centre, with an
// axis-aligned plane halfway between the lower group's highest box edge and
// the upper group's lowest, the lower group in front (so a shared wall
// belongs to the lower room). It takes the most even split that no box
// crosses, the longest axis of the rooms' bounds first; when every split
// crosses a box, the halves along the longest axis. Below that, six planes
// keep each room's box with nothing behind them, so a point outside every
// box is in no room. No room: no node.
SBsp buildRoomBsp(const HostVector<CBoundingBox3D>& roomBounds);

}  // namespace bsp_write

class CRoom;

// Loads into gPortalSet the BSP that buildRoomBsp makes over the rooms'
// bounds (fatal when it is refused); the set's room count must already
// cover them. CPortalSet::resetBsp drops it.
void loadRoomBsp(const CRoom* rooms, int count);
