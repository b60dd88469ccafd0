// The cylinder geom, its convex proxy, the helpers its colliders share and
// its colliders against spheres, planes and capsules.
#include "engine/physics/cylinder.h"

#include "engine/collide/ellipse.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "engine/physics/collision_util.h"
#include "engine/physics/cylinder_util.h"
#include "engine/platform/gtfo.h"

#include <cmath>

// Read once, in the dxCylinder constructor: a cylinder made while this is null keeps a null proxy,
// and CollideConvexCylinder then reports no contacts for it.
CylinderProxyCreateFn gCylinderProxyCreate = nullptr;

// ---------------------------------------------------------------------------
// The geom

int cylinderProxySides(float radius)
{
    // The limits are exclusive, so a radius of exactly 1 already gets 6 sides.
    if (radius < 1.0f)
        return 4;
    if (radius < 2.0f)
        return 6;
    if (radius < 4.0f)
        return 8;
    if (radius < 6.0f)
        return 10;
    if (radius < 8.0f)
        return 12;
    if (radius < 16.0f)
        return 14;
    // Sixteen is also the most vertices one polygon face of the convex build can hold, so each end
    // of the prism still fits in a single face.
    return 16;
}

// Fills 2n vertices, the top ring first and the bottom ring from index n, and 4n - 4 triangles: 2n
// for the sides and n - 2 for each end. With n = 4 that is 8 vertices and 12 triangles. The
// corners lie on the circle, so the flat sides run inside the true cylinder.
void buildCylinderProxyMesh(float radius, float length, int n, float* vertices, unsigned short* triangles)
{
    const float half = 0.5f * length;
    for (int i = 0; i < n; i++) {
        float angle = 6.2831855f * (float)i / (float)n;
        float x = radius * sinf(angle);
        float z = radius * cosf(angle);
        float* top = vertices + 3 * i;
        float* bottom = vertices + 3 * (n + i);
        top[0] = x;
        top[1] = half;
        top[2] = z;
        bottom[0] = x;
        bottom[1] = -half;
        bottom[2] = z;
    }
    unsigned short* t = triangles;
    auto tri = [&t](int a, int b, int c) {
        t[0] = (unsigned short)a;
        t[1] = (unsigned short)b;
        t[2] = (unsigned short)c;
        t += 3;
    };
    for (int i = 0; i < n; i++) {
        // The last side wraps round to vertex 0.
        int j = (i + 1) % n;
        tri(i, n + i, n + j);
        tri(n + j, j, i);
    }
    // Each end is a fan from its ring's first vertex. The bottom fan swaps its last two indices so
    // that its normals point down; with n = 4 the top gives (0,1,2), (0,2,3) and the bottom
    // (4,6,5), (4,7,6).
    for (int k = 1; k <= n - 2; k++)
        tri(0, k, k + 1);
    for (int k = 1; k <= n - 2; k++)
        tri(n, n + k + 1, n + k);
}

dxCylinder::dxCylinder(dxSpace* space, float r, float l) : dxGeom(space, true)
{
    classId = eGeomClass_Cylinder;
    radius = r;
    length = l;
    proxy = nullptr;
    if (gCylinderProxyCreate) {
        int n = cylinderProxySides(r);
        float vertices[3 * kCylinderProxyMaxVertices];
        unsigned short triangles[3 * kCylinderProxyMaxTriangles];
        buildCylinderProxyMesh(r, l, n, vertices, triangles);
        char err[256] = "";
        bool failed = false;
        // The proxy is created with a null space and belongs to this cylinder, whose destructor
        // destroys it. Its pose is not set here; CollideConvexCylinder places it before each use.
        proxy = gCylinderProxyCreate(nullptr, vertices, 2 * n, triangles, 4 * n - 4, err, &failed);
    }
}

dxCylinder::~dxCylinder()
{
    if (proxy)
        GeomDestroy(proxy);
    proxy = nullptr;
}

void dxCylinder::computeAABB()
{
    // The pose has to be refreshed first, since the loop below reads rotation and position.
    if (transform)
        geomUpdateTransformPoseForBox(this);
    const float* R = rotation;
    for (int k = 0; k < 3; k++) {
        // Bounds the box around the cylinder, not the round shape, so the result can be larger
        // than needed: turned 45 degrees about its own upright axis, the radius counts as 1.414
        // times itself.
        float e = 0.5f * fabsf(R[4 * k + 1] * length) + radius * (fabsf(R[4 * k]) + fabsf(R[4 * k + 2]));
        aabb[2 * k] = position[k] - e;
        aabb[2 * k + 1] = position[k] + e;
    }
}

dxGeom* CreateCylinder(dxSpace* space, float radius, float length)
{
    dxCylinder* g = new dxCylinder(space, radius, length);
    if (!g)
        GTFO("Out of memory");
    return g;
}

void GeomCylinderSetParams(dxGeom* g, float radius, float length)
{
    dxCylinder* c = (dxCylinder*)g;
    c->radius = radius;
    c->length = length;
}

void GeomCylinderGetParams(dxGeom* g, float* radius, float* length, dxGeom** proxy)
{
    const dxCylinder* c = (const dxCylinder*)g;
    *radius = c->radius;
    *length = c->length;
    // Callers that only want the sizes pass null; the geom handed out stays owned by the cylinder.
    if (proxy)
        *proxy = c->proxy;
}

// ---------------------------------------------------------------------------
// Shared helpers

int clipSegToCylinder(float t[2], const float* p0, const float* p1, const SLocalContact_BaseCylinder& cyl,
                      const float* planeNormal, float planeOffset)
{
    // The part of the segment kept is a range of its parameter, 0 at p0 and 1 at p1. The plane,
    // when given, narrows it to the side where the signed distance is not positive, and the tube
    // narrows it further. The tube is endless here: the caps are not tested.
    float tLo = 0.0f, tHi = 1.0f;
    if (planeNormal) {
        float s0 = dDot3(p0, planeNormal) - planeOffset;
        float s1 = dDot3(p1, planeNormal) - planeOffset;
        if (s0 >= 0.0f && s1 >= 0.0f)
            return 0;
        // One positive distance means the other is negative, so the divisor cannot be zero.
        // Distances 1 and -3 give tLo = -1 / -4 = 0.25.
        if (s0 > 0.0f)
            tLo = -s0 / (s1 - s0);
        if (s1 > 0.0f)
            tHi = -s0 / (s1 - s0);
    }
    const float* R = cyl.rotation;
    float rel[3] = {p0[0] - cyl.position[0], p0[1] - cyl.position[1], p0[2] - cyl.position[2]};
    float seg[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    // Only the components across the cylinder's axis matter, which turns the problem into a
    // segment against a circle.
    float x0 = colDot(R, 0, rel), z0 = colDot(R, 2, rel);
    float dx = colDot(R, 0, seg), dz = colDot(R, 2, seg);
    float q = x0 * x0 + z0 * z0;
    float r2 = cyl.radiusSq;
    float c0, c1;
    float xe = x0 + dx, ze = z0 + dz;
    // A disc is convex, so with both ends inside, the whole segment is inside.
    if (q <= r2 && xe * xe + ze * ze <= r2) {
        c0 = 0.0f;
        c1 = 1.0f;
    } else {
        float a = dx * dx + dz * dz;
        // The segment runs along the axis with an end outside the circle, so there is no crossing
        // to solve for, and a is too small to divide by.
        if (a <= kCylEpsilon)
            return 0;
        float h = -(x0 * dx + z0 * dz);
        if (q > r2 && h <= 0.0f)
            return 0;
        // Solves a·c² - 2h·c + (q - r2) = 0 for the two crossings. With radius 1, x0 = -2 and dx =
        // 4: a = 16, h = 8, D = 64 - 48 = 16, so c = 0.25 and 0.75.
        float D = h * h - (q - r2) * a;
        if (D < 0.0f)
            return 0;
        float sq = sqrtfWii(D);
        c0 = (h - sq) / a;
        c1 = (h + sq) / a;
        if ((c0 > 1.0f && c1 > 1.0f) || (c0 < 0.0f && c1 < 0.0f))
            return 0;
    }
    // If the plane's range and the tube's range do not meet, both values clamp to the same end and
    // the result is a single point: 0 to 0.3 against 0.5 to 0.8 gives 0.3 twice.
    auto clampRange = [tLo, tHi](float v) { return v < tLo ? tLo : (v > tHi ? tHi : v); };
    c0 = clampRange(c0);
    c1 = clampRange(c1);
    if (c0 <= c1) {
        t[0] = c0;
        t[1] = c1;
    } else {
        t[0] = c1;
        t[1] = c0;
    }
    return 1;
}

static void swap3(float* a, float* b)
{
    for (int i = 0; i < 3; i++) {
        float tmp = a[i];
        a[i] = b[i];
        b[i] = tmp;
    }
}

// Puts one contact where the overlap of two near-parallel tubes stops, at whichever of the ends a1
// and b1 comes first. The end points are swapped in place, so callers must pass copies. On success
// contact moves on one slot; on a negative depth it stays put and 0 is returned.
int parallelTubeContact(float* a0, float* a1, float ra, float* b0, float* b1, float rb, const float* normal,
                        float, ContactGeom*& contact, int stride)
{
    float da[3], db[3];
    sub3(da, a1, a0);
    sub3(db, b1, b0);
    // Both axes must run the same way, or a1 and b1 would be opposite ends.
    if (dDot3(da, db) < 0.0f) {
        swap3(b0, b1);
        sub3(db, b1, b0);
    }
    float ua[3] = {da[0], da[1], da[2]};
    float ub[3] = {db[0], db[1], db[2]};
    Normalize3(ua);
    Normalize3(ub);
    float w[3];
    sub3(w, b1, a1);
    // sA tells how far a1 lies beyond b1, sB how far b1 lies beyond a1. After the choice below b1
    // is the further end, and the radii follow their tubes.
    float sA = -dDot3(w, ua);
    float sB = dDot3(w, ub);
    const float* u;
    float s;
    if (sB < sA) {
        // The other tube's end lies further along: work from it instead.
        swap3(a0, b0);
        swap3(a1, b1);
        float tmp = ra;
        ra = rb;
        rb = tmp;
        u = ua;
        s = sA;
    } else {
        u = ub;
        s = sB;
    }
    float Q[3], v[3];
    // Q steps back along b's axis until it is level with a1. If b ends at (5,0), a ends at (3,1)
    // and the radii are 0.5 and 0.7, Q is (3,0), len 1 and depth 0.2.
    madd3(Q, b1, -s, u);
    sub3(v, a1, Q);
    float len = sqrtfWii(dDot3(v, v));
    float depth = ra + rb - len;
    if (depth < 0.0f)
        return 0;
    // Q moves from the axis out to b's surface. Coinciding axes give no direction to move in, so Q
    // stays on the axis.
    if (len > kCylEpsilon)
        madd3(Q, Q, rb / len, v);
    float n[3] = {-normal[0], -normal[1], -normal[2]};
    writeCylContact(contact, Q, n, depth);
    contact = contactAt(contact, 1, stride);
    return 1;
}

// Finds the chord that an axis lying across a cap makes on that cap. The cap is the one facing
// against m; c runs across the lying axis and c2 from the lying shape into the cap. The axes must
// not be near parallel, since c is their cross product and len its length.
void capChord(SCapChord& out, const float* capPos, const float* capAxis, float capHalf, float capRadius,
              const float* lyingPos, const float* lyingAxis, const float* m)
{
    bool facing = dDot3(m, capAxis) <= 0.0f;
    float C[3], e[3], c[3];
    madd3(C, capPos, facing ? capHalf : -capHalf, capAxis);
    sub3(e, lyingPos, C);
    if (facing)
        dCross3(c, capAxis, lyingAxis);
    else
        dCross3(c, lyingAxis, capAxis);
    out.len = sqrtfWii(dDot3(c, c));
    Normalize3(c);
    dCross3(out.c2, c, lyingAxis);
    // Slides the lying axis along m until its c2 part vanishes and takes the offset along c that
    // remains.
    float along = dDot3(e, c) - dDot3(m, c) * dDot3(e, out.c2) / dDot3(m, out.c2);
    madd3(out.F, C, along, c);
    dCross3(out.t, c, capAxis);
    // The cross product above was taken the other way round for this cap; the flip makes t follow
    // lyingAxis for both.
    if (!facing)
        for (int i = 0; i < 3; i++)
            out.t[i] = -out.t[i];
    // Half the chord by Pythagoras: radius 5 and offset 3 give 4. An axis passing outside the cap
    // gives 0.
    out.half = fabsf(along) < capRadius ? sqrtfWii(capRadius * capRadius - along * along) : 0.0f;
    out.eb = dDot3(e, lyingAxis);
}

void closestAxisPoints(SAxisClosest& out, const float* P1, const float* a1, float h1, const float* P2,
                       const float* a2, float h2)
{
    madd3(out.top1, P1, h1, a1);
    madd3(out.bot1, P1, -h1, a1);
    madd3(out.top2, P2, h2, a2);
    madd3(out.bot2, P2, -h2, a2);
    ClosestSegSeg(out.top1, out.bot1, out.top2, out.bot2, &out.t1, &out.t2);
    out.inner1 = out.t1 > 0.0f && out.t1 < 1.0f;
    out.inner2 = out.t2 > 0.0f && out.t2 < 1.0f;
    // The parameters count from the top end, so with half length 2 and t1 = 0.25 the point lies 1
    // below the top.
    madd3(out.p1, out.top1, -2.0f * h1 * out.t1, a1);
    madd3(out.p2, out.top2, -2.0f * h2 * out.t2, a2);
}

// ---------------------------------------------------------------------------
// Cylinder against sphere

int CollideCylS(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int)
{
    // A separating-axis test: each direction gives a signed gap, a positive one ends the test, and
    // the largest (least overlap) supplies normal and depth. The normal points from the cylinder
    // to the sphere until it is turned round for output.
    const dxCylinder* cyl = (const dxCylinder*)o1;
    const float r = cyl->radius;
    const float h = 0.5f * cyl->length;
    const float* R = o1->rotation;
    const float* P = o1->position;
    const float* S = o2->position;
    const float s = ((dxSphere*)o2)->radius;
    float a[3];
    colOf(a, R, 1);
    float d[3];
    sub3(d, S, P);

    float da = dDot3(d, a);
    float best = fabsf(da) - (h + s);
    if (best > 0.0f)
        return 0;
    bool axisWon = true;
    float normal[3] = {0.0f, 0.0f, 0.0f};

    float p[3];
    madd3(p, d, -da, a);
    Normalize3(p);
    float db = dDot3(d, p);
    float sep = fabsf(db) - (r + s);
    if (sep > 0.0f)
        return 0;
    if (sep > best) {
        best = sep;
        axisWon = false;
        float sg = db < 0.0f ? -1.0f : 1.0f;
        for (int i = 0; i < 3; i++)
            normal[i] = sg * p[i];
    }

    // Beyond both the cap plane and the side, the rim is the nearest feature and the two tests
    // above are not enough. With r = h = s = 1 and the centre at 1.8 along both, each of them
    // gives -0.2, yet the rim is 1.13 away and the gap is 0.13.
    if (fabsf(da) > h && fabsf(db) > r) {
        float nd[3] = {d[0], d[1], d[2]};
        Normalize3(nd);
        float rim[3];
        cylRimPoint(rim, P, R, r, h, nd);
        float v[3];
        sub3(v, S, rim);
        sep = sqrtfWii(dDot3(v, v)) - s;
        if (sep > 0.0f)
            return 0;
        if (sep > best) {
            best = sep;
            axisWon = false;
            Normalize3(v);
            for (int i = 0; i < 3; i++)
                normal[i] = v[i];
        }
    }

    if (axisWon) {
        float sg = da < 0.0f ? -1.0f : 1.0f;
        for (int i = 0; i < 3; i++)
            normal[i] = sg * a[i];
    }
    float pos[3], n[3];
    madd3(pos, S, -s, normal);
    for (int i = 0; i < 3; i++)
        n[i] = -normal[i];
    writeCylContact(contacts, pos, n, -best);
    return 1;
}

// ---------------------------------------------------------------------------
// Cylinder against plane

int CollideCylPlane(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    const dxCylinder* cyl = (const dxCylinder*)o1;
    const float r = cyl->radius;
    const float h = 0.5f * cyl->length;
    const float* R = o1->rotation;
    const float* P = o1->position;
    const float* n = ((dxPlane*)o2)->p;

    // The plane's normal in the cylinder's frame: l1 along the axis, l0 and l2 across it.
    float l0 = colDot(R, 0, n), l1 = colDot(R, 1, n), l2 = colDot(R, 2, n);
    float m = sqrtfWii(l0 * l0 + l2 * l2);
    float q0 = 0.0f, q2 = 0.0f;
    // With the axis along the normal no rim point is deepest; the zero offsets then leave X1 at
    // the cap's centre.
    if (m != 0.0f) {
        q0 = r * l0 / m;
        q2 = r * l2 / m;
    }
    float hp = (l1 > 0.0f) ? h : -h;
    // The cylinder's reach towards the plane less its centre's distance: standing upright with h =
    // 2 and the centre 1.5 above, the depth is 0.5.
    float depth = r * m + hp * l1 + n[3] - dDot3(n, P);
    if (depth < 0.0f)
        return 0;

    float c0[3], a[3], c2[3];
    colOf(c0, R, 0);
    colOf(a, R, 1);
    colOf(c2, R, 2);
    float X1[3];
    for (int i = 0; i < 3; i++)
        X1[i] = P[i] - q0 * c0[i] - hp * a[i] - q2 * c2[i];
    ContactGeom* c = contacts;
    writeCylContact(c, X1, n, depth);
    int count = 1;
    // Steps from the deepest point to another corner and adds a contact only if that is still
    // below the plane; dd is the depth left after the rise.
    auto candidate = [&](const float* dir, float k, float dd) {
        if (dd <= 0.0f)
            return;
        float X[3];
        madd3(X, X1, k, dir);
        writeCylContact(contactAt(contacts, count, skip), X, n, dd);
        count++;
    };
    // With the axis within 45 degrees of the normal the extra contacts mirror X1 across the same
    // cap; otherwise the cylinder lies on its side and the contact comes from the opposite cap.
    // Twice the offset mirrors, as X1 holds it negated.
    if (fabsf(l1) > 0.70710677f) {
        candidate(c0, 2.0f * q0, depth - fabsf(2.0f * l0 * q0));
        candidate(c2, 2.0f * q2, depth - fabsf(2.0f * l2 * q2));
    } else {
        candidate(a, 2.0f * hp, depth - fabsf(2.0f * l1 * hp));
    }
    return count;
}

// ---------------------------------------------------------------------------
// Cylinder against capsule

namespace {

// Records which test gave the least overlap, because step 11 places the contact differently for
// each.
enum ECylCapKind {
    eCylCap_Axis,
    eCylCap_Closest,
    eCylCap_Radial,
    eCylCap_CapsuleRadial,
    eCylCap_Point,   // the end and rim-ellipse tests record their point
};

}  // namespace

// Steps 1 to 8 look for a gap and return 0 at the first one; otherwise best and normal keep the
// least overlap, with normal pointing from the cylinder to the capsule. Steps 9 to 11 then choose
// contact points from that normal, giving at most two contacts.
int CollideCylCapsule(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    const dxCylinder* cyl = (const dxCylinder*)o1;
    const float r = cyl->radius;
    const float h = 0.5f * cyl->length;
    const float* P = o1->position;
    const float* R = o1->rotation;
    const dxCapsule* cap = (const dxCapsule*)o2;
    const float k = cap->radius;
    const float e = 0.5f * cap->length;
    const float* Q = o2->position;
    const float* S = o2->rotation;

    float a[3], b[3], c0[3], c2[3], S0[3], S1[3];
    // The cylinder's axis is column 1 of its rotation, the capsule's is column 2.
    colOf(a, R, 1);
    colOf(c0, R, 0);
    colOf(c2, R, 2);
    colOf(b, S, 2);
    colOf(S0, S, 0);
    colOf(S1, S, 1);
    float d[3];
    sub3(d, Q, P);
    const float ab = dDot3(a, b);
    const float sinAB = sqrtfWii(fmaxf(0.0f, 1.0f - ab * ab));

    float best;
    float normal[3];
    int kind = eCylCap_Axis;
    float point[3] = {0.0f, 0.0f, 0.0f};
    // Needs best set by step 1 before its first call. On a tie the earlier test keeps its normal.
    auto consider = [&](float sep, const float* n, int k2, const float* pt) {
        if (sep > best) {
            best = sep;
            for (int i = 0; i < 3; i++)
                normal[i] = n[i];
            kind = k2;
            if (pt)
                for (int i = 0; i < 3; i++)
                    point[i] = pt[i];
        }
    };

    // 1. The cylinder's axis.
    float da = dDot3(d, a);
    best = fabsf(da) - (h + k + e * fabsf(ab));
    if (best > 0.0f)
        return 0;
    {
        float sg = da < 0.0f ? -1.0f : 1.0f;
        for (int i = 0; i < 3; i++)
            normal[i] = sg * a[i];
    }

    // 2. Closest points of the two axes.
    SAxisClosest ax;
    closestAxisPoints(ax, P, a, h, Q, b, e);
    const float* cylTop = ax.top1;
    const float* cylBot = ax.bot1;
    const float* capTop = ax.top2;
    const float* capBot = ax.bot2;
    const float t1 = ax.t1, t2 = ax.t2;
    const bool inner1 = ax.inner1, inner2 = ax.inner2;
    const float* pc = ax.p1;
    const float* pk = ax.p2;
    float w[3], n[3];
    sub3(w, pk, pc);
    for (int i = 0; i < 3; i++)
        n[i] = w[i];
    Normalize3(n);

    // 3. Along the closest-point direction.
    {
        // The sign of n is known, so only the capsule's near side and the cylinder's far side
        // along it are compared.
        float capMin = dDot3(Q, n) - e * fabsf(dDot3(n, b));
        float cylMax = dDot3(P, n) + cylExtent(h, r, dDot3(n, a));
        float sep = (capMin - k) - cylMax;
        if (sep > 0.0f)
            return 0;
        consider(sep, n, eCylCap_Closest, nullptr);
    }

    // 4. The cylinder's radial direction toward the capsule.
    {
        float m[3];
        float w0 = dDot3(w, c0), w2 = dDot3(w, c2);
        for (int i = 0; i < 3; i++)
            m[i] = w0 * c0[i] + w2 * c2[i];
        Normalize3(m);
        float sep = fabsf(dDot3(d, m)) - (k + r + e * fabsf(dDot3(m, b)));
        if (sep > 0.0f)
            return 0;
        consider(sep, m, eCylCap_Radial, nullptr);
    }

    // 5. The capsule's radial direction toward the cylinder.
    if (sinAB > 1.1920929e-06f) {
        // Skipped for near-parallel axes, where step 4 already covers this direction. m points
        // from the capsule to the cylinder, hence the negated copy passed on.
        float m[3];
        float w0 = dDot3(w, S0), w1 = dDot3(w, S1);
        for (int i = 0; i < 3; i++)
            m[i] = -(w0 * S0[i] + w1 * S1[i]);
        Normalize3(m);
        float mc0 = dDot3(m, c0), mc2 = dDot3(m, c2);
        float sep = fabsf(dDot3(d, m)) - (k + h * fabsf(dDot3(m, a)) + r * sqrtfWii(mc0 * mc0 + mc2 * mc2));
        if (sep > 0.0f)
            return 0;
        float nm[3] = {-m[0], -m[1], -m[2]};
        consider(sep, nm, eCylCap_CapsuleRadial, nullptr);
    }

    // 6, 7. The capsule's ends against the cylinder's cap rims.
    for (int end = 0; end < 2; end++) {
        const float* E = end == 0 ? capTop : capBot;
        float f[3];
        sub3(f, E, P);
        float fa = dDot3(f, a);
        float rad = sqrtfWii(fmaxf(0.0f, dDot3(f, f) - fa * fa));
        // Only an end centre at most k beyond both the cap plane and the side can have the rim as
        // its nearest feature.
        if (!(h <= fabsf(fa) && fabsf(fa) <= h + k && r <= rad && rad <= r + k))
            continue;
        Normalize3(f);
        float X[3], v[3];
        cylRimPoint(X, P, R, r, h, f);
        sub3(v, E, X);
        float vb = dDot3(v, b);
        // Here the rim point lies alongside the tube instead of past its end, so the end's sphere
        // is not what faces it.
        if (end == 0 ? vb > 0.0f : vb < 0.0f)
            continue;
        float sep = sqrtfWii(dDot3(v, v)) - k;
        if (sep > 0.0f)
            return 0;
        Normalize3(v);
        consider(sep, v, eCylCap_Point, X);
    }

    // 8. The capsule's axis against the cylinder's cap rim seen along b.
    if (fabsf(ab) > 1.1920929e-07f && fabsf(ab) < 0.9999988f) {
        // Seen along b the capsule's axis shrinks to a point and the cap's rim becomes an ellipse
        // in the u, v plane. Parallel axes would leave u without a direction, and perpendicular
        // ones would make the division by ab below fail.
        float u[3], v[3], ua[3];
        dCross3(u, b, a);
        Normalize3(u);
        dCross3(v, u, b);
        float vd = dDot3(v, d);
        // Positive while the capsule's axis passes between the two cap centres in this view.
        float g = h * sinAB - fabsf(vd);
        float C[3];
        madd3(C, P, vd > 0.0f ? h : -h, a);
        if (g <= 0.0f || g + sinAB * (fabsf(dDot3(u, d)) - r) <= 0.0f) {
            float w2[3];
            dCross3(w2, a, u);
            SEllipse ell;
            rimEllipse(ell, u, w2, u, v, r);
            float qc[3];
            sub3(qc, Q, C);
            float pt[2] = {dDot3(qc, u), dDot3(qc, v)};
            dCross3(ua, u, a);
            // Close to the cap centre both modes are tried: g = 0.005 runs 0 and 1, g = 0.5 only
            // mode 1, g = -0.5 only mode 0.
            int firstMode = g > 0.01f ? 1 : 0;
            int lastMode = g < -0.01f ? 0 : 1;
            for (int mode = firstMode; mode <= lastMode; mode++) {
                float closest[2], en[2];
                distPtEll(pt, ell, closest, en, mode);
                float N[3], X[3];
                for (int i = 0; i < 3; i++) {
                    N[i] = en[0] * u[i] + en[1] * v[i];
                    // Dividing by ab undoes the foreshortening: at ab = 0.5, one unit along v is
                    // two units along ua on the real cap.
                    X[i] = C[i] + closest[0] * u[i] + (closest[1] / ab) * ua[i];
                }
                float capC = dDot3(Q, N), capE = e * fabsf(dDot3(N, b));
                float cylC = dDot3(P, N), cylE = cylExtent(h, r, dDot3(N, a));
                float sep = (capC - capE - k) - (cylC + cylE);
                if (sep > 0.0f)
                    return 0;
                consider(sep, N, eCylCap_Point, X);
                // The same direction is also checked from the opposite side, where a gap separates
                // the shapes just as well.
                if ((cylC - cylE) - (k + capC + capE) > 0.0f)
                    return 0;
            }
        }
    }

    ContactGeom* out = contacts;
    int count = 0;
    const float na = dDot3(normal, a), nb = dDot3(normal, b);

    // 9. Side by side, overlapping past one end: a contact at that end.
    if (fabsf(na) < 0.2f && fabsf(nb) < 0.2f && fabsf(ab) > 0.98f && inner1 != inner2 && 0.3f * r < h) {
        // Copies, because parallelTubeContact may swap the points. A0 is the end that was closest,
        // so the extra contact lands at the far end of the overlap and the main contact covers the
        // near one.
        float A0[3], A1[3], B0[3], B1[3];
        if (t1 == 0.0f || t1 == 1.0f) {
            set3(A0, t1 == 0.0f ? cylTop : cylBot);
            set3(A1, t1 == 0.0f ? cylBot : cylTop);
            set3(B0, capTop);
            set3(B1, capBot);
            count += parallelTubeContact(A0, A1, r, B0, B1, k, normal, 0.0f, out, skip);
        } else {
            set3(A0, t2 == 0.0f ? capTop : capBot);
            set3(A1, t2 == 0.0f ? capBot : capTop);
            set3(B0, cylTop);
            set3(B1, cylBot);
            count += parallelTubeContact(A0, A1, k, B0, B1, r, normal, 0.0f, out, skip);
        }
    }

    float cn[3] = {-normal[0], -normal[1], -normal[2]};

    // 10. Lying across a cap: the chord under the capsule.
    if (fabsf(ab) < 0.2f && fabsf(nb) < 0.2f && fabsf(na) > 0.98f) {
        SCapChord ch;
        capChord(ch, P, a, h, r, Q, b, cn);
        const float half = ch.half;
        // Limits half - uu to the chord. With half = 4, eb = 1, e = 2 and len = 1, s1 is -1 and s2
        // is 3, the capsule's own span; a longer capsule stops at -4 and 4.
        auto offset = [half](float uu) {
            if (uu <= 0.0f)
                return half;
            if (uu <= 2.0f * half)
                return half - uu;
            return -half;
        };
        float s1 = -offset(half + (ch.eb - e) / ch.len);
        float s2 = offset(half - (ch.eb + e) / ch.len);
        int written = 0;
        const float offsets[2] = {s1, s2};
        for (float sv : offsets) {
            float X[3], rel[3];
            madd3(X, ch.F, sv, ch.t);
            sub3(rel, X, Q);
            float depth = k - dDot3(rel, ch.c2);
            if (depth > 0.0f) {
                writeCylContact(out, X, cn, depth);
                out = contactAt(out, 1, skip);
                written++;
            }
        }
        // Step 9 needs a small na and this step a large one, so count is still 0 here. If neither
        // chord point is deep enough, the main contact is used.
        if (written)
            return written;
    }

    // 11. The main contact.
    float pos[3];
    switch (kind) {
    case eCylCap_Axis:
        madd3(pos, Q, -k, normal);
        // Picks the capsule end that reaches furthest against the normal.
        madd3(pos, pos, nb > 0.0f ? -e : e, b);
        break;
    case eCylCap_Closest:
    case eCylCap_Radial:
        // An inner closest point on the capsule gives a point on the capsule's surface; if it is
        // an end, the point is taken on the cylinder's side.
        if (inner2)
            madd3(pos, pk, -k, normal);
        else
            madd3(pos, pc, r, normal);
        break;
    case eCylCap_CapsuleRadial:
        madd3(pos, pk, -k, normal);
        break;
    default:
        set3(pos, point);
        break;
    }
    // best is not positive here, so the depth is not negative. The contact goes after the one from
    // step 9, if there was one.
    writeCylContact(out, pos, cn, -best);
    return count + 1;
}
