/*
 * Builds a tree of planes over room boxes, turns it into the bytes of a BSP block and loads such a
 * block into gPortalSet. Groups of rooms are split until one room is left, whose box is then
 * closed in by six planes. Children are int16 indexes into one growing vector, and the block keeps
 * the vector's order, so the same indexes hold in the bytes. loadRoomBsp runs the whole path:
 * bounds, tree, bytes, memory stream, loader.
 */
#include "tests/support/bsp_writer.h"

#include <algorithm>

#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"
#include "engine/world/portal_set.h"
#include "tests/support/skb_builder.h"

namespace bsp_write {

namespace {

float axisOf(const CVector& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Rooms split in two along an axis, in order of their box centres.
struct SSplit {
    int axis;
    HostVector<int> lower, upper;
    float lowerTop, upperBottom;

    bool clean() const { return lowerTop <= upperBottom; }
    // Distance from an even halving. The larger term comes first because size_t cannot go below
    // zero: 5 rooms with 2 below give 5 - 4 = 1, with 4 below 8 - 5 = 3.
    size_t imbalance(size_t count) const
    {
        return lower.size() * 2 > count ? lower.size() * 2 - count : count - lower.size() * 2;
    }
};

struct SBuilder {
    const HostVector<CBoundingBox3D>& rooms;
    SBsp bsp;

    // The first k rooms by centre along the axis below, the rest above.
    SSplit split(HostVector<int> list, int axis, size_t k) const
    {
        // Stable, so rooms with equal centres stay in list order and the split does not depend on
        // the sort's whims.
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
            return axisOf(rooms[(size_t)a].center(), axis) < axisOf(rooms[(size_t)b].center(), axis);
        });
        SSplit s{axis, HostVector<int>(list.begin(), list.begin() + (long)k),
                 HostVector<int>(list.begin() + (long)k, list.end()), -1e37f, 1e37f};
        for (int room : s.lower)
            s.lowerTop = std::max(s.lowerTop, axisOf(rooms[(size_t)room].max, axis));
        for (int room : s.upper)
            s.upperBottom = std::min(s.upperBottom, axisOf(rooms[(size_t)room].min, axis));
        return s;
    }

    // Six planes keep the room's box, each with nothing behind it, then
    // the room's leaf.
    void fillRoom(int16_t index, int room)
    {
        const CBoundingBox3D& box = rooms[(size_t)room];
        // The normals point into the box and a point in front has dot(normal, p) >= distance. For
        // x from 2 to 5 the distances are 2 and -5, and x = 3 passes both: 3 >= 2 and -3 >= -5.
        const CVector normals[6] = {CVector(1, 0, 0), CVector(-1, 0, 0), CVector(0, 1, 0),
                                    CVector(0, -1, 0), CVector(0, 0, 1),  CVector(0, 0, -1)};
        const float distances[6] = {box.min.x, -box.max.x, box.min.y, -box.max.y, box.min.z, -box.max.z};
        for (int face = 0; face < 6; ++face) {
            // Fetched anew each turn, as the emplace_back below can move the nodes. The size
            // before that call is the index the new node gets.
            SNode& node = bsp.nodes[(size_t)index];
            node.bounds = box;
            node.normal = normals[face];
            node.distance = distances[face];
            node.front = int16_t(bsp.nodes.size());
            index = node.front;
            bsp.nodes.emplace_back();
        }
        bsp.nodes[(size_t)index].bounds = box;
        bsp.nodes[(size_t)index].room = int16_t(room);
    }

    // Appends the subtree over a list that must not be empty and returns its index. n rooms take n
    // - 1 splitting nodes and 7 for each box, so 2 rooms take 15; int16 indexes hold up to 4096
    // rooms.
    int16_t build(HostVector<int> list)
    {
        const int16_t index = int16_t(bsp.nodes.size());
        bsp.nodes.emplace_back();
        CBoundingBox3D bounds;
        bounds.empty();
        for (int room : list)
            bounds.add(rooms[(size_t)room]);
        bsp.nodes[(size_t)index].bounds = bounds;
        if (list.size() == 1) {
            fillRoom(index, list[0]);
            return index;
        }
        const CVector extent = bounds.max - bounds.min;
        const int longest = extent.x > extent.y && extent.x > extent.z ? 0 : (extent.y > extent.z ? 1 : 2);
        SSplit best = split(list, longest, list.size() / 2);
        // A clean split (no box across the plane), the longest axis first,
        // then the most even.
        for (int turn = 0; turn < 3; ++turn) {
            const int axis = (longest + turn) % 3;
            for (size_t k = 1; k < list.size(); ++k) {
                const SSplit s = split(list, axis, k);
                // Strictly smaller, so on a tie the axis tried earlier stays.
                if (s.clean() && (!best.clean() || s.imbalance(list.size()) < best.imbalance(list.size())))
                    best = s;
            }
        }
        const int axis = best.axis;
        const HostVector<int>& lower = best.lower;
        const HostVector<int>& upper = best.upper;
        const float lowerTop = best.lowerTop, upperBottom = best.upperBottom;
        // The lower group in front: a point on the plane goes to it.
        SNode& node = bsp.nodes[(size_t)index];
        node.normal = CVector(axis == 0 ? -1.0f : 0.0f, axis == 1 ? -1.0f : 0.0f, axis == 2 ? -1.0f : 0.0f);
        // Negated like the normal: lowerTop 10 and upperBottom 12 give -11, so 9 lies in front (-9
        // >= -11) and 12 behind.
        node.distance = -(lowerTop + upperBottom) * 0.5f;
        const int16_t front = build(lower);
        const int16_t back = build(upper);
        // Reached by index again, because building the children may have moved the vector and left
        // the reference above dangling.
        bsp.nodes[(size_t)index].front = front;
        bsp.nodes[(size_t)index].back = back;
        return index;
    }
};

}  // namespace

HostBytes writeBspBlock(const SBsp& bsp)
{
    HostBytes out;
    appendLE32(out, uint32_t(bsp.nodes.size()));
    appendLE32(out, uint32_t(bsp.root));
    for (const SNode& node : bsp.nodes) {
        appendLEVector(out, node.normal);
        appendLEFloat(out, node.distance);
        appendLE16(out, uint16_t(node.room));
        appendLE16(out, uint16_t(node.front));
        appendLE16(out, uint16_t(node.back));
        appendLE16(out, 0);
        appendLEVector(out, node.bounds.min);
        appendLEVector(out, node.bounds.max);
    }
    return out;
}

SBsp buildRoomBsp(const HostVector<CBoundingBox3D>& roomBounds)
{
    SBuilder builder{roomBounds, {}};
    if (roomBounds.empty())
        return builder.bsp;
    HostVector<int> all;
    for (int i = 0; i < (int)roomBounds.size(); ++i)
        all.push_back(i);
    builder.bsp.root = builder.build(all);
    return builder.bsp;
}

}  // namespace bsp_write

void loadRoomBsp(const CRoom* rooms, int count)
{
    HostVector<CBoundingBox3D> bounds;
    for (int i = 0; i < count; ++i)
        bounds.push_back(rooms[i].bounds);
    const HostBytes block = bsp_write::writeBspBlock(bsp_write::buildRoomBsp(bounds));
    CInStreamMemory stream(block.data(), (int)block.size());
    DynamicString error;
    if (!gPortalSet->loadBspBinary(stream, error))
        GTFO("loadRoomBsp: %s", static_cast<const char*>(error));
}
