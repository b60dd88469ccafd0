// CEmbeddedOctree (embeddedOctree): evenly spaced anchor endpoints placed in
// the three sorted endpoint lists of the sweep, so that new endpoints are
// merged in from a nearby anchor instead of from the list head; it also
// installs the head and tail sentinels that every list walk relies on.
//
// Per axis at most 31 anchors, 50 units apart (or a thirtieth of the level's
// extent on large levels), starting at the level box's minimum. Each axis
// keeps its anchor keys in an implicit binary search tree (entry i has the
// children 2i + 1 and 2i + 2) for the search of a merge's starting anchor.
// Anchor q is shared by the axes: on each axis whose count exceeds q it
// holds that axis's q-th value.
#pragma once

#include "engine/math/box3d.h"
#include "engine/physics/sweep_objects.h"

const int kOctreeMaxAnchors = 31;
const float kOctreeAnchorSpacing = 50.0f;
// Key value of tree entries and anchors that are not in use.
const float kOctreeUnusedValue = -1.00000002e+30f;

struct SAnchorTreeEntry {
    uint32_t key;
    SEndpoint* anchor;
};

class CEmbeddedOctree {
public:
    int32_t count[3];
    SAnchorTreeEntry tree[3][kOctreeMaxAnchors];
    SEndpoint anchors[kOctreeMaxAnchors];

    // Builds the anchors over the box and seeds the lists of multiBody.
    void init(const CBoundingBox3D& levelBox, CMultiBody& multiBody);
    // Empties multiBody's lists to the sentinels and this octree's anchors.
    void relink(CMultiBody& multiBody);
    // The last anchor of the axis whose key is below key, or null.
    SEndpoint* findStart(int axis, uint32_t key) const;

    void insertValues(int axis, int node, const float* values, int* next);
    void validate(int axis, int node, float* previous) const;
};

extern CEmbeddedOctree embeddedOctree;
