// Geometric routines shared by the physics colliders.
#include "engine/physics/collision_util.h"

#include "engine/physics/collide_vec.h"

#include <cmath>

// Works out sphere contacts, closest points and clipped segments from plain positions and sizes,
// without knowing about geoms. The closest-point routines reduce to minimising a squared distance:
// they sort out the cases where an end of a segment or a face of the box is the limit, and solve
// for an inner point otherwise. The clipping of a segment to a box is done one axis at a time,
// each axis working on what the one before left. Results come back through the out pointers or,
// for the clipping, in the arguments themselves.
int CollideSpheres(const float* p1, float r1, const float* p2, float r2, ContactGeom* c)
{
    float diff[3];
    sub3(diff, p1, p2);
    float d = sqrtfWii(dDot3(diff, diff));
    if (d > r1 + r2)
        return 0;
    // With coincident centres there is no direction to divide out, so a fixed one is used and the
    // depth is the full sum of the radii.
    if (d <= 0.0f) {
        for (int i = 0; i < 3; i++)
            c->pos[i] = p1[i];
        c->normal[0] = 1.0f;
        c->normal[1] = 0.0f;
        c->normal[2] = 0.0f;
        c->depth = r1 + r2;
        return 1;
    }
    float inv = 1.0f / d;
    // Puts the contact halfway through the overlap. With r1 = 2, r2 = 1 and d = 2.5, k is 0.5 * (1
    // - 2 - 2.5) = -1.75: the surfaces cross the centre line at 2 and 1.5 from p1, and the point
    // lies between them.
    float k = 0.5f * (r2 - r1 - d);
    for (int i = 0; i < 3; i++) {
        c->normal[i] = diff[i] * inv;
        c->pos[i] = p1[i] + c->normal[i] * k;
    }
    c->depth = r1 + r2 - d;
    return 1;
}

void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta)
{
    float p[3];
    sub3(p, pb, pa);
    float uaub = dDot3(ua, ub);
    float q1 = dDot3(ua, p);
    float q2 = -dDot3(ub, p);
    // For unit directions this is the squared sine of the angle between the lines. The limit
    // 0.0001 is a sine of 0.01, about 0.57 degrees; below it the division would blow up rounding
    // errors.
    float den = 1.0f - uaub * uaub;
    if (den <= 0.0001f) {
        *alpha = 0.0f;
        *beta = 0.0f;
        return;
    }
    den = 1.0f / den;
    *alpha = (q1 + uaub * q2) * den;
    *beta = (uaub * q1 + q2) * den;
}

void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float cp1[3],
                              float cp2[3])
{
    float A[3], B[3], a1b1[3], a1b2[3], a2b1[3], a2b2[3];
    sub3(A, a2, a1);
    sub3(B, b2, b1);
    sub3(a1b1, b1, a1);
    sub3(a1b2, b2, a1);
    sub3(a2b1, b1, a2);
    sub3(a2b2, b2, a2);

    // The dot products tell on which side of one segment's end the other's end lies. For example
    // da1 <= 0 means that b1 is not ahead of a1 along A, and db1 >= 0 that a1 is not ahead of b1
    // along B, so neither point can move inwards and get closer.
    float da1 = dDot3(A, a1b1), db1 = dDot3(B, a1b1);
    float da2 = dDot3(A, a1b2), db2 = dDot3(B, a1b2);
    float da3 = dDot3(A, a2b1), db3 = dDot3(B, a2b1);
    float da4 = dDot3(A, a2b2), db4 = dDot3(B, a2b2);

    // Vertex pairs.
    if (da1 <= 0.0f && db1 >= 0.0f) {
        set3(cp1, a1);
        set3(cp2, b1);
        return;
    }
    if (da2 <= 0.0f && db2 <= 0.0f) {
        set3(cp1, a1);
        set3(cp2, b2);
        return;
    }
    if (da3 >= 0.0f && db3 >= 0.0f) {
        set3(cp1, a2);
        set3(cp2, b1);
        return;
    }
    if (da4 >= 0.0f && db4 <= 0.0f) {
        set3(cp1, a2);
        set3(cp2, b2);
        return;
    }

    // Edge against vertex.
    float la = dDot3(A, A);
    float lb = dDot3(B, B);
    float m[3];
    // The foot of b1 falls inside segment a, at fraction k. m runs from that foot to b1; if B does
    // not point back against m, moving along B brings nothing closer and b1 is the answer. The
    // next three blocks do the same for the other ends, with the sign turned where the end is the
    // far one.
    if (da1 >= 0.0f && da3 <= 0.0f) {
        float k = da1 / la;
        madd3(m, a1b1, -k, A);
        if (dDot3(B, m) >= 0.0f) {
            madd3(cp1, a1, k, A);
            set3(cp2, b1);
            return;
        }
    }
    if (da2 >= 0.0f && da4 <= 0.0f) {
        float k = da2 / la;
        madd3(m, a1b2, -k, A);
        if (dDot3(B, m) <= 0.0f) {
            madd3(cp1, a1, k, A);
            set3(cp2, b2);
            return;
        }
    }
    if (db1 <= 0.0f && db2 >= 0.0f) {
        float k = -db1 / lb;
        float nb[3] = {-a1b1[0], -a1b1[1], -a1b1[2]};
        madd3(m, nb, -k, B);
        if (dDot3(A, m) >= 0.0f) {
            set3(cp1, a1);
            madd3(cp2, b1, k, B);
            return;
        }
    }
    if (db3 <= 0.0f && db4 >= 0.0f) {
        float k = -db3 / lb;
        float nb[3] = {-a2b1[0], -a2b1[1], -a2b1[2]};
        madd3(m, nb, -k, B);
        if (dDot3(A, m) <= 0.0f) {
            set3(cp1, a2);
            madd3(cp2, b1, k, B);
            return;
        }
    }

    // Edge against edge: the region tests guarantee interior parameters.
    float k = dDot3(A, B);
    // This is la * lb times the squared sine of the angle, so it vanishes for parallel segments;
    // the two starts are then returned instead of dividing by zero.
    float det = la * lb - k * k;
    if (det <= 0.0f) {
        set3(cp1, a1);
        set3(cp2, b1);
        return;
    }
    det = 1.0f / det;
    float alpha = (lb * da1 - k * db1) * det;
    float beta = (k * da1 - la * db1) * det;
    madd3(cp1, a1, alpha, A);
    madd3(cp2, b1, beta, B);
}

void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float lret[3], float bret[3])
{
    float tmp[3], s[3], v[3], sign[3], h[3], v2[3], tanchor[3];
    int region[3];
    // From here s is the start and v the span of the segment in the box's own frame, where the box
    // is three independent slabs.
    sub3(tmp, p1, c);
    dMultiplyRT(s, R, tmp);
    sub3(tmp, p2, p1);
    dMultiplyRT(v, R, tmp);

    // Mirror so that the segment runs towards positive coordinates.
    for (int i = 0; i < 3; i++) {
        if (v[i] < 0.0f) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        } else {
            sign[i] = 1.0f;
        }
        v2[i] = v[i] * v[i];
        h[i] = 0.5f * side[i];
    }

    // region is -1 below the slab, 0 inside and 1 above it. tanchor is the parameter at which the
    // segment meets the next face plane on that axis, or, when it starts above the slab, the
    // negative parameter at which it would have left it.
    for (int i = 0; i < 3; i++) {
        if (v[i] > 0.0f) {
            if (s[i] < -h[i]) {
                region[i] = -1;
                tanchor[i] = (-h[i] - s[i]) / v[i];
            } else {
                region[i] = (s[i] > h[i]) ? 1 : 0;
                tanchor[i] = (h[i] - s[i]) / v[i];
            }
        } else {
            region[i] = 0;
            tanchor[i] = 2.0f;   // never reached
        }
    }

    float t = 0.0f;
    // Half the derivative of the squared distance at t. Each axis outside its slab adds v2 * (t -
    // tanchor), and axes inside add nothing. If it is not negative at t = 0, the start is already
    // a closest point.
    float dd2dt = 0.0f;
    for (int i = 0; i < 3; i++)
        if (region[i])
            dd2dt -= v2[i] * tanchor[i];

    if (dd2dt < 0.0f) {
        do {
            float nextT = 1.0f;
            for (int i = 0; i < 3; i++)
                if (tanchor[i] > t && tanchor[i] < 1.0f && tanchor[i] < nextT)
                    nextT = tanchor[i];
            // Between two crossings the derivative is linear and it does not fall as t grows, so
            // the first stretch that ends at zero or above holds the minimum.
            float nextDd2dt = 0.0f;
            for (int i = 0; i < 3; i++)
                if (region[i])
                    nextDd2dt += v2[i] * (nextT - tanchor[i]);
            if (nextDd2dt >= 0.0f) {
                // Finds the zero by linear interpolation. On one axis with h = 1, s = -3 and v =
                // 4, tanchor is 0.5 and the derivative goes from -8 to 0 at 0.5, so t becomes 0.5,
                // where the segment reaches the face at -1.
                t -= dd2dt * (nextT - t) / (nextDd2dt - dd2dt);
                break;
            }
            for (int i = 0; i < 3; i++) {
                // The exact comparison works because nextT was copied from one of these values. An
                // axis coming in from below now aims at its upper face; several axes can cross at
                // once.
                if (tanchor[i] == nextT) {
                    tanchor[i] = (h[i] - s[i]) / v[i];
                    region[i]++;
                }
            }
            t = nextT;
            dd2dt = nextDd2dt;
        } while (t < 1.0f);
    }

    for (int i = 0; i < 3; i++)
        lret[i] = p1[i] + t * (p2[i] - p1[i]);
    for (int i = 0; i < 3; i++) {
        // The nearest box point is the segment point clamped on each axis; the sign then undoes
        // the mirroring before the rotation back to world space.
        float x = s[i] + t * v[i];
        if (x < -h[i])
            x = -h[i];
        else if (x > h[i])
            x = h[i];
        tmp[i] = sign[i] * x;
    }
    dMultiplyR(bret, R, tmp);
    for (int i = 0; i < 3; i++)
        bret[i] += c[i];
}

float ClosestSegSeg(const float* p0, const float* p1, const float* q0, const float* q1, float* sOut, float* tOut)
{
    float d0[3], d1[3], D[3];
    sub3(d0, p1, p0);
    sub3(d1, q1, q0);
    sub3(D, p0, q0);
    const float a = dDot3(d0, d0);
    const float b = -dDot3(d0, d1);
    const float c = dDot3(d1, d1);
    const float e = dDot3(D, d0);
    const float f = -dDot3(D, d1);
    const float C = dDot3(D, D);
    const float det = fabsf(a * c - b * b);
    float s, t;

    // Minimises q(s, t) = a s^2 + 2 b s t + c t^2 + 2 e s + 2 f t + C over
    // the unit square; each edge minimum is clamped to its end points.
    auto onT0 = [&]() {   // t = 0, s free
        // Each of these four helpers fixes one parameter at an end and solves for the other from
        // the derivative, comparing before dividing so that the result stays within 0 to 1.
        t = 0.0f;
        s = (e >= 0.0f) ? 0.0f : (-e >= a ? 1.0f : -e / a);
    };
    auto onT1 = [&]() {   // t = 1
        t = 1.0f;
        float k = b + e;
        s = (k >= 0.0f) ? 0.0f : (-k >= a ? 1.0f : -k / a);
    };
    auto onS0 = [&]() {   // s = 0
        s = 0.0f;
        t = (f >= 0.0f) ? 0.0f : (-f >= c ? 1.0f : -f / c);
    };
    auto onS1 = [&]() {   // s = 1
        s = 1.0f;
        float k = b + f;
        t = (k >= 0.0f) ? 0.0f : (-k >= c ? 1.0f : -k / c);
    };

    // Besides the absolute epsilon, nearly parallel segments (sine squared
    // of their angle below 1e-5) count as parallel: their determinant is
    // rounding noise and the interior solution would be meaningless.
    if (det >= 1.1920929e-7f && det >= 1e-5f * a * c) {
        // Both values are still multiplied by det, so they are compared with 0 and det instead of
        // 0 and 1. The signs pick one of nine regions: the inner solution, an edge, or a corner
        // where either of two edges may hold the minimum.
        s = b * f - c * e;
        t = b * e - a * f;
        if (s >= 0.0f) {
            if (s <= det) {
                if (t >= 0.0f) {
                    if (t <= det) {
                        float inv = 1.0f / det;
                        s *= inv;
                        t *= inv;
                    } else {
                        onT1();
                    }
                } else {
                    onT0();
                }
            } else {
                if (t >= 0.0f) {
                    if (t <= det) {
                        onS1();
                    } else {
                        // Corner (1, 1): the t = 1 edge when its minimum lies inside.
                        if (-(b + e) <= a)
                            onT1();
                        else
                            onS1();
                    }
                } else {
                    // Corner (1, 0).
                    if (-e < a)
                        onT0();
                    else
                        onS1();
                }
            }
        } else {
            if (t >= 0.0f) {
                if (t <= det) {
                    onS0();
                } else {
                    // Corner (0, 1).
                    if (b + e < 0.0f)
                        onT1();
                    else
                        onS0();
                }
            } else {
                // Corner (0, 0).
                if (e < 0.0f)
                    onT0();
                else
                    onS0();
            }
        }
    } else if (a <= 1.1920929e-7f) {
        // The first segment is a point: the nearest point of the second.
        onS0();
    } else {
        // Parallel segments.
        if (b > 0.0f) {
            // Opposite directions.
            if (e >= 0.0f) {
                s = 0.0f;
                t = 0.0f;
            } else if (-e <= a) {
                s = -e / a;
                t = 0.0f;
            } else {
                s = 1.0f;
                // For parallel segments b * b equals a * c, so this gives the same t as the edge s
                // = 1 without using f or c.
                float k = a + e;
                t = (-k >= b) ? 1.0f : -k / b;
            }
        } else {
            if (-e >= a) {
                s = 1.0f;
                t = 0.0f;
            } else if (e <= 0.0f) {
                s = (a > 0.0f) ? -e / a : 0.0f;
                t = 0.0f;
            } else {
                s = 0.0f;
                // A second segment of zero length has b = 0 and also ends up among these cases;
                // here e is positive, so the comparison picks 1 and the division is not reached.
                t = (e >= -b) ? 1.0f : -e / b;
            }
        }
    }
    if (sOut)
        *sOut = s;
    if (tOut)
        *tOut = t;
    // Rounding can make the sum slightly negative for touching segments, hence the absolute value.
    float q = a * s * s + 2.0f * b * s * t + c * t * t + 2.0f * e * s + 2.0f * f * t + C;
    return fabsf(q);
}

int ClipLineCircle(const float* p, const float* d, const float* c, float r, float t[2])
{
    float w[3];
    sub3(w, p, c);
    float A = dDot3(d, d);
    float B = dDot3(w, d);
    // The roots solve A t^2 + 2 B t + K = 0. K is negative when p lies inside the sphere, and the
    // roots then have opposite signs.
    float K = dDot3(w, w) - r * r;
    float disc = B * B - A * K;
    if (disc > 0.0f) {
        float s = sqrtfWii(disc);
        if (fabsf(A) >= fabsf(K)) {
            t[0] = (-B - s) / A;
            t[1] = (-B + s) / A;
        } else {
            // Without cancellation: one root from q, the other from K / q.
            float q = (B >= 0.0f) ? -(B + s) : s - B;
            float r0 = q / A;
            // The product of the roots is K / A, which gives the second from the first. With a
            // unit d, p 5 before the centre and r = 1, B is -5 and K is 24, so q = 6 and the roots
            // 6 and 4 are put in order as 4 and 6.
            float r1 = K / q;
            if (r0 <= r1) {
                t[0] = r0;
                t[1] = r1;
            } else {
                t[0] = r1;
                t[1] = r0;
            }
        }
        return 2;
    }
    if (disc == 0.0f) {
        t[0] = -B / A;
        return 1;
    }
    return 0;
}

int clipSegToBoxAxis(CVector& a, CVector& b, const float* axis, float h)
{
    CVector ax(axis[0], axis[4], axis[8]);
    // Heights of the ends along the axis, measured from the box centre. An end exactly at h or -h
    // counts as inside.
    float ta = a * ax;
    float tb = b * ax;
    if (tb > h) {
        if (ta > h)
            return 0;
        // Since ta <= h < tb the divisor is positive. With h = 1, ta = 0 and tb = 4, b moves back
        // by 3/4 of the segment and lands on the plane.
        b = b - (b - a) * ((tb - h) / (tb - ta));
        // The height must follow the moved end, because the test against the lower plane uses it
        // for its own ratio.
        tb = h;
    } else if (ta > h) {
        a = a - (a - b) * ((ta - h) / (ta - tb));
        ta = h;
    }
    if (tb < -h) {
        if (ta < -h)
            return 0;
        b = b - (b - a) * ((tb + h) / (tb - ta));
    } else if (ta < -h) {
        a = a - (a - b) * ((ta + h) / (ta - tb));
    }
    return 2;
}

int clipSegToBox(CVector& a, CVector& b, const CVector& centre, const float* R, const CVector& halfSides)
{
    // The clipping runs on copies, so a miss found on a later axis leaves the caller's ends as
    // they were.
    CVector ra = a - centre;
    CVector rb = b - centre;
    const float half[3] = {halfSides.x, halfSides.y, halfSides.z};
    // R + i starts column i, which clipSegToBoxAxis reads with its stride of 4. Each axis cuts
    // what is left, so a segment that passes a corner is rejected once the remainder lies outside
    // a slab.
    for (int i = 0; i < 3; i++)
        if (!clipSegToBoxAxis(ra, rb, R + i, half[i]))
            return 0;
    a = ra + centre;
    b = rb + centre;
    return 1;
}
