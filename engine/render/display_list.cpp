// The display list: node storage, the transform stack, the visibility
// pre-tests of new nodes, scene records and room scene bits.
#include "engine/render/display_list.h"

#include <cstring>

#include "engine/core/heap.h"
#include "engine/entity/actorbase.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list_world.h"
#include "engine/render/base_view.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mini3d.h"
#include "engine/render/model.h"

// Stores a view's nodes, scene records and user data in arrays allocated once and rewound by
// reset, which must run before each frame is filled. Callers push a transform and add a box;
// checkBox drops the passes that cannot be seen, the caller's data goes into the arena, and the
// next node is filled with a world-space centre and orientation. The scene records later cull
// those nodes by sphere and then by oriented box. The world is reached only through these hooks,
// and each one is tested for null before its call, so a missing hook just skips its step.
SDisplayListWorldHooks gDisplayListWorldHooks;

namespace {

void outOfMemory()
{
    gtfoSourceFile = "display_list";
    // The line recorded is the one in this function, whichever allocation failed.
    gtfoSourceLine = __LINE__;
    reallyGTFO("Out of memory");
}

CXForm identityXForm()
{
    CXForm x;
    x.identity();
    return x;
}

// Is the sphere wholly beyond one slab of the volume?
bool sphereOutside(const CClipVolume& volume, const CVector& c, float r)
{
    // A slab spans min to max along its normal, widened here by the radius: for 0 to 10 and r = 2,
    // a centre at 12 is outside while one at 11 may still touch. A volume without slabs rejects
    // nothing.
    for (int i = 0; i < volume.count; ++i) {
        const SClipSlab& s = volume.slabs[i];
        const float d = s.normal * c;
        if (d >= s.max + r || d <= s.min - r)
            return true;
    }
    return false;
}

}  // namespace

// ---- Scenes ----------------------------------------------------------------

SSceneCamera::SSceneCamera()
    : position(0, 0, 0), projectionMode(0), nearZ(1.0f), farZ(2048.0f), ownWindow(false), windowX1(0), windowY1(0),
      windowX2(0), windowY2(0), zoomX(1.0f), zoomY(1.0f)
{
    orientation.identity();
}

// The window and zoom are not taken over; a scene with ownWindow has them set separately.
void SSceneCamera::setFromMini3D()
{
    position = CMini3D::getViewVector();
    CMini3D::getViewOrientation(&orientation);
    projectionMode = CMini3D::projectionMode;
    nearZ = CMini3D::nearClip;
    farZ = CMini3D::farClip;
}

void SSceneCamera::setToMini3D() const
{
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
    CMini3D::setProjectionMode(projectionMode);
    CMini3D::setNearFarClippingPlane(nearZ, farZ);
    if (ownWindow) {
        CMini3D::setWindow(windowX1, windowY1, windowX2, windowY2);
        CMini3D::setZoomValues(zoomX, zoomY);
    }
}

CVector SSceneCamera::forward() const
{
    return CVector(orientation.m[0][2], orientation.m[1][2], orientation.m[2][2]);
}

CDisplayListScene::CDisplayListScene() : visibility(nullptr)
{
    // Created once per record and kept across reset(). The hook has to be set before the list is
    // constructed, or the record starts without visibility and its cull tests reject nothing.
    if (gDisplayListWorldHooks.createVisibility)
        visibility = gDisplayListWorldHooks.createVisibility();
    reset();
}

// Leaves `visibility` alone because it lives as long as the record. The entry arrays are not
// cleared either; entryCount = 0 makes their contents stale.
void CDisplayListScene::reset()
{
    view = nullptr;
    camera = SSceneCamera();
    light = nullptr;
    mirrorGizmo = nullptr;
    rttGizmo = nullptr;
    shadowSlot = -1;
    entryCount = 0;
    skipPortalTest = 0;
    cullAndSortOverride = nullptr;
    renderOverride = nullptr;
    kind = 0;
}

bool CDisplayListScene::cullNodeFast(const CDisplayListNode& node) const
{
    // False means only that the node could not be ruled out, so missing visibility data leads to
    // drawing more, never less.
    if (!visibility || !gDisplayListWorldHooks.getSideClipVolume)
        return false;
    const CClipVolume* side = gDisplayListWorldHooks.getSideClipVolume(visibility);
    return side && sphereOutside(*side, node.centre, node.radius);
}

bool CDisplayListScene::cullNode(const CDisplayListNode& node) const
{
    // The cheap sphere test runs first, so the portal test with the oriented box is spent only on
    // nodes that pass it.
    if (cullNodeFast(node))
        return true;
    if (skipPortalTest || !visibility || !gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility)
        return false;
    return gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility(node.centre, node.orientation, node.halfExtents,
                                                                      node.radius, visibility) != 0;
}

void SDisplayListChainData::chain(SDisplayListCallbackInfo* info) const
{
    void* saved = info->node->userData;
    info->node->userData = userData;
    callback(info);
    // The node is shared, so its own pointer must be back in place before another renderer or pass
    // reads it.
    info->node->userData = saved;
}

// ---- The list ----------------------------------------------------------------

CDisplayList::CDisplayList()
    : view(nullptr), nodeCount(0), nodes(nullptr), node2DCount(0), nodes2D(nullptr), activeLightCount(0),
      activeLights(nullptr), sunEnabled(0), listFlags(0), rttSceneCount(0), sceneCount(0), scenes(nullptr),
      transformDepth(0), userDataUsed(0), userData(nullptr), renderMode(0), roomSceneBits(nullptr), roomSceneBitCount(0),
      roomSceneBitCapacity(0)
{
    // Storage comes first because reset() goes on to reset the scene records. The null pointers
    // and zero room capacity set above are what let both calls run on a new list.
    allocateMemory();
    reset();
}

CDisplayList::~CDisplayList()
{
    reset();
    ourFree2(userData);
    // The visibility objects are released through the hook while the scene array that holds their
    // pointers still exists.
    if (scenes && gDisplayListWorldHooks.destroyVisibility)
        for (int i = 0; i < kMaxScenes; ++i)
            if (scenes[i].visibility)
                gDisplayListWorldHooks.destroyVisibility(scenes[i].visibility);
    delete[] scenes;
    delete[] nodes;
    delete[] nodes2D;
    delete[] activeLights;
    ourFree2(roomSceneBits);
    sunLight.freeMemory();
    secondLight.freeMemory();
}

void CDisplayList::allocateMemory()
{
    userData = static_cast<uint8_t*>(ourMalloc2(kUserDataBytes));
    if (!userData)
        outOfMemory();
    // Constructing the records also runs the createVisibility hook once for each of them.
    scenes = new CDisplayListScene[kMaxScenes];
    nodes = new CDisplayListNode[kMaxNodes];
    nodes2D = new SDisplayList2DNode[kMax2DNodes];
    activeLights = new CActiveLightInfo[kMaxActiveLights];
    if (!scenes || !nodes || !nodes2D || !activeLights)
        outOfMemory();
}

void CDisplayList::reset()
{
    // Only the counters go back; old node contents stay until overwritten, so node pointers kept
    // from the previous frame are no longer valid.
    nodeCount = node2DCount = activeLightCount = rttSceneCount = sceneCount = 0;
    transformDepth = 0;
    transforms[0] = identityXForm();
    userDataUsed = 0;
    // Empty volumes reject nothing, so boxes added before the view fills these in all pass.
    masterClipVolume.count = 0;
    visibleClipVolume.count = 0;
    sunEnabled = 0;
    sunLight.setDefaults();
    secondLight.setDefaults();
    if (scenes)
        for (int i = 0; i < kMaxScenes; ++i)
            scenes[i].reset();
    // Bit 0 lasts one frame; the other bits carry over.
    listFlags &= ~1u;
    renderOptions.setDefaults();

    // One byte per room of the loaded set, grown when a larger set loads.
    const int rooms = gDisplayListWorldHooks.getRoomCount ? gDisplayListWorldHooks.getRoomCount() : 0;
    // The block only grows: after 60 rooms, a set of 30 keeps the 60 bytes and lowers just the
    // count. The old bits need no copying because the whole block is cleared below.
    if (rooms > roomSceneBitCapacity) {
        uint8_t* grown = static_cast<uint8_t*>(ourMalloc2(rooms));
        if (!grown)
            outOfMemory();
        ourFree2(roomSceneBits);
        roomSceneBits = grown;
        roomSceneBitCapacity = rooms;
    }
    roomSceneBitCount = rooms > 0 ? rooms : 0;
    if (roomSceneBits)
        std::memset(roomSceneBits, 0, roomSceneBitCapacity);
}

CDisplayListScene* CDisplayList::addScene()
{
    if (sceneCount >= kMaxScenes) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CDisplayList::addScene - No room for scene %d", sceneCount + 1);
        return nullptr;
    }
    CDisplayListScene* scene = &scenes[sceneCount++];
    scene->reset();
    return scene;
}

void CDisplayList::addRoomSceneBits(int room, uint8_t bits)
{
    if (room >= 0 && room < roomSceneBitCount)
        roomSceneBits[room] |= bits;
}

uint8_t CDisplayList::getRoomSceneBits(int room) const
{
    return room >= 0 && room < roomSceneBitCount ? roomSceneBits[room] : 0;
}

namespace {

// The stack is a fixed array: a push past its top would write over the
// fields after it.
void pushTransform(CDisplayList& list, const CXForm& x)
{
    // Entry 0 is the identity, so a stack of 4 takes three pushes; a fourth is fatal.
    if (list.transformDepth + 1 >= CDisplayList::kTransformStackSize)
        GTFO("CDisplayList - Transform stack full (%d levels)", CDisplayList::kTransformStackSize - 1);
    list.transforms[++list.transformDepth] = x;
}

}  // namespace

void CDisplayList::translate(const CVector& t)
{
    const CXForm& current = transforms[transformDepth];
    CXForm next = current;
    // t is given in the current frame, so it is rotated into the world before being added. The
    // rotation itself is inherited unchanged.
    const CVector moved = current.extractTrans() + current.rotate(t);
    next.m[3][0] = moved.x;
    next.m[3][1] = moved.y;
    next.m[3][2] = moved.z;
    pushTransform(*this, next);
}

void CDisplayList::instance(const CXForm& x)
{
    // Points multiply from the left, so x applies first and the enclosing frame after it.
    pushTransform(*this, x * transforms[transformDepth]);
}

void CDisplayList::instance(const CVector& position, const CMatrix& orientation)
{
    // The rotation block is the transpose of the direction matrix.
    CXForm x;
    x.identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            x.m[r][c] = orientation.m[c][r];
    x.m[3][0] = position.x;
    x.m[3][1] = position.y;
    x.m[3][2] = position.z;
    instance(x);
}

void CDisplayList::instanceRestore()
{
    // Entry 0 is the identity and stays: a pop without a push keeps it.
    if (transformDepth > 0)
        --transformDepth;
}

void* CDisplayList::allocUserData(int size)
{
    // A negative size (a count that overflowed its int) can no more be
    // served than one past the arena: taking it would move the arena back
    // over blocks already handed out.
    const long long rounded = ((long long)size + 7) & ~7LL;
    // The sum is done in 64 bits, so a size near the top of int cannot wrap past this test.
    if (size < 0 || userDataUsed + rounded > kUserDataBytes)
        GTFO("CDisplayList::allocUserData - Can't allocate %lld more bytes", rounded);
    userDataUsed += (int)rounded;
    if (!userData)
        return nullptr;
    // The block starts where the arena stood before this call: with 32 bytes used, a size of 13
    // rounds to 16, returns offset 32 and leaves 48 used.
    return userData + userDataUsed - rounded;
}

bool CDisplayList::takeUserData(int size, const void* data, void** out)
{
    // Without a size the node keeps the caller's pointer.
    *out = const_cast<void*>(data);
    // The caller's memory must then stay valid until the callbacks have run.
    if (size <= 0)
        return true;
    *out = allocUserData(size);
    if (!*out)
        return false;
    // A size with null data reserves an uninitialised block, which the caller fills through the
    // node's userData.
    if (data)
        std::memcpy(*out, data, size);
    return true;
}

int CDisplayList::checkSphere(const CVector& centre, float radius, int) const
{
    // The centre is moved into the world but the radius is used as given, so the current transform
    // is taken to have no scale.
    const CVector c = centre * transforms[transformDepth];
    return sphereOutside(masterClipVolume, c, radius) ? 0 : 1;
}

float CDisplayList::getPixelHeight(const CVector& centre, float radius) const
{
    const CVector eye = view ? view->position : CVector(0, 0, 0);
    const CVector c = centre * transforms[transformDepth];
    // A radius of 50 seen from 640 away gives 1280 * 50 / 640 = 100. Without a view the distance
    // is measured from the world origin.
    return 1280.0f * radius / (c - eye).length();
}

int CDisplayList::checkBox(const CBoundingBox3D& box, int flags) const
{
    const CXForm& x = transforms[transformDepth];
    const CVector c = box.center() * x;
    const float r = ((box.max - box.min) * 0.5f).length();
    // A caster outside the master volume loses every flag, its drawing passes included. Boxes
    // without the caster flag skip this test.
    if ((flags & kNodeShadowCaster) && sphereOutside(masterClipVolume, c, r))
        return 0;
    CVector corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = box.corner(i) * x;
    for (int i = 0; i < visibleClipVolume.count; ++i) {
        const SClipSlab& s = visibleClipVolume.slabs[i];
        int above = 0, below = 0;
        for (const CVector& p : corners) {
            const float d = s.normal * p;
            above += d > s.max;
            below += d < s.min;
        }
        // The box is outside only when all eight corners lie beyond the same side of one slab;
        // five above and three below means it crosses the slab and stays.
        if (above == 8 || below == 8) {
            // Only the drawing passes go. A caster outside the view can still throw a shadow into
            // it, so flags 0x5 become 0x4 and the node survives.
            flags &= ~(kNodeOpaque | kNodeTransparent);
            break;
        }
    }
    return flags;
}

CDisplayListNode* CDisplayList::addNode(const CBoundingBox3D& box, DisplayListCallback callback, int flags,
                                        CActorBase* actor, int userDataSize, const void* data)
{
    const int kept = checkBox(box, flags);
    if (!(kept & kNodeKeepBits))
        return nullptr;
    return addNodeNoTrivialReject(box, callback, kept, actor, userDataSize, data);
}

CDisplayListNode* CDisplayList::addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback,
                                                       int flags, CActorBase* actor, int userDataSize,
                                                       const void* data)
{
    // Tested before the data is copied, so a full list uses up no arena bytes.
    if (nodeCount >= kMaxNodes)
        return nullptr;
    void* copy;
    if (!takeUserData(userDataSize, data, &copy))
        return nullptr;
    // The slot is taken only after the copy succeeded, so a failed add leaves no half-filled node
    // in the count.
    CDisplayListNode& node = nodes[nodeCount++];
    // Without a pushed transform the box is already in world space, and the flag records that the
    // node's frame is the identity.
    if (transformDepth == 0) {
        node.position = vzero;
        node.orientation.identity();
        flags |= kNodeIdentityTransform;
        node.centre = box.center();
    } else {
        const CXForm& x = transforms[transformDepth];
        node.position = x.extractTrans();
        x.extractDirMatrix_L2P(&node.orientation);
        node.centre = box.center() * x;
    }
    // The extents stay along the box's own axes, with `orientation` giving their directions in the
    // world. The radius is the half diagonal: extents of 3, 4 and 12 give 13.
    node.halfExtents = (box.max - box.min) * 0.5f;
    node.radius = node.halfExtents.length();
    node.flags = (uint32_t)flags;
    node.callback = callback;
    node.userData = copy;
    if (actor) {
        node.sortType = actor->getSortType();
        node.actorSortBias = actor->getSortBias();
        node.lightingValue = -1;
        if (actor->lateScene)
            node.flags |= kNodeLateDraw;
    } else {
        node.sortType = 0;
        node.actorSortBias = 0.0f;
        node.lightingValue = -1;
    }
    // Slots are reused from frame to frame, so every field has to be written here; a skipped one
    // would keep the previous owner's value or pointer.
    node.sortBias = 0.0f;
    node.callerWord1 = node.callerWord2 = 0;
    node.callerWord3 = -1;
    node.callerWord4 = node.callerWord5 = 0;
    node.callerVector[0] = node.callerVector[1] = node.callerVector[2] = 0.0f;
    node.instance = nullptr;
    node.linkedNode = nullptr;
    return &node;
}

SDisplayList2DNode* CDisplayList::addNode2D(DisplayListCallback2D callback, int userDataSize, const void* data,
                                            int layer)
{
    // 2D nodes take no clip test; only a full list or a missing arena refuses them.
    if (node2DCount >= kMax2DNodes)
        return nullptr;
    void* copy;
    if (!takeUserData(userDataSize, data, &copy))
        return nullptr;
    SDisplayList2DNode& node = nodes2D[node2DCount++];
    node.callback = callback;
    node.userData = copy;
    node.layer = layer;
    return &node;
}

// ---- Mesh lists ----------------------------------------------------------------

int CDisplayList::getFlagsForMaterials(int count, CMaterial** materials)
{
    // The first material found clears this bit and null entries are passed over: one opaque and
    // one transparent material give 0x3, none at all gives 0x40.
    int flags = kNodeNoMaterial;
    for (int i = 0; i < count; ++i) {
        const CMaterial* m = materials ? materials[i] : nullptr;
        if (!m)
            continue;
        flags |= m->isTransparent() ? kNodeTransparent : kNodeOpaque;
        flags &= ~kNodeNoMaterial;
    }
    return flags;
}

CDisplayListNode* CDisplayList::addMeshList(CMesh** meshes, CMaterial** materials, int count)
{
    if (count <= 0)
        return nullptr;
    // One box around all the meshes, in the current frame, decides for the whole list: it is kept
    // or dropped as a unit.
    CBoundingBox3D box(meshes[0]->boundsMin, meshes[0]->boundsMax);
    for (int i = 1; i < count; ++i)
        box.add(CBoundingBox3D(meshes[i]->boundsMin, meshes[i]->boundsMax));
    const int flags = checkBox(box, getFlagsForMaterials(count, materials));
    // A list without any material carries only 0x40, which is not a keep bit, so it adds no node.
    if (!(flags & kNodeKeepBits))
        return nullptr;
    return addMeshListNoTrivialReject(meshes, materials, count, box, flags);
}

CDisplayListNode* CDisplayList::addMeshListNoTrivialReject(CMesh** meshes, CMaterial** materials, int count,
                                                           const CBoundingBox3D& box, int flags)
{
    // Node room is tested before allocating because arena bytes cannot be handed back until the
    // next reset.
    if (count <= 0 || nodeCount >= kMaxNodes)
        return nullptr;
    SModelDisplayListData* data = SModelDisplayListData::allocate(*this, count, false);
    if (!data)
        return nullptr;
    // Only the pointers are copied, so the caller's arrays may go away at once, but the meshes and
    // materials must last until the node is drawn.
    for (int i = 0; i < count; ++i) {
        data->meshes[i] = meshes[i];
        data->materials[i] = materials ? materials[i] : nullptr;
    }
    // The record already lies in the arena, so size 0 makes the node point at it instead of
    // copying it again.
    return addNodeNoTrivialReject(box, SModelDisplayListData::displayListCallback, flags, nullptr, 0, data);
}
