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

// A BSP whose leaves are the rooms (one leaf each, room i for box i): each
// inner node splits its rooms in two by box centre along the longest axis
// of their bounds, with an axis-aligned plane halfway between the lower
// group's highest box edge and the upper group's lowest (the upper group in
// front). Rooms that share a centre split by index. No room: no node.
SBsp buildRoomBsp(const HostVector<CBoundingBox3D>& roomBounds);

}  // namespace bsp_write
