#include "tests/support/bsp_writer.h"

#include <algorithm>

#include "tests/support/skb_builder.h"

namespace bsp_write {

namespace {

void appendVector(HostBytes& out, const CVector& v)
{
    appendLEFloat(out, v.x);
    appendLEFloat(out, v.y);
    appendLEFloat(out, v.z);
}

float axisOf(const CVector& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

struct SBuilder {
    const HostVector<CBoundingBox3D>& rooms;
    SBsp bsp;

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
            bsp.nodes[(size_t)index].room = int16_t(list[0]);
            return index;
        }
        const CVector extent = bounds.max - bounds.min;
        const int axis = extent.x > extent.y && extent.x > extent.z ? 0 : (extent.y > extent.z ? 1 : 2);
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
            return axisOf(rooms[(size_t)a].center(), axis) < axisOf(rooms[(size_t)b].center(), axis);
        });
        const size_t half = list.size() / 2;
        const HostVector<int> lower(list.begin(), list.begin() + (long)half);
        const HostVector<int> upper(list.begin() + (long)half, list.end());
        float lowerTop = -1e37f, upperBottom = 1e37f;
        for (int room : lower)
            lowerTop = std::max(lowerTop, axisOf(rooms[(size_t)room].max, axis));
        for (int room : upper)
            upperBottom = std::min(upperBottom, axisOf(rooms[(size_t)room].min, axis));
        SNode& node = bsp.nodes[(size_t)index];
        node.normal = CVector(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
        node.distance = (lowerTop + upperBottom) * 0.5f;
        const int16_t front = build(upper);
        const int16_t back = build(lower);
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
        appendVector(out, node.normal);
        appendLEFloat(out, node.distance);
        appendLE16(out, uint16_t(node.room));
        appendLE16(out, uint16_t(node.front));
        appendLE16(out, uint16_t(node.back));
        appendLE16(out, 0);
        appendVector(out, node.bounds.min);
        appendVector(out, node.bounds.max);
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
