// The static quadtree of the sweep.
#include "engine/physics/quadtree.h"

#include "engine/physics/sweep_key.h"
#include "engine/physics/sweep_objects.h"
#include "engine/platform/gtfo.h"

#include <new>

// Files sweep boxes in the nodes of a fixed quadtree and finds those that may pair with a given
// box. Until init has run, addObject and intersectObject return without effect. addObject walks
// down from the root and links the box at the head of one node's list; intersectObject walks the
// branches a box can reach and passes candidate pairs to gSweepObjects. Boxes carry their own
// links and node index, so unlinking goes through this global tree.
CQuadtree quadtree;

// Depth-first walk stack: at most 1 + 3 entries per level below the root.
static const int kQuadtreeStackSize = 32;

static void toKeys(const CVector& v, uint32_t* out)
{
    out[0] = sweepKey(v.x);
    out[1] = sweepKey(v.y);
    out[2] = sweepKey(v.z);
}

void CQuadtree::kill()
{
    if (nodes) {
        // Boxes still filed are left in no node.
        for (int i = 0; i < nodeCount; i++) {
            CSweepAABB* b = nodes[i].objects;
            while (b) {
                // The links are cleared below, so the next box is read first.
                CSweepAABB* next = b->nodeNext;
                b->nodeNext = nullptr;
                b->nodePrev = nullptr;
                b->node = -1;
                b = next;
            }
        }
        delete[] nodes;
    }
    nodes = nullptr;
    nodeCount = 0;
    root = -1;
    levels = 0;
}

CBoundingBox3D CQuadtree::computeChildBoundingBox(int child, const CBoundingBox3D& box, const CVector& center)
{
    CBoundingBox3D b = box;
    if (child & 1)
        b.min.x = center.x;
    else
        b.max.x = center.x;
    if (child & 2)
        b.min.z = center.z;
    else
        b.max.z = center.z;
    return b;
}

void CQuadtree::buildFullTree(int index, int level, const CBoundingBox3D& box)
{
    SQuadnode& n = nodes[index];
    CVector c = box.center();
    toKeys(box.min, n.boxMin);
    toKeys(box.max, n.boxMax);
    toKeys(c, n.center);
    // The root is level 1, so with five levels the leaves are nodes 85 to 340, and they keep
    // children of -1.
    if (level == levels)
        return;
    for (int i = 0; i < 4; i++) {
        int child = 4 * index + i + 1;
        buildFullTree(child, level + 1, computeChildBoundingBox(i, box, c));
        nodes[index].children[i] = (int16_t)child;
    }
}

void CQuadtree::init(const CBoundingBox3D& levelBox)
{
    kill();
    nodes = new (std::nothrow) SQuadnode[kQuadtreeNodes];
    if (!nodes)
        GTFO("Out of memory");
    nodeCount = kQuadtreeNodes;
    levels = kQuadtreeLevels;
    // The recursion never writes a leaf's children, so -1 has to be in place beforehand.
    for (int i = 0; i < nodeCount; i++) {
        for (int16_t& c : nodes[i].children)
            c = -1;
        nodes[i].objects = nullptr;
    }
    root = 0;
    buildFullTree(0, 1, levelBox);
}

CBoundingBox3D CQuadtree::rootBox() const
{
    const SQuadnode& n = nodes[root];
    return CBoundingBox3D(CVector(sweepKeyToFloat(n.boxMin[0]), sweepKeyToFloat(n.boxMin[1]), sweepKeyToFloat(n.boxMin[2])),
                          CVector(sweepKeyToFloat(n.boxMax[0]), sweepKeyToFloat(n.boxMax[1]), sweepKeyToFloat(n.boxMax[2])));
}

bool CQuadtree::containsXZ(int node, const CSweepAABB* box) const
{
    const SQuadnode& n = nodes[node];
    // Axes 0 and 2 are x and z; an edge equal to the node's edge still counts as inside.
    for (int axis = 0; axis < 3; axis += 2)
        if (n.boxMin[axis] > box->minEnd.key[axis] || n.boxMax[axis] < box->maxEnd.key[axis])
            return false;
    return true;
}

void CQuadtree::addObject(CSweepAABB* box, bool update)
{
    if (!isBuilt())
        return;
    // A moved box still inside its node stays there even if a child would now hold it; queries
    // pass through that node on their way down, so it is still found.
    if (update && box->node >= 0 && containsXZ(box->node, box))
        return;
    int node = root;
    if (containsXZ(root, box)) {
        for (;;) {
            const SQuadnode& n = nodes[node];
            int child = 0;
            // With centre 4, a box from 5 to 6 goes high, one from 1 to 3 goes low, and one from 4
            // to 6 stops here because its edge touches the centre.
            if (box->minEnd.key[0] > n.center[0])
                child |= 1;
            else if (!(box->maxEnd.key[0] < n.center[0]))
                break;
            if (box->minEnd.key[2] > n.center[2])
                child |= 2;
            else if (!(box->maxEnd.key[2] < n.center[2]))
                break;
            if (n.children[child] < 0)
                break;
            node = n.children[child];
        }
    }
    if (node == box->node)
        return;
    // Unlinking needs the old node and links, so it comes before they are overwritten.
    box->removeFromQuadtree();
    box->node = (int16_t)node;
    box->nodePrev = nullptr;
    box->nodeNext = nodes[node].objects;
    if (box->nodeNext)
        box->nodeNext->nodePrev = box;
    nodes[node].objects = box;
}

void CQuadtree::intersectObject(const CSweepAABB* box)
{
    if (!isBuilt())
        return;
    const uint32_t* mn = box->minEnd.key;
    const uint32_t* mx = box->maxEnd.key;
    int stack[kQuadtreeStackSize];
    int top = 0;
    stack[top++] = root;
    while (top > 0) {
        const SQuadnode& n = nodes[stack[--top]];
        for (const CSweepAABB* o = n.objects; o; o = o->nodeNext) {
            if (o->id != box->id && sweepKeysOverlap(mn, mx, o) && gSweepObjects->isPairCandidate(box->id, o->id))
                gSweepObjects->multiBody.addPair(box->id, o->id);
        }
        // A node has four children or none, so the first one tells.
        if (n.children[0] < 0)
            continue;
        // The tests are strict, so a box that touches the centre visits both halves.
        bool highX = mn[0] > n.center[0];
        bool lowX = mx[0] < n.center[0];
        bool highZ = mn[2] > n.center[2];
        bool lowZ = mx[2] < n.center[2];
        for (int i = 0; i < 4; i++) {
            bool xOk = (i & 1) ? !lowX : !highX;
            bool zOk = (i & 2) ? !lowZ : !highZ;
            // Four levels of pushes leave at most 1 + 4 * 3 = 13 entries, well under the limit.
            if (xOk && zOk && n.children[i] >= 0 && top < kQuadtreeStackSize)
                stack[top++] = n.children[i];
        }
    }
}

void CQuadtree::emptyObjectLists()
{
    // Clears just the list heads; unlike kill, it leaves the boxes' node and links as they were.
    for (int i = 0; i < nodeCount; i++)
        nodes[i].objects = nullptr;
}

void CSweepAABB::removeFromQuadtree()
{
    // With no predecessor the box may be the list head; the comparison with the head leaves alone
    // a list that was emptied in the meantime.
    if (nodePrev)
        nodePrev->nodeNext = nodeNext;
    else if (node >= 0 && quadtree.nodes && node < quadtree.nodeCount && quadtree.nodes[node].objects == this)
        quadtree.nodes[node].objects = nodeNext;
    if (nodeNext)
        nodeNext->nodePrev = nodePrev;
    nodeNext = nullptr;
    nodePrev = nullptr;
    node = -1;
}
