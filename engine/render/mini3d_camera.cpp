// CMini3D: camera, window, view stack and point queries.
#include "engine/render/mini3d.h"

#include "engine/entity/actor.h"
#include "engine/math/dirmat.h"
#include "engine/math/mathutil.h"
#include "engine/math/matrix4x4.h"
#include "engine/math/xform.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/render/font.h"
#include "engine/render/renderapi.h"

#include <climits>
#include <cmath>
#include <cstring>

// Keeps the camera state and a stack of view matrices, and answers point, sphere and size queries
// against the top entry. An entry holds the camera position in its own space and a matrix whose x
// and y columns carry the zoom, so in perspective the side edges lie at |x| = |z| and |y| = |z|.
// setWindow feeds setZoom, and both come before setViewOrientation, which bakes the zoom into the
// matrix, its inverse and the clip planes. The instance calls push model spaces on top and
// instanceRestore pops them. Changes to the stack mark the matrix as unsent and the derived
// matrices as stale.
int winX1 = 0, winY1 = 0, winX2 = 639, winY2 = 479;

SViewStack CMini3D::viewStack[kViewStackSize];
// vptr points at the current entry and iptr counts the levels above the base. They move together,
// so a new push or pop has to change both.
SViewStack* CMini3D::vptr = &CMini3D::viewStack[0];
int CMini3D::iptr = 0;
float CMini3D::vx = 0, CMini3D::vy = 0, CMini3D::vz = 0;
float CMini3D::vp = 0, CMini3D::vh = 0, CMini3D::vb = 0;
float CMini3D::vm1 = 1, CMini3D::vm2 = 0, CMini3D::vm3 = 0;
float CMini3D::vm4 = 0, CMini3D::vm5 = 1, CMini3D::vm6 = 0;
float CMini3D::vm7 = 0, CMini3D::vm8 = 0, CMini3D::vm9 = 1;
// Inverse of the zoomed rotation, not of the vm values. It equals the transpose of vm only while
// both zooms are 1.
float CMini3D::im1 = 1, CMini3D::im2 = 0, CMini3D::im3 = 0;
float CMini3D::im4 = 0, CMini3D::im5 = 1, CMini3D::im6 = 0;
float CMini3D::im7 = 0, CMini3D::im8 = 0, CMini3D::im9 = 1;
float CMini3D::zoomX = 1.0f, CMini3D::zoomY = 1.0f, CMini3D::invAspect1 = 1.0f, CMini3D::invAspect2 = 1.0f;
float CMini3D::nearClip = 1.0f, CMini3D::farClip = 1600.0f;
int CMini3D::projectionMode = 0;
SClipPlane CMini3D::rightClipPlane, CMini3D::leftClipPlane, CMini3D::topClipPlane, CMini3D::botClipPlane;
// These float bounds exclude the right and bottom edge (640), while the int globals of the same
// names include the last pixel (639). Inside the class the plain names mean these floats, and the
// globals need a leading ::.
float CMini3D::winX1 = 0, CMini3D::winY1 = 0, CMini3D::winX2 = 640, CMini3D::winY2 = 480;
// Half the window size. The y half is negative because view y grows upwards and screen y grows
// downwards.
float CMini3D::screenSizeX = 320, CMini3D::screenSizeY = -240;
float CMini3D::screenCenterX = 320, CMini3D::screenCenterY = 240;
int CMini3D::wideScreenFlag = 0;
int CMini3D::inCubeMapRender = 0, CMini3D::renderToTextureFlag = 0, CMini3D::inShadowMapRender = 0;
// Bit mask of the cached matrices that are up to date: 1 is object to world, 2 is world to object,
// 8 is object to light.
int CMini3D::matricesValid = 0;
float CMini3D::objectToWorld4x4[16];
float CMini3D::worldToObject4x4[16];
float CMini3D::objectToLightWithProjection4x4[16];
float CMini3D::worldToLightWithProjection4x4[16];
const CVector CMini3D::cubeFaceDirectionTable[6] = {CVector(1, 0, 0), CVector(-1, 0, 0), CVector(0, 1, 0),
                                                    CVector(0, -1, 0), CVector(0, 0, 1), CVector(0, 0, -1)};
// Starts set so that the first loadMatrix sends a matrix even if nothing has been pushed.
int CMini3D::newMatrixFlag = 1;
bool CMini3D::textureTransformActive = true;
float CMini3D::depthBias = 0.0f;
int CMini3D::customClipPlaneMask = 0;

namespace {

const float kFourThirds = 4.0f / 3.0f;

// The rotation of an entry as a 3x3 (rows 0-2, columns 0-2 of matrix).
float rot(const SViewStack* e, int r, int c)
{
    return e->matrix[r][c];
}

// Component c of the row vector d times the rotation. Columns 0, 1 and 2 give view x, view y and
// depth.
float dotColumn(const SViewStack* e, const CVector& d, int c)
{
    return d.x * rot(e, 0, c) + d.y * rot(e, 1, c) + d.z * rot(e, 2, c);
}

void identity4(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

SClipPlane planeThrough(const CVector& a, const CVector& b, const CVector& inside)
{
    // Through the eye and the corners a and b; the normal faces inside.
    CVector n = CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    // The product of two vectors is their dot product here, so this is the length. Parallel
    // corners give length 0 and a zero plane, which rejects no sphere of non-negative radius.
    float len = std::sqrt(n * n);
    if (len > 0.0f)
        n = n / len;
    else
        n = CVector(0, 0, 0);
    // The sign of the cross product depends on the order of a and b. Flipping it against a point
    // known to be inside lets callers pass the corners in either order.
    if (n * inside < 0.0f)
        n = -n;
    // The distance is 0 because the plane passes through the eye, the origin of view space.
    return SClipPlane{n.x, n.y, n.z, 0.0f};
}

float displayAspect()
{
    return CMini3D::wideScreenFlag ? kFourThirds * 1.03125f * 1.3333333f : kFourThirds;
}

// True while drawing into a texture rather than the display. Pixels then count as square and the
// shape of the display is ignored.
bool inTargetRender()
{
    return CMini3D::inCubeMapRender || CMini3D::renderToTextureFlag || CMini3D::inShadowMapRender;
}

}  // namespace

// Stores the position only. The stack entries take it over at the next setOrigin or
// setOriginAndInstance, so one of those has to follow a camera move.
void CMini3D::setViewPosition(const CVector& position)
{
    vx = position.x;
    vy = position.y;
    vz = position.z;
}

void CMini3D::setViewOrientation(const CEulerAngles& angles)
{
    CMatrix m;
    m.genMatrix(angles);
    setViewOrientation(m);
}

// Writes into the current entry, so the base entry should be on top when this is called. The zoom
// must already be set. The angles are extracted again from the matrix, so getViewOrientation can
// return a different but equivalent triple from the one passed in.
void CMini3D::setViewOrientation(const CMatrix& m)
{
    CEulerAngles e = m.extractPBH();
    vp = e.pitch;
    vh = e.heading;
    vb = e.bank;
    vm1 = m.m[0][0], vm2 = m.m[0][1], vm3 = m.m[0][2];
    vm4 = m.m[1][0], vm5 = m.m[1][1], vm6 = m.m[1][2];
    vm7 = m.m[2][0], vm8 = m.m[2][1], vm9 = m.m[2][2];

    SViewStack* e0 = vptr;
    for (int r = 0; r < 3; ++r) {
        // Scaling the x and y columns by the zoom moves the edges of the view to |x| = |z| and |y|
        // = |z|. Clip tests then need no field of view. Depth in column 2 stays unscaled.
        e0->matrix[r][0] = m.m[r][0] * zoomX;
        e0->matrix[r][1] = m.m[r][1] * zoomY;
        e0->matrix[r][2] = m.m[r][2];
    }
    // Inverse of the zoomed rotation, by cofactors.
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = e0->matrix[r][c];
    float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A singular matrix, for example with a zoom of 0, gives an all-zero inverse instead of a
    // division by zero.
    float inv = det != 0.0f ? 1.0f / det : 0.0f;
    im1 = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * inv;
    im2 = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    im3 = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    im4 = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv;
    im5 = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    im6 = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    im7 = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv;
    im8 = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    im9 = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    // The translation row depends on the rotation just written, so it has to be rebuilt after it.
    gen4x4(e0);

    // Corners of the view at depth 1 before zooming. With both zooms 1 the right plane goes
    // through (1, 1, 1) and (1, -1, 1), and its inward normal is about (-0.707, 0, 0.707).
    const CVector tr(invAspect1, invAspect2, 1), br(invAspect1, -invAspect2, 1);
    const CVector tl(-invAspect1, invAspect2, 1), bl(-invAspect1, -invAspect2, 1);
    const CVector inside(0, 0, 1);
    rightClipPlane = planeThrough(tr, br, inside);
    leftClipPlane = planeThrough(tl, bl, inside);
    topClipPlane = planeThrough(tl, tr, inside);
    botClipPlane = planeThrough(bl, br, inside);

    // The projection goes to the back end here and not in the setters, so a new mode, zoom or clip
    // range reaches it with the next orientation.
    if (APImode && pAPIDLLsetProjection)
        pAPIDLLsetProjection(projectionMode, zoomX, zoomY, nearClip, farClip);
}

CEulerAngles CMini3D::getViewOrientation()
{
    return CEulerAngles(vp, vh, vb);
}

void CMini3D::getViewOrientation(CMatrix* out)
{
    const float m[9] = {vm1, vm2, vm3, vm4, vm5, vm6, vm7, vm8, vm9};
    std::memcpy(out->m, m, sizeof m);
}

// Returns the camera position in the space of the current level, not a direction.
CVector CMini3D::getViewVector()
{
    return vptr->position;
}

// Width of a pixel relative to its height. With PIXX 640, PIXY 480 and the wide flag off it is 4/3
// * 480/640 = 1.
float CMini3D::getPixelAspectRatio()
{
    if (inTargetRender())
        return 1.0f;
    return displayAspect() * (float)PIXY / (float)PIXX;
}

// Derives both zooms from one value and the window shape, so it has to be called again after
// setWindow changes that shape. The matrices pick the result up at the next setViewOrientation.
// Until then gen4x4 would divide a matrix built with the old zoom by the new one.
void CMini3D::setZoom(float zoom, EZoomMethod method)
{
    const float width = winX2 - winX1, height = winY2 - winY1;
    float a;
    if (inTargetRender())
        a = width / height;
    else
        a = displayAspect() * ((float)PIXY / (float)PIXX) * width / height;
    // The chosen axis takes the zoom as given, and the other follows from the aspect a. With zoom
    // 1 and a = 2, horizontal gives (1, 2) and vertical gives (0.5, 1).
    if (method == eZoom_Horizontal) {
        zoomX = zoom;
        zoomY = zoom * a;
    } else if (method == eZoom_Vertical) {
        zoomY = zoom;
        zoomX = zoom / a;
    } else {
        // Wider than 4:3 keeps the vertical field of a 4:3 window.
        if (a > kFourThirds)
            zoom *= kFourThirds / a;
        // For zoom 1 and a = 16/9 the factor above is 0.75, so zoomX is 0.75 and zoomY is 0.75 *
        // 16/9 = 4/3, the same zoomY as in a 4:3 window.
        zoomX = zoom;
        zoomY = zoom * a;
    }
    invAspect1 = 1.0f / zoomX;
    invAspect2 = 1.0f / zoomY;
}

void CMini3D::setFocalLength(float focalLength, EZoomMethod method)
{
    // A focal length of 18 gives a zoom of 1, and 36 gives 2.
    setZoom(focalLength * 0.0555555556f, method);
}

// Bypasses the aspect calculation of setZoom. Both values must be non-zero because their
// reciprocals are stored too.
void CMini3D::setZoomValues(float zx, float zy)
{
    zoomX = zx;
    zoomY = zy;
    invAspect1 = 1.0f / zx;
    invAspect2 = 1.0f / zy;
}

void CMini3D::setNearFarClippingPlane(float nearZ, float farZ)
{
    nearClip = nearZ;
    farClip = farZ;
}

void CMini3D::setProjectionMode(int mode)
{
    projectionMode = mode;
}

void CMini3D::setWindow(float x1, float y1, float x2, float y2)
{
    // Runs before any bound changes, so the flush still sees the old window.
    flushAllFonts();
    winX1 = x1;
    winY1 = y1;
    winX2 = x2;
    winY2 = y2;
    screenSizeX = (x2 - x1) / 2;
    screenSizeY = -(y2 - y1) / 2;
    screenCenterX = x1 + (x2 - x1) / 2;
    screenCenterY = y1 + (y2 - y1) / 2;
    ::winX1 = truncateToInt32(x1);
    ::winY1 = truncateToInt32(y1);
    ::winX2 = truncateToInt32(x2 - 1);
    ::winY2 = truncateToInt32(y2 - 1);
    // The sizes of a window past the int range stop at its end.
    auto span = [](int first, int last) {
        // The bounds are inclusive, hence the + 1: 0 to 639 gives 640. Widening comes before the
        // subtraction because the distance between two ints can exceed an int.
        const long long size = (long long)last - first + 1;
        return size > INT_MAX ? INT_MAX : size < INT_MIN ? INT_MIN : (int)size;
    };
    if (APImode && pAPIDLLsetViewport)
        pAPIDLLsetViewport(::winX1, ::winY1, span(::winX1, ::winX2), span(::winY1, ::winY2));
}

void CMini3D::getWindow(float* x1, float* y1, float* x2, float* y2)
{
    *x1 = winX1;
    *y1 = winY1;
    *x2 = winX2;
    *y2 = winY2;
}

void CMini3D::getExternalFrameBufferSize(float* x, float* y)
{
    *x = (float)EFBX;
    *y = (float)EFBY;
}

void CMini3D::setCustomClipPlaneEnable(int plane, bool enable)
{
    // Depends only on the slot being filled. Unlike setWindow, it does not look at APImode.
    if (pAPIDLLsetCustomClipPlaneEnable)
        pAPIDLLsetCustomClipPlaneEnable(plane, enable);
}

void CMini3D::setCustomClipPlane(int plane, const CVector& normal, float distance)
{
    if (pAPIDLLsetCustomClipPlane)
        pAPIDLLsetCustomClipPlane(plane, &normal, distance);
}

// ---- View stack ----

void CMini3D::gen4x4(SViewStack* e)
{
    // The position is the camera in the space of this entry, so row 3 becomes minus that position
    // times the rotation. A row vector (q, 1) times the matrix then equals (q - position) times
    // the rotation, which is what the point queries compute directly.
    const CVector& p = e->position;
    for (int j = 0; j < 3; ++j)
        e->matrix[3][j] = -(p.x * e->matrix[0][j] + p.y * e->matrix[1][j] + p.z * e->matrix[2][j]);
    for (int r = 0; r < 4; ++r)
        e->matrix[r][3] = r == 3 ? 1.0f : 0.0f;
    for (int r = 0; r < 4; ++r) {
        // Dividing the zoom out again leaves a view matrix in true lengths beside the zoomed one.
        e->scaled[r][0] = e->matrix[r][0] * invAspect1;
        e->scaled[r][1] = e->matrix[r][1] * invAspect2;
        e->scaled[r][2] = e->matrix[r][2];
        e->scaled[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    // Every rebuilt entry must be sent again, and every cached matrix was derived from the old
    // one.
    newMatrixFlag = 1;
    matricesValid = 0;
}

// Pushes a level whose rotation is m^T x parent and whose position is the
// given one.
void CMini3D::pushInstance(const float m[3][3], const CVector& position)
{
    // The count is checked before the next entry is written, so an overflow stops with a report
    // instead of running past the stack.
    if (++iptr > kMaxInstances)
        GTFO("Matrix overflow");
    SViewStack* parent = vptr;
    SViewStack* e = vptr + 1;
    // Column i of m is model axis i in parent space. Multiplied by the parent it becomes row i of
    // the new entry.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            e->matrix[i][j] = m[0][i] * parent->matrix[0][j] + m[1][i] * parent->matrix[1][j] +
                              m[2][i] * parent->matrix[2][j];
    e->position = position;
    vptr = e;
    gen4x4(e);
}

// Moves the camera into the space of the model and pushes a level for it. Without invert the
// transpose of m serves as its inverse, which holds only for a pure rotation. A matrix with scale
// needs invert: for a uniform scale of 2 and d = (10, 0, 0) the inverse gives 5 and the transpose
// would give 20.
void CMini3D::instance(const CMatrix& m, const CVector& pos, bool invert)
{
    const CVector d = vptr->position - pos;
    CVector p;
    if (invert) {
        CMatrix inv = m;
        inv.invert();
        p = CVector(inv.m[0][0] * d.x + inv.m[0][1] * d.y + inv.m[0][2] * d.z,
                    inv.m[1][0] * d.x + inv.m[1][1] * d.y + inv.m[1][2] * d.z,
                    inv.m[2][0] * d.x + inv.m[2][1] * d.y + inv.m[2][2] * d.z);
    } else {
        p = CVector(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                    d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                    d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
    }
    // m itself is pushed in both cases; the inverse serves only to place the camera.
    pushInstance(m.m, p);
}

void CMini3D::instance(const CEulerAngles& angles, const CVector& pos)
{
    CMatrix m;
    m.genMatrix(angles);
    instance(m, pos, false);
}

void CMini3D::instance(const CXForm& xform)
{
    CMatrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.m[j][i] = xform.m[i][j];
    // A CXForm keeps the model axes in its rows, while instance expects them in columns, hence the
    // swapped indices above.
    instance(m, xform.extractTrans(), false);
}

void CMini3D::translate(const CVector& v)
{
    if (++iptr > kMaxInstances)
        GTFO("Matrix overflow");
    // The level keeps the rotation of its parent. Moving the model by v equals moving the camera
    // by -v. It counts as a full level, so instanceRestore undoes it too.
    vptr[1] = vptr[0];
    ++vptr;
    vptr->position -= v;
    gen4x4(vptr);
}

void CMini3D::setOriginAndInstance(const CVector& origin, const CMatrix& m)
{
    // Drops all pushed levels first. The camera position is read from vx, vy and vz, so the
    // position of the base entry does not matter. Afterwards exactly one level is on the stack.
    vptr = &viewStack[0];
    iptr = 0;
    const CVector d = CVector(vx, vy, vz) - origin;
    const CVector p(d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                    d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                    d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]);
    pushInstance(m.m, p);
}

void CMini3D::instanceRestore()
{
    // A pop without a push would leave the stack below its base entry.
    if (iptr <= 0 || vptr <= &viewStack[0]) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CMini3D::instanceRestore - nothing to restore");
        return;
    }
    --iptr;
    --vptr;
    // The back end may still hold the matrix of the popped level, so the entry below must be sent
    // again.
    newMatrixFlag = 1;
    matricesValid = 0;
}

void CMini3D::setOrigin(const CVector& origin)
{
    // No rotation is applied, so this fits a level whose axes are the world axes. A camera at
    // (100, 0, 0) with origin (90, 0, 0) gives position (10, 0, 0).
    vptr->position = CVector(vx, vy, vz) - origin;
    gen4x4(vptr);
}

CVector CMini3D::getOrigin()
{
    return CVector(vx, vy, vz) - vptr->position;
}

void CMini3D::loadMatrix()
{
    if (!newMatrixFlag)
        return;
    // Primitives call this each time, but the matrix is sent only once per change.
    newMatrixFlag = 0;
    if (APImode && pAPIDLLsetTransform)
        pAPIDLLsetTransform(vptr);
}

// ---- Queries ----

void CMini3D::rotatePoint(const float* point, STVertex* out)
{
    const CVector d = CVector(point[0], point[1], point[2]) - vptr->position;
    out->x = dotColumn(vptr, d, 0);
    out->y = dotColumn(vptr, d, 1);
    out->z = dotColumn(vptr, d, 2);
    uint32_t code = 0;
    if (projectionMode == 0) {
        // The absolute value keeps points behind the eye sensible. With z = -2 and x = 0,
        // comparing against z itself would flag both right and left.
        const float az = std::fabs(out->z);
        if (out->x > az) code |= eClip_Right;
        if (out->x < -az) code |= eClip_Left;
        if (out->y > az) code |= eClip_Top;
        if (out->y < -az) code |= eClip_Bottom;
        if (out->z > nearClip) {
            out->invZ = 1.0f / out->z;
            // With the default window, x = 1, y = 1 and z = 2 land at 320 + 320/2 = 480 and 240 -
            // 240/2 = 120. Points past a side edge are projected too, as long as they are in front
            // of the near plane.
            out->screenX = screenCenterX + out->x * screenSizeX * out->invZ;
            out->screenY = screenCenterY + out->y * screenSizeY * out->invZ;
        } else {
            code |= eClip_Near;
        }
    } else {
        // Without perspective the edges are fixed at 1 and x and y are not divided by depth. Here
        // only points with no clip bit get screen coordinates.
        if (out->x > 1.0f) code |= eClip_Right;
        if (out->x < -1.0f) code |= eClip_Left;
        if (out->y > 1.0f) code |= eClip_Top;
        if (out->y < -1.0f) code |= eClip_Bottom;
        if (out->z < nearClip) {
            code |= eClip_Near;
        } else if (code == 0) {
            out->invZ = 1.0f / out->z;
            out->screenX = screenCenterX + out->x * screenSizeX;
            out->screenY = screenCenterY + out->y * screenSizeY;
        }
    }
    out->clipCode = code;
}

unsigned char CMini3D::returnCode(const float* point)
{
    const CVector d = CVector(point[0], point[1], point[2]) - vptr->position;
    const float x = dotColumn(vptr, d, 0), y = dotColumn(vptr, d, 1), z = dotColumn(vptr, d, 2);
    // One limit serves both modes: the depth in perspective, 1 otherwise.
    const float edge = projectionMode == 0 ? std::fabs(z) : 1.0f;
    unsigned char code = 0;
    if (x > edge) code |= eClip_Right;
    if (x < -edge) code |= eClip_Left;
    if (y > edge) code |= eClip_Top;
    if (y < -edge) code |= eClip_Bottom;
    if (z < nearClip) code |= eClip_Near;
    return code;
}

float CMini3D::rotateZ(const float* point)
{
    const CVector d = CVector(point[0], point[1], point[2]) - vptr->position;
    return dotColumn(vptr, d, 2);
}

// Pixel measure for a size at the depth of point, or at the origin of the current space when point
// is null. In a 480 pixel high window with zoomY 1, size 2 at depth 10 gives 2 * 120 / 10 = 24.
float CMini3D::getPixelHeight(float size, const float* point)
{
    const float h = size * ((winY2 - winY1) / 4.0f) * zoomY;
    if (projectionMode != 0)
        return h;
    float depth;
    if (point) {
        depth = rotateZ(point);
    } else {
        const float origin[3] = {0, 0, 0};
        depth = rotateZ(origin);
    }
    depth = std::fabs(depth);
    // Keeps very near points from blowing the result up or dividing by zero.
    if (depth < nearClip)
        depth = nearClip;
    return h / depth;
}

float CMini3D::getScreenHeightPercent(CActor* actor)
{
    // The position of the actor goes through the current matrix as it is, so the current level
    // must be the space that pos is given in.
    const CBoundingBox3D& box = actor->getBoundingBox();
    const CVector centre = actor->pos + (box.min + box.max) * 0.5f;
    const float half = (box.max.y - box.min.y) * 0.5f;
    float sy[2];
    for (int i = 0; i < 2; ++i) {
        const CVector p = centre + CVector(0, i ? -half : half, 0);
        const float* m = &vptr->matrix[0][0];
        const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
        const float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
        sy[i] = screenCenterY + y / z * screenSizeY;
    }
    // The top point comes first and has the smaller screen y, so the difference is positive in
    // front of the camera. A half height of 1 at depth 10, zoomY 1 and 480 pixels spans 48 pixels,
    // or 10 percent. The result is not limited to 100.
    return 100.0f * (sy[1] - sy[0]) / (winY2 - winY1);
}

bool CMini3D::checkSphereVis(const float* centre, float radius)
{
    const CVector d = CVector(centre[0], centre[1], centre[2]) - vptr->position;
    const float z = dotColumn(vptr, d, 2);
    if (z + radius < nearClip || z - radius > farClip)
        return false;
    // The clip planes live in view space without zoom, so the zoom is divided out to make plane
    // distances comparable with the radius.
    const CVector q(dotColumn(vptr, d, 0) * invAspect1, dotColumn(vptr, d, 1) * invAspect2, z);
    const SClipPlane* planes[4] = {&rightClipPlane, &leftClipPlane, &topClipPlane, &botClipPlane};
    for (const SClipPlane* p : planes)
        if (p->x * q.x + p->y * q.y + p->z * q.z + p->d < -radius)
            return false;
    return true;
}

const float* CMini3D::getObjectToWorldMatrix()
{
    if (matricesValid & 1)
        return objectToWorld4x4;
    // At the base only the origin offset separates the space from the world, so no product is
    // needed.
    if (iptr == 0) {
        identity4(objectToWorld4x4);
        const CVector t = CVector(vx, vy, vz) - vptr->position;
        objectToWorld4x4[12] = t.x;
        objectToWorld4x4[13] = t.y;
        objectToWorld4x4[14] = t.z;
    } else {
        // The entry maps object to zoomed view space, and this maps zoomed view space back to the
        // world. The zoom and the camera cancel out in the product.
        const float camToWorld[16] = {im1, im2, im3, 0, im4, im5, im6, 0, im7, im8, im9, 0, vx, vy, vz, 1};
        matrixMult(objectToWorld4x4, &vptr->matrix[0][0], camToWorld);
    }
    matricesValid |= 1;
    return objectToWorld4x4;
}

const float* CMini3D::getWorldToObjectMatrix()
{
    if (matricesValid & 2)
        return worldToObject4x4;
    if (iptr == 0) {
        identity4(worldToObject4x4);
        const CVector t = vptr->position - CVector(vx, vy, vz);
        worldToObject4x4[12] = t.x;
        worldToObject4x4[13] = t.y;
        worldToObject4x4[14] = t.z;
    } else {
        // Going through the getter also fills the object to world cache.
        invertMatrix3x4(worldToObject4x4, getObjectToWorldMatrix());
    }
    matricesValid |= 2;
    return worldToObject4x4;
}

void CMini3D::setWorldToLightMatrix(const float* worldToLight, const float* projection, float nearZ, float farZ)
{
    float shadow[16];
    if (!projection) {
        const float range = farZ - nearZ;
        // Default projection for row vectors: x' = 0.5x + 0.5z, y' = -0.5y + 0.5z, w = z, so
        // dividing by w maps the view to 0..1 with y pointing down. Before that division z' runs
        // from 0 at nearZ to 1 at farZ: with 10 and 110, z = 60 gives 0.5. nearZ and farZ must
        // differ.
        const float p[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0.5f, 1.0f / range, 1, 0, 0, -nearZ / range, 0};
        std::memcpy(shadow, p, sizeof p);
        projection = shadow;
    }
    matrixMult(worldToLightWithProjection4x4, worldToLight, projection);
    // Only the combined matrix depends on the light, so the other two caches stay valid.
    matricesValid &= ~8;
}

const float* CMini3D::getObjectToLightMatrixWithProjection()
{
    if (!(matricesValid & 8)) {
        matrixMult(objectToLightWithProjection4x4, getObjectToWorldMatrix(), worldToLightWithProjection4x4);
        matricesValid |= 8;
    }
    return objectToLightWithProjection4x4;
}

// Builds a view rotation whose columns are right, up and forward for a face from 0 to 5. Face 0
// looks along (1, 0, 0) with right (0, 0, -1) and up (0, 1, 0).
void CMini3D::getOrientationForCubeMapFace(int face, CMatrix* out)
{
    const CVector d = cubeFaceDirectionTable[face];
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    CVector c0, c1;
    // Looking straight up or down leaves no horizontal part to derive right from, and dividing by
    // h would fail, so right is fixed to x.
    if (h < 0.0001f) {
        c0 = CVector(1, 0, 0);
        c1 = CVector(0, 0, -d.y);
    } else {
        c0 = CVector(d.z, 0, -d.x) / h;
        c1 = CVector(-d.x * d.y, h * h, -d.y * d.z) / h;
    }
    const CVector cols[3] = {c0, c1, d};
    for (int c = 0; c < 3; ++c) {
        out->m[0][c] = cols[c].x;
        out->m[1][c] = cols[c].y;
        out->m[2][c] = cols[c].z;
    }
}
