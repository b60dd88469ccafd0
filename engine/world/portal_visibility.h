// Portal visibility of a display-list scene, and the level set's part of it
// that the renderer reaches.
//
// CPortalVisibility holds a scene's visibility camera, its visible room
// list, its side clip volume and its visible volume. This is the start of
// the world's visibility: rooms, doorways and the portal flood come with
// the level set loader; until then the set has a room count and a box, the
// trivial visibility sees every room and no node is hidden by the portal
// test. installWorldVisibilityServices hands these to the display list
// (gDisplayListWorldHooks) at the program's start-up. Main thread only.
#pragma once

#include "engine/math/box3d.h"
#include "engine/math/clip_volume.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/world/portal_set.h"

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
};

class CPortalVisibility
{
public:
    // Rooms a visible room list holds.
    static constexpr int kMaxVisibleRooms = 75;

    CVisibilityCamera camera;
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
    // Every room of the set (the first kMaxVisibleRooms).
    void computeTrivialVisibility();
};

// Fills the display list's world entries (gDisplayListWorldHooks) and the
// node lighting's (installWorldLightingServices).
void installWorldVisibilityServices();
void installWorldLightingServices();
