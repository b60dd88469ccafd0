// The room BSP: loading, room queries, actor filing and vicinity searches.
#include "engine/world/portbsp.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/core/byteorder.h"
#include "engine/core/heap.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream.h"
#include "engine/game/processlist.h"
#include "engine/platform/gtfo.h"
#include "engine/world/portal_set.h"

// Reads a tree of planes from a stream, checks its shape, then walks it to place points, boxes and
// actors among the rooms. The walks share one file-level node array, so a load empties the old
// tree first and leaves none behind when it fails. Filing an actor writes both ends of a link: an
// entry in a node's array, and the node index, centre room and room list in the actor base.
// Searches and geometry notices measure against the sphere stored in the entry, so an actor that
// has moved must be filed again to be found at its new place.
SBspNode* bspNodeList = nullptr;
int bspNodeCount = 0;
int bspRoot = -1;
// Rises in putActorIntoBsp, falls in removeActorFromBsp and returns to 0 in resetBsp; code that
// changes a node's array elsewhere must keep it in step.
int actorsInNodesCount = 0;
uint8_t visitedRoomList[kBspMaxRooms] = {};

namespace {

// Children are 16-bit indices.
constexpr int kMaxBspNodes = 32768;
// Deeper trees are refused; a BSP over five rooms stays far below this.
constexpr int kMaxBspDepth = 256;
// The margin of the geometry change notice, in feet.
constexpr float kGeometryNoticeReach = 50.0f;
// A flag mask that lets every actor through.
constexpr unsigned int kAnyActorFlags = 0xFFFFFFFFu;

// The cheap type test does for a plain class name; these characters make
// the string a type expression.
bool isTypeExpression(const char* type)
{
    return std::strpbrk(type, "(|&!* ") != nullptr;
}

// Positive in front, negative behind. With normal (0, 1, 0) and distance 10, a point at height 12
// gives 2 and one at height 7 gives -3. The loader takes normals as they come, so comparing the
// result with a radius needs a normal of length one in the record.
float planeDistance(const SBspNode& node, const CVector& p)
{
    return node.normal.dotProduct(p) - node.distance;
}

// The nodes were built by placement new in raw heap memory, so their destructors run by hand
// before the block goes back. With count 0 and root -1 the walks end at once.
void freeNodes()
{
    for (int i = 0; i < bspNodeCount; ++i)
        bspNodeList[i].~SBspNode();
    if (bspNodeList)
        ourFree(bspNodeList);
    bspNodeList = nullptr;
    bspNodeCount = 0;
    bspRoot = -1;
}

CVector recordVector(const uint8_t* record, int offset)
{
    return CVector(readLEFloat(record + offset), readLEFloat(record + offset + 4), readLEFloat(record + offset + 8));
}

// Whether the nodes below the root form a tree: every child -1 (nothing
// there: no room, and an actor stops at the node) or an index below the
// count, no node reached twice, no node deeper than kMaxBspDepth (the walks
// recurse where a volume straddles a plane), and a node with a room a leaf
// (both children -1) of a room of the set. Names the first fault in error.
bool checkTree(int roomCount, String& error)
{
    // The header test ties root -1 to a count of 0, so an empty tree passes here without
    // allocating anything.
    if (bspRoot < 0)
        return true;
    // Per node 0 while not reached, else its depth + 1.
    uint16_t* level = static_cast<uint16_t*>(ourMalloc2(bspNodeCount * (int)sizeof(uint16_t)));
    // A node is marked when it is pushed and a marked node is refused, so one entry per node is
    // enough.
    int* stack = static_cast<int*>(ourMalloc2(bspNodeCount * (int)sizeof(int)));
    if (!level || !stack)
        GTFO("Out of memory");
    std::memset(level, 0, sizeof(uint16_t) * (size_t)bspNodeCount);
    bool good = true;
    int pending = 0;
    stack[pending++] = bspRoot;
    level[bspRoot] = 1;
    while (good && pending > 0) {
        const int index = stack[--pending];
        const SBspNode& node = bspNodeList[index];
        if (node.room >= 0) {
            // Any negative room makes an inner node, the same test the walks use.
            good = node.front == -1 && node.back == -1 && node.room < roomCount;
        } else {
            for (int child : {(int)node.front, (int)node.back}) {
                if (child == -1)
                    continue;
                // The range tests must come first, since level is indexed by child. Level holds
                // depth + 1: a node at depth 255 has 256 and may have children, while one at depth
                // 256 has 257 and may not. The root's mark of 1 also catches a child that points
                // back at it.
                if (child < 0 || child >= bspNodeCount || level[child] || level[index] > kMaxBspDepth) {
                    good = false;
                    break;
                }
                level[child] = uint16_t(level[index] + 1);
                stack[pending++] = child;
            }
        }
        // Names the parent whose child was refused, not the child.
        if (!good)
            error.printf("Corrupt BSP node %d", index);
    }
    ourFree(level);
    ourFree(stack);
    return good;
}

// Lists a room of the actor's volume once.
void addActorRoom(CActorBase* actor, int room)
{
    // Several leaves may name the same room, so a volume can arrive at one room by more than one
    // path.
    for (int i = 0; i < actor->roomCount; ++i)
        if (actor->rooms[i] == room)
            return;
    // A set has at most kBspMaxRooms rooms, so the list never fills.
    if (actor->roomCount < CActorBase::kMaxRooms)
        actor->rooms[actor->roomCount++] = room;
}

int findSlot(const SBspNode& node, const CActor* actor)
{
    for (int i = 0; i < node.actors.n(); ++i)
        if (node.actors[i].actor == actor)
            return i;
    return -1;
}

// The gather of the vicinity searches.
struct SVicinity {
    // The searches fill this struct by position, ending with a count of 0, so the order of the
    // fields matters to them.
    CVector pos;
    float radius;
    unsigned int flags;
    bool (*accept)(CActor*);
    CActor** out;
    int limit;
    int count;

    // Tests the entries of the inner nodes on the way down too, because an actor that crosses a
    // plane is filed there and not in a leaf.
    void gather(int index)
    {
        while (index >= 0 && index < bspNodeCount && count < limit) {
            const SBspNode& node = bspNodeList[index];
            for (int i = 0; i < node.actors.n(); ++i) {
                const SBspNode::SActorPosRad& entry = node.actors[i];
                // Spheres that just touch are not near: radii 2 and 3 at distance 5 compare 25
                // with 25 and fail.
                const float reach = entry.radius + radius;
                // Written as "not nearer" so that a sphere or query that is
                // not a number is near nothing.
                if (!((entry.pos - pos).lengthSq() < reach * reach))
                    continue;
                // One shared bit is enough. The full mask skips the test because an actor with no
                // flags set would otherwise fail it.
                if (flags != kAnyActorFlags && !(asActorBase(entry.actor)->actorFlags & flags))
                    continue;
                if (accept && !accept(entry.actor))
                    continue;
                out[count++] = entry.actor;
                if (count >= limit)
                    return;
            }
            if (node.isLeaf())
                return;
            // The query sphere picks the sides. With radius 5, a distance of 8 goes to the front,
            // -8 to the back, and 3 to both.
            const float dist = planeDistance(node, pos);
            if (dist <= radius) {
                if (dist < -radius) {
                    index = node.back;
                    continue;
                }
                // The back subtree is gathered before the front one. When the list fills, it holds
                // the first actors in this order, not the nearest.
                gather(node.back);
            }
            index = node.front;
        }
    }
};

// The count is shared by all levels of the recursion, so a room found on one side is not listed
// again on the other. Once max rooms are listed, further ones are dropped.
void findRoomsForBoxRecursive(int index, const CBoundingBox3D& box, int* out, int max, int& count)
{
    while (index >= 0 && index < bspNodeCount) {
        const SBspNode& node = bspNodeList[index];
        if (node.room >= 0) {
            for (int i = 0; i < count; ++i)
                if (out[i] == node.room)
                    return;
            if (count < max)
                out[count++] = node.room;
            return;
        }
        // A box across the plane takes both sides: the front by recursion, then the back as the
        // loop goes on.
        const int side = box.classifyPlane(node.normal, node.distance);
        if (side == 0)
            findRoomsForBoxRecursive(node.front, box, out, max, count);
        index = side > 0 ? node.front : node.back;
    }
}

void notifyRecursive(int index, const CVector& pos, float radius, float reach)
{
    while (index >= 0 && index < bspNodeCount) {
        const SBspNode& node = bspNodeList[index];
        for (int i = 0; i < node.actors.n(); ++i) {
            const SBspNode::SActorPosRad& entry = node.actors[i];
            // With reach 60 and an entry of radius 5, the centre must be nearer than 55. The
            // notice runs while this loop indexes the array, so a callback that filed or removed
            // an actor would shift entries under it.
            if ((entry.pos - pos).length() < reach - entry.radius)
                asActorBase(entry.actor)->notifySetGeometryChanged(pos, radius);
        }
        if (node.isLeaf())
            return;
        const float dist = planeDistance(node, pos);
        const bool front = dist > -reach, back = dist < reach;
        if (front && back)
            notifyRecursive(node.front, pos, radius, reach);
        // Neither side is taken when both tests fail, as with a distance that is not a number.
        index = back ? node.back : (front ? node.front : -1);
    }
}

}  // namespace

bool CPortalSet::loadBspBinary(CInStream& in, String& error)
{
    resetBsp();
    uint8_t head[8];
    if (in.read(head, sizeof head) != (int)sizeof head) {
        error = "Corrupt reading BSP header";
        return false;
    }
    const int32_t count = (int32_t)readLE32(head);
    const int32_t root = (int32_t)readLE32(head + 4);
    // A count of 0 goes with root -1 and nothing else: 12 nodes with root 0 pass, 12 with root -1
    // do not. The count limit keeps the highest index at 32767, which a signed 16-bit child can
    // hold.
    if (count < 0 || count > kMaxBspNodes || root < -1 || root >= count || (count > 0) != (root >= 0)) {
        error.printf("Corrupt BSP header (%d nodes, root %d)", count, root);
        return false;
    }
    if (count > 0) {
        bspNodeList = static_cast<SBspNode*>(ourMalloc2(count * (int)sizeof(SBspNode)));
        if (!bspNodeList)
            GTFO("Out of memory");
        // All nodes are constructed before the count is set and the first record is read, so
        // freeNodes can destroy the whole array after a short read.
        for (int i = 0; i < count; ++i)
            new (&bspNodeList[i]) SBspNode();
        bspNodeCount = count;
    }
    for (int i = 0; i < count; ++i) {
        uint8_t record[kBspNodeRecordBytes];
        if (in.read(record, sizeof record) != (int)sizeof record) {
            error.printf("Corrupt reading BSP node %d", i);
            freeNodes();
            return false;
        }
        SBspNode& node = bspNodeList[i];
        node.normal = recordVector(record, 0);
        node.distance = readLEFloat(record + 12);
        // The casts to signed turn 0xFFFF into -1, the mark for no room or no child.
        node.room = (int16_t)readLE16(record + 16);
        node.front = (int16_t)readLE16(record + 18);
        node.back = (int16_t)readLE16(record + 20);
        // Bytes 22 and 23 are padding.
        node.bounds.min = recordVector(record, 24);
        node.bounds.max = recordVector(record, 36);
    }
    // checkTree starts from bspRoot, so it is set before the check; freeNodes takes it back if the
    // tree is refused.
    bspRoot = root;
    if (!checkTree(roomCount, error)) {
        freeNodes();
        return false;
    }
    return true;
}

// The actors' own bspNode values are left as they are. Filing and removal allow for an outdated
// index by looking for the actor in the node's array.
void CPortalSet::resetBsp()
{
    // The entries go; the actors are the level's.
    for (int i = 0; i < bspNodeCount; ++i) {
        bspNodeList[i].actors.minCapacity = 0;
        bspNodeList[i].actors.n(0);
        bspNodeList[i].actors.allocate(0);
    }
    actorsInNodesCount = 0;
    freeNodes();
}

int CPortalSet::findRoomForPoint(const CVector& point) const
{
    int index = bspRoot;
    while (index >= 0 && index < bspNodeCount) {
        const SBspNode& node = bspNodeList[index];
        // A set emptied under its BSP has no such room.
        if (node.room >= 0)
            return node.room < roomCount ? node.room : -1;
        // A point exactly on the plane goes to the front, as it does in the centre room walk of
        // putActorIntoBsp.
        index = node.distance > node.normal.dotProduct(point) ? node.back : node.front;
    }
    return -1;
}

int CPortalSet::findRoomsForBoundingBox(const CBoundingBox3D& box, int* out, int max) const
{
    // The tree may outlive the rooms it names, so a set without rooms answers 0 before any walk.
    if (roomCount < 1 || bspRoot < 0)
        return 0;
    int count = 0;
    findRoomsForBoxRecursive(bspRoot, box, out, max, count);
    return count;
}

int classifyActorOnPlane(const CActor* actor, const SBspNode* node)
{
    const CActorBase* base = asActorBase(actor);
    const float dist = planeDistance(*node, base->worldBoundsCenter);
    // The sphere settles most of the plane cheaply: with radius 2, a distance of -2 is behind,
    // while 1.5 goes on to the corners.
    if (dist <= -base->boundingSphereRadius)
        return -1;
    if (dist >= base->boundingSphereRadius)
        return 1;
    for (int i = 0; i < 8; ++i) {
        // Turns a corner of the actor's own box into world space: rotation first, then position.
        const CVector corner = base->pos + base->rotation.xformB2I(base->boundingBox.corner(i));
        const float d = planeDistance(*node, corner);
        // One corner strictly on the other side from the sphere centre makes the actor cross; a
        // corner on the plane does not. A centre exactly on the plane is treated as behind, so a
        // corner in front decides.
        if (dist > 0.0f ? d < 0.0f : d > 0.0f)
            return 0;
    }
    return dist > 0.0f ? 1 : -1;
}

// Adds to the list without clearing it, so the caller sets roomCount to 0 first. For a crossing
// actor the back is done by recursion and the front by the loop, which puts rooms behind the plane
// first.
void findActorRoomsRecursive(CActor* actor, int index)
{
    while (index >= 0 && index < bspNodeCount) {
        const SBspNode& node = bspNodeList[index];
        if (node.room >= 0) {
            addActorRoom(asActorBase(actor), node.room);
            return;
        }
        if (node.isLeaf())
            return;
        const int side = classifyActorOnPlane(actor, &node);
        if (side == 0)
            findActorRoomsRecursive(actor, node.back);
        index = side < 0 ? node.back : node.front;
    }
}

// Files an actor or refreshes its entry after a move. Without a tree it returns with the actor's
// node and rooms unchanged.
void CPortalSet::putActorIntoBsp(CActor* actor)
{
    if (!actor)
        return;
    CActorBase* base = asActorBase(actor);
    if (base->setupState == kActorSetupInProgress) {
        base->removeFromBsp();
        return;
    }
    if (bspRoot < 0)
        return;
    // Down to a leaf, a plane the actor crosses, or a side with nothing.
    int index = bspRoot;
    while (!bspNodeList[index].isLeaf()) {
        const int side = classifyActorOnPlane(actor, &bspNodeList[index]);
        const int next = side < 0 ? bspNodeList[index].back : bspNodeList[index].front;
        // Leaving the loop here keeps index at this node. checkTree has already shown that other
        // children are in range, so the sign is test enough.
        if (side == 0 || next < 0)
            break;
        index = next;
    }
    SBspNode& node = bspNodeList[index];
    // A matching index is not proof of an entry, since a reset drops entries and leaves the index.
    // An entry that is found is updated in place, which keeps its position and the total.
    const int slot = base->bspNode == index ? findSlot(node, actor) : -1;
    if (slot >= 0) {
        node.actors[slot].pos = base->worldBoundsCenter;
        node.actors[slot].radius = base->boundingSphereRadius;
    } else {
        // Removal finds the old entry through bspNode, so it must come before the index is
        // overwritten.
        base->removeFromBsp();
        base->bspNode = index;
        SBspNode::SActorPosRad* entry = node.actors.add();
        entry->actor = actor;
        entry->pos = base->worldBoundsCenter;
        entry->radius = base->boundingSphereRadius;
        ++actorsInNodesCount;
    }

    // The centre room: from the actor's node down by the sphere centre.
    int at = index;
    // Stays -1 when the walk ends at a missing child.
    base->centerRoom = -1;
    while (at >= 0) {
        const SBspNode& n = bspNodeList[at];
        if (n.room >= 0) {
            base->centerRoom = n.room;
            break;
        }
        at = planeDistance(n, base->worldBoundsCenter) >= 0.0f ? n.front : n.back;
    }
    // The walk stops where it began just when the actor is filed in a leaf, and that leaf's room
    // is the whole list. An actor in an opening between rooms 2 and 3 stays at the dividing plane,
    // and the recursive search lists both.
    if (at == index && base->centerRoom >= 0) {
        base->roomCount = 1;
        base->rooms[0] = base->centerRoom;
    } else {
        base->roomCount = 0;
        findActorRoomsRecursive(actor, index);
    }
}

// Does not change the actor's bspNode. A repeated call finds no entry and returns, so the total
// drops once per entry.
void CPortalSet::removeActorFromBsp(CActor* actor)
{
    if (!actor)
        return;
    const int index = asActorBase(actor)->bspNode;
    if (index < 0 || index >= bspNodeCount)
        return;
    Array<SBspNode::SActorPosRad>& actors = bspNodeList[index].actors;
    const int slot = findSlot(bspNodeList[index], actor);
    if (slot < 0)
        return;
    if (actors.n() == 1) {
        actors.n(0);
        actors.allocate(actors.minCapacity);
    } else {
        // The ranges overlap, hence memmove. Removing slot 1 of 4 moves two entries down and keeps
        // the filing order, which the searches' results follow.
        std::memmove(static_cast<void*>(&actors[slot]), &actors[slot + 1],
                     sizeof(SBspNode::SActorPosRad) * (size_t)(actors.n() - slot - 1));
        actors.n(actors.n() - 1);
    }
    --actorsInNodesCount;
}

int CPortalSet::findActorsInVicinity(const CVector& pos, float radius, CActor** out, int maxCount, const char* type,
                                     unsigned int flags) const
{
    if (bspRoot < 0 || maxCount < 1)
        return 0;
    if (!type) {
        SVicinity search{pos, radius, flags, nullptr, out, maxCount, 0};
        search.gather(bspRoot);
        return search.count;
    }
    // Every candidate first, then the type test on each: the type string
    // is hashed once.
    CActor* candidates[kMaxSetActors];
    // Gathers up to the candidate array's size and not maxCount, so actors of the wrong type do
    // not use up the caller's places.
    SVicinity search{pos, radius, flags, nullptr, candidates, kMaxSetActors, 0};
    search.gather(bspRoot);
    const bool expression = isTypeExpression(type);
    const int32_t hash = expression ? 0 : CEntityClassTypeRegistry::computeHash(type);
    int count = 0;
    for (int i = 0; i < search.count && count < maxCount; ++i) {
        const CActorBase* candidate = asActorBase(candidates[i]);
        if (expression ? candidate->isOfType(type) : candidate->isOfTypeHash(hash))
            out[count++] = candidates[i];
    }
    return count;
}

int CPortalSet::findActorsInVicinity(const CVector& pos, float radius, CActor** out, int maxCount, unsigned int flags,
                                     bool (*accept)(CActor*)) const
{
    if (bspRoot < 0 || maxCount < 1)
        return 0;
    // The callback runs inside the gather, so an actor it refuses takes no place in out.
    SVicinity search{pos, radius, flags, accept, out, maxCount, 0};
    search.gather(bspRoot);
    return search.count;
}

void CPortalSet::notifyActorsGeometryChanged(const CVector& pos, float radius) const
{
    if (bspRoot < 0)
        return;
    // The wider reach selects the actors, but they are told the plain radius: a change of radius
    // 10 searches with 60 and reports 10.
    notifyRecursive(bspRoot, pos, radius, radius + kGeometryNoticeReach);
}

// gPortalSet is read at each call, not at installation, so it must be valid whenever an actor
// files or leaves.
void installWorldBspServices()
{
    gActorBspHooks.putActorIntoBsp = [](CActor* actor) { gPortalSet->putActorIntoBsp(actor); };
    gActorBspHooks.removeActorFromBsp = [](CActor* actor) { gPortalSet->removeActorFromBsp(actor); };
}

// Actors already filed keep their entries; resetBsp is what drops them.
void uninstallWorldBspServices()
{
    gActorBspHooks.removeActorFromBsp = nullptr;
    gActorBspHooks.putActorIntoBsp = nullptr;
}
