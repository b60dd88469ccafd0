// The set tree: one tree over the rooms' bounding-volume trees of gPortalSet.
#include <cstring>
#include <new>

#include "engine/core/heap.h"
#include "engine/platform/gtfo.h"
#include "engine/world/portal_set.h"
#include "engine/world/portbvt.h"

CBoundingVolumeNode* CBoundingVolumeNode::root = nullptr;
int CBoundingVolumeNode::maxDepth = 0;
int CBoundingVolumeNode::leafCount = 0;

namespace {

// Axes 0 x, 1 y, 2 z.
float axisOf(const CVector& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// An inner set-tree node without children and with an empty box; null
// when the heap is exhausted.
CBoundingVolumeNode* newSetNode()
{
    CBoundingVolumeNode* node = new CBoundingVolumeNode;
    if (!node)
        return nullptr;
    node->child0 = nullptr;
    node->child1 = nullptr;
    node->room = CBoundingVolumeNode::kSetNodeRoom;
    node->box.empty();
    return node;
}

// Writes the room into every node of a room tree.
void setNodeRoom(CBoundingVolumeNode* node, CRoom* room)
{
    node->room = room;
    if (node->isLeafHolder())
        return;
    if (node->child0)
        setNodeRoom(node->child0, room);
    if (node->secondChild())
        setNodeRoom(node->secondChild(), room);
}

// Frees the set tree's own nodes below and at node; room trees stay.
void freeSetNode(CBoundingVolumeNode* node)
{
    if (!node || node->room != CBoundingVolumeNode::kSetNodeRoom)
        return;
    freeSetNode(node->child0);
    freeSetNode(node->secondChild());
    delete node;
}

// Splits the rooms at the mean centre along the axis; the count of the
// first list.
int partition(const int* rooms, int count, int axis, float mean, int* first, int* second)
{
    int firstCount = 0, secondCount = 0;
    for (int i = 0; i < count; ++i) {
        const CRoom& room = gPortalSet->rooms[rooms[i]];
        if (axisOf(room.bounds.center(), axis) < mean)
            first[firstCount++] = rooms[i];
        else
            second[secondCount++] = rooms[i];
    }
    return firstCount;
}

int* allocRoomList(int count, const char* message)
{
    int* list = static_cast<int*>(ourMalloc2(count * (int)sizeof(int)));
    if (!list)
        GTFO("%s", message);
    return list;
}

}  // namespace

void CBoundingVolumeNode::buildSetBVT()
{
    freeSetBVT();
    root = newSetNode();
    if (!root)
        GTFO("CBoundingVolumeTree::buildSetBVT - Out of memory");
    const int roomCount = gPortalSet->usableRoomCount();
    int listed = 0;
    int* rooms = nullptr;
    if (roomCount > 0) {
        rooms = allocRoomList(roomCount, "CBoundingVolumeTree::buildSetBVT - Out of memory");
        for (int i = 0; i < roomCount; ++i)
            if (!gPortalSet->rooms[i].tree.isEmpty())
                rooms[listed++] = i;
    }
    maxDepth = 0;
    leafCount = 0;
    root->buildFromRoomListRecursive(rooms, listed, 0);
    if (rooms)
        ourFree(rooms);
    if (leafCount != listed)
        GTFO("CBoundingVolumeTree::buildSetBVT - Bad room count");
}

void CBoundingVolumeNode::freeSetBVT()
{
    freeSetNode(root);
    root = nullptr;
}

void CBoundingVolumeNode::buildFromRoomListRecursive(int* roomIndices, int count, int depth)
{
    if (count < 1)
        return;
    if (maxDepth < depth)
        maxDepth = depth;
    box.empty();
    CVector mean(0, 0, 0);
    for (int i = 0; i < count; ++i) {
        const CBoundingBox3D& bounds = gPortalSet->rooms[roomIndices[i]].bounds;
        box.add(bounds);
        mean += bounds.center();
    }
    mean = mean / (float)count;

    const CVector extent = box.max - box.min;
    int axis = extent.x > extent.y && extent.x > extent.z ? 0 : (extent.y > extent.z ? 1 : 2);
    const char* const kNoMemory = "CBoundingVolumeTree::buildFromRoomListRecursive - Out of memory";
    int* lists[2] = {allocRoomList(count, kNoMemory), allocRoomList(count, kNoMemory)};
    int counts[2] = {0, 0};
    for (int attempt = 0; attempt < 3; ++attempt, axis = (axis + 1) % 3) {
        counts[0] = partition(roomIndices, count, axis, axisOf(mean, axis), lists[0], lists[1]);
        counts[1] = count - counts[0];
        if (count == 1 || (counts[0] > 0 && counts[1] > 0))
            break;
    }
    if (count > 1 && (counts[0] == 0 || counts[1] == 0)) {
        // Rooms that share a box centre cannot be told apart on any axis:
        // split them by list order instead of giving up.
        counts[0] = count / 2;
        counts[1] = count - counts[0];
        std::memcpy(lists[0], roomIndices, sizeof(int) * (size_t)counts[0]);
        std::memcpy(lists[1], roomIndices + counts[0], sizeof(int) * (size_t)counts[1]);
    }

    for (int side = 0; side < 2; ++side) {
        CBoundingVolumeNode* child = nullptr;
        if (counts[side] >= 2) {
            child = newSetNode();
            if (!child)
                GTFO("%s", kNoMemory);
            child->buildFromRoomListRecursive(lists[side], counts[side], depth + 1);
        } else if (counts[side] == 1) {
            CRoom* room = &gPortalSet->rooms[lists[side][0]];
            child = room->tree.getTree();
            setNodeRoom(child, room);
            ++leafCount;
        }
        if (side == 0)
            child0 = child;
        else
            child1 = child;
    }
    ourFree(lists[0]);
    ourFree(lists[1]);
}
