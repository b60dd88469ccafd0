// Display-list data of mesh lists.
//
// SModelDisplayListData is the node data a mesh list leaves in the display
// list's per-frame arena: the count, the mesh, material and (optional)
// transform lists, then the lists themselves in the same block. Its
// callback draws the lists with the pass's render context. The block lives
// until the display list's next reset.
#pragma once

#include <cstdint>

class CDisplayList;
class CMaterial;
class CMesh;
class CXForm;
struct SDisplayListCallbackInfo;

struct SModelDisplayListData {
    int32_t count;
    CMesh** meshes;
    CMaterial** materials;
    // Null when the meshes draw without transforms.
    CXForm* transforms;
    int32_t spare;

    // A block of the list's arena for count meshes, the lists pointing into
    // it; null when the list has no arena.
    static SModelDisplayListData* allocate(CDisplayList& list, int count, bool withTransforms);
    // Draws the node's lists with the callback's render context.
    static void displayListCallback(SDisplayListCallbackInfo* info);
};
