// The draw callbacks of the display-list debug primitives, and the
// renderer's fill of the seams through which the framework and the actors
// reach them.
//
// CDisplayList::addPrim, addPrim2D and addPrim3D (display_list.h) copy a
// primitive record (editortools_prims.h) into the frame's list; the view
// later calls the callback of its type with the copy as the node's user
// data. 2D callbacks draw in screen pixels, 3D callbacks in the node's
// frame. Each callback gives back the colour, poly flags and lighting it
// changes.
#pragma once

struct SDisplayListCallbackInfo;
struct SDisplayListCallbackInfo2D;

void CDisplayListPrim_X2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_X3DPos_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Text2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Text3DPos_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_BoxOutline2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_BoxSolid2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_BoxTextured2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Gauge2D_callback(SDisplayListCallbackInfo2D* info);
void CDisplayListPrim_Axis_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_ColoredAxis_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Sphere_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Ellipsoid_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_BoxSolid3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cross3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Line3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Circle3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Ellipse3D_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_BoxCorners_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cylinder_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_EllipticCylinder_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_Cone_callback(SDisplayListCallbackInfo* info);
void CDisplayListPrim_SimpleMesh_callback(SDisplayListCallbackInfo* info);

// Installs the renderer as the editor tools' renderer (gEditorToolsRenderer:
// their immediate drawing, message box frames and primitives) and fills the
// actors' solid debug box (gActorRenderHooks.addSolidBox) and their debug
// marks (gActorDebugDrawHooks). Called by the program's start-up;
// uninstallDebugPrimServices removes them again at shut-down.
void installDebugPrimServices();
void uninstallDebugPrimServices();
