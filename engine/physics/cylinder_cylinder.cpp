// Cylinder against cylinder.
#include "engine/physics/cylinder_cylinder.h"

#include "engine/physics/collider_table.h"
#include "engine/physics/collision_util.h"
#include "engine/physics/cylinder_util.h"

#include <cmath>

namespace {

typedef SLocalContact_CylCyl::SCylinder SCyl;

const float kCylCylFloatMax = 3.4028235e+38f;

// A cylinder's axis is column 1 of its rotation; columns 0 and 2 span its caps, and the rim and
// cap-plane arithmetic below relies on that split.
inline void axisOf(float* out, const SCyl& c) { colOf(out, c.rotation, 1); }

// Extent of a cylinder along a unit direction.
inline float extentAlong(const SCyl& c, const float* N)
{
    float a[3];
    axisOf(a, c);
    return cylExtent(c.halfLength, c.radius, dDot3(N, a));
}

// m: the context normal oriented from X toward Y.
inline void towardY(const SLocalContact_CylCyl& ctx, const SCyl& X, float* m)
{
    // X is recognised by its address, so callers must pass references to the two elements of
    // ctx.cyl. A copy would compare unequal and flip the sign for the first cylinder.
    float sg = (&X == &ctx.cyl[0]) ? 1.0f : -1.0f;
    for (int i = 0; i < 3; i++)
        m[i] = sg * ctx.normal[i];
}

inline void writeContact(const SLocalContact_CylCyl& ctx, ContactGeom* contacts, int& count, const float* pos,
                         float depth)
{
    // ctx.normal runs from the first cylinder toward the second, while the written contact carries
    // the reverse. The generators may swap the roles of X and Y, so the flip is done here from the
    // context and does not depend on those roles.
    float n[3] = {-ctx.normal[0], -ctx.normal[1], -ctx.normal[2]};
    writeCylContact(contactAt(contacts, count, ctx.stride), pos, n, depth);
    count++;
}

}  // namespace

// Needs position, rotation and halfLength of both cylinders to be set. It leaves in each capCentre
// the cap that faces the other cylinder, which project_Cap reads later.
void SLocalContact_CylCyl::calc_properties()
{
    SCyl& A = cyl[0];
    SCyl& B = cyl[1];
    float aA[3], aB[3];
    axisOf(aA, A);
    axisOf(aB, B);
    sub3(A.offset, B.position, A.position);
    A.offsetAlongA = dDot3(A.offset, aA);
    A.offsetAlongB = dDot3(A.offset, aB);
    madd3(A.capCentre, A.position, A.offsetAlongA > 0.0f ? A.halfLength : -A.halfLength, aA);
    for (int i = 0; i < 3; i++)
        B.offset[i] = -A.offset[i];
    B.offsetAlongA = dDot3(B.offset, aA);
    B.offsetAlongB = dDot3(B.offset, aB);
    // A.offset runs from A to B, so a positive component along B's axis means A lies on B's
    // negative side and the facing cap is the one at -halfLength.
    madd3(B.capCentre, B.position, A.offsetAlongB > 0.0f ? -B.halfLength : B.halfLength, aB);
}

// Flattens the projected cylinder's facing cap along the viewer's axis, giving an ellipse in the
// coordinates of the viewer's rotation columns 0 and 2. Run calc_properties first, and do not call
// it for parallel axes: the major axis comes from a cross product that vanishes there.
void SLocalContact_CylCyl::project_Cap(int viewer, int projected)
{
    SCyl& I = cyl[viewer];
    SCyl& J = cyl[projected];
    float ai[3], aj[3], r0[3], r2[3];
    axisOf(ai, I);
    axisOf(aj, J);
    colOf(r0, I.rotation, 0);
    colOf(r2, I.rotation, 2);
    float* M = I.projection;
    // The matrix removes the component along the viewer's axis (identity minus the axis times
    // itself) and stays stored in the viewer's projection field.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            M[3 * r + c] = (r == c ? 1.0f : 0.0f) - ai[r] * ai[c];
    auto project = [M](float* out, const float* v) {
        for (int r = 0; r < 3; r++)
            out[r] = M[3 * r] * v[0] + M[3 * r + 1] * v[1] + M[3 * r + 2] * v[2];
    };
    float mc[3], ma[3], e[3], ajxe[3], g[3];
    project(mc, J.capCentre);
    J.capEllipse.centre[0] = dDot3(mc, r0);
    J.capEllipse.centre[1] = dDot3(mc, r2);
    project(ma, aj);
    // This direction is square to both axes, so the view does not shorten it and the full radius
    // becomes semiU.
    dCross3(e, ma, ai);
    Normalize3(e);
    J.capEllipse.axisU[0] = dDot3(e, r0);
    J.capEllipse.axisU[1] = dDot3(e, r2);
    // The cap's other diameter is shortened by the cosine of the angle between the axes. With axes
    // 60 degrees apart and radius 2, len is 0.5, so semiU is 2 and semiV is 1.
    dCross3(ajxe, aj, e);
    project(g, ajxe);
    float gl2 = dDot3(g, g);
    float len = gl2 > 0.0f ? sqrtfWii(gl2) : 0.0f;
    // g lies along ai x e. When the axes are at right angles it is rounding
    // noise, and its direction would give the ellipse a second axis that is
    // neither unit nor across the first, so distPtEll would return a normal
    // of any length: there the second axis is ai x e itself (the ellipse is
    // then flat, so which way it turns does not matter).
    float gh[3];
    if (len > 1e-6f) {
        for (int i = 0; i < 3; i++)
            gh[i] = g[i] / len;
    } else {
        dCross3(gh, ai, e);
    }
    J.capEllipse.axisV[0] = dDot3(gh, r0);
    J.capEllipse.axisV[1] = dDot3(gh, r2);
    J.capEllipse.semiU = J.radius;
    J.capEllipse.semiV = len * J.radius;
}

// X supplies the reference plane and Y the candidate points. Points on Y's cap are kept when they
// lie on or behind X's cap plane, and each gets its own depth from that plane. At most five
// contacts come out: the tilt point plus four from the pattern, or up to two from the fallback
// when those all miss.
int contact_CylCyl_CapCap(SLocalContact_CylCyl& ctx, SCyl& X, SCyl& Y, ContactGeom* contacts)
{
    float m[3], aX[3], aY[3], X0[3], X2[3], Y0[3], Y2[3];
    towardY(ctx, X, m);
    axisOf(aX, X);
    axisOf(aY, Y);
    colOf(X0, X.rotation, 0);
    colOf(X2, X.rotation, 2);
    colOf(Y0, Y.rotation, 0);
    colOf(Y2, Y.rotation, 2);
    const float rX = X.radius, rY = Y.radius;

    float CX[3], oX[3], CY[3];
    // Picks X's cap on the side m points to, with oX as its outward direction. Y's cap is picked
    // the opposite way, so the two chosen caps face each other.
    if (dDot3(m, aX) > 0.0f) {
        madd3(CX, X.position, X.halfLength, aX);
        set3(oX, aX);
    } else {
        madd3(CX, X.position, -X.halfLength, aX);
        for (int i = 0; i < 3; i++)
            oX[i] = -aX[i];
    }
    madd3(CY, Y.position, dDot3(m, aY) >= 0.0f ? -Y.halfLength : Y.halfLength, aY);
    // Positive when p is behind X's cap plane. With the plane at height 1 along oX, a point at
    // height 0.9 has depth 0.1.
    auto depthOf = [&](const float* p) {
        float rel[3];
        sub3(rel, p, CX);
        return -dDot3(rel, oX);
    };
    float g[3];
    sub3(g, CY, CX);

    int count = 0;
    // The tilt point: Y's rim point deepest toward X.
    float mx = dDot3(m, Y0), mz = dDot3(m, Y2);
    float ml = sqrtfWii(mx * mx + mz * mz);
    // When m runs along Y's axis the whole rim is equally deep and there is no direction to pick,
    // so the tilt point is left out and the division by ml avoided.
    if (ml > kCylEpsilon) {
        float Q[3];
        for (int i = 0; i < 3; i++)
            Q[i] = CY[i] - rY * (mx * Y0[i] + mz * Y2[i]) / ml;
        float d = depthOf(Q);
        float rel[3];
        sub3(rel, Q, CX);
        if (d >= 0.0f && dDot3(rel, rel) < rX * rX)
            writeContact(ctx, contacts, count, Q, d);
    }

    // dist is the gap between the cap centres measured in X's cap plane; cs and sn give the same
    // offset as a direction in Y's cap plane. U then points away from X's centre, so a negative
    // offset along it moves toward X.
    float gx = dDot3(g, X0), gz = dDot3(g, X2);
    float dist = sqrtfWii(gx * gx + gz * gz);
    float cs = dDot3(g, Y0), sn = dDot3(g, Y2);
    float gl = sqrtfWii(cs * cs + sn * sn);
    if (gl > kCylEpsilon) {
        cs /= gl;
        sn /= gl;
    } else {
        // Concentric caps have no offset direction, so Y's own column 0 serves as U.
        cs = 1.0f;
        sn = 0.0f;
    }
    float U[3], V[3];
    for (int i = 0; i < 3; i++) {
        U[i] = cs * Y0[i] + sn * Y2[i];
        V[i] = cs * Y2[i] - sn * Y0[i];
    }

    float offs[4][2];
    int n = 0;
    // Samples the overlap of two partly covering discs: Y's rim point nearest X, X's rim on the
    // centre line, and the two rim crossings. With rX = rY = 2 and dist = 2, kk is 0.5, so the
    // offsets along U are -2 and 0, and the crossings sit at -1 with plus or minus 1.73 across.
    auto partial = [&]() {
        n = 0;
        offs[n][0] = -rY;
        offs[n++][1] = 0.0f;
        offs[n][0] = rX - dist;
        offs[n++][1] = 0.0f;
        float kk = dist > 0.0f ? 0.5f * (dist * dist + rY * rY - rX * rX) / (dist * dist) : 0.0f;
        if (kk > 0.0f) {
            float x = kk * dist;
            float hh = sqrtfWii(rY * rY - x * x);
            offs[n][0] = -x;
            offs[n++][1] = hh;
            offs[n][0] = -x;
            offs[n++][1] = -hh;
        } else {
            // Here the crossing chord is not on X's side of Y's centre, so the ends of Y's
            // diameter across U are used in its place.
            offs[n][0] = 0.0f;
            offs[n++][1] = rY;
            offs[n][0] = 0.0f;
            offs[n++][1] = -rY;
        }
    };
    bool far = false;
    // Y's cap counts as inside X's even when it sticks out a little, and four points round its rim
    // are used. With rX = 2 and rY = 1 the limit is 1.11, where strict containment would stop at
    // 1.
    if (dist < 0.01f + rX - 0.9f * rY) {
        const float inner[4][2] = {{rY, 0.0f}, {-rY, 0.0f}, {0.0f, rY}, {0.0f, -rY}};
        for (int i = 0; i < 4; i++) {
            offs[i][0] = inner[i][0];
            offs[i][1] = inner[i][1];
        }
        n = 4;
    } else if (dist <= rX + 0.9f * rY) {
        partial();
    } else {
        offs[0][0] = -rY;
        offs[0][1] = 0.0f;
        n = 1;
        far = true;
    }
    for (int pass = 0; pass < 2; pass++) {
        int before = count;
        for (int i = 0; i < n; i++) {
            float p[3];
            for (int c = 0; c < 3; c++)
                p[c] = CY[c] + offs[i][0] * U[c] + offs[i][1] * V[c];
            float d = depthOf(p);
            if (d >= 0.0f)
                writeContact(ctx, contacts, count, p, d);
        }
        // The second pass runs only for the far case, and only if neither the tilt point nor the
        // far point gave a contact.
        if (!far || count > before || count > 0)
            break;
        // The single far point missed: try the overlap points.
        partial();
        far = false;
    }
    if (count == 0) {
        // The points above lie on Y's cap and follow m's tilt to Y only.
        // When it is X's cap that tilts (m along Y's axis), the overlap is
        // X's low rim dipping under Y's cap, or Y's rim behind X's cap,
        // and none of them reach it: take the rim point of each cap that
        // reaches deepest past the other cap's plane, when it lies within
        // the other cylinder's radius.
        float oY[3];
        for (int i = 0; i < 3; i++)
            oY[i] = dDot3(m, aY) >= 0.0f ? -aY[i] : aY[i];
        auto rimPastPlane = [&](const float* C, const float* c0, const float* c2, float r, const float* o,
                                float* out) {
            float x = dDot3(o, c0), z = dDot3(o, c2);
            float l = sqrtfWii(x * x + z * z);
            // Parallel caps have no deepest rim point, so there is nothing to add.
            if (l <= kCylEpsilon)
                return false;
            for (int i = 0; i < 3; i++)
                out[i] = C[i] - r * (x * c0[i] + z * c2[i]) / l;
            return true;
        };
        auto withinRadius = [](const float* p, const float* C, const float* a, float r) {
            float rel[3];
            sub3(rel, p, C);
            madd3(rel, rel, -dDot3(rel, a), a);
            return dDot3(rel, rel) < r * r;
        };
        float p[3];
        if (rimPastPlane(CY, Y0, Y2, rY, oX, p) && withinRadius(p, CX, aX, rX)) {
            float d = depthOf(p);
            if (d >= 0.0f)
                writeContact(ctx, contacts, count, p, d);
        }
        if (rimPastPlane(CX, X0, X2, rX, oY, p) && withinRadius(p, CY, aY, rY)) {
            float rel[3];
            // This point belongs to X's rim, so its depth is measured from Y's cap plane; depthOf
            // would measure it against X's own cap.
            sub3(rel, p, CY);
            float d = -dDot3(rel, oY);
            if (d >= 0.0f)
                writeContact(ctx, contacts, count, p, d);
        }
    }
    return count;
}

// Takes the line on Y's side that faces X, trims it to X's length and writes up to two ends, each
// with its own depth below X's side. The axes must be far from perpendicular because of the
// division by dXY; the caller ensures a cosine above 0.98.
int contact_CylCyl_AxAx(SLocalContact_CylCyl& ctx, SCyl& X, SCyl& Y, const float*, const float*, float, float,
                        ContactGeom* contacts)
{
    float m[3], aX[3], aY[3], Y0[3], Y2[3];
    towardY(ctx, X, m);
    axisOf(aX, X);
    axisOf(aY, Y);
    colOf(Y0, Y.rotation, 0);
    colOf(Y2, Y.rotation, 2);
    float dXY = dDot3(aX, aY);
    float sg = dXY > 0.0f ? 1.0f : -1.0f;
    float ux = -dDot3(m, Y0), uz = -dDot3(m, Y2);
    normalize2(ux, uz);
    float L[3], rel[3];
    for (int i = 0; i < 3; i++)
        L[i] = Y.position[i] + Y.radius * (ux * Y0[i] + uz * Y2[i]);
    sub3(rel, L, X.position);
    float hL = dDot3(rel, aX);
    float inv = fabsf(1.0f / dXY);
    // o1 and o2 tell how far the line runs past X's two caps, measured along X's axis; inv turns
    // that into length along Y. With half-lengths 2 for X and 3 for Y, parallel axes and hL = 1,
    // o1 is 2 and o2 is 0, so the ends sit at 1 and 3 from L, exactly on X's caps.
    float o1 = hL + Y.halfLength * fabsf(dXY) - X.halfLength;
    float o2 = -hL + Y.halfLength * fabsf(dXY) - X.halfLength;

    int count = 0;
    for (int end = 0; end < 2; end++) {
        float o = end == 0 ? o1 : o2;
        float e = o > 0.0f ? Y.halfLength - inv * o : Y.halfLength;
        // A trim as long as the whole line means it lies entirely beyond that cap, so no end
        // remains.
        if (!(inv * o < 2.0f * Y.halfLength))
            continue;
        float E[3], r[3];
        madd3(E, L, (end == 0 ? sg : -sg) * e, aY);
        sub3(r, E, X.position);
        // Dropping the part along X's axis leaves the radial offset; its length against X's radius
        // gives the depth.
        madd3(r, r, -dDot3(r, aX), aX);
        float rho2 = dDot3(r, r);
        if (rho2 < X.radiusSq)
            writeContact(ctx, contacts, count, E, X.radius - sqrtfWii(rho2));
    }
    return count;
}

// X's side lies against Y's cap. The chord from capChord is trimmed to X's length and its two ends
// become contacts if they are below X's side.
int contact_CylCyl_AxCap(SLocalContact_CylCyl& ctx, SCyl& X, SCyl& Y, ContactGeom* contacts)
{
    float m[3], aX[3], aY[3];
    towardY(ctx, X, m);
    axisOf(aX, X);
    axisOf(aY, Y);
    SCapChord ch;
    capChord(ch, Y.position, aY, Y.halfLength, Y.radius, X.position, aX, m);
    const float half = ch.half;
    // q1 and q2 are the amounts by which the chord overruns X's length at each end; a non-positive
    // value leaves that end at half. With half 2, eb 0, halfLength 1.5 and len 1, both are 0.5 and
    // the offsets become -1.5 and 1.5.
    float q1 = half + (ch.eb - X.halfLength) / ch.len;
    float o1 = q1 > 0.0f ? half - q1 : half;
    o1 = -o1;
    float q2 = half - (ch.eb + X.halfLength) / ch.len;
    float o2 = q2 > 0.0f ? half - q2 : half;

    int count = 0;
    const float offsets[2] = {o1, o2};
    for (float o : offsets) {
        float E[3], rel[3];
        madd3(E, ch.F, o, ch.t);
        sub3(rel, E, X.position);
        float depth = X.radius - dDot3(rel, ch.c2);
        if (depth > 0.0f)
            writeContact(ctx, contacts, count, E, depth);
    }
    return count;
}

// Writes exactly one contact, at Y's rim point furthest toward X, using the depth of the chosen
// direction. ctx.depth must already have been turned positive. If m runs along Y's axis the cap
// centre is used.
int contact_CylCyl_Pt(SLocalContact_CylCyl& ctx, SCyl& X, SCyl& Y, ContactGeom* contacts)
{
    float m[3], aY[3], Y0[3], Y2[3], C[3];
    towardY(ctx, X, m);
    axisOf(aY, Y);
    colOf(Y0, Y.rotation, 0);
    colOf(Y2, Y.rotation, 2);
    madd3(C, Y.position, dDot3(m, aY) >= 0.0f ? -Y.halfLength : Y.halfLength, aY);
    float mx = dDot3(m, Y0), mz = dDot3(m, Y2);
    float ml = sqrtfWii(mx * mx + mz * mz);
    if (ml > 0.0f)
        for (int i = 0; i < 3; i++)
            C[i] -= Y.radius * (mx * Y0[i] + mz * Y2[i]) / ml;
    int count = 0;
    writeContact(ctx, contacts, count, C, ctx.depth);
    return count;
}

// Tries candidate directions in turn and returns 0 at the first that separates the cylinders.
// Otherwise the direction of least overlap stays in ctx, and its angles to the two axes decide
// which generator writes the contacts. The caller's array is stepped by skip.
int CollideCylCyl(dxGeom* o1, dxGeom* o2, int, ContactGeom* contacts, int skip)
{
    SLocalContact_CylCyl ctx;
    ctx.stride = skip;
    ctx.first = o1;
    ctx.second = o2;
    dxGeom* geoms[2] = {o1, o2};
    for (int i = 0; i < 2; i++) {
        const dxCylinder* g = (const dxCylinder*)geoms[i];
        SCyl& c = ctx.cyl[i];
        c.position = g->position;
        c.rotation = g->rotation;
        c.halfLength = 0.5f * g->length;
        c.radius = g->radius;
        c.radiusSq = g->radius * g->radius;
    }
    SCyl& A = ctx.cyl[0];
    SCyl& B = ctx.cyl[1];
    float aA[3], aB[3], RA0[3], RA2[3], RB0[3], RB2[3];
    axisOf(aA, A);
    axisOf(aB, B);
    colOf(RA0, A.rotation, 0);
    colOf(RA2, A.rotation, 2);
    colOf(RB0, B.rotation, 0);
    colOf(RB2, B.rotation, 2);
    const float* PA = A.position;
    const float* PB = B.position;
    const float hA = A.halfLength, hB = B.halfLength, rA = A.radius, rB = B.radius;

    // Starts below any real separation, so the first direction that does not separate is recorded.
    ctx.depth = -kCylCylFloatMax;
    ctx.normal[0] = ctx.normal[1] = ctx.normal[2] = 0.0f;
    // Records a direction when it beats the best; false when it separates.
    auto test = [&ctx](float sep, const float* n, float sg) {
        if (sep > 0.0f)
            return false;
        // Separations are negative while overlapping, so the largest is the shallowest: -0.1
        // replaces -0.3. Ties keep the earlier direction, which favours the cylinder axes tested
        // first.
        if (sep > ctx.depth) {
            ctx.depth = sep;
            for (int i = 0; i < 3; i++)
                ctx.normal[i] = sg * n[i];
        }
        return true;
    };
    // Both separations along N (first toward second, then the reverse).
    auto bothWays = [&](const float* N) {
        float eA = extentAlong(A, N), eB = extentAlong(B, N);
        float cA = dDot3(PA, N), cB = dDot3(PB, N);
        // The first test treats the first cylinder as lying on the +N side, hence the sign -1. If
        // the first spans 0 to 2 along N and the second 1.5 to 4, the separations are -4 and -0.5,
        // and +N wins.
        if (!test((cA - eA) - (cB + eB), N, -1.0f))
            return false;
        return test((cB - eB) - (cA + eA), N, 1.0f);
    };

    // Whether N separates the two, without making it a candidate normal.
    auto separatedAlong = [&](const float* N) {
        float eA = extentAlong(A, N), eB = extentAlong(B, N);
        float cA = dDot3(PA, N), cB = dDot3(PB, N);
        return (cA - eA) - (cB + eB) > 0.0f || (cB - eB) - (cA + eA) > 0.0f;
    };

    ctx.calc_properties();
    const float* d = A.offset;
    float c = fabsf(dDot3(aA, aB));
    // Rounding can push the cosine of two unit axes above 1, which would put a negative number
    // under the root below.
    if (c > 1.0f)
        c = 1.0f;
    float s = sqrtfWii(1.0f - c * c);

    float dA = dDot3(d, aA);
    // B reaches rB * s + hB * c along A's axis. With square axes, hA = 1, rB = 0.5 and dA = 1.4,
    // the separation is -0.1.
    if (!test((fabsf(dA) - hA) - (rB * s + hB * c), aA, dA > 0.0f ? 1.0f : -1.0f))
        return 0;
    float dB = dDot3(d, aB);
    if (!test((fabsf(dB) - hA * c) - (hB + rA * s), aB, dB < 0.0f ? -1.0f : 1.0f))
        return 0;

    // The nearly parallel branch leaves these at their defaults, so the crossed-axes contact
    // further down is not written for it.
    bool innerA = false, innerB = false;
    float w[3] = {0.0f, 0.0f, 0.0f};
    float pB[3] = {PB[0], PB[1], PB[2]};

    if (c >= 0.99998808f || s <= 1.1920929e-05f) {
        // Nearly parallel axes: the radial direction decides.
        float rho2 = dDot3(d, d) - dA * dA;
        if ((rA + rB) * (rA + rB) < rho2)
            return 0;
        float n[3];
        madd3(n, d, -dA, aA);
        Normalize3(n);
        test(sqrtfWii(rho2) - (rA + rB), n, 1.0f);
    } else {
        SAxisClosest ax;
        closestAxisPoints(ax, PA, aA, hA, PB, aB, hB);
        innerA = ax.inner1;
        innerB = ax.inner2;
        const float* pA = ax.p1;
        set3(pB, ax.p2);
        sub3(w, pB, pA);
        // Every point of a cylinder is within its radius of its axis segment, so segments further
        // apart than both radii rule out contact.
        if ((rA + rB) * (rA + rB) < dDot3(w, w))
            return 0;
        float n[3] = {w[0], w[1], w[2]};
        Normalize3(n);

        // Each axis against the other's cap rim.
        for (int view = 0; view < 2; view++) {
            SCyl& Sv = ctx.cyl[view];
            SCyl& Ov = ctx.cyl[1 - view];
            float aS[3], aO[3], cc[3], v[3], rel[3], CO[3], S0[3], S2[3];
            axisOf(aS, Sv);
            axisOf(aO, Ov);
            dCross3(cc, aS, aO);
            Normalize3(cc);
            // v is square to the viewer's axis within the plane of both axes, and its product with
            // aO is positive. The sign of dv therefore picks the other cylinder's cap nearer the
            // viewer's axis.
            dCross3(v, cc, aS);
            sub3(rel, Ov.position, Sv.position);
            float dv = dDot3(rel, v);
            madd3(CO, Ov.position, dv >= 0.0f ? -Ov.halfLength : Ov.halfLength, aO);
            float f = fabsf(dDot3(v, aO));
            float q = f * Ov.halfLength - fabsf(dv);
            // q is how far the other axis, seen along the viewer's, runs past it. With f = 1,
            // half-length 2, dv = 1.5 and radius 1, q is 0.5: a sideways offset of 0.2 gives -0.3
            // and the rim is tried, while 0.8 gives 0.3 and it is skipped.
            if (!(q <= 0.0f || q + f * (fabsf(dDot3(cc, rel)) - Ov.radius) <= 0.0f))
                continue;
            ctx.project_Cap(view, 1 - view);
            colOf(S0, Sv.rotation, 0);
            colOf(S2, Sv.rotation, 2);
            float pc[3];
            sub3(pc, Sv.position, CO);
            float pt[2] = {dDot3(pc, S0), dDot3(pc, S2)};
            for (int mode = 0; mode < 2; mode++) {
                float closest[2], en[2], N[3];
                distPtEll(pt, Ov.capEllipse, closest, en, mode);
                // Takes the flat normal back to world space; the result is square to the viewer's
                // axis.
                for (int i = 0; i < 3; i++)
                    N[i] = en[0] * S0[i] + en[1] * S2[i];
                if (!bothWays(N))
                    return 0;
            }
        }

        // The closest-axis direction.
        {
            float eA = extentAlong(A, n), eB = extentAlong(B, n);
            float cA = dDot3(PA, n), cB = dDot3(PB, n);
            float sep = (cB - eB) - (cA + eA);
            // n already points from the first cylinder to the second, so the reverse order is
            // checked for separation but not offered as a normal.
            if (sep > 0.0f || (cA - eA) - (cB + eB) > 0.0f)
                return 0;
            test(sep, n, 1.0f);
        }

        // Rim against rim.
        if (!(innerA && innerB)) {
            float ka = dDot3(aA, RB0), kb = dDot3(aA, RB2);
            float kr = sqrtfWii(ka * ka + kb * kb);
            float x[3], eA[3], eB[3];
            dCross3(x, aB, aA);
            dCross3(eA, x, aA);
            Normalize3(eA);
            dCross3(eB, aB, x);
            Normalize3(eB);
            float qA = dDot3(eA, aB), qB = dDot3(eB, aA);
            // Goes through the four cap pairs. zA and zB are the heights of each cap centre over
            // the other cap's plane; a rim that cannot reach that plane drops the pair.
            for (int sgA = -1; sgA <= 1; sgA += 2) {
                for (int sgB = -1; sgB <= 1; sgB += 2) {
                    float CA[3], CB[3], rel[3];
                    madd3(CA, PA, sgA * hA, aA);
                    madd3(CB, PB, sgB * hB, aB);
                    sub3(rel, CB, CA);
                    float zA = sgA * dDot3(rel, aA);
                    float zB = -sgB * dDot3(rel, aB);
                    if (!(fabsf(zA) <= rB * kr && fabsf(zB) <= rA * kr))
                        continue;
                    // yA and yB step from each cap centre to the line where the two cap planes
                    // meet. A step as long as the radius or longer means that the rim does not
                    // cross the line.
                    float yB = -sgA * zA / qA;
                    float yA = -sgB * zB / qB;
                    if (!(fabsf(yA) < rA && fabsf(yB) < rB))
                        continue;
                    float XA[3], XB[3], xd[3];
                    madd3(XA, CA, yA, eA);
                    madd3(XB, CB, yB, eB);
                    sub3(xd, XB, XA);
                    // Only rims whose chords on that line overlap may give
                    // the contact normal; rims that pass each other still
                    // get their common normal tried as a separating axis,
                    // which no other direction finds for them.
                    const bool chordsOverlap = sqrtfWii(dDot3(xd, xd)) <=
                                               sqrtfWii(rA * rA - yA * yA) + sqrtfWii(rB * rB - yB * yB);

                    float DA[3], DB[3];
                    float w0 = dDot3(w, RA0), w2 = dDot3(w, RA2);
                    for (int i = 0; i < 3; i++)
                        DA[i] = w0 * RA0[i] + w2 * RA2[i];
                    w0 = dDot3(w, RB0);
                    w2 = dDot3(w, RB2);
                    for (int i = 0; i < 3; i++)
                        DB[i] = -(w0 * RB0[i] + w2 * RB2[i]);
                    // Searches for the closest points of the two rims. Each round replaces the
                    // rims by their tangent lines, solves for the closest points of those lines,
                    // and pulls the results back onto the rims at the start of the next round.
                    for (int it = 0; it < 25; it++) {
                        float lA = sqrtfWii(dDot3(DA, DA)), lB = sqrtfWii(dDot3(DB, DB));
                        if (lA == 0.0f || lB == 0.0f)
                            break;
                        float QA[3], QB[3], TA[3], TB[3], qq[3];
                        madd3(QA, CA, rA / lA, DA);
                        madd3(QB, CB, rB / lB, DB);
                        dCross3(TA, DA, aA);
                        dCross3(TB, DB, aB);
                        float a11 = dDot3(TA, TA), a12 = dDot3(TA, TB), a22 = dDot3(TB, TB);
                        float det = a11 * a22 - a12 * a12;
                        // Parallel tangents have no unique closest pair, so the directions found
                        // so far are kept.
                        if (det <= 0.0f)
                            break;
                        sub3(qq, QB, QA);
                        float E = dDot3(TA, qq), F = dDot3(TB, qq);
                        float uA = (a22 * E - a12 * F) / det;
                        float uB = (a12 * E - a11 * F) / det;
                        for (int i = 0; i < 3; i++) {
                            DA[i] = QA[i] + uA * TA[i] - CA[i];
                            DB[i] = QB[i] + uB * TB[i] - CB[i];
                        }
                        // The tolerance on the squared step grows with the distance from the world
                        // origin, as float rounding does. Near the origin it amounts to a step of
                        // about 0.00005.
                        float tol = 2.2737368e-13f * (10000.0f + dDot3(QA, QA));
                        if ((uA * rA) * (uA * rA) < tol && (uB * rB) * (uB * rB) < tol)
                            break;
                    }
                    float ta[3], tb[3], N[3];
                    dCross3(ta, DA, aA);
                    dCross3(tb, DB, aB);
                    // The cross product of the two rim tangents is square to both rims, which
                    // makes it their common normal.
                    dCross3(N, ta, tb);
                    Normalize3(N);
                    if (chordsOverlap ? !bothWays(N) : separatedAlong(N))
                        return 0;
                }
            }
        }
    }

    // Contacts by the shape of the touching region.
    ctx.depth = -ctx.depth;
    const float fA = fabsf(dDot3(ctx.normal, aA));
    const float fB = fabsf(dDot3(ctx.normal, aB));
    const float axisDot = fabsf(dDot3(aA, aB));
    // The limits 0.98 and 0.2 both allow about 11.5 degrees, from an axis and from a cap plane
    // respectively. The larger cap becomes X, the reference; equal radii go to the one whose axis
    // is closer to the normal.
    if (fA > 0.98f && fB > 0.98f) {
        bool firstIsX = rA > rB || (rA == rB && fA > fB);
        return firstIsX ? contact_CylCyl_CapCap(ctx, A, B, contacts) : contact_CylCyl_CapCap(ctx, B, A, contacts);
    }
    if (fA < 0.2f && fB < 0.2f) {
        int count = 0;
        float wl = sqrtfWii(dDot3(w, w));
        // Crossed sides give one contact when the line between the closest axis points agrees with
        // the normal to within one percent. Intersecting axes make wl zero, so the strict
        // comparison fails and no contact is written here.
        if (innerA && innerB && wl - fabsf(dDot3(ctx.normal, w)) < 0.01f * wl)
            writeContact(ctx, contacts, count, pB, ctx.depth);
        if (axisDot > 0.98f) {
            bool secondIsX = rB > rA || (rA == rB && fB <= fA);
            // Starts after any contact already written, because the generator counts from zero and
            // would overwrite it.
            ContactGeom* rest = contactAt(contacts, count, skip);
            if (secondIsX)
                count += contact_CylCyl_AxAx(ctx, B, A, nullptr, nullptr, 0.0f, 0.0f, rest);
            else
                count += contact_CylCyl_AxAx(ctx, A, B, nullptr, nullptr, 0.0f, 0.0f, rest);
            return count;
        }
        if (count)
            return 1;
    }
    if (axisDot < 0.2f) {
        if (fA < 0.2f && fB > 0.98f)
            return contact_CylCyl_AxCap(ctx, A, B, contacts);
        if (fB < 0.2f && fA > 0.98f)
            return contact_CylCyl_AxCap(ctx, B, A, contacts);
    }
    // The value is smallest when the normal is midway between axis and cap plane, as at a rim.
    // With fA = 0.7 and fB = 0.95, gA is 0.51 and gB about 0.90, so A is passed as Y and supplies
    // the rim point.
    float gA = fmaxf(fA * fA, 1.0f - fA * fA);
    float gB = fmaxf(fB * fB, 1.0f - fB * fB);
    return gA <= gB ? contact_CylCyl_Pt(ctx, B, A, contacts) : contact_CylCyl_Pt(ctx, A, B, contacts);
}
