// CDisplayList: everything one view draws in a frame.
//
// Each frame the view resets the list, sets up its scenes and clip volumes,
// and the world, actors and effects add render nodes: a world-space box, a
// callback, pass flags and a private copy of the caller's data in the
// list's arena. The view then culls and sorts the nodes into each scene and
// calls the callbacks scene by scene. 2D nodes (overlays after all scenes)
// are kept apart. A small transform stack lets callers add nodes in a local
// frame; pushes and pops are kept balanced by the callers.
//
// All storage is allocated once at construction (failure is fatal "Out of
// memory"); a frame only bumps counters. Node user data is valid until the
// next reset. One list per view; main thread only.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/clip_volume.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/math/xform.h"
#include "engine/render/light_info.h"
#include "engine/render/render_context.h"

class CActorBase;
class CBaseView;
class CDisplayList;
class CDisplayListScene;
class CMaterial;
class CMesh;
class CPortalVisibility;
class CMirrorGizmo;
class CRTTGizmo;
struct CDisplayListPrim;
struct CDisplayListPrim2D;
struct CDisplayListPrim3D;
struct SDisplayListCallbackInfo;
struct SDisplayListCallbackInfo2D;

typedef void (*DisplayListCallback)(SDisplayListCallbackInfo* info);
typedef void (*DisplayListCallback2D)(SDisplayListCallbackInfo2D* info);
typedef void (*DisplayListSceneOverride)(CDisplayList& list, CDisplayListScene* scene);

// Node flag bits.
enum {
    kNodeOpaque = 0x1,
    kNodeTransparent = 0x2,
    kNodeShadowCaster = 0x4,
    kNodeIdentityTransform = 0x8,
    kNodeOwnTransform = 0x10,
    kNodeLevelGeometry = 0x20,
    kNodeNoMaterial = 0x40,
    kNodeDebug = 0x100,
    kNodeCheapShadow = 0x800,
    kNodeShadowReceiver = 0x1000,
    kNodeSortByDepth = 0x2000,
    kNodeNotInMirror = 0x10000000,
    kNodeLateDraw = 0x20000000,
    kNodeLightingSwitch = 0x40000000,
    kNodeDistortion = (int)0x80000000u,
    // Bits that keep a node alive in addNode.
    kNodeKeepBits = kNodeOpaque | kNodeTransparent | kNodeShadowCaster | kNodeCheapShadow,
};

class CDisplayListNode
{
public:
    CVector position;
    CMatrix orientation;
    CVector centre;
    CVector halfExtents;
    float radius;
    uint32_t flags;
    float sortBias;
    int callerWord1, callerWord2, callerWord3;
    DisplayListCallback callback;
    int callerWord4;
    void* userData;
    int callerWord5;
    float callerVector[3];
    int sortType;
    float actorSortBias;
    void* instance;
    int lightingValue;
    // A following node of the same owner (a skinned instance's second pass).
    CDisplayListNode* linkedNode;
};

struct SDisplayList2DNode {
    DisplayListCallback2D callback;
    void* userData;
    int layer;
};

struct SDisplayListSortEntry {
    CDisplayListNode* node;
    float key;
};

// The camera a scene is drawn from, taken from CMini3D when the scene is
// set up. Its position and view axis order the scene's nodes.
struct SSceneCamera {
    CVector position;
    CMatrix orientation;
    int projectionMode;
    float nearZ, farZ;
    // A scene drawn into a texture of its own size keeps its window and
    // zoom here (ownWindow); other scenes draw with the current ones.
    bool ownWindow;
    float windowX1, windowY1, windowX2, windowY2;
    float zoomX, zoomY;

    SSceneCamera();
    void setFromMini3D();
    // Position, orientation, projection and clip distances back into CMini3D
    // (and the window and zoom when the scene has its own).
    void setToMini3D() const;
    // The view axis (third column of the orientation).
    CVector forward() const;
};

class CDisplayListScene
{
public:
    static constexpr int kMaxEntries = 2048;

    // The world's portal visibility of this scene (null without a world).
    CPortalVisibility* visibility;
    int kind;
    CBaseView* view;
    SSceneCamera camera;
    CBasicLightInfo* light;
    CMirrorGizmo* mirrorGizmo;
    CRTTGizmo* rttGizmo;
    int shadowSlot;
    int entryCount;
    SDisplayListSortEntry sortedList[kMaxEntries];
    CDisplayListNode* nodeList[kMaxEntries];
    uint8_t skipPortalTest;
    DisplayListSceneOverride cullAndSortOverride;
    DisplayListSceneOverride renderOverride;

    CDisplayListScene();
    void reset();
    // True when the node's sphere lies wholly beyond one slab of the side
    // clip volume, or (unless skipPortalTest) outside the visible rooms.
    bool cullNode(const CDisplayListNode& node) const;
    // The slab test alone.
    bool cullNodeFast(const CDisplayListNode& node) const;
};

class CActiveLightInfo : public CBasicLightInfo
{
public:
    CClipVolume litVolume;
    CClipVolume casterVolume;
    int shadowSlot = -1;
};

struct SDisplayListCallbackInfo {
    // The pass, its options and blend modes.
    SRenderContext context;
    CDisplayListNode* node;
    CDisplayList* list;
    CBaseView* view;
    CDisplayListScene* scene;
    CClipVolume* clipVolume;
};

struct SDisplayListCallbackInfo2D {
    SDisplayList2DNode* node;
    CDisplayList* list;
    CBaseView* view;
};

// Lets several renderers share one node.
struct SDisplayListChainData {
    DisplayListCallback callback;
    void* userData;
    // Calls the callback with the node's user data replaced by this one's.
    void chain(SDisplayListCallbackInfo* info) const;
};

class CDisplayList
{
public:
    static constexpr int kMaxNodes = 2048;
    static constexpr int kMax2DNodes = 256;
    static constexpr int kMaxActiveLights = 128;
    // A scene record for each scene a view makes: main, one render-to-texture
    // gizmo, the sun's shadow map and distortion.
    static constexpr int kMaxScenes = 4;
    static constexpr int kTransformStackSize = 4;
    static constexpr int kUserDataBytes = 0x80000;

    CBaseView* view;
    int nodeCount;
    CDisplayListNode* nodes;
    int node2DCount;
    SDisplayList2DNode* nodes2D;
    int activeLightCount;
    CActiveLightInfo* activeLights;
    CActiveLightInfo sunLight;
    CActiveLightInfo secondLight;
    uint8_t sunEnabled;
    uint32_t listFlags;
    CClipVolume masterClipVolume;
    CClipVolume visibleClipVolume;
    int rttSceneCount;
    int sceneCount;
    CDisplayListScene* scenes;
    CDisplayListScene* renderOrder[kMaxScenes];
    // The view's render options for this frame (defaults at reset).
    SRenderOptions renderOptions;
    CXForm transforms[kTransformStackSize];
    int transformDepth;
    int userDataUsed;
    uint8_t* userData;
    // The material path the list is built for: kDisplayListGen3Path for the
    // third-generation one (glass, curtain, sign and water add nothing to
    // it; volumetric fog draws with its material), 0 otherwise. The views
    // of this renderer build on the second-generation path only.
    int renderMode;
    static constexpr int kDisplayListGen3Path = 3;

    CDisplayList();
    ~CDisplayList();
    void allocateMemory();
    void reset();

    // The next scene record, reset; null (with a warning) when every record
    // is in use.
    CDisplayListScene* addScene();

    // Which kinds of scene see a room this frame (1 main, 2 mirror or
    // render-to-texture, 4 shadow map, 8 distortion); sized at reset from
    // the level set's room count. Rooms outside it have no bits.
    void addRoomSceneBits(int room, uint8_t bits);
    uint8_t getRoomSceneBits(int room) const;
    int getRoomSceneBitCount() const { return roomSceneBitCount; }

    void translate(const CVector& t);
    void instance(const CXForm& x);
    void instance(const CVector& position, const CMatrix& orientation);
    // Pops one level; at depth 0 the identity stays.
    void instanceRestore();

    CDisplayListNode* addNode(const CBoundingBox3D& box, DisplayListCallback callback, int flags, CActorBase* actor,
                              int userDataSize, const void* userData);
    CDisplayListNode* addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback, int flags,
                                             CActorBase* actor, int userDataSize, const void* userData);
    int checkBox(const CBoundingBox3D& box, int flags) const;
    int checkSphere(const CVector& centre, float radius, int flags) const;
    // A screen-height estimate for level of detail: 1280 x radius over the
    // distance from the view's eye to the centre (in the current frame).
    float getPixelHeight(const CVector& centre, float radius) const;
    SDisplayList2DNode* addNode2D(DisplayListCallback2D callback, int userDataSize, const void* userData, int layer);

    // A node drawing the meshes with their materials (no transforms), its
    // passes from the materials; null when none is left after the box test
    // or for an empty list. The lists are copied into the arena.
    CDisplayListNode* addMeshList(CMesh** meshes, CMaterial** materials, int count);
    CDisplayListNode* addMeshListNoTrivialReject(CMesh** meshes, CMaterial** materials, int count,
                                                 const CBoundingBox3D& box, int flags);
    // 0x40 when no material is given; otherwise 0x2 when a material is
    // transparent and 0x1 when one is not.
    static int getFlagsForMaterials(int count, CMaterial** materials);

    // Debug primitives (display_list_prim.cpp): a copy of the record drawn by
    // its type's callback. addPrim sends types below 8 to addPrim2D on layer
    // 10000 and the others to addPrim3D, and returns the node added (a
    // SDisplayList2DNode or a CDisplayListNode) or null. A text record is
    // copied up to its terminator. addPrim3D pushes the record's own frame
    // when it has one and leaves the transform depth as it found it. Null
    // for an unknown type, a full list or a rejected box.
    void* addPrim(const CDisplayListPrim& prim);
    SDisplayList2DNode* addPrim2D(const CDisplayListPrim2D& prim, int layer);
    CDisplayListNode* addPrim3D(const CDisplayListPrim3D& prim);

    // Arena bytes (rounded up to 8) for this frame; null when the arena is
    // missing; fatal when the arena is exhausted.
    void* allocUserData(int size);

private:
    CDisplayList(const CDisplayList&) = delete;
    CDisplayList& operator=(const CDisplayList&) = delete;
    // The node's copy of the caller's data (or the caller's pointer for a
    // size of 0); false when the arena is missing.
    bool takeUserData(int size, const void* data, void** out);

    uint8_t* roomSceneBits;
    int roomSceneBitCount;
    int roomSceneBitCapacity;
};
