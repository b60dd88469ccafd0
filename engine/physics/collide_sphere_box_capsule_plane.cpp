// Sphere, box, capsule and plane geoms and their colliders.
#include "engine/physics/collide_sphere_box_capsule_plane.h"

#include "engine/physics/collider_table.h"
#include "engine/physics/collision_util.h"
#include "engine/physics/joint.h"
#include "engine/physics/collide_vec.h"
#include "engine/platform/gtfo.h"

#include <cmath>

// ---------------------------------------------------------------------------
// Classes

dxSphere::dxSphere(dxSpace* space, float r) : dxGeom(space, true)
{
    // The setters, getters and colliders below cast a dxGeom to its class without testing classId,
    // so callers must pass a geom of the matching class.
    classId = eGeomClass_Sphere;
    radius = r;
}

void dxSphere::computeAABB()
{
    // The pose update has to come first, because the bounds below are built from position.
    if (transform)
        geomUpdateTransformPoseForBox(this);
    for (int i = 0; i < 3; i++) {
        // Bounds are stored as pairs per axis, minimum at the even index and maximum at the odd
        // one.
        aabb[2 * i] = position[i] - radius;
        aabb[2 * i + 1] = position[i] + radius;
    }
}

dxBox::dxBox(dxSpace* space, float lx, float ly, float lz) : dxGeom(space, true)
{
    classId = eGeomClass_Box;
    side[0] = lx;
    side[1] = ly;
    side[2] = lz;
    // GeomBoxSetLengths writes just the first three entries, so this one keeps its 0.
    side[3] = 0.0f;
}

void dxBox::computeAABB()
{
    if (transform)
        geomUpdateTransformPoseForBox(this);
    const float* R = rotation;
    for (int i = 0; i < 3; i++) {
        // Half the box's extent along world axis i, adding up what each rotated side contributes.
        // A cube of side 2 turned 45 degrees about z reaches 0.5 * (1.414 + 1.414) = 1.414 along
        // x.
        float e = 0.5f * (fabsf(R[4 * i] * side[0]) + fabsf(R[4 * i + 1] * side[1]) + fabsf(R[4 * i + 2] * side[2]));
        aabb[2 * i] = position[i] - e;
        aabb[2 * i + 1] = position[i] + e;
    }
}

dxCapsule::dxCapsule(dxSpace* space, float r, float l) : dxGeom(space, true)
{
    classId = eGeomClass_Capsule;
    radius = r;
    length = l;
}

void dxCapsule::computeAABB()
{
    if (transform)
        geomUpdateTransformPoseForBox(this);
    const float* R = rotation;
    for (int i = 0; i < 3; i++) {
        // The capsule's axis is its local z, column 2 of the rotation, and length leaves out the
        // round caps. With radius 0.5 and length 2, an upright capsule reaches 1.5 along z and 0.5
        // along x.
        float e = radius + 0.5f * fabsf(R[4 * i + 2] * length);
        aabb[2 * i] = position[i] - e;
        aabb[2 * i + 1] = position[i] + e;
    }
}

dxPlane::dxPlane(dxSpace* space, float a, float b, float c, float d) : dxGeom(space, true)
{
    classId = eGeomClass_Plane;
    // The plane is the set of points x with p[0..2] dot x = p[3]. The values are stored as given,
    // and the colliders treat the first three as a unit normal, so the caller has to supply one.
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
}

// A plane reaches everywhere.
void dxPlane::computeAABB()
{
    // No pose is read, since the plane equation is used directly in world space.
    for (int i = 0; i < 3; i++) {
        aabb[2 * i] = -InfinityValueBytes;
        aabb[2 * i + 1] = InfinityValueBytes;
    }
}

dxGeom* CreateSphere(dxSpace* space, float radius)
{
    dxSphere* g = new dxSphere(space, radius);
    if (!g)
        GTFO("Out of memory");
    return g;
}

void GeomSphereSetRadius(dxGeom* g, float r)
{
    ((dxSphere*)g)->radius = r;
    // The bounds were computed from the old radius, so a resize is reported in the same way as a
    // move.
    GeomMoved(g);
}

float GeomSphereGetRadius(dxGeom* g) { return ((dxSphere*)g)->radius; }

dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz)
{
    dxBox* g = new dxBox(space, lx, ly, lz);
    if (!g)
        GTFO("Out of memory");
    return g;
}

void GeomBoxSetLengths(dxGeom* g, float lx, float ly, float lz)
{
    dxBox* b = (dxBox*)g;
    b->side[0] = lx;
    b->side[1] = ly;
    b->side[2] = lz;
    GeomMoved(g);
}

void GeomBoxGetLengths(dxGeom* g, float out[3])
{
    const dxBox* b = (const dxBox*)g;
    out[0] = b->side[0];
    out[1] = b->side[1];
    out[2] = b->side[2];
}

dxGeom* CreateCapsule(dxSpace* space, float radius, float length)
{
    dxCapsule* g = new dxCapsule(space, radius, length);
    if (!g)
        GTFO("Out of memory");
    return g;
}

void GeomCapsuleSetParams(dxGeom* g, float radius, float length)
{
    dxCapsule* c = (dxCapsule*)g;
    c->radius = radius;
    c->length = length;
    GeomMoved(g);
}

void GeomCapsuleGetParams(dxGeom* g, float* radius, float* length)
{
    const dxCapsule* c = (const dxCapsule*)g;
    *radius = c->radius;
    *length = c->length;
}

void GeomPlaneGetParams(dxGeom* g, float out[4])
{
    const dxPlane* p = (const dxPlane*)g;
    for (int i = 0; i < 4; i++)
        out[i] = p->p[i];
}

// ---------------------------------------------------------------------------
// Colliders

int CollideSphereSphere(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int)
{
    return CollideSpheres(o1->position, ((dxSphere*)o1)->radius, o2->position, ((dxSphere*)o2)->radius, contacts);
}

int CollideSphereBox(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int)
{
    const dxBox* box = (const dxBox*)o2;
    const float radius = ((dxSphere*)o1)->radius;
    const float* R = o2->rotation;
    const float* sp = o1->position;
    float p[3] = {sp[0] - o2->position[0], sp[1] - o2->position[1], sp[2] - o2->position[2]};
    float t[3], l[3];
    bool outside = false;
    for (int i = 0; i < 3; i++) {
        l[i] = 0.5f * box->side[i];
        // The sphere's centre in box axes, clamped per axis to the half sides. After the loop t is
        // the box point nearest the centre, and outside tells whether any clamp took effect.
        t[i] = colDot(R, i, p);
        if (t[i] < -l[i]) {
            t[i] = -l[i];
            outside = true;
        } else if (t[i] > l[i]) {
            t[i] = l[i];
            outside = true;
        }
    }

    if (!outside) {
        // Centre inside: push out through the nearest face.
        int best = 0;
        // Distance from the centre to the nearer face on each axis. With half sides of 1 and t =
        // (0.2, 0, 0.9) the distances are 0.8, 1 and 0.1, so the sphere leaves through the +z
        // face.
        float least = l[0] - fabsf(t[0]);
        for (int i = 1; i < 3; i++) {
            float d = l[i] - fabsf(t[i]);
            if (d < least) {
                least = d;
                best = i;
            }
        }
        float n[3];
        colOf(n, R, best);
        float sgn = (t[best] > 0.0f) ? 1.0f : -1.0f;
        for (int i = 0; i < 3; i++)
            n[i] *= sgn;
        // The centre must first reach the face and then clear it by a radius: 0.1 plus radius 0.5
        // gives depth 0.6.
        setContact(contacts, sp, n, least + radius);
        return 1;
    }

    float q[3], r[3];
    dMultiplyR(q, R, t);
    for (int i = 0; i < 3; i++)
        r[i] = p[i] - q[i];
    // r runs from the nearest box point to the sphere's centre, so once normalized it pushes the
    // sphere away from the box. Exact touching, at depth 0, still counts as a contact.
    float depth = radius - sqrtfWii(dDot3(r, r));
    if (depth < 0.0f)
        return 0;
    float pos[3] = {q[0] + o2->position[0], q[1] + o2->position[1], q[2] + o2->position[2]};
    Normalize3(r);
    setContact(contacts, pos, r, depth);
    return 1;
}

int CollideSpherePlane(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int)
{
    const float* n = ((dxPlane*)o2)->p;
    const float radius = ((dxSphere*)o1)->radius;
    const float* sp = o1->position;
    // Everything behind the plane is solid. Over the ground z = 0, radius 0.5 with its centre at
    // 0.3 gives depth 0.2, and a centre at -2 gives 2.5.
    float depth = n[3] - dDot3(n, sp) + radius;
    if (depth < 0.0f)
        return 0;
    float pos[3] = {sp[0] - n[0] * radius, sp[1] - n[1] * radius, sp[2] - n[2] * radius};
    setContact(contacts, pos, n, depth);
    return 1;
}

int CollideBoxPlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip)
{
    const float* side = ((dxBox*)o1)->side;
    const float* n = ((dxPlane*)o2)->p;
    const float* R = o1->rotation;
    float A[3], B[3];
    for (int i = 0; i < 3; i++) {
        // A[i] is the signed change in height over the plane along a whole side i. Half the
        // magnitudes added together give the box's reach towards the plane.
        A[i] = side[i] * colDot(R, i, n);
        B[i] = fabsf(A[i]);
    }
    float depth = n[3] + 0.5f * (B[0] + B[1] + B[2]) - dDot3(n, o1->position);
    if (depth < 0.0f)
        return 0;

    int maxc = flags & 0xFFFF;
    if (maxc < 1)
        maxc = 1;
    // ks below holds two edges, so together with the deepest vertex there can be at most three
    // contacts; a higher limit would read past its end.
    if (maxc > 3)
        maxc = 3;

    // The deepest vertex.
    float p[3] = {o1->position[0], o1->position[1], o1->position[2]};
    for (int i = 0; i < 3; i++) {
        // Each half side is taken in the direction that goes against the plane normal, which leads
        // from the centre to the deepest corner.
        float k = (A[i] > 0.0f) ? -0.5f * side[i] : 0.5f * side[i];
        for (int j = 0; j < 3; j++)
            p[j] += k * R[4 * j + i];
    }
    setContact(contacts, p, n, depth);
    if (maxc == 1)
        return 1;

    // Walk along the edges of least projected length.
    int k1, k2;
    // k1 is the axis with the smallest B and k2 the smaller of the other two. A box flat on the
    // ground has B = (0, 0, height), which gives k1 = 1 and k2 = 0, so the contacts are corners of
    // the bottom face.
    if (B[0] < B[1])
        k1 = (B[2] < B[0]) ? 2 : 0;
    else
        k1 = (B[2] < B[1]) ? 2 : 1;
    if (k1 == 0)
        k2 = (B[1] < B[2]) ? 1 : 2;
    else if (k1 == 2)
        k2 = (B[0] < B[1]) ? 0 : 1;
    else
        k2 = (B[0] < B[2]) ? 0 : 2;

    int ks[2] = {k1, k2};
    int written = 1;
    for (int s = 0; s < maxc - 1; s++) {
        int k = ks[s];
        depth -= B[k];
        if (depth < 0.0f)
            break;
        float q[3];
        // The sign is the reverse of the one that led to p, and the full side is used, so q is the
        // corner at the other end of that edge. Both edges start from p.
        float sgn = (A[k] > 0.0f) ? side[k] : -side[k];
        for (int j = 0; j < 3; j++)
            q[j] = p[j] + sgn * R[4 * j + k];
        setContact(contactAt(contacts, written, skip), q, n, depth);
        written++;
    }
    return written;
}

int CollideCapsuleSphere(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int)
{
    const dxCapsule* cap = (const dxCapsule*)o1;
    const float* R = o1->rotation;
    const float* p1 = o1->position;
    const float* p2 = o2->position;
    float diff[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    // Projects the sphere's centre onto the capsule's axis and clamps it to the segment, after
    // which the capsule acts as a sphere at that point. With h = 1, a centre 3 along the axis uses
    // the end at 1.
    float alpha = colDot(R, 2, diff);
    float h = 0.5f * cap->length;
    if (alpha > h)
        alpha = h;
    if (alpha < -h)
        alpha = -h;
    float q[3];
    for (int i = 0; i < 3; i++)
        q[i] = p1[i] + alpha * R[4 * i + 2];
    return CollideSpheres(q, cap->radius, p2, ((dxSphere*)o2)->radius, contacts);
}

int CollideCapsuleCapsule(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip)
{
    const dxCapsule* c1 = (const dxCapsule*)o1;
    const dxCapsule* c2 = (const dxCapsule*)o2;
    const float* pos1 = o1->position;
    const float* pos2 = o2->position;
    const float lz1 = 0.5f * c1->length;
    const float lz2 = 0.5f * c2->length;
    float a1[3], a2[3];
    colOf(a1, o1->rotation, 2);
    colOf(a2, o2->rotation, 2);
    float a1a2 = dDot3(a1, a2);
    // This is the squared sine of the angle between the unit axes, so the limit of 0.00001 is
    // reached at about 0.18 degrees.
    float det = 1.0f - a1a2 * a1a2;

    if (det < 0.00001f) {
        // Nearly parallel: contacts at the ends of the axes' overlap.
        if (a1a2 < 0.0f)
            for (int i = 0; i < 3; i++)
                a2[i] = -a2[i];
        float d[3] = {pos1[0] - pos2[0], pos1[1] - pos2[1], pos1[2] - pos2[2]};
        // A point at alpha on axis 1 lies beside alpha + k on axis 2, once a2 points the same way
        // as a1. With half lengths of 1 and k = 0.5, lo = -1 and hi = 0.5, which matches -0.5 to 1
        // on axis 2.
        float k = dDot3(a1, d);
        float lo = fmaxf(-lz1, -lz2 - k);
        float hi = fminf(lz1, lz2 - k);
        // If lo exceeds hi, the segments do not lie side by side, and the general test below
        // handles them end to end.
        if (lo <= hi) {
            float q1[3], q2[3];
            if ((flags & 0xFFFF) >= 2 && lo < hi) {
                for (int i = 0; i < 3; i++) {
                    q1[i] = pos1[i] + lo * a1[i];
                    q2[i] = pos2[i] + (lo + k) * a2[i];
                }
                if (CollideSpheres(q1, c1->radius, q2, c2->radius, contacts)) {
                    for (int i = 0; i < 3; i++) {
                        q1[i] = pos1[i] + hi * a1[i];
                        q2[i] = pos2[i] + (hi + k) * a2[i];
                    }
                    if (CollideSpheres(q1, c1->radius, q2, c2->radius, contactAt(contacts, 1, skip)))
                        return 2;
                }
            }
            // Reached when one contact is wanted, when the overlap is a single point, or when
            // either end failed to touch. The middle of the overlap is then tested, and its
            // contact replaces one already written for the first end.
            float alpha1 = 0.5f * (lo + hi);
            for (int i = 0; i < 3; i++) {
                q1[i] = pos1[i] + alpha1 * a1[i];
                q2[i] = pos2[i] + (alpha1 + k) * a2[i];
            }
            return CollideSpheres(q1, c1->radius, q2, c2->radius, contacts);
        }
    }

    // The general case reduces to two spheres placed at the closest points of the two axis
    // segments.
    float e1a[3], e1b[3], e2a[3], e2b[3], cp1[3], cp2[3];
    for (int i = 0; i < 3; i++) {
        e1a[i] = pos1[i] + lz1 * a1[i];
        e1b[i] = pos1[i] - lz1 * a1[i];
        e2a[i] = pos2[i] + lz2 * a2[i];
        e2b[i] = pos2[i] - lz2 * a2[i];
    }
    ClosestLineSegmentPoints(e1a, e1b, e2a, e2b, cp1, cp2);
    return CollideSpheres(cp1, c1->radius, cp2, c2->radius, contacts);
}

int CollideCapsulePlane(dxGeom* o1, dxGeom* o2, int flags, ContactGeom* contacts, int skip)
{
    const dxCapsule* cap = (const dxCapsule*)o1;
    const float* n = ((dxPlane*)o2)->p;
    float axis[3];
    colOf(axis, o1->rotation, 2);
    // Picks the end that reaches deeper, so if it misses the plane there is no need to try the
    // other. An axis pointing up along the normal gives -1, the lower end.
    float sign = (dDot3(n, axis) > 0.0f) ? -1.0f : 1.0f;
    float h = 0.5f * cap->length * sign;
    float p[3], q[3];
    for (int i = 0; i < 3; i++)
        p[i] = o1->position[i] + axis[i] * h;
    float depth = n[3] - dDot3(n, p) + cap->radius;
    if (depth < 0.0f)
        return 0;
    for (int i = 0; i < 3; i++)
        q[i] = p[i] - n[i] * cap->radius;
    setContact(contacts, q, n, depth);
    if ((flags & 0xFFFF) < 2)
        return 1;
    // h carries the sign chosen above, so subtracting it here gives the opposite end.
    for (int i = 0; i < 3; i++)
        p[i] = o1->position[i] - axis[i] * h;
    depth = n[3] - dDot3(n, p) + cap->radius;
    if (depth < 0.0f)
        return 1;
    for (int i = 0; i < 3; i++)
        q[i] = p[i] - n[i] * cap->radius;
    setContact(contactAt(contacts, 1, skip), q, n, depth);
    return 2;
}

// ---------------------------------------------------------------------------
// Capsule against box

int CollideCapsuleBox(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    const dxCapsule* cap = (const dxCapsule*)o1;
    const float* boxSide = ((dxBox*)o2)->side;
    const float* P = o1->position;
    const float* C = o2->position;
    const float* R = o2->rotation;
    float a[3];
    colOf(a, o1->rotation, 2);
    const float h = 0.5f * cap->length;
    const float r = cap->radius;
    const float e[3] = {0.5f * boxSide[0], 0.5f * boxSide[1], 0.5f * boxSide[2]};
    float d[3] = {P[0] - C[0], P[1] - C[1], P[2] - C[2]};

    // Face axes in the order b0, b2, b1.
    float ab[3], db[3], H[3];
    for (int i = 0; i < 3; i++) {
        ab[i] = colDot(R, i, a);
        db[i] = colDot(R, i, d);
    }
    const int order[3] = {0, 2, 1};
    for (int k = 0; k < 3; k++) {
        int i = order[k];
        // Overlap of the two shapes along box axis i. A negative value means a gap, and the shapes
        // cannot touch.
        H[i] = fabsf(h * ab[i]) + r + e[i] - fabsf(db[i]);
        if (H[i] < 0.0f)
            return 0;
    }
    float best;
    int code;
    // Keeps the smallest overlap. Codes 0 to 2 are the box axis itself and 4 to 6 the same axis
    // negated, chosen by the side the capsule's centre is on, so that the normal leads from box to
    // capsule. On equal overlaps axis 0 is preferred, then axis 2.
    best = (H[2] < H[0]) ? H[2] : H[0];
    if (H[1] < best) {
        best = H[1];
        code = (db[1] > 0.0f) ? 1 : 5;
    } else if (H[0] > H[2]) {
        code = (db[2] > 0.0f) ? 2 : 6;
    } else {
        code = (db[0] > 0.0f) ? 0 : 4;
    }

    // Edge axes: the capsule axis crossed with each box axis, in box coordinates.
    float mBest[3] = {0.0f, 0.0f, 0.0f};
    const float edges[3][3] = {{h * ab[2], 0.0f, -h * ab[0]},
                               {0.0f, -h * ab[2], h * ab[1]},
                               {-h * ab[1], h * ab[0], 0.0f}};
    for (int k = 0; k < 3; k++) {
        float m[3] = {edges[k][0], edges[k][1], edges[k][2]};
        // The cross product vanishes when the capsule runs along that box axis or has no length;
        // normalizing it would give no usable direction.
        if (dDot3(m, m) <= 0.000001f)
            continue;
        Normalize3(m);
        float N = dDot3(m, db);
        // The capsule's length adds nothing here because m is perpendicular to its axis; just the
        // radius and the box's reach count.
        float pen = r + fabsf(m[0]) * e[0] + fabsf(m[1]) * e[1] + fabsf(m[2]) * e[2] - fabsf(N);
        if (best > pen) {
            // best is never negative at this point, so a negative pen always gets past the outer
            // comparison and no separating axis is missed.
            if (pen < 0.0f)
                return 0;
            best = pen;
            for (int i = 0; i < 3; i++)
                mBest[i] = m[i];
            code = (N > 0.0f) ? 8 : 9;
        }
    }

    float n[3];
    // Taking the radius off an overlap leaves that of the bare axis segment with the box. If best
    // is above r, no tested axis separates the segment from the box, closest points would
    // coincide, and the stored axis must supply the normal.
    if (best > r - 0.001f) {
        // The capsule's axis reaches into the box.
        if (code <= 2) {
            colOf(n, R, code);
        } else if (code <= 6) {
            colOf(n, R, code - 4);
            for (int i = 0; i < 3; i++)
                n[i] = -n[i];
        } else {
            float m[3] = {mBest[0], mBest[1], mBest[2]};
            if (code == 9)
                for (int i = 0; i < 3; i++)
                    m[i] = -m[i];
            dMultiplyR(n, R, m);
        }
    } else {
        float s1[3], s2[3], pl[3], pb[3];
        for (int i = 0; i < 3; i++) {
            s1[i] = P[i] + h * a[i];
            s2[i] = P[i] - h * a[i];
        }
        // Here some axis shows a gap of at least 0.001 between segment and box, so dist cannot be
        // zero in the division below. Near a corner the true distance can exceed that gap, which
        // is why the depth is worked out again and may rule out contact.
        ClosestLineBoxPoints(s1, s2, C, R, boxSide, pl, pb);
        float v[3] = {pl[0] - pb[0], pl[1] - pb[1], pl[2] - pb[2]};
        float dist = sqrtfWii(dDot3(v, v));
        best = r - dist;
        if (best < 0.0f)
            return 0;
        for (int i = 0; i < 3; i++)
            n[i] = v[i] / dist;
    }

    float an = dDot3(a, n);
    // A limit of 0.2 means the capsule's axis is within about 11.5 degrees of lying square to the
    // normal.
    if (fabsf(an) < 0.2f) {
        // Lying along a face: the capsule's line of contact clipped to the box.
        CVector c1(P[0] - h * a[0] - r * n[0], P[1] - h * a[1] - r * n[1], P[2] - h * a[2] - r * n[2]);
        CVector c2(P[0] + h * a[0] - r * n[0], P[1] + h * a[1] - r * n[1], P[2] + h * a[2] - r * n[2]);
        CVector centre(C[0], C[1], C[2]);
        if (clipSegToBox(c1, c2, centre, R, CVector(e[0], e[1], e[2]))) {
            // The height along n of the lower end of the contact line, before clipping. That
            // height is given the full depth.
            float base = dDot3(n, P) - r - fabsf(h * an);
            float pts[2][3] = {{c1.x, c1.y, c1.z}, {c2.x, c2.y, c2.z}};
            for (int k = 0; k < 2; k++) {
                // Depth shrinks as a point rises above base. With h = 1 and an = 0.1 the ends
                // differ by 0.2 in height, so best = 0.25 gives 0.25 and 0.05 if nothing is
                // clipped away.
                float depth = best - (dDot3(n, pts[k]) - base);
                if (depth > -0.001f && depth < 0.0f)
                    depth = 0.0f;
                setContact(contactAt(contacts, k, skip), pts[k], n, depth);
            }
            return 2;
        }
    }

    float q[3];
    // Picks the end lying farthest against the normal: if the axis points along n, that is the end
    // at -h. An axis exactly square to n has no deeper end, so the middle is used.
    float s = (h * an > 0.0f) ? -h : (h * an < 0.0f ? h : 0.0f);
    for (int i = 0; i < 3; i++)
        q[i] = P[i] + s * a[i] - r * n[i];
    setContact(contacts, q, n, best);
    return 1;
}
