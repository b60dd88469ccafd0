// What the base view's passes need of the level set: its wire-frame mode,
// its fog, the clear (and sky) at the start of a lit scene, the global
// water's switch, and drawing the set's geometry inside a box (the
// receivers of projected and blob shadows).
//
// Filled by the world's start-up (installWorldDrawServices, engine/world)
// before any view renders; tests may install fakes. A null entry means no
// level set: wire-frame mode 0, the fog left as it is, no clear, no water,
// and nothing receives a shadow but the shadow-receiving nodes. Main thread
// only.
#pragma once

class CBoundingBox3D;
class CPortalVisibility;
struct SDisplayListCallbackInfo;

struct SBaseViewWorldHooks {
    // CPortalSet's wire-frame mode: 0 off, 1 wire frame only, 2 wire frame
    // drawn over the lit scene.
    int (*getWireFrameMode)();
    // CPortalSet::applyFog.
    void (*applyFog)();
    // CPortalSet::clearDisplayList: clears for the scene and draws the sky.
    void (*clearDisplayList)(SDisplayListCallbackInfo* info, bool withSky);
    // CPortalSet::shouldRenderGlobalWater for the main scene's visibility.
    bool (*shouldRenderGlobalWater)(const CPortalVisibility* mainVisibility);
    // CPortalSet::renderSetWithinBox with the current render states.
    void (*renderSetWithinBox)(const CBoundingBox3D& box, bool sorted);
};

extern SBaseViewWorldHooks gBaseViewWorldHooks;
