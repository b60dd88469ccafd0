// CQuadtree (quadtree): a fixed five-level XZ quadtree over the level's
// bounding box, in whose deepest containing node every sweep box is filed,
// so that a box entering the sweep finds its first overlaps without a full
// sweep.
//
// The tree is full (341 nodes, built once per level); child i of node n is
// node 4n + i + 1 and covers the high x half when bit 0 of i is set and the
// high z half when bit 1 is set; y is never cut. Node boxes and centres are
// held as sortable keys. A box that straddles or touches a node's centre
// stays in that node; a box outside the root stays at the root. While the
// tree is empty (no level) boxes are filed nowhere.
#pragma once

#include "engine/math/box3d.h"

#include <cstdint>

struct CSweepAABB;

const int kQuadtreeLevels = 5;
const int kQuadtreeNodes = 341;  // 1 + 4 + 16 + 64 + 256

struct SQuadnode {
    int16_t children[4];  // -1 for none
    uint32_t boxMin[3];
    uint32_t boxMax[3];
    uint32_t center[3];
    CSweepAABB* objects;
};

class CQuadtree {
public:
    int32_t nodeCount;
    SQuadnode* nodes;
    int32_t root;
    int32_t levels;

    CQuadtree() : nodeCount(0), nodes(nullptr), root(-1), levels(0) {}
    ~CQuadtree() { kill(); }

    // Builds the full tree over the level box; fatal when out of memory.
    void init(const CBoundingBox3D& levelBox);
    // Frees the nodes: the empty state.
    void kill();
    bool isBuilt() const { return root >= 0; }

    // Files a box (update: it was filed before and has moved).
    void addObject(CSweepAABB* box, bool update);
    // Records a pair with every filed box that overlaps box.
    void intersectObject(const CSweepAABB* box);
    // Empties every node's object list.
    void emptyObjectLists();

    // The root's box as floats (valid once built).
    CBoundingBox3D rootBox() const;

private:
    void buildFullTree(int index, int level, const CBoundingBox3D& box);
    static CBoundingBox3D computeChildBoundingBox(int child, const CBoundingBox3D& box, const CVector& center);
    bool containsXZ(int node, const CSweepAABB* box) const;
};

extern CQuadtree quadtree;
