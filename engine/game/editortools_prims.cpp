// Start values of the display-list primitive records that have them.
#include "engine/game/editortools_prims.h"

#include "engine/game/editortools.h"

namespace {

// The records are plain and have no constructor, so their fields hold no usable values until
// setDefaults runs. Each version writes the type code by which the renderer picks the drawing
// callback, then neutral values such as white, the origin and an identity orientation. Callers run
// it first and then change what they need, because it overwrites earlier settings.
const CVector kZero(0.0f, 0.0f, 0.0f);
const uint32_t kWhite = 0xFFFFFFFFu;

}  // namespace

void CDisplayListPrim_Text2D::setDefaults()
{
    type = eDisplayListPrim_Text2D;
    // The font pointer is read at this moment, so a record filled before the game sets gEdFont
    // does not pick up the later font.
    font = gEdFont;
    colour = kWhite;
    secondColour = 0;
    scale = 0.0f;
    x = y = 0;
    text[0] = 0;
}

void CDisplayListPrim_Text3DPos::setDefaults()
{
    type = eDisplayListPrim_Text3DPos;
    font = gEdFont;
    colour = kWhite;
    secondColour = 0;
    xOffset = yOffset = 0.0f;
    background = 0;
    scale = 0.0f;
    position = kZero;
    text[0] = 0;
}

void CDisplayListPrim_Axis::setDefaults()
{
    type = eDisplayListPrim_Axis;
    scale = 1.0f;
    position = kZero;
    orientation.identity();
    colour = kWhite;
    polyFlags = kDisplayListPrimPolyFlags;
}

void CDisplayListPrim_Sphere::setDefaults()
{
    type = eDisplayListPrim_Sphere;
    radius = 1.0f;
    colour = kWhite;
    centre = kZero;
    // 0 lets drawSphere choose the bands from the projected size.
    detail = 0;
    unlit = 1;
    polyFlags = kDisplayListPrimPolyFlags;
}

void CDisplayListPrim_BoxSolid3D::setDefaults()
{
    type = eDisplayListPrim_BoxSolid3D;
    box = CBoundingBox3D(kZero, kZero);
    colour = kWhite;
    position = kZero;
    orientation.identity();
    unlit = 1;
    polyFlags = kDisplayListPrimPolyFlags;
}

void CDisplayListPrim_Line3D::setDefaults()
{
    type = eDisplayListPrim_Line3D;
    from = to = kZero;
    colour = kWhite;
    polyFlags = kDisplayListPrimPolyFlags;
}

void CDisplayListPrim_BoxCorners::setDefaults()
{
    type = eDisplayListPrim_BoxCorners;
    box = CBoundingBox3D(kZero, kZero);
    position = kZero;
    orientation.identity();
    colour = kWhite;
    polyFlags = kDisplayListPrimPolyFlags;
}

void CDisplayListPrim_Cylinder::setDefaults()
{
    type = eDisplayListPrim_Cylinder;
    from = to = kZero;
    radius = 0.0f;
    colour = kWhite;
    polyFlags = kDisplayListPrimPolyFlags;
    wire = 1;
    segments = 0;
    firstCap = secondCap = 1;
}

void CDisplayListPrim_SimpleMesh::setDefaults()
{
    type = eDisplayListPrim_SimpleMesh;
    // With both counts at zero the vertex and polygon arrays stay unset; fill them before raising
    // the counts.
    vertexCount = 0;
    polygonCount = 0;
    colour = kWhite;
    polyFlags = kDisplayListPrimPolyFlags;
    spare = 1;
    outline = 0;
}
