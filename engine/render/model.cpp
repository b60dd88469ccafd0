// Display-list data of mesh lists.
#include "engine/render/model.h"

#include "engine/math/xform.h"
#include "engine/render/display_list.h"

// Packs the lists for one draw into a single arena block and later hands them to the renderer. The
// header comes first, then count mesh pointers, count material pointers and any transforms; with
// 8-byte pointers and a count of 3, the materials start 24 bytes after the meshes. The caller must
// fill the lists before displayListCallback reads them through the node's userData.
SModelDisplayListData* SModelDisplayListData::allocate(CDisplayList& list, int count, bool withTransforms)
{
    const int listBytes = count * (int)(sizeof(CMesh*) + sizeof(CMaterial*));
    const int transformBytes = withTransforms ? count * (int)sizeof(CXForm) : 0;
    uint8_t* block = static_cast<uint8_t*>(list.allocUserData((int)sizeof(SModelDisplayListData) + listBytes + transformBytes));
    if (!block)
        return nullptr;
    SModelDisplayListData* data = reinterpret_cast<SModelDisplayListData*>(block);
    uint8_t* p = block + sizeof(SModelDisplayListData);
    data->count = count;
    data->meshes = reinterpret_cast<CMesh**>(p);
    p += count * sizeof(CMesh*);
    data->materials = reinterpret_cast<CMaterial**>(p);
    p += count * sizeof(CMaterial*);
    data->transforms = withTransforms ? reinterpret_cast<CXForm*>(p) : nullptr;
    data->spare = 0;
    return data;
}

void SModelDisplayListData::displayListCallback(SDisplayListCallbackInfo* info)
{
    const SModelDisplayListData* data = static_cast<const SModelDisplayListData*>(info->node->userData);
    info->context.renderMesh(data->meshes, data->materials, data->count, data->transforms);
}
