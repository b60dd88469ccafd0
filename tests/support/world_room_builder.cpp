/*
 * Makes room geometry for tests and puts it in place of the rooms and breakers of the global
 * portal set. A test fills geometry records with triangles and parts, and the world object builds
 * engine rooms from them, points the portal set at these and then builds the structures that span
 * the rooms. Its destructor takes this down and puts the saved pointers and counts back. Worlds
 * that overlap must therefore end in the reverse order of their creation, and the portal set must
 * exist before the first.
 */
#include "tests/support/world_room_builder.h"

#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"
#include "tests/support/bsp_writer.h"

namespace world_test {

bvt_write::STriangle triangle(const CVector& a, const CVector& b, const CVector& c, uint32_t part, uint32_t flags)
{
    bvt_write::STriangle t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    t.part = part;
    t.flags = flags;
    return t;
}

// Splits the rectangle into n x n cells of two triangles each, so n = 2 adds 8. Only x and z of
// the corners are used, and hi must exceed lo on both for the triangles to face up.
void addFloor(SRoomGeometry& room, const CVector& lo, const CVector& hi, float y, int n, uint32_t part)
{
    const float dx = (hi.x - lo.x) / float(n), dz = (hi.z - lo.z) / float(n);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k) {
            const float x0 = lo.x + dx * float(i), z0 = lo.z + dz * float(k);
            const CVector a(x0, y, z0), b(x0, y, z0 + dz), c(x0 + dx, y, z0), d(x0 + dx, y, z0 + dz);
            // (b - a) x (c - a) points up.
            room.triangles.push_back(triangle(a, b, c, part));
            room.triangles.push_back(triangle(c, b, d, part));
        }
    }
}

// Keeps the order of the room's triangles but drops their part and flags.
HostVector<SCollisionTri> collisionTris(const SRoomGeometry& room)
{
    HostVector<SCollisionTri> out;
    for (const bvt_write::STriangle& t : room.triangles) {
        SCollisionTri tri;
        for (int k = 0; k < 3; ++k)
            tri.setVertex(k, t.v[k]);
        // Needs all three vertices, so it follows the loop.
        tri.computeNormal();
        tri.surfaceFlags = 0;
        out.push_back(tri);
    }
    return out;
}

CCollisionPart part(int groundType, uint32_t flags, int breaker)
{
    CCollisionPart p;
    p.groundType = groundType;
    p.flags = flags;
    p.breakerIndex = breaker;
    return p;
}

CTestWorld::CTestWorld(const HostVector<SRoomGeometry>& geometry, bool bsp, int breakerCount)
    : savedRooms(gPortalSet->rooms), savedRoomCount(gPortalSet->roomCount), savedBreakers(gPortalSet->breakers),
      savedBreakerCount(gPortalSet->breakerCount)
{
    const int count = int(geometry.size());
    if (count > kMaxRooms || breakerCount > kMaxBreakers)
        GTFO("CTestWorld: too many rooms or breakers");
    // Allocates the full kMaxRooms whatever the count; rooms past the count get no geometry here.
    rooms = new CRoom[kMaxRooms];
    for (int i = 0; i < count; ++i) {
        const SRoomGeometry& g = geometry[i];
        CRoom& room = rooms[i];
        room.bounds = g.bounds;
        // Makes room for the parts, so it must come before they are copied in.
        if (!room.allocGeometryMemory(0, int(g.parts.size())))
            GTFO("CTestWorld: out of memory");
        for (size_t k = 0; k < g.parts.size(); ++k)
            room.collisionParts[k] = g.parts[k];
        // The triangles are written out as a binary block and read back through the engine's own
        // loader, so tests run on a tree that was loaded rather than put together by hand. A room
        // without triangles skips this.
        if (!g.triangles.empty()) {
            const HostBytes block = bvt_write::writeBvtBlock(bvt_write::buildBvtNodes(g.triangles, g.leafSize));
            CInStreamMemory stream(block.data(), int(block.size()));
            room.tree.loadBinary(stream, &room);
        }
    }
    gPortalSet->rooms = rooms;
    gPortalSet->roomCount = count;
    gPortalSet->breakers = breakers;
    gPortalSet->breakerCount = breakerCount;
    if (bsp)
        loadRoomBsp(rooms, count);
    // Comes last, once the rooms have their trees and the portal set points at them, as no rooms
    // are passed to it.
    CBoundingVolumeNode::buildSetBVT();
}

// The structures over the rooms go first and the rooms themselves last, after the portal set has
// its old pointers back, so that it does not point at deleted rooms. The BSP is reset even if none
// was loaded.
CTestWorld::~CTestWorld()
{
    CBoundingVolumeNode::freeSetBVT();
    CPortalSet::resetBsp();
    gPortalSet->rooms = savedRooms;
    gPortalSet->roomCount = savedRoomCount;
    gPortalSet->breakers = savedBreakers;
    gPortalSet->breakerCount = savedBreakerCount;
    delete[] rooms;
}

} // namespace world_test
