// The renderer's services that the editor tools draw through.
//
// The framework links below the renderer, so the editor tools reach it only
// through this interface: the renderer installs its implementation in
// gEditorToolsRenderer when it starts and removes it when it stops. While
// it is null nothing is drawn, primitives are not handed on and the message
// box is not shown. Every drawing call uses the renderer's current
// immediate-mode transform; colours are ARGB with alpha in the top byte.
// Calls come from the thread that draws (the main thread, or the thread
// that raised a fatal error); the message box holds the renderer's mutex
// around each frame it draws.
#pragma once

#include "engine/math/vector.h"

class CBitFont;
class CDisplayList;
struct CDisplayListPrim;

// A vertex of the debug meshes: object-space position and normal.
struct SEditorVertex {
    CVector position;
    CVector normal;
};

class IEditorToolsRenderer {
public:
    virtual ~IEditorToolsRenderer() {}

    // ---- Frames of the message box ----
    virtual int getScreenWidth() = 0;
    virtual int getScreenHeight() = 0;
    virtual void lockMutex() = 0;
    virtual void unlockMutex() = 0;
    // Ends any scene, render-to-texture, cube-map, shadow-map or
    // shadow-cube render in progress.
    virtual void endRendersInProgress() = 0;
    virtual void beginScene() = 0;
    virtual void setValidStates() = 0;
    // Flag 1 the colour, flag 2 the depth.
    virtual void clear(int flags) = 0;
    virtual void setWindow(float x, float y, float width, float height) = 0;
    virtual void endScene() = 0;
    // The buffer swap; it polls the controllers.
    virtual void toggle() = 0;

    // ---- Bit fonts ----
    // The font's character height times its scale, truncated.
    virtual int getFontLineHeight(const CBitFont* font) = 0;
    // Breaks text into at most maxLines lines of at most lineLength - 1
    // characters (each in its own lineLength slot of out) that fit in width
    // pixels; returns the number of lines.
    virtual int wrapText(const CBitFont* font, const char* text, char* out, int maxLines, int lineLength,
                         int width) = 0;
    virtual void drawText(const CBitFont* font, int x, int y, unsigned colour, unsigned flags, const char* text) = 0;
    virtual void flushAllFonts() = 0;

    // ---- Display lists ----
    virtual void addPrim(CDisplayList& list, const CDisplayListPrim& prim) = 0;

    // ---- Immediate debug drawing ----
    virtual void setARGB(unsigned colour) = 0;
    virtual unsigned getARGB() = 0;
    virtual unsigned getPolyFlag() = 0;
    virtual void setPolyFlag(unsigned flags) = 0;
    virtual void selectWhiteTexture() = 0;
    virtual void setDefaultMaterialStates() = 0;
    virtual void selectWhiteDiffuseMaterial() = 0;
    virtual void selectWhiteSelfIlluminatedMaterial() = 0;
    virtual bool getLighting() = 0;
    virtual void setLightEnable(bool on) = 0;
    // One line in the current colour.
    virtual void line(const CVector& a, const CVector& b) = 0;
    // Indexed triangles in the current colour and material.
    virtual void polyList(const SEditorVertex* vertices, int vertexCount, const unsigned short* indices,
                          int indexCount) = 0;
    // Whether a sphere in object space may be visible.
    virtual bool checkSphereVis(const CVector& centre, float radius) = 0;
    // Projected height in pixels of a size at a point.
    virtual float getPixelHeight(float size, const CVector& point) = 0;
    // Sets clipping for a box; false when the box cannot be seen.
    virtual bool setClipping(const CVector& min, const CVector& max) = 0;
    virtual bool isClippingEnabled() = 0;
    virtual void enableClipping() = 0;
    virtual void disableClipping() = 0;
    virtual int getCullMode() = 0;
    virtual void setCullMode(int mode) = 0;
    // Projects a point to pixels; false when it lies behind the eye.
    virtual bool projectPoint(const CVector& point, float* screenX, float* screenY) = 0;
};

extern IEditorToolsRenderer* gEditorToolsRenderer;
