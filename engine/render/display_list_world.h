// What the display list needs of the world's visibility: the portal
// visibility every scene carries, its side clip volume, the portal test of
// nodes and the level set's room count.
//
// Filled by the world's visibility start-up (installWorldVisibilityServices,
// engine/world) before any display list is made; tests may install fakes.
// A null entry means no world: scenes carry no portal visibility (no slab
// and no portal test), and no room has scene bits.
#pragma once

class CClipVolume;
class CMatrix;
class CPortalVisibility;
class CVector;

struct SDisplayListWorldHooks {
    // A new portal visibility for a scene record, and its release.
    CPortalVisibility* (*createVisibility)();
    void (*destroyVisibility)(CPortalVisibility* visibility);
    // The scene's side clip volume, tested against every node's sphere.
    CClipVolume* (*getSideClipVolume)(CPortalVisibility* visibility);
    // Non-zero when the oriented box lies outside the rooms the visibility
    // sees.
    int (*cullOrientedBoxWithPortalVisibility)(const CVector& centre, const CMatrix& orientation,
                                              const CVector& extents, float radius,
                                              const CPortalVisibility* visibility);
    // Rooms of the loaded level set (0 without one).
    int (*getRoomCount)();
};

extern SDisplayListWorldHooks gDisplayListWorldHooks;
