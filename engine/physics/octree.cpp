// The embedded octree: anchor endpoints and the list sentinels.
#include "engine/physics/octree.h"

#include "engine/physics/sweep_key.h"
#include "engine/platform/gtfo.h"

#include <cmath>

// Lays evenly spaced anchors over the level box and uses them as starting points for merges into
// the sweep's sorted lists. init computes the positions, stores them per axis in a search tree,
// checks their order and ends with relink, which rebuilds the lists. After that addObjects calls
// findStart to begin each merge close to its first new endpoint.
CEmbeddedOctree embeddedOctree;

// Fills the tree in order, left subtree, node, right subtree, so ascending values give a valid
// search tree. With three values, node 1 gets the first, node 0 the second and node 2 the third;
// next carries the position through the recursion.
void CEmbeddedOctree::insertValues(int axis, int node, const float* values, int* next)
{
    if (node >= count[axis])
        return;
    insertValues(axis, 2 * node + 1, values, next);
    SAnchorTreeEntry& e = tree[axis][node];
    e.key = sweepBoxKey(values[*next]);
    e.anchor = &anchors[*next];
    e.anchor->key[axis] = e.key;
    (*next)++;
    insertValues(axis, 2 * node + 2, values, next);
}

void CEmbeddedOctree::validate(int axis, int node, float* previous) const
{
    if (node >= count[axis])
        return;
    validate(axis, 2 * node + 1, previous);
    float v = sweepKeyToFloat(tree[axis][node].key);
    if (v < *previous)
        GTFO("Invalid BST");
    *previous = v;
    validate(axis, 2 * node + 2, previous);
}

void CEmbeddedOctree::init(const CBoundingBox3D& levelBox, CMultiBody& multiBody)
{
    const float lo[3] = {levelBox.min.x, levelBox.min.y, levelBox.min.z};
    const float hi[3] = {levelBox.max.x, levelBox.max.y, levelBox.max.z};
    float spacing[3];
    for (int axis = 0; axis < 3; axis++) {
        float extent = hi[axis] - lo[axis];
        spacing[axis] = kOctreeAnchorSpacing;
        // An inverted or absurd box still gets one anchor at its minimum.
        float cells = extent > 0.0f ? std::ceil(extent / kOctreeAnchorSpacing) : 0.0f;
        // An extent of 120 gives 3 cells and 4 anchors, the last at 150, past the box. An extent
        // of 2000 gives 40 cells, so the count is cut to 31 and the spacing becomes 2000 / 30.
        // Comparing as float keeps a huge extent out of the int conversion.
        int n = cells < (float)kOctreeMaxAnchors ? (int)(cells + 0.1f) + 1 : kOctreeMaxAnchors + 1;
        if (n > kOctreeMaxAnchors) {
            n = kOctreeMaxAnchors;
            spacing[axis] = extent / (float)(kOctreeMaxAnchors - 1);
        }
        count[axis] = n;
    }
    const uint32_t unused = sweepKey(kOctreeUnusedValue);
    for (int axis = 0; axis < 3; axis++)
        for (SAnchorTreeEntry& e : tree[axis]) {
            e.key = unused;
            e.anchor = nullptr;
        }
    for (SEndpoint& a : anchors) {
        for (int axis = 0; axis < 3; axis++) {
            a.key[axis] = unused;
            a.prev[axis] = nullptr;
            a.next[axis] = nullptr;
        }
        a.owner = nullptr;
        a.kind = eEndpoint_Anchor;
    }
    for (int axis = 0; axis < 3; axis++) {
        float values[kOctreeMaxAnchors];
        for (int q = 0; q < count[axis]; q++)
            values[q] = lo[axis] + (float)q * spacing[axis];
        int next = 0;
        insertValues(axis, 0, values, &next);
        float previous = kOctreeUnusedValue;
        validate(axis, 0, &previous);
    }
    relink(multiBody);
}

// Box endpoints drop out of the lists here without having their own links cleared. Tree order is
// not sorted order, but insertEndpoint finds each place from the head.
void CEmbeddedOctree::relink(CMultiBody& multiBody)
{
    multiBody.installSentinels();
    for (int axis = 0; axis < 3; axis++)
        for (int i = 0; i < count[axis]; i++)
            multiBody.insertEndpoint(tree[axis][i].anchor, axis);
}

SEndpoint* CEmbeddedOctree::findStart(int axis, uint32_t key) const
{
    SEndpoint* best = nullptr;
    int node = 0;
    while (node < count[axis]) {
        const SAnchorTreeEntry& e = tree[axis][node];
        if (e.key < key) {
            best = e.anchor;
            node = 2 * node + 2;
        } else {
            node = 2 * node + 1;
        }
    }
    return best;
}
