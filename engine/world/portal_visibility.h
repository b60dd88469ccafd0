// Portal visibility of a display-list scene, and the level set's part of it
// that the renderer reaches.
//
// CVisibilityCamera is a self-contained copy of a camera: projection, view,
// window and the matrices derived from them. CPortalVisibility adds, per
// scene, the records of every room and doorway of the set, the visible room
// list, the potentially visible room list (for actors) and the visible
// volume. computeVisibility floods from the camera's room through the
// doorways its PVS list names, shrinking a screen rectangle at every step;
// the trivial, simple and all-outdoor methods are cheaper stand-ins. The
// records are sized from the loaded set on first use (no per-frame
// allocation afterwards). installWorldVisibilityServices hands these to the
// display list (gDisplayListWorldHooks) and the views (gViewWorldHooks) at
// the program's start-up. Main thread only: the flood queue is shared.
#pragma once

#include <cstdint>

#include "engine/math/box3d.h"
#include "engine/math/clip_volume.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/world/portal_set.h"

class CConvexPolyhedron;

enum EVisState { eVisState_Hidden = 0, eVisState_OnScreen = 1, eVisState_Visible = 2 };

struct SDoorwayVisInfo {
    int32_t state = eVisState_Hidden;
    // x0, y0, x1, y1: the node's projected rectangle, and the part of the
    // screen through which it is seen.
    float screenRect[4] = {0, 0, 0, 0};
    float clipRect[4] = {0, 0, 0, 0};
    uint8_t queued = 0;
};

struct SRoomVisInfo : SDoorwayVisInfo {
    // Planes through the eye and the edges of clipRect, normals inwards.
    CVector sidePlaneNormal[4];
    float sidePlaneDist[4] = {0, 0, 0, 0};
};

class CVisibilityCamera
{
public:
    // Out-code bit or-ed in for a point on or behind the eye plane.
    static constexpr uint32_t kBehindEye = 0x80000010u;

    int projectionMode = 0;
    float zoomX = 1.0f, zoomY = 1.0f;
    float nearClip = 1.0f, farClip = 2048.0f;
    CVector position = CVector(0, 0, 0);
    // Columns: right, up and forward in world space.
    CMatrix orientation;
    // A point p is on the visible side when normal . p <= distance.
    CVector nearPlaneNormal = CVector(0, 0, -1);
    float nearPlaneDist = 0.0f;
    CVector farPlaneNormal = CVector(0, 0, 1);
    float farPlaneDist = 0.0f;
    // x0, y0, x1, y1, centre x and y, half width, minus half height.
    float window[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Row-vector 4x4 matrices, [r][c] at 4r + c.
    float viewMatrix[16] = {};
    float projMatrix[16] = {};
    float viewProjMatrix[16] = {};
    float invViewProjMatrix[16] = {};

    CVisibilityCamera();
    // Mode 1 is orthographic; setView rebuilds the combined matrices.
    void setProjection(int mode, float zoomXValue, float zoomYValue, float nearValue, float farValue);
    void setView(const CVector& at, const CMatrix& facing);
    void setWindow(float x, float y, float width, float height);
    // The renderer's camera, and back.
    void setCameraFromMini3D();
    void setCameraToMini3D() const;
    // Out-code: 1, 2, 4, 8 beyond the right, left, top, bottom side; on or
    // behind the eye plane the side bits with kBehindEye and screen is not
    // written; otherwise 16 before the near and 32 beyond the far plane, and
    // screen gets x and y.
    uint32_t worldToScreen(float* screen, const float* world) const;
    // The world point on the screen ray through (sx, sy) at view depth.
    CVector screenToWorld(float sx, float sy, float depth) const;
    // Left, top, right and bottom planes through the rectangle's edges.
    void getSideClipPlanesFor2DRegion(float x0, float y0, float x1, float y1, CVector* normals, float* dists) const;
    // The frustum (conservative: its box) as a polyhedron.
    void get3DVolumeForViewFrustum(CConvexPolyhedron* volume, bool conservative) const;

    // Clip coordinates of a world point.
    void toClip(float* clip, const CVector& p) const;
    // Out-code of clip coordinates (see worldToScreen).
    static uint32_t outCode(const float* clip);

private:
    CVector frustumPoint(float x, float y, float z) const;
};

class CPortalVisibility : public CVisibilityCamera
{
public:
    // Rooms the level set's copy of a visible room list holds.
    static constexpr int kMaxVisibleRooms = CPortalSet::kMaxVisibleRooms;

    // The list stops at kMaxVisibleRooms (the level set's copy holds no more).
    int visibleRoomCount = 0;
    int visibleRooms[kMaxVisibleRooms] = {};
    // The camera room then its PVS entries (doorways with the top bit).
    int numPvsRooms = 0;
    int32_t* pvsRooms = nullptr;
    // Indexed by doorway and by room index.
    SDoorwayVisInfo* doorwayVis = nullptr;
    SRoomVisInfo* roomVis = nullptr;
    // The clip volume around everything visible; the display list's side
    // clip volume is a copy of it.
    CClipVolume visibleVolume;
    CClipVolume sideClipVolume;
    float clipRegion[4] = {0, 0, 0, 0};
    CVector visPos = CVector(0, 0, 0);
    // The room holding visPos, -1 when none.
    int cameraRoom = -1;
    // The view frustum, filled by the caller before a compute method.
    CClipVolume frustumVolume;
    // Cleared when a full flood starts.
    int nodesProjected = 0;
    int linksTested = 0;
    int linksOverlapped = 0;
    int nodesQueued = 0;

    CPortalVisibility() = default;
    CPortalVisibility(const CPortalVisibility& o);
    CPortalVisibility& operator=(const CPortalVisibility& o);
    ~CPortalVisibility();

    void setVisPos(const CVector& p);
    void setDefaultVisPos() { setVisPos(position); }
    void setClipRegion2D(float x0, float y0, float x1, float y1);
    void setDefaultClipRegion2D();
    void get3DClipVolumeFromViewFrustum(CConvexPolyhedron* volume, bool conservative) const
    {
        get3DVolumeForViewFrustum(volume, conservative);
    }
    // The doorway flood; a cheaper method when the set or camera room asks.
    void computeVisibility();
    // Every room inside the frustum.
    void computeTrivialVisibility();
    // The camera room and the rooms of its PVS list inside the frustum.
    void computeSimpleVisibility();
    // The rooms the level set's current visibility lists.
    void computeAllOutdoorVisibility();
    void computePvsRoomList(bool);
    void computeVisibleVolume(bool trivial);
    // Drops the rooms the sun does not light.
    void keepOutdoorRooms();
    // The camera room and visible rooms become the level set's.
    void copyToPortalGlobals() const;
    // Rooms that have a record in roomVis.
    int roomRecordCount() const { return roomCapacity; }

private:
    int roomCapacity = 0;
    int doorwayCapacity = 0;
    int pvsCapacity = 0;

    void release();
    void copyFrom(const CPortalVisibility& o);
    // Grows the records and lists to the loaded set's counts.
    void fitToSet();
    void setEmpty(SDoorwayVisInfo* info) const;
    void makeVisible(int room);
    void listRoom(int room);
    // Every room hidden (rectangles kept), the list emptied; the room count.
    int hideRooms();
    bool insideFrustum(const CBoundingBox3D& box) const;
    void finish(bool trivial);
};

// Fills the display list's world entries (gDisplayListWorldHooks), the
// node lighting's (installWorldLightingServices) and the views'
// (installWorldViewServices).
void installWorldVisibilityServices();
void uninstallWorldVisibilityServices();
void installWorldLightingServices();
void uninstallWorldLightingServices();
void installWorldViewServices();
void uninstallWorldViewServices();
