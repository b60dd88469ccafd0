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
