// Rooms with collision geometry for the world collision tests and
// benchmark: each room gets its collision parts and a bounding-volume tree
// built from triangles (through the tree block writer and the engine's
// loader), and a scope installs the rooms in gPortalSet with a BSP over
// their bounds and the set tree, putting the set back afterwards.
#pragma once

#include "engine/collide/collision_tri.h"
#include "engine/world/breaker.h"
#include "engine/world/room.h"
#include "sdk/os/hostmem.h"
#include "tests/support/bvt_writer.h"

namespace world_test {

struct SRoomGeometry {
    CBoundingBox3D bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    HostVector<bvt_write::STriangle> triangles;
    // The room's collision parts; a triangle names one by its part.
    HostVector<CCollisionPart> parts;
    int leafSize = bvt_write::kMaxLeafFaces;
};

bvt_write::STriangle triangle(const CVector& a, const CVector& b, const CVector& c, uint32_t part = 0,
                              uint32_t flags = 0);
// A floor of n x n squares (two triangles each, facing up) over the box's
// x and z at height y, every triangle of the part.
void addFloor(SRoomGeometry& room, const CVector& lo, const CVector& hi, float y, int n, uint32_t part = 0);
// The room's triangles as the collision library takes them (unit normals,
// no flags), for tests that check a tree against every triangle.
HostVector<SCollisionTri> collisionTris(const SRoomGeometry& room);
CCollisionPart part(int groundType, uint32_t flags = 0, int breaker = -1);

class CTestWorld
{
public:
    static constexpr int kMaxRooms = 5;
    static constexpr int kMaxBreakers = 128;

    // The rooms' geometry; with bsp, a BSP over their bounds. The set tree
    // is always built.
    CTestWorld(const HostVector<SRoomGeometry>& rooms, bool bsp = true, int breakerCount = 0);
    ~CTestWorld();
    CTestWorld(const CTestWorld&) = delete;
    CTestWorld& operator=(const CTestWorld&) = delete;

    CRoom* rooms;
    CBreaker breakers[kMaxBreakers];

private:
    CRoom* savedRooms;
    int savedRoomCount;
    CBreaker* savedBreakers;
    int savedBreakerCount;
};

} // namespace world_test
