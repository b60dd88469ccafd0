// The renderer services (CMini3D) that the game base's screen overlays use:
// letterbox bars, the safe-area frame, the brightness quad and the loading
// screen.
//
// The framework links below the renderer, so it reaches it only through
// this table. The renderer fills the entries while it runs; a null entry is
// skipped, and without getWindow or getScreenSize the window and the
// screen are empty, so nothing is drawn. Main thread only.
#pragma once

#include <cstdint>

struct textureStruct;

struct SGameOverlaySystems {
    // The current window, CMini3D::winX1, winY1, winX2, winY2.
    void (*getWindow)(float* x1, float* y1, float* x2, float* y2);
    // The whole screen, PIXX by PIXY.
    void (*getScreenSize)(int* width, int* height);
    bool (*isWideScreen)();                 // CMini3D::wideScreenFlag
    uint32_t (*getColor)();                 // current colour, ARGB
    void (*setColor)(uint32_t argb);        // setARGB
    bool (*getBlendEnable)();
    void (*setBlendEnable)(bool enable);
    void (*setDestBlendMode)(int mode);     // 0 normal, 1 add, 5 subtract
    void (*boxFill)(int x1, int y1, int x2, int y2);     // inclusive corners
    void (*boxOutline)(int x1, int y1, int x2, int y2);  // inclusive corners
    void (*selectWhiteTexture)();
    // A quad in the current colour and texture.
    void (*drawQuad)(float x1, float y1, float x2, float y2);
    // Loading screen steps.
    void (*resetStates)();
    void (*setFullScreenWindow)();
    void (*clearColorAndDepth)();
    void (*selectTextureClamped)(textureStruct* texture);  // stage 0
    // Two triangles over the whole screen, texture 0..1, opaque white, at
    // the given depth.
    void (*drawTexturedScreenQuad)(float depth);
    void (*setPolygonFlags)(int flags);
};

extern SGameOverlaySystems gGameOverlaySystems;

// The renderer services (CDisplayList, gDebugFont) of the actor-name labels.
// Without them no label is made or drawn. Main thread only.
class CActor;
class CDisplayList;
class CXForm;
class CBoundingBox3D;
struct SDisplayListCallbackInfo;

struct SActorNameLabelSystems {
    // Pushes the transform, tests the box (CDisplayList::checkBox with
    // flags 0x42) and pops it again.
    bool (*isBoxVisible)(CDisplayList* list, const CXForm& xform, const CBoundingBox3D& box);
    // CDisplayList::allocUserData (running out is fatal there).
    void* (*allocUserData)(CDisplayList* list, int bytes);
    // A CSplinePath's render line colour; false for any other actor.
    bool (*getSplinePathLineColor)(CActor* actor, uint32_t* argb);
    // CDisplayList::addNodeNoTrivialReject.
    void (*addNodeNoTrivialReject)(CDisplayList* list, const CBoundingBox3D& bounds, int flags,
                                   void (*draw)(SDisplayListCallbackInfo*), void* data);
    // The data of the node being drawn.
    void* (*getCallbackData)(SDisplayListCallbackInfo* info);
    // gDebugFont: cell height and a character's width, in font pixels.
    int (*getDebugFontCellHeight)();
    int (*getDebugFontCharWidth)(char c);
    // A camera-facing quad around `point` (offsets in world units, right and
    // up in the view); character -1 draws an untextured quad.
    void (*drawFacingQuad)(const float point[3], float left, float bottom, float right, float top,
                           uint32_t argb, int character);
};

extern SActorNameLabelSystems gActorNameLabelSystems;
