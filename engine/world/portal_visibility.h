// Portal visibility of a display-list scene, and the level set's part of it
// that the renderer reaches.
//
// CPortalVisibility holds a scene's visibility camera, its visible room
// list, its side clip volume and its visible volume. The set knows no
// doorways yet, so rooms whose bounds touch count as joined by an open
// doorway: the flood (computeVisibility) goes from the camera room to each
// such neighbour its visible volume reaches, and on from there; a camera
// outside every room sees every room the volume reaches. The simple
// visibility is the camera room and the rooms touching it; the trivial one
// every room. Each computation makes the visible volume the side clip
// volume, and a node is hidden by the portal test when it touches no
// visible room. installWorldVisibilityServices hands these to the display
// list (gDisplayListWorldHooks) and the views (gViewWorldHooks) at the
// program's start-up. Main thread only.
#pragma once

#include "engine/math/box3d.h"
#include "engine/math/clip_volume.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/world/portal_set.h"

class CConvexPolyhedron;

class CVisibilityCamera
{
public:
    int projectionMode = 0;
    float zoomX = 1.0f, zoomY = 1.0f;
    float nearZ = 1.0f, farZ = 2048.0f;
    CVector position = CVector(0, 0, 0);
    CMatrix orientation;
    float window[4] = {0, 0, 0, 0};

    CVisibilityCamera() { orientation.identity(); }
    // Mode 1 is orthographic.
    void setProjection(int mode, float zoomXValue, float zoomYValue, float nearValue, float farValue);
    void setView(const CVector& at, const CMatrix& facing);
    void setWindow(float x1, float y1, float x2, float y2);
    // The renderer's camera: position, orientation, projection, zoom, clip
    // distances and window.
    void setCameraFromMini3D();
};

class CPortalVisibility
{
public:
    // Rooms a visible room list holds.
    static constexpr int kMaxVisibleRooms = CPortalSet::kMaxVisibleRooms;

    CVisibilityCamera camera;
    // The room holding the visibility position at the last computation.
    int cameraRoom = -1;
    int visibleRoomCount = 0;
    int visibleRooms[kMaxVisibleRooms] = {};
    CClipVolume sideClipVolume;
    CClipVolume visibleVolume;
    CVector visPos = CVector(0, 0, 0);
    float clipRegion[4] = {0, 0, 0, 0};

    void setVisPos(const CVector& position) { visPos = position; }
    // The four floats as given (the views pass their window corners).
    void setClipRegion2D(float x1, float y1, float x2, float y2);
    void setDefaultVisPos() { visPos = camera.position; }
    void setDefaultClipRegion2D();
    // The camera's frustum from its near to its far distance; false (and
    // the polyhedron left as it was) for a camera without a zoom. The
    // flag asks for the frustum widened by the clip region (not used).
    bool get3DClipVolumeFromViewFrustum(CConvexPolyhedron* out, bool clipRegion) const;
    // The portal flood from the camera room (see above).
    void computeVisibility();
    // The camera room and the rooms touching it.
    void computeSimpleVisibility();
    // Every room of the set (the first kMaxVisibleRooms).
    void computeTrivialVisibility();
    // Drops the rooms the sun does not light.
    void keepOutdoorRooms();
    // The camera room and visible rooms become the level set's.
    void copyToPortalGlobals() const;

private:
    // Appends a room not yet listed; false when the list is full.
    bool addRoom(int room);
    bool listsRoom(int room) const;
    bool volumeReaches(int room) const;
    void finish();
};

// Fills the display list's world entries (gDisplayListWorldHooks), the
// node lighting's (installWorldLightingServices) and the views'
// (installWorldViewServices).
void installWorldVisibilityServices();
void installWorldLightingServices();
void installWorldViewServices();
