// CEditorTools (gEd): the developer-tool service of the engine.
//
// - Warnings and errors: formatted into a 2048-byte buffer (longer text is
//   cut, always terminated) and shown in a modal message box drawn with the
//   debug font gEdFont until the player confirms (A or B, arriving as the
//   Enter and Escape keys). Fatal reports reach error() through the fatal
//   report's error sink, which the object installs when it is constructed.
//   In the deterministic mode the box draws one frame and returns; nothing
//   waits on a person. Without a renderer or a font the box is not shown.
// - The queue of debug render calls: at most kMaxQueuedRenderCalls records
//   of spheres, lines and 2D or 3D texts, each shown for a number of frames;
//   a request with the name of a queued one replaces it, a request that
//   finds the queue full is dropped. The game ages the queue once per frame
//   and the views copy it into their display lists.
// - Immediate debug drawing (boxes, spheres, ellipsoids, cones, cylinders,
//   crosses, circles, ellipses, splines, lines) for the renderer's debug
//   primitives (editortools_draw.cpp), through gEditorToolsRenderer.
// - A busy counter, a memory-size formatter and the script class
//   "CEditorTools" with its global "editorTools".
// The single instance is static and gEd points at it from program start.
// The queue and the busy counter belong to the main thread; error() may be
// reached from any thread that raises a fatal error.
#pragma once

#include "engine/game/editortools_prims.h"

#include <cstdint>

class CBitFont;
class CBoundingBox3D;
class CDisplayList;
class C3DCubicSpline;

// Limits of the queue and the message texts.
constexpr int kMaxQueuedRenderCalls = 250;
constexpr int kQueuedRenderCallNameLength = 32;  // a name of 32 or more is kept without terminator
constexpr int kEditorMessageBufferSize = 2048;
// The message box wraps into at most this many lines of this many
// characters (the slot includes the terminator).
constexpr int kMessageBoxMaxLines = 12;
constexpr int kMessageBoxLineLength = 160;
// Key codes that close the message box.
constexpr int kMessageBoxEnterKey = 28;
constexpr int kMessageBoxEscapeKey = 1;

struct SQueuedRenderCall {
    UDisplayListPrimStorage prim;
    char name[kQueuedRenderCallNameLength];  // not terminated when all 32 are used
    int32_t frames;                          // frames still to show
};

class CEditorTools {
public:
    CEditorTools();
    ~CEditorTools();

    // Registers the tweakable flags, the script class, its global and the
    // native functions.
    static void initClass();

    // ---- Messages ----
    void warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void messageUI(const char* title, const char* text, unsigned colour);
    static void formatMemorySizeStringApprox(double bytes, char* out);
    static void getMemUsageInfo(char* out);
    void beginBusy();
    void endBusy();

    // ---- Render-call queue ----
    void queueSphere(const CVector& centre, float radius, int detail, unsigned colour, int frames, const char* name);
    void queueLine(const CVector& p1, const CVector& p2, unsigned colour, int frames, const char* name);
    // Returns the queued text (to set its scale or shadow), null when the
    // queue is full.
    CDisplayListPrim_Text2D* queueText2D(const char* text, int x, int y, unsigned colour, int frames,
                                         const char* name);
    void queueText3D(const char* text, const CVector& position, unsigned colour, int frames, const char* name);
    void processQueuedRenderCalls();
    void addQueuedRenderCallsToDisplayList(CDisplayList& list);
    void clearQueuedRenderCalls();
    int getQueuedRenderCallCount() const;
    const SQueuedRenderCall& getQueuedRenderCall(int index) const;

    // Script versions: " from script" is appended to the name and the colour
    // is packed from its components (each 0 to 255).
    void vesko_queueSphere(const CVector& point, float radius, const char* name, int frames, int a, int b, int r,
                           int g);
    void vesko_queueLine(const CVector& p1, const CVector& p2, const char* name, int frames, int a, int b, int r,
                         int g);
    void vesko_queueText3D(const char* text, const CVector& position, const char* name, int frames, int a, int b,
                           int r, int g);

    // ---- Immediate debug drawing (editortools_draw.cpp) ----
    void drawLine(const CVector& a, const CVector& b, unsigned colour);
    void draw3DCross(const CVector& p, float size, unsigned colour);
    void drawBoxCorners(const CVector& min, const CVector& max);
    void drawBoxCorners(const CBoundingBox3D& box);
    void drawBoxSolid(const CVector& min, const CVector& max);
    void drawBoxSolid(const CBoundingBox3D& box);
    void drawSphere(float radius, int detail);
    void drawEllipsoid(float rx, float ry, float rz, int detail);
    void drawEllipticalCone(const CVector& base, const CVector& top, const CVector& baseAxisA,
                            const CVector& baseAxisB, const CVector& topAxisA, const CVector& topAxisB,
                            bool capBase, bool capTop, int segments, bool lit);
    void drawElliptalCylinder(const CVector& base, const CVector& top, const CVector& axisA, const CVector& axisB,
                              bool capBase, bool capTop, int segments, bool lit);
    void drawCylinder(const CVector& base, const CVector& top, float radius, bool capBase, bool capTop,
                      int segments, bool lit);
    void drawCone(const CVector& base, const CVector& top, float baseRadius, float topRadius, bool capBase,
                  bool capTop, int segments, bool lit);
    void drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance);
    void drawEllipse(const CVector& centre, const CVector& axisA, const CVector& axisB, float tolerance);
    void drawSpline(const C3DCubicSpline& spline, float tolerance);
    void drawAxis(float) {}
    void drawColoredAxis(float) {}
    void drawAnX(int, int, int) {}
    void drawAnX3D(const CVector&, int) {}

private:
    CEditorTools(const CEditorTools&) = delete;
    CEditorTools& operator=(const CEditorTools&) = delete;

    // The record a request with this name goes into, or null when the queue
    // is full; the record holds the name and frames on return.
    SQueuedRenderCall* findQueueSlot(const char* name, int frames);
};

// Saves the renderer's cull mode and restores it on leaving the scope (the
// particle renderer's guard). Does nothing without a renderer.
class CSaveCullMode {
public:
    CSaveCullMode();
    ~CSaveCullMode();

private:
    int saved;
};

extern CEditorTools* gEd;
extern CEditorTools mrEditToolsThingy;
// The message box font; set by the game when it creates its fonts.
extern const CBitFont* gEdFont;
extern int32_t gBusyCounter;
// When true, warnings and errors are not shown (nothing sets it).
extern bool gNonInteractiveMode;
extern unsigned warningTextColor;
extern unsigned errorTextColor;
// Tweakable flags of the "Debug" group; nothing in this program reads them.
extern bool renderQueuedRenderCallsFlag;
extern bool renderRedTextFlag;
extern bool clearCurrentRedTextFlag;
