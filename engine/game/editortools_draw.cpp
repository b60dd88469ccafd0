// The editor tools' immediate debug drawing: lines, crosses, boxes, spheres,
// ellipsoids, cones and cylinders, circles, ellipses and splines, drawn with
// the renderer's current transform through gEditorToolsRenderer.
#include "engine/game/editortools.h"

#include "engine/game/editortools_render.h"
#include "engine/math/box3d.h"
#include "engine/math/mathutil.h"
#include "engine/math/spline.h"

#include <cmath>

namespace {

// Every public shape ends up either as renderer lines or as one indexed triangle batch. The
// wrappers narrow down in steps: drawCylinder goes to drawCone and on to drawEllipticalCone, while
// drawCircle goes to drawEllipse and on to drawSpline, which splits a curve until its chords look
// straight on screen. Only drawLine, and draw3DCross through it, takes a colour; the other shapes
// leave the renderer's colour as they find it, so callers set it first. Without a renderer nothing
// is drawn.
constexpr float kPi = 3.14159265358979323846f;
// Tessellation limits of the curved shapes.
constexpr int kMaxSphereDetail = 32;
constexpr int kMinEllipsoidDetail = 8;
constexpr int kMinConeSegments = 3;
constexpr int kMaxConeSegments = 64;
// Pixels of projected height per extra sphere band.
constexpr float kPixelsPerBand = 48.0f;
// Splines: the smallest tolerance in pixels, and how deep a piece may be
// split (4^6 pieces at most), so that points that never project (behind
// the eye) cannot split a piece without end.
constexpr float kMinSplineTolerance = 0.5f;
constexpr int kMaxSplineDepth = 6;

// A sphere of n bands has (n + 1) (2n + 1) vertices: 2145 at the most,
// inside one batch of the renderer's 4096.
constexpr int kMaxSphereVertices = (kMaxSphereDetail + 1) * (2 * kMaxSphereDetail + 1);
// n bands of 2n quads take six indices a quad: 32 * 64 * 6 = 12288 at full detail.
constexpr int kMaxSphereIndices = kMaxSphereDetail * 2 * kMaxSphereDetail * 6;
// Two side rings of n and two caps of n + 1 need 4n + 2 vertices, so 64 segments use 258 of these
// 260.
constexpr int kMaxConeVertices = 4 * (kMaxConeSegments + 1);
// The sides take 6n indices and each cap 3n, so 64 segments with both caps fill all 768 exactly.
constexpr int kMaxConeIndices = 3 * 4 * kMaxConeSegments;

// Corners of the solid box in the order of CBoundingBox3D::corner.
const unsigned short boxFaces[36] = {0, 4, 2, 4, 6, 2, 1, 3, 5, 3, 7, 5, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 6, 7, 3, 0, 2, 1, 2, 3, 1, 4, 5, 6, 5, 7, 6};

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Bands for a projected height, clamped while still a float: a shape around
// or close to the eye projects to a height far beyond the int range.
int bandsForPixelHeight(float pixels, int lo, int hi)
{
    // A height of 480 pixels gives 2 + 10 = 12 bands.
    const float bands = 2.0f + pixels / kPixelsPerBand;
    // The negated comparison also sends a NaN height to lo, which keeps it away from the int
    // conversion below.
    if (!(bands >= float(lo)))
        return lo;
    if (bands >= float(hi))
        return hi;
    return int(bands);
}

// Bit 0 of i picks max.x, bit 1 max.y and bit 2 max.z, so corner 5 is (max.x, min.y, max.z).
// Flipping one bit moves along one edge.
CVector boxCorner(const CVector& min, const CVector& max, int i)
{
    return CVector((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
}

CVector normalised(const CVector& v)
{
    CVector n = v;
    n.normalize();
    return n;
}

// The unit-sphere mesh of n bands and 2n segments scaled per axis; normals
// follow the scaled surface.
void drawScaledSphere(IEditorToolsRenderer* r, const CVector& scale, int n)
{
    // The static buffers are overwritten by each call, so two threads must not build a sphere at
    // the same time.
    static SEditorVertex vertices[kMaxSphereVertices];
    static unsigned short indices[kMaxSphereIndices];
    const int segments = 2 * n;
    int v = 0;
    for (int band = 0; band <= n; ++band) {
        const float phi = kPi * float(band) / float(n);
        const float y = std::cos(phi);
        const float ring = std::sin(phi);
        // Segments 0 and 2n lie on the same spot but are separate vertices. That makes 2n + 1 per
        // band, and the index loop can use a + 1 without wrapping.
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2.0f * kPi * float(s) / float(segments);
            const CVector unit(ring * std::sin(theta), y, ring * std::cos(theta));
            vertices[v].position = CVector(unit.x * scale.x, unit.y * scale.y, unit.z * scale.z);
            // Dividing by the scale, where the position multiplies by it, gives the direction of
            // the ellipsoid's surface normal. No component of scale may be zero.
            vertices[v].normal = normalised(CVector(unit.x / scale.x, unit.y / scale.y, unit.z / scale.z));
            ++v;
        }
    }
    int k = 0;
    for (int band = 0; band < n; ++band) {
        for (int s = 0; s < segments; ++s) {
            // With n = 2 a row has 5 vertices, so band 1, segment 2 gives a = 7 and b = 12 and the
            // triangles 7, 12, 8 and 8, 12, 13. The highest index, 2144, fits 16 bits.
            const unsigned short a = (unsigned short)(band * (segments + 1) + s);
            const unsigned short b = (unsigned short)(a + segments + 1);
            indices[k++] = a;
            indices[k++] = b;
            indices[k++] = (unsigned short)(a + 1);
            indices[k++] = (unsigned short)(a + 1);
            indices[k++] = b;
            indices[k++] = (unsigned short)(b + 1);
        }
    }
    r->selectWhiteTexture();
    r->setDefaultMaterialStates();
    r->polyList(vertices, v, indices, k);
}

// dP/dt of the segment's polynomial.
CVector splineDerivative(const C3DCubicSpline& s, float t)
{
    // Horner form of 3at^2 + 2bt + c, where coef[axis][0] is the cubic factor; at t = 0 only
    // coef[axis][2] is left.
    float d[3];
    for (int axis = 0; axis < 3; ++axis)
        d[axis] = (3.0f * s.coef[axis][0] * t + 2.0f * s.coef[axis][1]) * t + s.coef[axis][2];
    return CVector(d[0], d[1], d[2]);
}

// One piece of a spline between parameters ta and tb (points a and b).
void drawSplinePiece(IEditorToolsRenderer* r, const C3DCubicSpline& s, float ta, float tb, const CVector& a,
                     const CVector& b, float toleranceSq, int depth)
{
    // The piece's Bezier control points bound it.
    const float dt = tb - ta;
    // A cubic lies inside the hull of its four control points. The inner two sit a third of the
    // parameter step along the end tangents, so the box around all four holds the whole piece
    // without sampling it.
    const CVector da = splineDerivative(s, ta);
    const CVector db = splineDerivative(s, tb);
    const CVector p1 = a + da * (dt / 3.0f);
    const CVector p2 = b - db * (dt / 3.0f);
    CVector lo = a, hi = a;
    const CVector others[3] = {b, p1, p2};
    for (const CVector& p : others) {
        lo = CVector(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = CVector(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    // setClipping may change the renderer's clipping state, so the state found here is put back on
    // both ways out. A nested piece therefore hands its parent back the parent's setting.
    const bool wasClipping = r->isClippingEnabled();
    // A piece whose box is rejected is dropped with everything it would have split into.
    if (!r->setClipping(lo, hi)) {
        if (wasClipping)
            r->enableClipping();
        else
            r->disableClipping();
        return;
    }

    // An S-shaped piece can cross its chord at the middle, so the quarter points are compared as
    // well. Each curve point is held against the chord point of the same parameter.
    const float ts[3] = {ta + 0.25f * dt, ta + 0.5f * dt, ta + 0.75f * dt};
    const CVector chord[3] = {a * 0.75f + b * 0.25f, a * 0.5f + b * 0.5f, a * 0.25f + b * 0.75f};
    CVector curve[3];
    bool flat = true;
    for (int i = 0; i < 3; ++i) {
        curve[i] = s.evaluate(ts[i]);
        float cx, cy, lx, ly;
        const bool front = r->projectPoint(curve[i], &cx, &cy) && r->projectPoint(chord[i], &lx, &ly);
        const float ex = cx - lx, ey = cy - ly;
        // Squared lengths avoid a root: with a tolerance of 0.5 the limit is 0.25, so an error of
        // (0.3, 0.3) gives 0.18 and passes, while (0.4, 0.4) gives 0.32 and splits. A point that
        // does not project counts as not flat.
        if (!front || ex * ex + ey * ey > toleranceSq)
            flat = false;
    }
    if (flat || depth >= kMaxSplineDepth) {
        r->line(a, b);
    } else {
        // The samples already evaluated become the end points of the four quarters, so
        // neighbouring pieces meet in exactly the same point.
        drawSplinePiece(r, s, ta, ts[0], a, curve[0], toleranceSq, depth + 1);
        drawSplinePiece(r, s, ts[0], ts[1], curve[0], curve[1], toleranceSq, depth + 1);
        drawSplinePiece(r, s, ts[1], ts[2], curve[1], curve[2], toleranceSq, depth + 1);
        drawSplinePiece(r, s, ts[2], tb, curve[2], b, toleranceSq, depth + 1);
    }
    if (wasClipping)
        r->enableClipping();
    else
        r->disableClipping();
}

}  // namespace

void CEditorTools::drawLine(const CVector& a, const CVector& b, unsigned colour)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    if (!r)
        return;
    r->setARGB(colour);
    r->selectWhiteTexture();
    r->setDefaultMaterialStates();
    // Zero clears the depth test and depth write bits for this line only. The caller's flags come
    // back afterwards, but the colour, texture and material set above stay in force.
    const unsigned savedFlags = r->getPolyFlag();
    r->setPolyFlag(0);
    r->line(a, b);
    r->setPolyFlag(savedFlags);
}

void CEditorTools::draw3DCross(const CVector& p, float size, unsigned colour)
{
    // size is the full length of each arm: size 2 reaches one unit to either side of p.
    const float h = size * 0.5f;
    drawLine(p - CVector(h, 0.0f, 0.0f), p + CVector(h, 0.0f, 0.0f), colour);
    drawLine(p - CVector(0.0f, h, 0.0f), p + CVector(0.0f, h, 0.0f), colour);
    drawLine(p - CVector(0.0f, 0.0f, h), p + CVector(0.0f, 0.0f, h), colour);
}

void CEditorTools::drawBoxCorners(const CVector& min, const CVector& max)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    if (!r)
        return;
    // Eight corners with three strokes each make 24 lines. Each stroke covers a fifth of its edge,
    // so an edge of 10 units shows 2 units at both ends.
    for (int i = 0; i < 8; ++i) {
        const CVector corner = boxCorner(min, max, i);
        // The three neighbours differ from the corner in one axis each.
        for (int axis = 1; axis < 8; axis <<= 1) {
            const CVector neighbour = boxCorner(min, max, i ^ axis);
            r->line(corner, corner * 0.8f + neighbour * 0.2f);
        }
    }
}

void CEditorTools::drawBoxCorners(const CBoundingBox3D& box)
{
    drawBoxCorners(box.min, box.max);
}

void CEditorTools::drawBoxSolid(const CVector& min, const CVector& max)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    if (!r)
        return;
    r->selectWhiteTexture();
    // Lit faces need their own normals, which the three faces meeting at a corner cannot share.
    // Without lighting eight shared vertices are enough.
    if (r->getLighting()) {
        // Four vertices a face, each with the face's outward normal; the
        // faces follow the corner table two triangles at a time.
        SEditorVertex vertices[24];
        unsigned short indices[36];
        for (int face = 0; face < 6; ++face) {
            const unsigned short* t = &boxFaces[face * 6];
            // The face's four corners: the first triangle plus the one
            // corner of the second that it lacks.
            int corners[4] = {t[0], t[1], t[2], t[0]};
            for (int j = 3; j < 6; ++j)
                if (t[j] != t[0] && t[j] != t[1] && t[j] != t[2])
                    corners[3] = t[j];
            // This relies on the face order of boxFaces: min x, max x, min y, max y, min z, max z.
            // Face 3 gives axis 1 and sign +1, the +y side. Reordering the table would break the
            // normals.
            const int axis = face / 2;
            const float sign = (face & 1) ? 1.0f : -1.0f;
            const CVector normal(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
            for (int j = 0; j < 4; ++j) {
                vertices[face * 4 + j].position = boxCorner(min, max, corners[j]);
                vertices[face * 4 + j].normal = normal;
            }
            // Box corner numbers become positions in the face's own four vertices: face 0 turns
            // into 0, 1, 2, 1, 3, 2. The search ends because every corner of both triangles is in
            // corners.
            for (int j = 0; j < 6; ++j) {
                int local = 0;
                while (corners[local] != t[j])
                    ++local;
                indices[face * 6 + j] = (unsigned short)(face * 4 + local);
            }
        }
        r->selectWhiteDiffuseMaterial();
        r->polyList(vertices, 24, indices, 36);
    } else {
        SEditorVertex vertices[8];
        for (int i = 0; i < 8; ++i) {
            vertices[i].position = boxCorner(min, max, i);
            // A fixed normal just fills the field, as this branch runs with lighting off.
            vertices[i].normal = CVector(0.0f, 1.0f, 0.0f);
        }
        r->selectWhiteSelfIlluminatedMaterial();
        r->polyList(vertices, 8, boxFaces, 36);
    }
}

void CEditorTools::drawBoxSolid(const CBoundingBox3D& box)
{
    drawBoxSolid(box.min, box.max);
}

void CEditorTools::drawSphere(float radius, int detail)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    const CVector origin(0.0f, 0.0f, 0.0f);
    // The sphere sits at the origin of the current transform, so callers place it through that
    // transform.
    if (!r || !r->checkSphereVis(origin, radius))
        return;
    // A detail below 2 picks the band count from the projected height. 2 to 32 are used as given
    // and larger values become 32.
    const int n = detail < 2 ? bandsForPixelHeight(r->getPixelHeight(radius, origin), 1, kMaxSphereDetail)
                             : clampInt(detail, 1, kMaxSphereDetail);
    drawScaledSphere(r, CVector(radius, radius, radius), n);
}

void CEditorTools::drawEllipsoid(float rx, float ry, float rz, int detail)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    if (!r)
        return;
    const CVector extent(rx, ry, rz);
    if (!r->setClipping(-extent, extent))
        return;
    // Automatic detail looks at ry alone. An explicit detail of 5 is raised to 8 and one of 50 is
    // cut to 32.
    const int n = detail < 2 ? bandsForPixelHeight(r->getPixelHeight(ry, CVector(0.0f, 0.0f, 0.0f)),
                                                   kMinEllipsoidDetail, kMaxSphereDetail)
                             : clampInt(detail, kMinEllipsoidDetail, kMaxSphereDetail);
    drawScaledSphere(r, extent, n);
}

void CEditorTools::drawEllipticalCone(const CVector& base, const CVector& top, const CVector& baseAxisA,
                                      const CVector& baseAxisB, const CVector& topAxisA, const CVector& topAxisB,
                                      bool capBase, bool capTop, int segments, bool lit)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    if (!r)
        return;
    // Clamping here is what keeps the fixed arrays below large enough for any segment count.
    const int n = clampInt(segments, kMinConeSegments, kMaxConeSegments);
    SEditorVertex vertices[kMaxConeVertices];
    unsigned short indices[kMaxConeIndices];
    // The axis serves only as the cap normal, so top and base must differ when a cap is wanted.
    const CVector axis = normalised(top - base);
    int v = 0, k = 0;
    // Side rings: base ring at 0..n-1, top ring at n..2n-1.
    for (int end = 0; end < 2; ++end) {
        const CVector& centre = end ? top : base;
        const CVector& a = end ? topAxisA : baseAxisA;
        const CVector& b = end ? topAxisB : baseAxisB;
        for (int i = 0; i < n; ++i) {
            const float angle = 2.0f * kPi * float(i) / float(n);
            const CVector offset = a * std::cos(angle) + b * std::sin(angle);
            vertices[v].position = centre + offset;
            // The direction away from the ring's centre is the exact normal for a right circular
            // cylinder and an approximation for tapered or elliptical sides.
            vertices[v].normal = normalised(offset);
            ++v;
        }
    }
    for (int i = 0; i < n; ++i) {
        // The modulo closes the tube: with n = 8 the last side, i = 7, joins vertices 7 and 15 to
        // 0 and 8.
        const unsigned short b0 = (unsigned short)i, b1 = (unsigned short)((i + 1) % n);
        const unsigned short t0 = (unsigned short)(n + i), t1 = (unsigned short)(n + (i + 1) % n);
        indices[k++] = b0;
        indices[k++] = t0;
        indices[k++] = b1;
        indices[k++] = b1;
        indices[k++] = t0;
        indices[k++] = t1;
    }
    // Caps: a centre vertex and their own ring with the cap's normal.
    for (int end = 0; end < 2; ++end) {
        if (!(end ? capTop : capBase))
            continue;
        const CVector normal = end ? axis : -axis;
        // With n = 8 and both caps, the base centre is 16 with its ring at 17 to 24, and the top
        // centre is 25 with its ring at 26 to 33. Without the base cap the top cap starts at 16.
        const unsigned short centreIndex = (unsigned short)v;
        vertices[v].position = end ? top : base;
        vertices[v].normal = normal;
        ++v;
        const int ringStart = v;
        for (int i = 0; i < n; ++i) {
            // Rim positions are copied from the side ring of the same end, which starts at 0 for
            // the base and at n for the top.
            vertices[v].position = vertices[end * n + i].position;
            vertices[v].normal = normal;
            ++v;
        }
        for (int i = 0; i < n; ++i) {
            const unsigned short p0 = (unsigned short)(ringStart + i);
            const unsigned short p1 = (unsigned short)(ringStart + (i + 1) % n);
            indices[k++] = centreIndex;
            indices[k++] = end ? p0 : p1;
            indices[k++] = end ? p1 : p0;
        }
    }
    // lit = false forces lighting off for this batch and restores it afterwards; lit = true keeps
    // the current setting and does not switch lighting on.
    const bool wasLit = r->getLighting();
    if (!lit)
        r->setLightEnable(false);
    r->selectWhiteTexture();
    r->setDefaultMaterialStates();
    r->polyList(vertices, v, indices, k);
    if (!lit)
        r->setLightEnable(wasLit);
}

void CEditorTools::drawElliptalCylinder(const CVector& base, const CVector& top, const CVector& axisA,
                                        const CVector& axisB, bool capBase, bool capTop, int segments, bool lit)
{
    drawEllipticalCone(base, top, axisA, axisB, axisA, axisB, capBase, capTop, segments, lit);
}

void CEditorTools::drawCylinder(const CVector& base, const CVector& top, float radius, bool capBase, bool capTop,
                                int segments, bool lit)
{
    drawCone(base, top, radius, radius, capBase, capTop, segments, lit);
}

void CEditorTools::drawCone(const CVector& base, const CVector& top, float baseRadius, float topRadius,
                            bool capBase, bool capTop, int segments, bool lit)
{
    const CVector direction = top - base;
    // a and b span the plane across the axis. Both are brought to unit length, so only the radii
    // set the size and the distance from base to top does not. That distance must not be zero.
    const CVector a = normalised(vectorPerpendicularTo(direction));
    const CVector b = normalised(direction.crossProduct(a));
    drawEllipticalCone(base, top, a * baseRadius, b * baseRadius, a * topRadius, b * topRadius, capBase, capTop,
                       segments, lit);
}

void CEditorTools::drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance)
{
    // The normal may have any length except zero, since both axes are normalised before the radius
    // is applied.
    const CVector a = normalised(vectorPerpendicularTo(normal));
    const CVector b = normalised(normal.crossProduct(a));
    drawEllipse(centre, a * radius, b * radius, tolerance);
}

void CEditorTools::drawEllipse(const CVector& centre, const CVector& axisA, const CVector& axisB, float tolerance)
{
    // Quarter arcs A -> B -> -A -> -B -> A with tangents pi/2 times the axes.
    const CVector ends[5] = {axisA, axisB, -axisA, -axisB, axisA};
    // The arc A cos(pi t / 2) + B sin(pi t / 2) has the derivative B pi / 2 at its start and -A pi
    // / 2 at its end, hence this factor. The cubic only comes close to the true arc: on a unit
    // circle its midpoint lies at about 0.985.
    const float k = kPi * 0.5f;
    for (int q = 0; q < 4; ++q) {
        C3DCubicSpline arc;
        arc.setupHermite(centre + ends[q], ends[q + 1] * k, -ends[q] * k, centre + ends[q + 1]);
        drawSpline(arc, tolerance);
    }
}

void CEditorTools::drawSpline(const C3DCubicSpline& spline, float tolerance)
{
    IEditorToolsRenderer* r = gEditorToolsRenderer;
    if (!r)
        return;
    // Zero, negative and NaN tolerances all become 0.5 pixels, as the negated comparison catches
    // NaN too.
    if (!(tolerance >= kMinSplineTolerance))
        tolerance = kMinSplineTolerance;
    drawSplinePiece(r, spline, 0.0f, 1.0f, spline.evaluate(0.0f), spline.evaluate(1.0f), tolerance * tolerance, 0);
}
