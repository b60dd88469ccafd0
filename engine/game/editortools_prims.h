// The display-list primitive records that the editor tools queue for the
// renderer: 2D and 3D debug texts, spheres and 3D lines.
//
// A primitive is a plain record that starts with its type code; the
// renderer copies it into the frame's display list and draws it through the
// callback of its type. The records live below the renderer so that the
// framework can build them; setDefaults gives every field its start value.
// Texts hold at most kDisplayListPrimTextLength characters and always end
// in a zero.
#pragma once

#include "engine/math/vector.h"

#include <cstdint>

class CBitFont;

// Type codes of the primitives.
enum EDisplayListPrimType {
    eDisplayListPrim_Text2D = 2,
    eDisplayListPrim_Text3DPos = 3,
    eDisplayListPrim_Sphere = 10,
    eDisplayListPrim_BoxSolid3D = 12,
    eDisplayListPrim_Line3D = 14,
};

// Longest text of a text primitive, without its terminator.
constexpr int kDisplayListPrimTextLength = 211;

struct CDisplayListPrim {
    int32_t type;
};

struct CDisplayListPrim_Sphere : CDisplayListPrim {
    float radius;
    uint32_t colour;  // ARGB
    CVector centre;
    int32_t detail;   // tessellation handed to drawSphere; 0 chooses it by size
    bool lit;         // false: lighting is off while it is drawn
    void setDefaults();
};

struct CDisplayListPrim_Line3D : CDisplayListPrim {
    CVector start;
    CVector end;
    uint32_t colour;
    void setDefaults();
};

struct CDisplayListPrim_Text2D : CDisplayListPrim {
    const CBitFont* font;
    uint32_t colour;
    float scale;
    int32_t x, y;  // pixels
    char text[kDisplayListPrimTextLength + 1];
    void setDefaults();
};

struct CDisplayListPrim_Text3DPos : CDisplayListPrim {
    const CBitFont* font;
    uint32_t colour;
    float scaleX, scaleY;
    CVector position;  // world space
    char text[kDisplayListPrimTextLength + 1];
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
