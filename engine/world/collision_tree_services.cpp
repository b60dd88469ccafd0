// The bounding-volume tree reader as rigid models' collision meshes use it.
#include "engine/world/collision_tree_services.h"

#include "engine/render/collision_mesh.h"
#include "engine/world/portbvt.h"

// Points the three hooks at functions that allocate a tree, fill it from a stream and delete it;
// uninstalling sets them back to null, after which no tree can be released through destroy.
void installCollisionTreeServices()
{
    gCollisionTreeHooks.create = [] { return new CBoundingVolumeTree; };
    gCollisionTreeHooks.load = [](CBoundingVolumeTree* tree, CInStream& stream) { tree->loadBinary(stream, nullptr); };
    gCollisionTreeHooks.destroy = [](CBoundingVolumeTree* tree) { delete tree; };
}

void uninstallCollisionTreeServices()
{
    gCollisionTreeHooks.destroy = nullptr;
    gCollisionTreeHooks.load = nullptr;
    gCollisionTreeHooks.create = nullptr;
}
