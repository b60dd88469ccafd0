// The visibility camera: projection, view and window, out-codes, screen
// rays and the side planes of screen rectangles.
#include "engine/world/portal_visibility.h"

#include "engine/math/convex_polyhedron.h"
#include "engine/math/matrix4x4.h"
#include "engine/render/mini3d.h"

// Carries world points into clip space and window positions and back, and builds the planes and
// volumes that bound what the camera sees. The matrices work on row vectors, so a point goes
// through the view first and then the projection. setProjection stores only its own half; setView
// joins the two, inverts the product and places the near and far planes, so it has to run after
// every change of projection. The window is separate and scales between clip space and the screen.
CVisibilityCamera::CVisibilityCamera()
{
    orientation.identity();
    setProjection(0, 1.0f, 1.0f, 1.0f, 2048.0f);
    setView(position, orientation);
}

// Needs near and far to differ and both zooms to be non-zero, because the depth terms divide by f
// - n and frustumPoint divides by the zooms.
void CVisibilityCamera::setProjection(int mode, float zoomXValue, float zoomYValue, float nearValue, float farValue)
{
    projectionMode = mode;
    zoomX = zoomXValue;
    zoomY = zoomYValue;
    nearClip = nearValue;
    farClip = farValue;
    const float n = nearValue, f = farValue;
    for (float& v : projMatrix)
        v = 0.0f;
    projMatrix[0] = zoomXValue;
    projMatrix[5] = zoomYValue;
    if (mode == 1) {
        // Parallel view: w stays 1 and depth runs from 0 to 1. With n = 1 and f = 5, z = 3 gives
        // 0.25 * 3 - 0.25 = 0.5.
        projMatrix[10] = 1.0f / (f - n);
        projMatrix[14] = -n / (f - n);
        projMatrix[15] = 1.0f;
    } else {
        // Here w becomes the view-space z. With n = 1 and f = 5, z = 1 gives 0 and z = 5 gives
        // 1.25 * 5 - 1.25 = 5, equal to w.
        projMatrix[10] = f / (f - n);
        projMatrix[11] = 1.0f;
        projMatrix[14] = -n * f / (f - n);
    }
}

void CVisibilityCamera::setView(const CVector& at, const CMatrix& facing)
{
    position = at;
    orientation = facing;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            viewMatrix[4 * r + c] = facing.m[r][c];
        viewMatrix[4 * r + 3] = 0.0f;
    }
    // The camera's axes are the matrix columns; the eye's negated position along them moves the
    // eye to the origin.
    const CVector right(facing.m[0][0], facing.m[1][0], facing.m[2][0]);
    const CVector up(facing.m[0][1], facing.m[1][1], facing.m[2][1]);
    const CVector forward(facing.m[0][2], facing.m[1][2], facing.m[2][2]);
    viewMatrix[12] = -(at * right);
    viewMatrix[13] = -(at * up);
    viewMatrix[14] = -(at * forward);
    viewMatrix[15] = 1.0f;
    matrixMult(viewProjMatrix, viewMatrix, projMatrix);
    invertMatrix(invViewProjMatrix, viewProjMatrix);
    // Both normals point out of the view: a point p between the planes has p * normal <= dist for
    // each.
    nearPlaneNormal = -forward;
    nearPlaneDist = -(at * forward + nearClip);
    farPlaneNormal = forward;
    farPlaneDist = at * forward + farClip;
}

void CVisibilityCamera::setWindow(float x, float y, float width, float height)
{
    window[0] = x;
    window[1] = y;
    window[2] = x + width;
    window[3] = y + height;
    window[4] = x + 0.5f * width;
    window[5] = y + 0.5f * height;
    // Half the height is negated because clip y grows upward and screen y downward: in a 480-high
    // window at 0, y / w = 1 lands on 240 - 240 = 0.
    window[6] = 0.5f * width;
    window[7] = -0.5f * height;
}

void CVisibilityCamera::setCameraFromMini3D()
{
    float x0, y0, x1, y1;
    CMini3D::getWindow(&x0, &y0, &x1, &y1);
    setWindow(x0, y0, x1 - x0, y1 - y0);
    // The projection goes first, since setView reads projMatrix and both clip distances.
    setProjection(CMini3D::projectionMode, CMini3D::zoomX, CMini3D::zoomY, CMini3D::nearClip, CMini3D::farClip);
    CMatrix facing;
    CMini3D::getViewOrientation(&facing);
    setView(CMini3D::getViewVector(), facing);
}

void CVisibilityCamera::setCameraToMini3D() const
{
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    CMini3D::setProjectionMode(projectionMode);
    CMini3D::setZoomValues(zoomX, zoomY);
    CMini3D::setNearFarClippingPlane(nearClip, farClip);
    CMini3D::setViewPosition(position);
    CMini3D::setViewOrientation(orientation);
}

void CVisibilityCamera::toClip(float* clip, const CVector& p) const
{
    const float* m = viewProjMatrix;
    for (int c = 0; c < 4; ++c)
        clip[c] = p.x * m[c] + p.y * m[4 + c] + p.z * m[8 + c] + m[12 + c];
}

// Touching a side or the far plane counts as outside, while z = 0 on the near plane counts as
// inside.
uint32_t CVisibilityCamera::outCode(const float* clip)
{
    const float x = clip[0], y = clip[1], z = clip[2], w = clip[3];
    uint32_t code = 0;
    if (x - w >= 0.0f)
        code |= 1;
    if (-x - w >= 0.0f)
        code |= 2;
    if (y - w >= 0.0f)
        code |= 4;
    if (-y - w >= 0.0f)
        code |= 8;
    // The negated test also catches a NaN w; the near and far bits are then left out.
    if (!(w > 0.0f))
        return code | kBehindEye;
    if (z < 0.0f)
        code |= 16;
    if (z - w >= 0.0f)
        code |= 32;
    return code;
}

// Leaves screen unwritten when w is not positive, yet still fills it for points in front of the
// eye that miss the window.
uint32_t CVisibilityCamera::worldToScreen(float* screen, const float* world) const
{
    float clip[4];
    toClip(clip, CVector(world[0], world[1], world[2]));
    const uint32_t code = outCode(clip);
    if (!(clip[3] > 0.0f))
        return code;
    screen[0] = window[4] + window[6] * clip[0] / clip[3];
    screen[1] = window[5] + window[7] * clip[1] / clip[3];
    return code;
}

// depth is measured along the forward axis, not along the ray. The clip z and w are rebuilt for
// that depth, so the inverse gives the point with no divide by w.
CVector CVisibilityCamera::screenToWorld(float sx, float sy, float depth) const
{
    const float nx = window[6] != 0.0f ? (sx - window[4]) / window[6] : 0.0f;
    const float ny = window[7] != 0.0f ? (sy - window[5]) / window[7] : 0.0f;
    const float w = projMatrix[15] + depth * projMatrix[11];
    const float z = projMatrix[14] + depth * projMatrix[10];
    const float in[4] = {nx * w, ny * w, z, w};
    float out[3];
    const float* m = invViewProjMatrix;
    for (int c = 0; c < 3; ++c)
        out[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + in[3] * m[12 + c];
    return CVector(out[0], out[1], out[2]);
}

void CVisibilityCamera::getSideClipPlanesFor2DRegion(float x0, float y0, float x1, float y1, CVector* normals,
                                                     float* dists) const
{
    const CVector a = screenToWorld(x0, y0, farClip);
    const CVector b = screenToWorld(x1, y0, farClip);
    const CVector c = screenToWorld(x0, y1, farClip);
    const CVector d = screenToWorld(x1, y1, farClip);
    const bool ortho = projectionMode == 1;
    // The third point of each plane: the eye, or a near point on its edge.
    const CVector eye[4] = {
        ortho ? screenToWorld(x0, 0.0f, nearClip) : position,
        ortho ? screenToWorld(0.0f, y0, nearClip) : position,
        ortho ? screenToWorld(x1, 0.0f, nearClip) : position,
        ortho ? screenToWorld(0.0f, y1, nearClip) : position,
    };
    // Edges run left, top, right, bottom, each taken in the same sense round the rectangle, so the
    // four normals agree on which side is inside.
    const CVector from[4] = {a, b, d, c};
    const CVector to[4] = {c, a, b, d};
    for (int i = 0; i < 4; ++i) {
        CVector n = (eye[i] - from[i]).crossProduct(from[i] - to[i]);
        n.normalize();
        normals[i] = n;
        dists[i] = n * to[i];
    }
}

CVector CVisibilityCamera::frustumPoint(float x, float y, float z) const
{
    return position + orientation.xformB2I(CVector(x / zoomX, y / zoomY, z));
}

void CVisibilityCamera::get3DVolumeForViewFrustum(CConvexPolyhedron* volume, bool conservative) const
{
    CVector corners[8];
    // The pyramid runs from the far corners to the eye itself, so it also holds the space before
    // the near plane.
    if (projectionMode != 1 && !conservative) {
        for (int i = 0; i < 4; ++i)
            corners[i] = frustumPoint(i & 1 ? farClip : -farClip, i & 2 ? farClip : -farClip, farClip);
        corners[4] = position;
        volume->setToPyramidFrustum(corners);
        return;
    }
    // x and y are clip values, so the edge lies at w: 1 in a parallel view, farClip at the far
    // plane. Using farClip at the near end too gives a box that encloses the whole perspective
    // frustum.
    const float spread = projectionMode == 1 ? 1.0f : farClip;
    for (int i = 0; i < 8; ++i)
        corners[i] = frustumPoint(i & 1 ? spread : -spread, i & 2 ? spread : -spread, i & 4 ? farClip : nearClip);
    volume->setToBox(corners);
}
