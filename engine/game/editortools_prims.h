// The display-list primitive records: small self-contained debug drawings
// (marks, texts, boxes, gauges, axes, spheres, lines, circles, cylinders,
// cones and simple meshes) that any part of the engine adds to a frame's
// display list.
//
// A primitive is a plain record that starts with its type code; callers
// build it on the stack, and the renderer copies it into the frame's
// display list and draws it through the callback of its type. Types 0 to 7
// are screen-space (2D) records, types 8 to 21 world-space (3D) records.
// The records live below the renderer so that the framework can build
// them; the kinds that have setDefaults get their start values from it.
// Texts hold at most kDisplayListPrimTextLength characters and end in a
// zero. Colours are ARGB words; poly flags are the renderer's polygon flag
// word (0xC0: depth test and depth write).
#pragma once

#include "engine/math/box3d.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"

#include <cstdint>

class CBitFont;
struct textureStruct;

// Type codes of the primitives.
enum EDisplayListPrimType {
    eDisplayListPrim_X2D = 0,
    eDisplayListPrim_X3DPos = 1,
    eDisplayListPrim_Text2D = 2,
    eDisplayListPrim_Text3DPos = 3,
    eDisplayListPrim_BoxOutline2D = 4,
    eDisplayListPrim_BoxSolid2D = 5,
    eDisplayListPrim_BoxTextured2D = 6,
    eDisplayListPrim_Gauge2D = 7,
    eDisplayListPrim_Axis = 8,
    eDisplayListPrim_ColoredAxis = 9,
    eDisplayListPrim_Sphere = 10,
    eDisplayListPrim_Ellipsoid = 11,
    eDisplayListPrim_BoxSolid3D = 12,
    eDisplayListPrim_Cross3D = 13,
    eDisplayListPrim_Line3D = 14,
    eDisplayListPrim_Circle3D = 15,
    eDisplayListPrim_Ellipse3D = 16,
    eDisplayListPrim_BoxCorners = 17,
    eDisplayListPrim_Cylinder = 18,
    eDisplayListPrim_EllipticCylinder = 19,
    eDisplayListPrim_Cone = 20,
    eDisplayListPrim_SimpleMesh = 21,
    eDisplayListPrim_Count = 22,
    // Types below this one are screen-space records.
    eDisplayListPrim_First3D = eDisplayListPrim_Axis,
};

// Longest text of a text primitive, without its terminator.
constexpr int kDisplayListPrimTextLength = 211;
// The default poly flags of the 3D records.
constexpr uint32_t kDisplayListPrimPolyFlags = 0xC0;
// Capacity of a simple mesh: vertices, and ints of polygon data (per
// polygon its vertex count followed by its vertex indices).
constexpr int kSimpleMeshMaxVertices = 100;
constexpr int kSimpleMeshMaxPolyData = 400;

struct CDisplayListPrim {
    int32_t type;
};

struct CDisplayListPrim2D : CDisplayListPrim {};
struct CDisplayListPrim3D : CDisplayListPrim {};

// ---- Screen-space records ------------------------------------------------------

struct CDisplayListPrim_X2D : CDisplayListPrim2D {
    int32_t x, y, size;
    uint32_t colour;
};

struct CDisplayListPrim_X3DPos : CDisplayListPrim2D {
    CVector position;
    int32_t size;
    uint32_t colour;
};

struct CDisplayListPrim_Text2D : CDisplayListPrim2D {
    const CBitFont* font;
    uint32_t colour;
    uint32_t secondColour;  // the shadow colour
    float scale;            // 0 keeps the font's own
    int32_t x, y;           // pixels
    char text[kDisplayListPrimTextLength + 1];
    void setDefaults();
};

struct CDisplayListPrim_Text3DPos : CDisplayListPrim2D {
    const CBitFont* font;
    uint32_t colour;
    uint32_t secondColour;
    float xOffset, yOffset;  // pixels added to the projected position
    uint8_t background;      // a black box behind the text
    float scale;
    CVector position;        // world space
    char text[kDisplayListPrimTextLength + 1];
    void setDefaults();
};

struct CDisplayListPrim_BoxOutline2D : CDisplayListPrim2D {
    int32_t x1, y1, x2, y2;
    uint32_t colour;
};

struct CDisplayListPrim_BoxSolid2D : CDisplayListPrim2D {
    float x1, y1, x2, y2;
    uint32_t colour;
};

// Corner order of u and v: (x1, y1), (x2, y1), (x2, y2), (x1, y2).
struct CDisplayListPrim_BoxTextured2D : CDisplayListPrim2D {
    float x1, y1, x2, y2;
    textureStruct* texture;
    uint32_t colour;
    float u[4];
    float v[4];
    float z;
    float rhw;
    int32_t clampMode;
};

struct CDisplayListPrim_Gauge2D : CDisplayListPrim2D {
    int32_t x1, y1, x2, y2;
    float value;
    uint32_t outlineColour;
    uint32_t backgroundColour;
    uint32_t barColour;
    uint8_t vertical;
    float minimum, maximum;
};

// ---- World-space records -------------------------------------------------------

struct CDisplayListPrim_Axis : CDisplayListPrim3D {
    float scale;
    CVector position;
    CMatrix orientation;
    uint32_t colour;
    uint32_t polyFlags;
    void setDefaults();
};

struct CDisplayListPrim_ColoredAxis : CDisplayListPrim3D {
    float scale;
    CVector position;
    CMatrix orientation;
    uint32_t polyFlags;
};

struct CDisplayListPrim_Sphere : CDisplayListPrim3D {
    float radius;
    uint32_t colour;
    CVector centre;
    int32_t detail;  // tessellation handed to drawSphere; 0 chooses it by size
    uint8_t unlit;   // lighting is off while it is drawn
    uint32_t polyFlags;
    void setDefaults();
};

struct CDisplayListPrim_Ellipsoid : CDisplayListPrim3D {
    float radiusX, radiusY, radiusZ;
    uint32_t colour;
    CVector position;
    CMatrix orientation;
    int32_t detail;
    uint8_t unlit;
    uint32_t polyFlags;
};

struct CDisplayListPrim_BoxSolid3D : CDisplayListPrim3D {
    CBoundingBox3D box;  // in the frame of position and orientation
    uint32_t colour;
    CVector position;
    CMatrix orientation;
    uint8_t unlit;
    uint32_t polyFlags;
    void setDefaults();
};

struct CDisplayListPrim_Cross3D : CDisplayListPrim3D {
    CVector position;
    float size;
    uint32_t colour;
    uint32_t polyFlags;
};

struct CDisplayListPrim_Line3D : CDisplayListPrim3D {
    CVector from, to;
    uint32_t colour;
    uint32_t polyFlags;
    void setDefaults();
};

struct CDisplayListPrim_Circle3D : CDisplayListPrim3D {
    CVector axis;  // the circle's normal
    float radius;
    CVector centre;
    uint32_t colour;
    uint32_t polyFlags;
    float tolerance;  // pixels, handed to the circle drawing
};

struct CDisplayListPrim_Ellipse3D : CDisplayListPrim3D {
    CVector firstAxis, secondAxis;
    CVector centre;
    uint32_t colour;
    uint32_t polyFlags;
    float tolerance;
};

struct CDisplayListPrim_BoxCorners : CDisplayListPrim3D {
    CBoundingBox3D box;
    CVector position;
    CMatrix orientation;
    uint32_t colour;
    uint32_t polyFlags;
    void setDefaults();
};

// For the cylinders and the cone, fewer than 3 segments draw 12.
struct CDisplayListPrim_Cylinder : CDisplayListPrim3D {
    CVector from, to;
    float radius;
    uint32_t colour;
    uint32_t polyFlags;
    uint8_t wire;
    int32_t segments;
    uint8_t firstCap, secondCap;
    void setDefaults();
};

struct CDisplayListPrim_EllipticCylinder : CDisplayListPrim3D {
    CVector from, to;
    CVector firstAxis, secondAxis;
    uint32_t colour;
    uint32_t polyFlags;
    uint8_t wire;
    int32_t segments;
    uint8_t firstCap, secondCap;
};

struct CDisplayListPrim_Cone : CDisplayListPrim3D {
    CVector from, to;
    float firstRadius;
    uint32_t colour;
    uint32_t polyFlags;
    uint8_t wire;
    float secondRadius;
    int32_t segments;
    uint8_t firstCap, secondCap;
};

struct CDisplayListPrim_SimpleMesh : CDisplayListPrim3D {
    int32_t vertexCount;
    CVector vertices[kSimpleMeshMaxVertices];
    int32_t polygonCount;
    int32_t polygonData[kSimpleMeshMaxPolyData];
    uint32_t colour;
    uint32_t polyFlags;
    uint8_t spare;
    uint8_t outline;  // every polygon edge as a line too
    void setDefaults();
};

// Room for any one primitive the editor tools queue.
union UDisplayListPrimStorage {
    CDisplayListPrim prim;
    CDisplayListPrim_Sphere sphere;
    CDisplayListPrim_Line3D line;
    CDisplayListPrim_Text2D text2D;
    CDisplayListPrim_Text3DPos text3D;
};
