// The rooms' sim distances: how far, through adjacent rooms, each room lies
// from the nearest player, by which the game decides which actors to
// process.
#include <cmath>

#include "engine/world/portal_set.h"

namespace {

// A room's sim distance before any player is placed.
constexpr float kUnreachedSimDistance = 9000.0f;

CVector nearestPointOfBox(const CBoundingBox3D& box, const CVector& p)
{
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
    return CVector(clamp(p.x, box.min.x, box.max.x), clamp(p.y, box.min.y, box.max.y),
                   clamp(p.z, box.min.z, box.max.z));
}

}  // namespace

void CPortalSet::resetSimDistances()
{
    for (int r = 0; r < usableRoomCount(); ++r)
        rooms[r].simDistance = kUnreachedSimDistance;
}

void CPortalSet::updateSimDistancesFromPoint(const CVector& point)
{
    const int count = usableRoomCount() < kMaxRooms ? usableRoomCount() : kMaxRooms;
    const int start = findRoomForPoint(point);
    if (start < 0 || start >= count || !(rooms[start].simDistance > 0))
        return;
    rooms[start].simDistance = 0;
    rooms[start].simEntryPoint = point;
    for (int r = 0; r < count; ++r)
        rooms[r].inSimQueue = 0;
    // Each room is queued at most once at a time, so the queue never holds
    // more than the rooms.
    int queue[kMaxRooms];
    int queued = 0;
    queue[queued++] = start;
    rooms[start].inSimQueue = 1;
    while (queued > 0) {
        int pick = 0;
        for (int i = 1; i < queued; ++i)
            if (rooms[queue[i]].simDistance < rooms[queue[pick]].simDistance)
                pick = i;
        CRoom& c = rooms[queue[pick]];
        queue[pick] = queue[--queued];
        c.inSimQueue = 0;
        for (int i = 0; i < c.adjacentRoomCount; ++i) {
            const int index = c.adjacentRooms[i];
            if (index < 0 || index >= count)
                continue;
            CRoom& n = rooms[index];
            if (!(n.simDistance > c.simDistance))
                continue;
            const CVector q = nearestPointOfBox(n.bounds, c.simEntryPoint);
            const float stepSq = distanceSq(q, c.simEntryPoint);
            if (n.simDistance * n.simDistance <= c.simDistance * c.simDistance + stepSq)
                continue;
            const float d = c.simDistance + std::sqrt(stepSq);
            if (n.simDistance <= d)
                continue;
            n.simDistance = d;
            n.simEntryPoint = q;
            if (!n.inSimQueue) {
                n.inSimQueue = 1;
                queue[queued++] = index;
            }
        }
    }
}
