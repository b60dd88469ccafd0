// The box-box collider.
#include "engine/physics/box_box.h"

#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/collision_util.h"
#include "engine/physics/joint.h"
#include "engine/physics/collide_vec.h"

#include <cmath>

namespace {

// Collides two oriented boxes. CollideBoxBox calls BoxBox, which returns 0 at the first axis that
// separates the boxes and otherwise keeps an axis of least overlap. A face axis, or an edge axis
// across which both boxes show nearly parallel faces, goes on to clipFaces, which projects a face
// of one box onto a face of the other, has intersectRectQuad cut it to that rectangle and lets
// cullPoints thin out surplus points. Other edge axes give a single point. BoxBox fills in
// positions and depths, and CollideBoxBox writes the shared normal last.
const float kPi = 3.1415927f;
// Edge axes shorter than this (squared) are parallel box axes: skipped.
const float kBoxBoxParallelEdgeSq = 1e-8f;
// Favours face axes over edge axes of almost equal depth.
const float kBoxBoxEdgeFudge = 1.05f;
// Faces this parallel turn an edge-edge result into a face clip.
const float kBoxBoxNearFace = 0.995f;
// Clipped points this far outside the reference face are still kept.
const float kBoxBoxKeepOutside = -0.01f;

// Dot product of column i of A with column j of B. Rows are four floats long, so the entries of a
// column lie 4 apart; for two box rotations the result is the cosine between two box axes.
inline float colCol(const float* A, int i, const float* B, int j)
{
    return A[i] * B[j] + A[4 + i] * B[4 + j] + A[8 + i] * B[8 + j];
}

// Index of the largest |v_i|, with the comparisons of the incident-face choice.
int largestAbs(const float* v)
{
    // The comparisons are strict, so ties fall through to the later index: (1, 1, 1) gives 2, and
    // so does (1, 0, 1).
    if (fabsf(v[1]) > fabsf(v[0]))
        return fabsf(v[1]) > fabsf(v[2]) ? 1 : 2;
    return fabsf(v[0]) > fabsf(v[2]) ? 0 : 2;
}

// Clips the incident face of box b against the reference face of box a
// across axis codeN; writes the kept points (culled to maxc).
int clipFaces(const float* pa, const float* Ra, const float* Sa, const float* pb, const float* Rb, const float* Sb,
              const float* normal2, int codeN, int maxc, ContactGeom* contacts, int skip)
{
    // normal2 points from a to b. Seen in b's own frame, its largest component names the axis of b
    // most nearly along it, so the incident face lies across lanr and is spanned by the other two
    // axes, a1 and a2.
    float nr[3];
    dMultiplyRT(nr, Rb, normal2);
    int lanr = largestAbs(nr);
    int a1 = lanr == 0 ? 1 : 0;
    int a2 = lanr == 2 ? 1 : 2;

    float centre[3];
    // Of the two faces across lanr, the one looking back at a is wanted, so the step from b's
    // centre goes against the sign of the component: 0.9 gives -1. The centre is relative to pa
    // until write adds pa back.
    float sgn = (nr[lanr] < 0.0f) ? 1.0f : -1.0f;
    for (int i = 0; i < 3; i++)
        centre[i] = pb[i] - pa[i] + sgn * Sb[lanr] * Rb[4 * i + lanr];

    int code1 = codeN == 0 ? 1 : 0;
    int code2 = codeN == 2 ? 1 : 2;

    // c1 and c2 place the incident face's centre in the reference face's two axes. The m terms
    // turn steps along a1 and a2 into those axes, and the k terms are the same steps at half-side
    // length.
    float c1 = colDot(Ra, code1, centre);
    float c2 = colDot(Ra, code2, centre);
    float m11 = colCol(Ra, code1, Rb, a1);
    float m12 = colCol(Ra, code1, Rb, a2);
    float m21 = colCol(Ra, code2, Rb, a1);
    float m22 = colCol(Ra, code2, Rb, a2);
    float k1 = m11 * Sb[a1];
    float k2 = m21 * Sb[a1];
    float k3 = m12 * Sb[a2];
    float k4 = m22 * Sb[a2];
    // The corners run round the face as (-,-), (-,+), (+,+), (+,-). intersectRectQuad joins each
    // point to the next, so any other order would clip a crossed shape.
    float quad[8] = {c1 - k1 - k3, c2 - k2 - k4, c1 - k1 + k3, c2 - k2 + k4,
                     c1 + k1 + k3, c2 + k2 + k4, c1 + k1 - k3, c2 + k2 - k4};
    float rect[2] = {Sa[code1], Sa[code2]};
    float ret[16];
    int n = intersectRectQuad(rect, quad, ret);
    if (n < 1)
        return 0;

    // Back from face coordinates to points on the incident face.
    float det = 1.0f / (m11 * m22 - m12 * m21);
    // For rotation matrices the determinant is, up to sign, the cosine between the reference axis
    // and axis lanr. The choice of lanr keeps that well away from zero, so the inverse exists.
    m11 *= det;
    m12 *= det;
    m21 *= det;
    m22 *= det;
    float point[8 * 3];
    float dep[8];
    int kept = 0;
    for (int j = 0; j < n; j++) {
        float x = ret[2 * j] - c1;
        float y = ret[2 * j + 1] - c2;
        float u = m22 * x - m12 * y;
        float v = -m21 * x + m11 * y;
        float* p = point + 3 * kept;
        for (int i = 0; i < 3; i++)
            p[i] = centre[i] + u * Rb[4 * i + a1] + v * Rb[4 * i + a2];
        // Depth below the reference face. With a half side of 1, a point 0.9 along normal2 has
        // depth 0.1, and one at 1.005 gives -0.005 and is kept with depth 0.
        float d = Sa[codeN] - dDot3(normal2, p);
        if (d >= kBoxBoxKeepOutside) {
            dep[kept] = d < 0.0f ? 0.0f : d;
            // ret is packed in step with point and dep, because cullPoints picks indices from ret
            // that write applies to the other two. kept never passes j, so no unread point is
            // overwritten, and the order round the polygon survives.
            ret[2 * kept] = ret[2 * j];
            ret[2 * kept + 1] = ret[2 * j + 1];
            kept++;
        }
    }
    if (kept < 1)
        return 0;

    if (maxc > kept)
        maxc = kept;
    // A limit of 0 still yields one contact.
    if (maxc < 1)
        maxc = 1;

    auto write = [&](int out, int j) {
        ContactGeom* c = contactAt(contacts, out, skip);
        for (int i = 0; i < 3; i++)
            c->pos[i] = point[3 * j + i] + pa[i];
        c->depth = dep[j];
    };
    if (kept <= maxc) {
        for (int j = 0; j < kept; j++)
            write(j, j);
        return kept;
    }
    // The deepest point is passed to cullPoints as the first choice, so culling cannot drop it.
    int deepest = 0;
    float maxDepth = dep[0];
    for (int j = 1; j < kept; j++) {
        if (dep[j] > maxDepth) {
            maxDepth = dep[j];
            deepest = j;
        }
    }
    int iret[8];
    cullPoints(kept, ret, maxc, deepest, iret);
    for (int j = 0; j < maxc; j++)
        write(j, iret[j]);
    return maxc;
}

}  // namespace

int intersectRectQuad(const float h[2], const float quad[8], float ret[16])
{
    float bufA[16], bufB[16];
    const float* q = quad;
    int nq = 4;
    float* out = bufA;
    int nr = 0;
    // Each pass cuts the polygon by one side of the rectangle and feeds its output to the next,
    // the two buffers taking turns. If nothing is left, nq is 0 and the inner loop is skipped, so
    // the modulo never divides by zero.
    for (int dir = 0; dir <= 1; dir++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            nr = 0;
            for (int i = 0; i < nq; i++) {
                const float* a = q + 2 * i;
                const float* b = q + 2 * ((i + 1) % nq);
                bool inA = sign * a[dir] < h[dir];
                bool inB = sign * b[dir] < h[dir];
                if (inA) {
                    out[2 * nr] = a[0];
                    out[2 * nr + 1] = a[1];
                    // A buffer holds 8 points. On this exit q still names the pass's input, which
                    // is why the code at done copies from out instead.
                    if (++nr == 8)
                        goto done;
                }
                if (inA != inB) {
                    float line = sign * h[dir];
                    // One end is inside and the other is not, so their dir coordinates differ and
                    // the division is sound. Clipping (0, 0) to (2, 4) at x = 1 gives y = 0 + 4 /
                    // 2 * 1 = 2.
                    out[2 * nr + 1 - dir] = a[1 - dir] + (b[1 - dir] - a[1 - dir]) / (b[dir] - a[dir]) * (line - a[dir]);
                    out[2 * nr + dir] = line;
                    if (++nr == 8)
                        goto done;
                }
            }
            q = out;
            nq = nr;
            out = (out == bufA) ? bufB : bufA;
        }
    }
    // The last pass wrote into the buffer q now points at.
    for (int i = 0; i < 2 * nr; i++)
        ret[i] = q[i];
    return nr;
done:
    for (int i = 0; i < 2 * nr; i++)
        ret[i] = out[i];
    return nr;
}

void cullPoints(int n, const float p[], int m, int i0, int iret[])
{
    float cx, cy;
    if (n == 1) {
        cx = p[0];
        cy = p[1];
    } else if (n == 2) {
        cx = 0.5f * (p[0] + p[2]);
        cy = 0.5f * (p[1] + p[3]);
    } else {
        float a = 0.0f;
        cx = 0.0f;
        cy = 0.0f;
        for (int i = 0; i < n; i++) {
            int j = (i + 1) % n;
            float q = p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
            a += q;
            cx += q * (p[2 * i] + p[2 * j]);
            cy += q * (p[2 * i + 1] + p[2 * j + 1]);
        }
        if (fabsf(a) > 1.1920929e-07f) {
            // a is twice the signed area, so the centroid divides by 3a. The unit square sums to a
            // = 2 and cx = 3, giving 3 / 6 = 0.5. This needs the points in order round the
            // polygon.
            a = 1.0f / (3.0f * a);
            cx *= a;
            cy *= a;
        } else {
            // Points on one line have no area: their mean stands in.
            cx = 0.0f;
            cy = 0.0f;
            for (int i = 0; i < n; i++) {
                cx += p[2 * i];
                cy += p[2 * i + 1];
            }
            cx /= (float)n;
            cy /= (float)n;
        }
    }

    // The arrays limit n to 8. m must not exceed n either, since each slot uses up one point.
    float angle[8];
    bool avail[8];
    for (int i = 0; i < n; i++) {
        angle[i] = atan2f(p[2 * i + 1] - cy, p[2 * i] - cx);
        avail[i] = true;
    }
    avail[i0] = false;
    iret[0] = i0;
    for (int j = 1; j < m; j++) {
        // Ideal directions are spaced evenly from the first point's angle: m = 4 puts them a
        // quarter turn apart. One subtraction is enough to wrap, as j stays below m.
        float target = (float)j * (2.0f * kPi / (float)m) + angle[i0];
        if (target > kPi)
            target -= 2.0f * kPi;
        float best = 1e9f;
        int chosen = -1;
        for (int i = 0; i < n; i++) {
            if (!avail[i])
                continue;
            if (chosen < 0)
                chosen = i;   // never leave the slot unset
            float diff = fabsf(angle[i] - target);
            // Measures the short way round: 3.0 against -3.0 differs by 6.0, which becomes about
            // 0.28.
            if (diff > kPi)
                diff = 2.0f * kPi - diff;
            if (diff < best) {
                best = diff;
                chosen = i;
            }
        }
        iret[j] = chosen;
        avail[chosen] = false;
    }
}

int BoxBox(const float* p1, const float* R1, const float* side1, const float* p2, const float* R2,
           const float* side2, float normal[3], float* depth, int* code, int maxc, ContactGeom* contacts, int skip)
{
    float p[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    float pp[3];
    dMultiplyRT(pp, R1, p);
    const float A[3] = {0.5f * side1[0], 0.5f * side1[1], 0.5f * side1[2]};
    const float B[3] = {0.5f * side2[0], 0.5f * side2[1], 0.5f * side2[2]};
    float R[3][3], Q[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // R[i][j] is the cosine between axis i of box 1 and axis j of box 2; Q holds the
            // magnitudes used to project half sides.
            R[i][j] = colCol(R1, i, R2, j);
            Q[i][j] = fabsf(R[i][j]);
        }

    float s = -InfinityValueBytes;
    bool invert = false;
    int best = 0;
    // The chosen axis: a column of R1 or R2, or a vector in box 1's frame.
    const float* normalCol = nullptr;
    int normalColIndex = 0;
    float normalLocal[3] = {0.0f, 0.0f, 0.0f};

    // Face axes: codes 1 to 3 are box 1's columns, 4 to 6 box 2's. False
    // when the axis separates the boxes.
    auto faceAxis = [&](float expr, float extent, const float* R, int k, int axisCode) {
        // Negative s2 is overlap, so the largest s2 is the shallowest way out. Unit cubes 0.9
        // apart along x give 0.9 - 1 = -0.1 there and -1 along y, so x wins.
        float s2 = fabsf(expr) - extent;
        if (s2 > 0.0f)
            return false;
        if (s2 > s) {
            s = s2;
            normalCol = R;
            normalColIndex = k;
            invert = expr < 0.0f;
            best = axisCode;
        }
        return true;
    };
    for (int k = 0; k < 3; k++)
        if (!faceAxis(pp[k], A[k] + B[0] * Q[k][0] + B[1] * Q[k][1] + B[2] * Q[k][2], R1, k, k + 1))
            return 0;
    for (int k = 0; k < 3; k++)
        if (!faceAxis(colDot(R2, k, p), A[0] * Q[0][k] + A[1] * Q[1][k] + A[2] * Q[2][k] + B[k], R2, k, k + 4))
            return 0;
    for (int i = 0; i < 3; i++) {
        int a = i == 0 ? 1 : 0;
        int b = i == 2 ? 1 : 2;
        for (int j = 0; j < 3; j++) {
            int c = j == 0 ? 1 : 0;
            int d = j == 2 ? 1 : 2;
            float expr, m[3];
            if (i == 0) {
                expr = pp[2] * R[1][j] - pp[1] * R[2][j];
                m[0] = 0.0f;
                m[1] = -R[2][j];
                m[2] = R[1][j];
            } else if (i == 1) {
                expr = pp[0] * R[2][j] - pp[2] * R[0][j];
                m[0] = R[2][j];
                m[1] = 0.0f;
                m[2] = -R[0][j];
            } else {
                expr = pp[1] * R[0][j] - pp[0] * R[1][j];
                m[0] = -R[1][j];
                m[1] = R[0][j];
                m[2] = 0.0f;
            }
            float lsq = dDot3(m, m);
            // m is the cross product of the two edge directions, and its squared length nears 0 as
            // they become parallel.
            if (lsq <= kBoxBoxParallelEdgeSq)
                continue;
            float extent = A[a] * Q[b][j] + A[b] * Q[a][j] + B[c] * Q[i][d] + B[d] * Q[i][c];
            float s2 = fabsf(expr) - extent;
            if (s2 > 0.0f)
                return 0;
            float l = sqrtfWii(lsq);
            if (l > 0.0f) {
                s2 /= l;
                // s2 is negative or zero here, so the factor makes an edge look worse. Against s =
                // -0.10, an edge at -0.096 becomes -0.1008 and loses, while -0.09 becomes -0.0945
                // and wins; s then takes the true value.
                if (s2 * kBoxBoxEdgeFudge > s) {
                    s = s2;
                    normalCol = nullptr;
                    for (int k = 0; k < 3; k++)
                        normalLocal[k] = m[k] / l;
                    invert = expr < 0.0f;
                    best = 7 + 3 * i + j;
                }
            }
        }
    }
    // best stays 0 if no comparison succeeded, as with NaN input. normal, depth and code are left
    // unset on this and the earlier returns.
    if (!best)
        return 0;

    if (normalCol) {
        for (int i = 0; i < 3; i++)
            normal[i] = normalCol[4 * i + normalColIndex];
    } else {
        dMultiplyR(normal, R1, normalLocal);
    }
    if (invert)
        for (int i = 0; i < 3; i++)
            normal[i] = -normal[i];
    *depth = -s;
    *code = best;

    if (best > 6) {
        float nr1[3], nr2[3];
        dMultiplyRT(nr1, R1, normal);
        dMultiplyRT(nr2, R2, normal);
        int k1 = largestAbs(nr1);
        int k2 = largestAbs(nr2);
        if (fabsf(nr1[k1]) > kBoxBoxNearFace && fabsf(nr2[k2]) > kBoxBoxNearFace &&
            fabsf(colCol(R1, k1, R2, k2)) > kBoxBoxNearFace)
            return clipFaces(p1, R1, A, p2, R2, B, normal, k1, maxc, contacts, skip);

        float pa[3] = {p1[0], p1[1], p1[2]};
        float pb[3] = {p2[0], p2[1], p2[2]};
        for (int k = 0; k < 3; k++) {
            // Moves pa to box 1's corner farthest along the normal and pb to box 2's corner
            // farthest against it; the two crossing edges run through these corners.
            float sa = colDot(R1, k, normal) > 0.0f ? A[k] : -A[k];
            float sb = colDot(R2, k, normal) > 0.0f ? -B[k] : B[k];
            for (int i = 0; i < 3; i++) {
                pa[i] += sa * R1[4 * i + k];
                pb[i] += sb * R2[4 * i + k];
            }
        }
        // Undoes 7 + 3 * i + j: code 12 gives axis 1 of box 1 and axis 2 of box 2.
        int ei = (best - 7) / 3;
        int ej = (best - 7) % 3;
        float ua[3] = {R1[ei], R1[4 + ei], R1[8 + ei]};
        float ub[3] = {R2[ej], R2[4 + ej], R2[8 + ej]};
        float alpha, beta;
        LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
        for (int i = 0; i < 3; i++) {
            pa[i] += alpha * ua[i];
            pb[i] += beta * ub[i];
        }
        for (int i = 0; i < 3; i++)
            contacts->pos[i] = 0.5f * (pa[i] + pb[i]);
        contacts->depth = *depth;
        return 1;
    }

    if (best <= 3)
        return clipFaces(p1, R1, A, p2, R2, B, normal, best - 1, maxc, contacts, skip);
    // Box 2 is now the reference, so the normal is turned round to point out of it towards box 1.
    float normal2[3] = {-normal[0], -normal[1], -normal[2]};
    return clipFaces(p2, R2, B, p1, R1, A, normal2, best - 4, maxc, contacts, skip);
}

int CollideBoxBox(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip)
{
    float normal[3], depth;
    int code;
    int n = BoxBox(o1->position, o1->rotation, ((dxBox*)o1)->side, o2->position, o2->rotation, ((dxBox*)o2)->side,
                   normal, &depth, &code, flags & 0xFFFF, contacts, skip);
    for (int i = 0; i < n; i++) {
        ContactGeom* c = contactAt(contacts, i, skip);
        // BoxBox's normal runs from o1 to o2, while contacts carry the direction that pushes o1
        // away from o2. With n = 0 the unset normal is never read.
        c->normal[0] = -normal[0];
        c->normal[1] = -normal[1];
        c->normal[2] = -normal[2];
    }
    return n;
}
