// Cylinder against box: the axis of least penetration among the box's face
// normals, the cylinder's axis, a radial direction and the directions
// between box edges and the cap rims, then contacts by the winning axis.
#include "engine/physics/cylinder_box.h"

#include "engine/collide/ellipse.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/collision_util.h"
#include "engine/physics/cylinder_util.h"
#include "engine/physics/joint.h"

#include <cmath>

namespace {

// An edge-rim direction must beat the best axis by this much.
const float kCylBoxEdgeBias = 0.01f;

// Writes a contact when there is room.
void addContact(SLocalContact_CylBox& ctx, ContactGeom*& contact, int& count, const float* pos, float depth)
{
    // Contacts past kCylBoxMaxContacts are dropped without notice, so whatever a generator writes
    // first is what survives.
    if (count >= kCylBoxMaxContacts)
        return;
    // ctx.normal runs from the cylinder towards the box, while a contact's normal must run from
    // the second geom to the first, hence the sign change. Depth is passed on unchanged.
    float n[3] = {-ctx.normal[0], -ctx.normal[1], -ctx.normal[2]};
    writeCylContact(contact, pos, n, depth);
    contact = contactAt(contact, 1, ctx.stride);
    count++;
}

// Depth of a box point behind the cylinder's cap plane.
float capDepth(const SLocalContact_CylBox& ctx, const float* X) { return ctx.capOffset - dDot3(X, ctx.normal); }

// A box point inside the cylinder: behind the cap and within the radius.
bool insideCylinder(const SLocalContact_CylBox& ctx, const float* X)
{
    // Depth is measured against the cap that ctx.normal points through, so capOffset must be set
    // before this is called. A point that merely touches the cap plane, within kCylEpsilon, counts
    // as outside.
    if (capDepth(ctx, X) <= kCylEpsilon)
        return false;
    float rel[3];
    sub3(rel, X, ctx.cyl.position);
    float x = colDot(ctx.cyl.rotation, 0, rel);
    float z = colDot(ctx.cyl.rotation, 2, rel);
    return x * x + z * z < ctx.cyl.radiusSq;
}

// Moves X toward Z until it lies inside slab m of the box; false when it
// cannot (Z itself outside).
bool clipPointToSlab(const SLocalContact_CylBox& ctx, float* X, const float* Z, int m)
{
    const float* Q = ctx.boxPosition;
    const float* S = ctx.boxRotation;
    for (int side = 0; side < 2; side++) {
        float sg = side == 0 ? 1.0f : -1.0f;
        // Offsets are taken afresh for the second side because the first may already have moved X.
        float rx[3], rz[3];
        sub3(rx, X, Q);
        sub3(rz, Z, Q);
        // sX and sZ are signed distances to one face, positive on the inner side. With sX = -1 and
        // sZ = 3, k is 1 / 4, so X moves a quarter of the way to Z and lands on the face.
        float sX = ctx.boxHalf[m] + sg * colDot(S, m, rx);
        float sZ = ctx.boxHalf[m] + sg * colDot(S, m, rz);
        if (sX < 0.0f) {
            if (sZ >= 0.0f && fabsf(sZ - sX) > kCylEpsilon) {
                float k = -sX / (sZ - sX);
                for (int i = 0; i < 3; i++)
                    X[i] += k * (Z[i] - X[i]);
            } else {
                return false;
            }
        }
    }
    return true;
}

// Clips the segment L0-L1 to the slab of box axis i; false when it misses.
bool clipSegmentToSlab(const SLocalContact_CylBox& ctx, float* L0, float* L1, int i)
{
    const float* Q = ctx.boxPosition;
    const float* S = ctx.boxRotation;
    for (int side = 0; side < 2; side++) {
        float sg = side == 0 ? 1.0f : -1.0f;
        float r0[3], r1[3];
        sub3(r0, L0, Q);
        sub3(r1, L1, Q);
        // As in clipPointToSlab, positive means inside the face. The two faces are handled in
        // turn, and the ends moved for the first are what the second one sees.
        float s0 = ctx.boxHalf[i] + sg * colDot(S, i, r0);
        float s1 = ctx.boxHalf[i] + sg * colDot(S, i, r1);
        // A segment lying exactly on the face has no positive end and counts as a miss.
        if (!(s0 > 0.0f) && !(s1 > 0.0f))
            return false;
        // Ends at nearly equal distance are left alone, since the division below would blow up.
        // Otherwise the outer end slides to the face: s0 = 3 and s1 = -1 give k = 0.25, moving L1
        // a quarter of the way back to L0.
        if (fabsf(s0 - s1) > kCylEpsilon) {
            if (s1 < 0.0f) {
                float k = s1 / (s1 - s0);
                for (int c = 0; c < 3; c++)
                    L1[c] += k * (L0[c] - L1[c]);
            } else if (s0 < 0.0f) {
                float k = s0 / (s0 - s1);
                for (int c = 0; c < 3; c++)
                    L0[c] += k * (L1[c] - L0[c]);
            }
        }
    }
    return true;
}

}  // namespace

// Clips one edge of the box face to the cylinder and writes its surviving ends. In edgeFlags, bit
// 1 stands for p0 and bit 2 for p1: on entry a set bit means that end is already dealt with and
// must not be written again; on return it also marks an end that clipping left in place. The
// caller carries these bits between edges that share a corner. p0 and p1 are overwritten with the
// clipped ends, so callers pass copies.
void contactGenerateBoxEdge(float* p0, float* p1, SLocalContact_CylBox& ctx, ContactGeom*& contact, int& count)
{
    // The entry bits are saved because edgeFlags gains new bits below, and the tests for writing
    // must see what was true before this edge.
    const unsigned int entry = ctx.edgeFlags;
    // With p0 already known inside and p1 inside too, nothing needs clipping: p1 is the one new
    // contact.
    if ((entry & 1) && insideCylinder(ctx, p1)) {
        addContact(ctx, contact, count, p1, capDepth(ctx, p1));
        ctx.edgeFlags |= 2;
        return;
    }
    float t[2];
    if (!clipSegToCylinder(t, p0, p1, ctx.cyl, ctx.normal, ctx.capOffset))
        return;
    float a[3], b[3], seg[3];
    sub3(seg, p1, p0);
    madd3(a, p0, t[0], seg);
    madd3(b, p0, t[1], seg);
    set3(p0, a);
    set3(p1, b);
    // A parameter still at 0 or 1 means the corner itself survived, so the next edge starting or
    // ending there must not write it again.
    if (fabsf(t[0]) < kCylEpsilon)
        ctx.edgeFlags |= 1;
    if (fabsf(t[1] - 1.0f) < kCylEpsilon)
        ctx.edgeFlags |= 2;
    if (!(entry & 1)) {
        float d = capDepth(ctx, p0);
        if (d > kCylEpsilon)
            addContact(ctx, contact, count, p0, d);
    }
    // When the clipped piece has shrunk to a point, the contact for p0 already covers it.
    if (!(entry & 2) && fabsf(t[0] - t[1]) > kCylEpsilon) {
        float d = capDepth(ctx, p1);
        if (d > kCylEpsilon)
            addContact(ctx, contact, count, p1, d);
    }
}

void contactGenerate_CylBox_CylAxis(SLocalContact_CylBox& ctx, ContactGeom*& contact, int& count)
{
    const float* Q = ctx.boxPosition;
    const float* S = ctx.boxRotation;
    float t[3], H[3][3];
    for (int i = 0; i < 3; i++) {
        // H[i] is the half side along box axis i, signed to run against the normal and so towards
        // the cylinder. The sum of the three added to the box centre is therefore the corner
        // reaching deepest into the cap.
        t[i] = ctx.boxHalf[i] * colDot(S, i, ctx.normal);
        float sg = t[i] >= 0.0f ? -ctx.boxHalf[i] : ctx.boxHalf[i];
        for (int c = 0; c < 3; c++)
            H[i][c] = sg * S[4 * c + i];
    }
    // The face toward the cap is the one whose normal lies nearest the cap's
    // axis. The half sides do not weigh in: for a plate, its end faces
    // would otherwise win over its broad face as soon as the cap tilts a
    // little along the plate.
    float a0 = fabsf(colDot(S, 0, ctx.normal)), a1 = fabsf(colDot(S, 1, ctx.normal)),
          a2 = fabsf(colDot(S, 2, ctx.normal));
    int iA, iB, iC;
    // Sorts the axes by alignment with the normal: iA least, iB middle, iC most. For 0.1, 0.9 and
    // 0.4 this gives iA = 0, iB = 2 and iC = 1, so the face is spanned by axes 0 and 2 and lies at
    // the C end.
    if (a0 <= a1) {
        if (a0 <= a2) {
            iA = 0;
            if (a2 <= a1) {
                iB = 2;
                iC = 1;
            } else {
                iB = 1;
                iC = 2;
            }
        } else {
            iA = 2;
            iB = 0;
            iC = 1;
        }
    } else {
        if (a1 <= a2) {
            iA = 1;
            if (a0 <= a2) {
                iB = 0;
                iC = 2;
            } else {
                iB = 2;
                iC = 0;
            }
        } else {
            iA = 2;
            iB = 1;
            iC = 0;
        }
    }
    const float* A = H[iA];
    const float* B = H[iB];
    const float* C = H[iC];
    float V[3], VA[3], VB[3], W[3];
    for (int c = 0; c < 3; c++) {
        // The face's corners: V is the deepest, VA and VB are its neighbours along A and B, and W
        // is diagonally opposite. C keeps its sign in all four, which holds them on the one face.
        V[c] = Q[c] + A[c] + B[c] + C[c];
        VA[c] = V[c] - 2.0f * A[c];
        VB[c] = V[c] - 2.0f * B[c];
        W[c] = V[c] - 2.0f * A[c] - 2.0f * B[c];
    }
    // The vertex contacts do not check the count: at most 10 are written.
    auto vertex = [&](const float* X) {
        if (!insideCylinder(ctx, X))
            return false;
        float n[3] = {-ctx.normal[0], -ctx.normal[1], -ctx.normal[2]};
        writeCylContact(contact, X, n, capDepth(ctx, X));
        contact = contactAt(contact, 1, ctx.stride);
        count++;
        return true;
    };
    float p0[3], p1[3];
    bool vWritten = vertex(V);
    ctx.edgeFlags = vWritten ? 1 : 0;
    set3(p0, V);
    set3(p1, VA);
    contactGenerateBoxEdge(p0, p1, ctx, contact, count);
    bool endA = (ctx.edgeFlags & 2) != 0;

    // V counts as done if it was written as a vertex or if the first edge kept it as its start, so
    // the second edge does not repeat it.
    ctx.edgeFlags = (vWritten || (ctx.edgeFlags & 1)) ? 1 : 0;
    set3(p0, V);
    set3(p1, VB);
    contactGenerateBoxEdge(p0, p1, ctx, contact, count);
    bool endB = (ctx.edgeFlags & 2) != 0;

    bool wWritten = vertex(W);
    // If both ends of this edge are inside and written, the whole edge is inside, as the region is
    // convex, and clipping it would only give the same corners again. This also means both entry
    // bits are never set together.
    if (!(endA && wWritten)) {
        ctx.edgeFlags = (wWritten ? 1u : 0u) | (endA ? 2u : 0u);
        set3(p0, W);
        set3(p1, VA);
        contactGenerateBoxEdge(p0, p1, ctx, contact, count);
    }
    if (!(endB && wWritten)) {
        ctx.edgeFlags = (wWritten ? 1u : 0u) | (endB ? 2u : 0u);
        set3(p0, W);
        set3(p1, VB);
        contactGenerateBoxEdge(p0, p1, ctx, contact, count);
    }
}

// Contacts for box face axis i. It splits on the tilt of the cylinder: a cap towards the face
// gives chord and rim points, a side towards it gives the two ends of one line. Returns the count,
// which is 0 when clipping removes everything; the caller then tries its fallbacks.
int contactGenerate_CylBox_BoxAxis(SLocalContact_CylBox& ctx, int i, ContactGeom*& contact, int& count)
{
    const float* P = ctx.cyl.position;
    const float* R = ctx.cyl.rotation;
    const float* Q = ctx.boxPosition;
    const float* S = ctx.boxRotation;
    const float r = ctx.cyl.radius;
    const float h = ctx.cyl.halfLength;
    const float* n = ctx.normal;
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    // Where the cylinder's extent already fits between the two box faces of an axis, no point of
    // it can stick out there and clipping on that axis is skipped.
    const bool skipJ = ctx.containment[j] != 0;
    const bool skipK = ctx.containment[k] != 0;
    // F is the offset along n of the box face nearest the cylinder, so depthOf is positive for
    // points that have passed through that face.
    const float F = dDot3(Q, n) - ctx.boxHalf[i];
    auto depthOf = [&](const float* X) { return dDot3(X, n) - F; };
    auto clipToward = [&](float* X, const float* Z) {
        if (!skipJ && !clipPointToSlab(ctx, X, Z, j))
            return false;
        if (!skipK && !clipPointToSlab(ctx, X, Z, k))
            return false;
        return true;
    };
    auto writeIfDeep = [&](const float* X) {
        float d = depthOf(X);
        if (d > 0.0f)
            addContact(ctx, contact, count, X, d);
    };

    float a[3], c0[3], c2[3];
    colOf(a, R, 1);
    colOf(c0, R, 0);
    colOf(c2, R, 2);
    const float na = dDot3(n, a);
    float rv[3], tv[3];
    // rv is the part of n across the axis: the radial direction that leads most directly into the
    // box. When the axis is parallel to n no such direction exists, and column 0 serves as well as
    // another.
    madd3(rv, n, -na, a);
    if (dDot3(rv, rv) < kCylEpsilon) {
        set3(rv, c0);
        set3(tv, c2);
    } else {
        Normalize3(rv);
        dCross3(tv, rv, a);
    }

    // The limit is the cosine of 45 degrees: below that angle between axis and normal the cap is
    // treated as the contact surface, above it the side.
    if (fabsf(na) > 0.70710677f) {
        // A cap faces the box face.
        float* C = ctx.capCentre;
        // The cap centre on the box's side, stored through C into ctx.capCentre. The rim point
        // along rv is the deepest of the cap; it is pulled towards C until it lies over the face,
        // which fails if C itself is off the face.
        madd3(C, P, na > 0.0f ? h : -h, a);
        float rim[3], X[3];
        madd3(rim, C, r, rv);
        set3(X, rim);
        bool outside = !clipToward(X, C);

        float sum[3] = {0.0f, 0.0f, 0.0f};
        const float Ca = dDot3(C, a);
        // Each pass takes the two box faces across axis m and finds the chords they cut from the
        // cap disc. Those chord ends are where the cap's support stops when it hangs over the
        // face.
        for (int pass = 0; pass < 2; pass++) {
            int m = pass == 0 ? j : k;
            int o = pass == 0 ? k : j;
            if (pass == 0 ? skipJ : skipK)
                continue;
            float Sm[3], So[3], ed[3];
            colOf(Sm, S, m);
            colOf(So, S, o);
            dCross3(ed, a, Sm);
            Normalize3(ed);
            float edSo = dDot3(ed, So);
            float aSm = dDot3(a, Sm);
            float den = 1.0f - aSm * aSm;
            // Both values are divisors below. den vanishes when the cap plane is parallel to the
            // box faces of axis m, and edSo when the chord runs square to axis o.
            if (fabsf(edSo) < kCylEpsilon || fabsf(den) < kCylEpsilon)
                continue;
            for (int face = 0; face < 2; face++) {
                float off = dDot3(Q, Sm) + (face == 0 ? -ctx.boxHalf[m] : ctx.boxHalf[m]);
                float L0[3];
                for (int c = 0; c < 3; c++)
                    L0[c] = ((off - aSm * Ca) * Sm[c] + (Ca - aSm * off) * a[c]) / den;
                float t[2];
                if (ClipLineCircle(L0, ed, C, r, t) != 2)
                    continue;
                float ql[3];
                sub3(ql, Q, L0);
                float g = dDot3(ql, So);
                // The range of line parameters for which the point stays between the box faces of
                // axis o. A negative edSo reverses the order, so the bounds are swapped before
                // clamping.
                float lo = (g - ctx.boxHalf[o]) / edSo;
                float hi = (g + ctx.boxHalf[o]) / edSo;
                if (edSo < 0.0f) {
                    float tmp = lo;
                    lo = hi;
                    hi = tmp;
                }
                float t0 = fminf(fmaxf(t[0], lo), hi);
                float t1 = fminf(fmaxf(t[1], lo), hi);
                int before = count;
                float E[3];
                madd3(E, L0, t0, ed);
                writeIfDeep(E);
                if (fabsf(t1 - t0) >= kCylEpsilon) {
                    madd3(E, L0, t1, ed);
                    writeIfDeep(E);
                    if (count > before) {
                        // sg turns Sm inward from the face that was crossed, so sum points from
                        // the overhung faces towards the box's interior. Chords on two opposite
                        // faces cancel, leaving no preferred side.
                        float sg = face == 0 ? 1.0f : -1.0f;
                        madd3(sum, sum, sg, Sm);
                        // The rim point itself, before clipping, tells whether
                        // the cap overhangs this face.
                        float rel[3];
                        sub3(rel, rim, Q);
                        if (fabsf(dDot3(rel, Sm)) > ctx.boxHalf[m])
                            outside = true;
                    }
                }
            }
        }

        // The cap overhangs the faces whose chords were written. When the
        // deepest rim point leans toward that overhang it adds no support on
        // the other side, where the cap still rests on the face; the rim
        // point toward the box's interior takes its place.
        if (!outside && count > 0 && dDot3(sum, sum) > 1.1920929e-05f && dDot3(rv, sum) < 0.0f)
            outside = true;
        if (outside) {
            // The replacement rim direction is sum flattened into the cap plane. rv and tv are
            // both replaced, because the two extra points further down are placed relative to
            // them. With no usable sum, no rim point is written here.
            if (count > 0 && dDot3(sum, sum) > 1.1920929e-05f) {
                float across[3];
                madd3(across, sum, -dDot3(sum, a), a);
                if (dDot3(across, across) < kCylEpsilon) {
                    set3(rv, c0);
                    set3(tv, c2);
                } else {
                    set3(rv, across);
                    Normalize3(rv);
                    dCross3(tv, rv, a);
                }
                float Y[3];
                madd3(Y, C, r, rv);
                if (clipToward(Y, C))
                    writeIfDeep(Y);
            }
        } else {
            writeIfDeep(X);
        }
        // Three points already hold the cap steady. With fewer, two more are added at 120 degrees
        // either side of rv (cosine -0.5, sine 0.866), which with the rim point along rv makes an
        // even triangle.
        if (count >= 3)
            return count;
        for (int side = 0; side < 2; side++) {
            float Y[3];
            madd3(Y, C, -0.5f * r, rv);
            madd3(Y, Y, (side == 0 ? 0.8660254f : -0.8660254f) * r, tv);
            if (clipToward(Y, C))
                writeIfDeep(Y);
        }
        return count;
    }

    // The side faces the box face: the lowest line, projected onto the face.
    float T[3], B[3];
    madd3(T, P, h, a);
    madd3(B, P, -h, a);
    float hT = depthOf(T), hB = depthOf(B);
    float rn = dDot3(rv, n);
    float Tp[3], Bp[3];
    // Slides each axis end along rv onto the face plane. The division holds because the axis is at
    // least 45 degrees from n here, so rn is no less than about 0.707.
    madd3(Tp, T, -hT / rn, rv);
    madd3(Bp, B, -hB / rn, rv);
    // The projected line misses the face, so the result is empty and the caller turns to its
    // fallbacks.
    if ((!skipJ && !clipSegmentToSlab(ctx, Bp, Tp, j)) || (!skipK && !clipSegmentToSlab(ctx, Bp, Tp, k))) {
        count = 0;
        return count;
    }
    const float* ends[2] = {Tp, Bp};
    const float hs[2] = {hT, hB};
    for (int e = 0; e < 2; e++) {
        float rel[3];
        sub3(rel, ends[e], P);
        // Rebuilds the cylinder's surface point from the face point, using the distance from the
        // axis. With r = 1, n square to the axis and an axis end 0.9 short of the face, dist is
        // 0.9, s is 0.1, and the contact sits 0.1 past the face with depth 0.1. If the axis end
        // has passed the face, the distance adds to r instead.
        float dist = fabsf(dDot3(rel, rv));
        float s = hs[e] >= 0.0f ? r + dist : r - dist;
        if (s > 0.0f) {
            float X[3];
            madd3(X, ends[e], s, rv);
            addContact(ctx, contact, count, X, rn * s);
        }
    }
    return count;
}

// Contacts for the cylinder's side: takes the line on the side that faces along the normal, clips
// it to the box and writes up to two ends. Returns 0 when the normal runs along the axis or the
// line misses the box.
int contactGenerate_CylBox_Radial(SLocalContact_CylBox& ctx, ContactGeom*& contact)
{
    const float* P = ctx.cyl.position;
    const float* R = ctx.cyl.rotation;
    const float* n = ctx.normal;
    float x = colDot(R, 0, n), z = colDot(R, 2, n);
    float len = sqrtfWii(x * x + z * z);
    if (len <= kCylEpsilon)
        return 0;
    float L1[3], L0[3];
    for (int c = 0; c < 3; c++) {
        L1[c] = P[c] + ctx.cyl.radius * (x * R[4 * c] + z * R[4 * c + 2]) / len + ctx.cyl.halfLength * R[4 * c + 1];
        L0[c] = L1[c] - 2.0f * ctx.cyl.halfLength * R[4 * c + 1];
    }
    for (int i = 0; i < 3; i++)
        if (!clipSegmentToSlab(ctx, L0, L1, i))
            return 0;
    // m ends up as the box's lowest reach along n, its centre less the projected half sides. An
    // end of the line is as deep as it lies beyond that.
    float m = dDot3(n, ctx.boxPosition);
    for (int i = 0; i < 3; i++)
        m -= fabsf(ctx.boxHalf[i] * colDot(ctx.boxRotation, i, n));
    int count = 0;
    float d1 = dDot3(n, L1) - m;
    if (d1 > 0.0f)
        addContact(ctx, contact, count, L1, d1);
    float d0 = dDot3(n, L0) - m;
    if (d0 > 0.0f)
        addContact(ctx, contact, count, L0, d0);
    return count;
}

// Tests candidate directions in turn, returning 0 at the first that separates the shapes. A
// separation is negative while they overlap, so the largest is the least penetration; its
// direction goes to ctx.normal and its kind picks the contact generator. Two fallbacks follow for
// when that generator writes nothing. The position and rotation pointers in ctx refer to the geoms
// themselves.
int CollideCylBox(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    const dxCylinder* cyl = (const dxCylinder*)o1;
    SLocalContact_CylBox ctx;
    ctx.stride = skip;
    ctx.cylinderGeom = o1;
    ctx.boxGeom = o2;
    ctx.cyl.position = o1->position;
    ctx.cyl.rotation = o1->rotation;
    ctx.cyl.halfLength = 0.5f * cyl->length;
    ctx.cyl.radius = cyl->radius;
    ctx.cyl.radiusSq = cyl->radius * cyl->radius;
    ctx.capCentre[0] = ctx.capCentre[1] = ctx.capCentre[2] = 0.0f;
    ctx.capOffset = 0.0f;
    ctx.boxPosition = o2->position;
    ctx.boxRotation = o2->rotation;
    float sides[3];
    GeomBoxGetLengths(o2, sides);
    for (int i = 0; i < 3; i++)
        ctx.boxHalf[i] = 0.5f * sides[i];
    ctx.edgeFlags = 0;

    const float* P = o1->position;
    const float* R = o1->rotation;
    const float* Q = o2->position;
    const float* S = o2->rotation;
    const float r = ctx.cyl.radius;
    const float h = ctx.cyl.halfLength;
    const float* hb = ctx.boxHalf;
    float a[3], c0[3], c2[3], d[3];
    colOf(a, R, 1);
    colOf(c0, R, 0);
    colOf(c2, R, 2);
    sub3(d, Q, P);

    enum { eWin_Face, eWin_Axis, eWin_Radial, eWin_Edge } winner = eWin_Face;
    int winFace = 0;
    float best = -InfinityValueBytes;
    float edgePoint[3] = {0.0f, 0.0f, 0.0f};
    // The best edge-rim direction, bias or not: the fallback when the
    // winner's generator finds nothing.
    bool edgeSeen = false;
    float edgeSep = 0.0f, edgeNormal[3] = {0.0f, 0.0f, 0.0f}, edgeSeenPoint[3] = {0.0f, 0.0f, 0.0f};
    // Keeps the best edge-rim direction without the bias. Against a best of -0.05, one at -0.045
    // is remembered here but does not win, since winning needs more than -0.04.
    auto seeEdge = [&](float sep, const float* N, float sg, const float* X) {
        if (edgeSeen && !(sep > edgeSep))
            return;
        edgeSeen = true;
        edgeSep = sep;
        for (int c = 0; c < 3; c++)
            edgeNormal[c] = sg * N[c];
        set3(edgeSeenPoint, X);
    };
    auto record = [&](float sep, const float* dir, float sg) {
        best = sep;
        for (int c = 0; c < 3; c++)
            ctx.normal[c] = sg * dir[c];
    };

    // 1. The cylinder's extents along the box axes.
    float kk[3], e[3], dS[3];
    for (int i = 0; i < 3; i++) {
        kk[i] = fabsf(colDot(S, i, a));
        dS[i] = colDot(S, i, d);
    }
    // A disc reaches r times the sine of the angle between its axis and the direction, and the
    // root of the other two squared cosines is that sine. For an axis along box axis 0 this gives
    // e = (h, r, r).
    e[0] = r * sqrtfWii(kk[2] * kk[2] + kk[1] * kk[1]) + h * kk[0];
    e[1] = r * sqrtfWii(kk[2] * kk[2] + kk[0] * kk[0]) + h * kk[1];
    e[2] = r * sqrtfWii(kk[1] * kk[1] + kk[0] * kk[0]) + h * kk[2];
    for (int i = 0; i < 3; i++)
        ctx.containment[i] = (dS[i] + e[i] <= hb[i] && e[i] <= hb[i] + dS[i]) ? 1 : 0;

    // 2. Box face axes.
    bool done = false;
    for (int i = 0; i < 3 && !done; i++) {
        float sep = fabsf(dS[i]) - (e[i] + hb[i]);
        if (sep > 0.0f)
            return 0;
        if (sep > best) {
            float Si[3];
            colOf(Si, S, i);
            // The sign follows the centre offset, so the recorded normal points from the cylinder
            // to the box, as the generators expect.
            record(sep, Si, dS[i] < 0.0f ? -1.0f : 1.0f);
            winner = eWin_Face;
            winFace = i;
            // With the cylinder contained along the other two axes, neither of those can separate
            // the shapes, and the remaining candidates are skipped.
            if (ctx.containment[(i + 1) % 3] && ctx.containment[(i + 2) % 3])
                done = true;
        }
    }

    if (!done) {
        // 3. The cylinder's axis.
        float da = dDot3(d, a);
        float sep = fabsf(da) - (h + hb[0] * kk[0] + hb[1] * kk[1] + hb[2] * kk[2]);
        if (sep > 0.0f)
            return 0;
        if (sep > best) {
            record(sep, a, da < 0.0f ? -1.0f : 1.0f);
            winner = eWin_Axis;
        }

        // 4. Radial, toward the box's nearest point.
        float s1[3], s2[3], lp[3], bp[3], w[3];
        madd3(s1, P, h, a);
        madd3(s2, P, -h, a);
        ClosestLineBoxPoints(s1, s2, Q, S, sides, lp, bp);
        sub3(w, bp, lp);
        // If the axis segment touches the box, the two closest points coincide and give no
        // direction, so the line between centres is used. Removing the part along the axis makes w
        // radial, which is why the cylinder's extent along it is simply r.
        if (dDot3(w, w) < kCylEpsilon)
            set3(w, d);
        madd3(w, w, -dDot3(w, a), a);
        Normalize3(w);
        float dw = dDot3(d, w);
        sep = fabsf(dw) - (r + fabsf(hb[0] * colDot(S, 0, w)) + fabsf(hb[1] * colDot(S, 1, w)) +
                           fabsf(hb[2] * colDot(S, 2, w)));
        if (sep > 0.0f)
            return 0;
        if (sep > best) {
            record(sep, w, dw < 0.0f ? -1.0f : 1.0f);
            winner = eWin_Radial;
        }

        // 5. Box edges against the cap rims.
        for (int i = 0; i < 3; i++) {
            int j = (i + 1) % 3, k = (i + 2) % 3;
            float E[3], Sj[3], Sk[3], c[3], f[3];
            colOf(E, S, i);
            colOf(Sj, S, j);
            colOf(Sk, S, k);
            dCross3(c, E, a);
            float csq = dDot3(c, c);
            // csq is the squared sine of the angle between edge and axis. Nearly parallel edges
            // give no usable cross product, and nearly perpendicular ones are left out as well.
            if (csq < 0.0001f || csq > 0.9999f)
                continue;
            float s = sqrtfWii(csq);
            Normalize3(c);
            dCross3(f, c, E);
            // The two signs pick each of the four box edges parallel to E; Ec is the edge's
            // midpoint. Seen along E the edge is a point, and c and f are the coordinates of that
            // view.
            for (int sj = -1; sj <= 1; sj += 2) {
                for (int sk = -1; sk <= 1; sk += 2) {
                    float Ec[3], v[3];
                    for (int q = 0; q < 3; q++)
                        Ec[q] = Q[q] + sj * hb[j] * Sj[q] + sk * hb[k] * Sk[q];
                    sub3(v, P, Ec);
                    float cv = dDot3(c, v);
                    if (fabsf(cv) > r)
                        continue;
                    float fv = dDot3(f, v);
                    float C[3], g[3];
                    // f has a positive component along the axis, so the sign of fv tells which cap
                    // lies on the edge's side. q is then how far the edge sits inward of that
                    // cap's centre, as seen along E.
                    madd3(C, P, fv >= 0.0f ? -h : h, a);
                    sub3(g, Ec, C);
                    float q = h * s - fabsf(fv);
                    // The rim reaches r * s along E and the edge hb[i] either way from its
                    // midpoint; beyond the sum of both, plus a small slack, they cannot meet.
                    if (!(fabsf(dDot3(g, E)) <= 0.01f + (r * s + hb[i])))
                        continue;
                    if (!(q <= 0.0f || q + s * (fabsf(cv) - r) <= 0.0f))
                        continue;
                    if (!(fabsf(dDot3(v, a)) <= 0.01f + (h + fabsf(dDot3(E, a)) * hb[i])))
                        continue;

                    float u[3], w2[3];
                    dCross3(u, E, a);
                    Normalize3(u);
                    dCross3(w2, a, u);
                    // Seen along E the rim is an ellipse, so the search becomes the nearest point
                    // on an ellipse to the point pt, and the ellipse normal found there is the
                    // candidate direction.
                    SEllipse ell;
                    rimEllipse(ell, u, w2, c, f, r);
                    float pt[2] = {dDot3(g, c), dDot3(g, f)};
                    // The sign of q picks the mode; within 0.01 of zero both are tried, so a small
                    // movement across the boundary does not lose a candidate.
                    int firstMode = q > 0.01f ? 1 : 0;
                    int lastMode = q < -0.01f ? 0 : 1;
                    for (int mode = firstMode; mode <= lastMode; mode++) {
                        float closest[2], en[2];
                        distPtEll(pt, ell, closest, en, mode);
                        float N[3];
                        for (int t = 0; t < 3; t++)
                            N[t] = en[0] * c[t] + en[1] * f[t];
                        float xN = dDot3(N, c0), zN = dDot3(N, c2);
                        float nl = sqrtfWii(xN * xN + zN * zN);
                        float X[3];
                        // X is the rim point farthest along N. If N runs along the axis there is
                        // no such point and the cap centre is kept.
                        set3(X, C);
                        if (nl > 0.0f)
                            for (int t = 0; t < 3; t++)
                                X[t] += r * (xN * c0[t] + zN * c2[t]) / nl;
                        float cylC = dDot3(P, N), cylE = cylExtent(h, r, dDot3(N, a));
                        float boxC = dDot3(Q, N);
                        float boxE = fabsf(hb[i] * dDot3(N, E)) + fabsf(hb[j] * dDot3(N, Sj)) +
                                     fabsf(hb[k] * dDot3(N, Sk));
                        // sepA takes the box as lying on the +N side of the cylinder, sepB below
                        // takes it on the -N side, so the recorded normal is N or its opposite.
                        float sepA = (boxC - boxE) - (cylC + cylE);
                        if (sepA > 0.0f)
                            return 0;
                        seeEdge(sepA, N, 1.0f, X);
                        if (sepA > best + kCylBoxEdgeBias) {
                            record(sepA, N, 1.0f);
                            winner = eWin_Edge;
                            set3(edgePoint, X);
                        }
                        float sepB = (cylC - cylE) - (boxC + boxE);
                        if (sepB > 0.0f)
                            return 0;
                        seeEdge(sepB, N, -1.0f, X);
                        if (sepB > best + kCylBoxEdgeBias) {
                            record(sepB, N, -1.0f);
                            winner = eWin_Edge;
                            set3(edgePoint, X);
                        }
                    }
                }
            }
        }
    }

    ContactGeom* out = contacts;
    int count = 0;
    switch (winner) {
    case eWin_Face:
        contactGenerate_CylBox_BoxAxis(ctx, winFace, out, count);
        break;
    case eWin_Axis:
        // The winning normal is the axis or its reverse, so h along it reaches the cap facing the
        // box. Both cap fields must be filled before the generator runs, as its depth test reads
        // capOffset.
        madd3(ctx.capCentre, P, h, ctx.normal);
        ctx.capOffset = dDot3(ctx.capCentre, ctx.normal);
        contactGenerate_CylBox_CylAxis(ctx, out, count);
        break;
    case eWin_Radial:
        count = contactGenerate_CylBox_Radial(ctx, out);
        break;
    case eWin_Edge:
    default:
        addContact(ctx, out, count, edgePoint, -best);
        return count;
    }
    // No direction separates the shapes, yet the winner's generator clipped
    // its points away: a box edge dips into a cap rim beside the face or
    // side line that won. An edge-rim direction that beat the winner, if
    // not by the margin it needs to win outright, gives the contact.
    if (count == 0 && edgeSeen && edgeSep > best) {
        // The normal has to be replaced before addContact, which takes the contact's direction
        // from ctx.
        set3(ctx.normal, edgeNormal);
        addContact(ctx, out, count, edgeSeenPoint, -edgeSep);
    }
    // The side line won but passes beside the box (a thin plate's edge cuts
    // into the side): the box's point deepest along the normal is the
    // contact when it lies inside the cylinder.
    if (count == 0 && winner == eWin_Radial) {
        float X[3];
        set3(X, Q);
        for (int i = 0; i < 3; i++) {
            float nS = colDot(S, i, ctx.normal);
            float off;
            // Moving by a half side against the normal goes deepest into the cylinder. Along an
            // axis square to the normal every position is equally deep, so the one nearest the
            // cylinder's centre is chosen, clamped to the box.
            if (fabsf(nS) > kCylEpsilon)
                off = nS > 0.0f ? -hb[i] : hb[i];
            else
                off = fminf(fmaxf(-dS[i], -hb[i]), hb[i]);   // nearest the cylinder's centre
            for (int c = 0; c < 3; c++)
                X[c] += off * S[4 * c + i];
        }
        float rel[3];
        sub3(rel, X, P);
        float along = dDot3(rel, a);
        // Inside means within h along the axis and, by Pythagoras, within the radius across it.
        // Otherwise the result stays at no contacts, although no tested direction separated the
        // shapes.
        if (fabsf(along) <= h && dDot3(rel, rel) - along * along <= ctx.cyl.radiusSq)
            addContact(ctx, out, count, X, -best);
    }
    return count;
}
