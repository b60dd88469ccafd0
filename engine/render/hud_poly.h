// A screen-space textured quad with per-corner colours, texture
// coordinates, alignment about its anchor, rotation and a blend mode: the
// rectangles of HUDs, menus, the loading screen and the overlays.
#pragma once

#include "engine/render/vertex_desc.h"

#include <cstdint>

struct textureStruct;
class CMaterial;

// Blend modes of CHUDPoly::draw: opaque, alpha blend, additive,
// subtractive, multiplicative.
enum EPolyBlend {
    ePolyBlend_Opaque = 0,
    ePolyBlend_Alpha = 1,
    ePolyBlend_Add = 2,
    ePolyBlend_Subtract = 3,
    ePolyBlend_Multiply = 4,
};

// Anchor alignment: 1 left / top, 2 right / bottom, 3 centre.
enum EHUDAlign {
    eHUDAlign_Start = 1,
    eHUDAlign_End = 2,
    eHUDAlign_Centre = 3,
};

class CHUDPoly
{
public:
    CHUDPoly();
    virtual ~CHUDPoly() {}

    // The defaults (alpha test unchanged).
    void reset();
    // Draws the quad unless it has no size or every colour used is fully
    // transparent. clamp goes to setTextureClamp for stage 0.
    void draw(int blend, int clamp);
    // Draws without the size and alpha checks (still off-window culled).
    void drawSlow(int blend, int clamp);
    // The four corners (top left, top right, bottom right, bottom left) in
    // CMini3D::tempVertexBuffer.
    virtual SD3DTLVertex* generateVertexList();
    virtual void drawQuad(const SD3DTLVertex* vertices, const unsigned short* indices) const;

    float x, y;           // anchor, pixels
    float width, height;  // pixels
    float leftU, topV, rightU, bottomV;
    float rotation;       // radians
    float depth;          // vertex z; 1/w is 1/depth
    uint32_t colour;      // ARGB
    uint8_t perCornerColours;
    uint32_t cornerColours[4];  // top left, top right, bottom right, bottom left
    int alignX, alignY;         // EHUDAlign
    textureStruct* texture;
    CMaterial* material;
    int alphaTest;
    int rotateAboutCentre;
    int renderTexture;   // -1: none
    int dynamicTexture;  // -1: none
    int textureStage;
    int multiTextureBlend;
};
