// What the views need of the world: each scene's portal visibility (its
// camera, position, clip region, volumes and room list, and the flood that
// fills it), the loaded level set's bounds, name, switches, fog, lights and
// sun for the set-up, and the set's drawing for the passes.
//
// Filled by the world's start-up (installWorldViewServices and
// installWorldDrawServices, engine/world) before any view makes a display
// list; tests may install fakes. A null entry means no world: scenes keep
// no room lists, the set is an open box with no lights, no fog and no sun,
// every light counts as seen, the wire-frame mode is 0, the fog is left as
// it is, nothing is cleared, no water is drawn, the list gets no set geometry
// and no actors from the set, and nothing receives a shadow but the
// shadow-receiving nodes. The
// rooms a point stands in and whether the sun lights one come from the
// node lighting's table (gLightContextWorldHooks).
#pragma once

class CBasicLightInfo;
class CBoundingBox3D;
class CClipVolume;
class CConvexPolyhedron;
class CDisplayList;
class CPortalVisibility;
class CVector;
struct SDisplayListCallbackInfo;

struct SViewWorldHooks {
    // ---- A scene's portal visibility ----
    // The visibility camera := the renderer's camera.
    void (*setCameraFromMini3D)(CPortalVisibility* visibility);
    void (*setVisPos)(CPortalVisibility* visibility, const CVector& position);
    void (*setClipRegion2D)(CPortalVisibility* visibility, float x1, float y1, float x2, float y2);
    // The camera's position and window.
    void (*setDefaultVisPos)(CPortalVisibility* visibility);
    void (*setDefaultClipRegion2D)(CPortalVisibility* visibility);
    // The camera's frustum; false when the camera has none.
    bool (*get3DClipVolumeFromViewFrustum)(const CPortalVisibility* visibility, CConvexPolyhedron* out);
    CClipVolume* (*getVisibleVolume)(CPortalVisibility* visibility);
    // The portal flood from the camera room, the camera room and its
    // neighbours, every room.
    void (*computeVisibility)(CPortalVisibility* visibility);
    void (*computeSimpleVisibility)(CPortalVisibility* visibility);
    void (*computeTrivialVisibility)(CPortalVisibility* visibility);
    // Drops the visible rooms the sun does not light.
    void (*keepOutdoorRooms)(CPortalVisibility* visibility);
    // The camera room and visible rooms become the level set's.
    void (*copyToPortalGlobals)(const CPortalVisibility* visibility);
    void (*copyVisibility)(CPortalVisibility* to, const CPortalVisibility* from);
    // The visible room list: its count, the rooms in *rooms.
    int (*getVisibleRooms)(const CPortalVisibility* visibility, const int** rooms);

    // ---- The level set ----
    void (*getBoundingBox)(CBoundingBox3D* box);
    const char* (*getName)();
    // Non-zero when the set enables cheap shadows.
    int (*getCheapShadows)();
    // Non-zero when the set's fog is on; its colour and distances.
    int (*isFogOn)();
    void (*getFog)(int* red, int* green, int* blue, float* start, float* end, float* maximum);
    // The set's light table: its size, and a light whose enabled byte is
    // set (null for a disabled light or an index outside the table).
    int (*getLightCount)();
    CBasicLightInfo* (*getEnabledLight)(int index);
    // The room's light indices: their count, the indices in *lights.
    int (*getRoomLightIndices)(int room, const int** lights);
    // Rooms (at most max) whose bounds touch the box.
    int (*findRoomsForBoundingBox)(const CBoundingBox3D& box, int* rooms, int max);
    // The list's sun light from the set's moon.
    void (*getMoon)(CDisplayList& list, bool force);
    // The main view's camera room and visible rooms of the last frame
    // (at most max written); the count.
    int (*getPortalGlobals)(int* cameraRoom, int* rooms, int max);

    // ---- Drawing the level set (the passes) ----
    // The wire-frame mode: 0 off, 1 wire frame only, 2 wire frame drawn
    // over the lit scene.
    int (*getWireFrameMode)();
    // CPortalSet::applyFog.
    void (*applyFog)();
    // CPortalSet::clearDisplayList: clears for the scene and draws the sky.
    void (*clearDisplayList)(SDisplayListCallbackInfo* info, bool withSky);
    // CPortalSet::shouldRenderGlobalWater for the main scene's visibility.
    bool (*shouldRenderGlobalWater)(const CPortalVisibility* mainVisibility);
    // CPortalSet::renderSetWithinBox with the current render states.
    void (*renderSetWithinBox)(const CBoundingBox3D& box, bool sorted);
    // CPortalSet::addToDisplayList: the set's geometry and the actors of
    // its potentially visible rooms join the list.
    void (*addSetToDisplayList)(CDisplayList& list);
};

extern SViewWorldHooks gViewWorldHooks;
