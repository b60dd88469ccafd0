// Axis-aligned box operations and the oriented-box overlap test.
#include "engine/math/box3d.h"

#include <cmath>

#include "engine/math/float_bytes.h"
#include "engine/math/random.h"

namespace {

// Grows, queries and transforms boxes held as a min and a max corner, and tests two oriented boxes
// for overlap. A box built from points starts with empty() and is then widened by the add()
// overloads, which move each bound only outwards. Most queries loop over the axes by index through
// component(), handling each axis on its own and then combining the results. Touching counts as
// contact in the sphere, ray and box overlap tests.
float component(const CVector& v, int i)
{
    return (i == 0) ? v.x : (i == 1) ? v.y : v.z;
}

// Writable counterpart, so loops can assign to an axis by index. An index other than 0 or 1 lands
// on z.
float& component(CVector& v, int i)
{
    return (i == 0) ? v.x : (i == 1) ? v.y : v.z;
}

} // namespace

void CBoundingBox3D::empty()
{
    // The bounds are inverted, so the first point added replaces both corners: adding (2, 3, 4)
    // leaves min and max equal to it.
    min = CVector(1e37f, 1e37f, 1e37f);
    max = CVector(-1e37f, -1e37f, -1e37f);
}

void CBoundingBox3D::add(const CVector& p)
{
    growMin(p);
    growMax(p);
}

void CBoundingBox3D::add(const CBoundingBox3D& b)
{
    growMin(b.min);
    growMax(b.max);
}

void CBoundingBox3D::add(const CVector& c, float r)
{
    const CVector d(r, r, r);
    growMin(c - d);
    growMax(c + d);
}

void CBoundingBox3D::growMin(const CVector& p)
{
    if (p.x < min.x)
        min.x = p.x;
    if (p.y < min.y)
        min.y = p.y;
    if (p.z < min.z)
        min.z = p.z;
}

void CBoundingBox3D::growMax(const CVector& p)
{
    if (p.x > max.x)
        max.x = p.x;
    if (p.y > max.y)
        max.y = p.y;
    if (p.z > max.z)
        max.z = p.z;
}

void CBoundingBox3D::expand(float e)
{
    // A negative e shrinks the box, and turns it inside out once it exceeds half the size on an
    // axis.
    const CVector d(e, e, e);
    min -= d;
    max += d;
}

CVector CBoundingBox3D::corner(int i) const
{
    // Bits 0, 1 and 2 of i pick max over min for x, y and z, so corner 5 is (max.x, min.y, max.z).
    return CVector((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
}

int CBoundingBox3D::codePoint(const CVector& p) const
{
    // Two bits per axis: the lower means below min, the upper above max. Below on x and above on z
    // gives 1 + 32 = 33; a point inside or on a face gives 0.
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (component(p, i) < component(min, i))
            code |= 1 << (2 * i);
        else if (component(p, i) > component(max, i))
            code |= 2 << (2 * i);
    }
    return code;
}

float CBoundingBox3D::distanceSqToPoint(const CVector& p) const
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float e = 0.0f;
        if (component(p, i) < component(min, i))
            e = component(min, i) - component(p, i);
        else if (component(p, i) > component(max, i))
            e = component(p, i) - component(max, i);
        sum += e * e;
    }
    return sum;
}

float CBoundingBox3D::computeBoundingSphereRadiusFromOrigin() const
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // The larger magnitude per axis leads to the corner farthest from the origin: -3 to 2
        // contributes 3.
        const float e = std::fmax(std::fabs(component(min, i)), std::fabs(component(max, i)));
        sum += e * e;
    }
    return sqrtfWii(sum);
}

bool CBoundingBox3D::intersectsSphere(const CVector& c, float r) const
{
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float e;
        if (component(c, i) < component(min, i))
            e = component(min, i) - component(c, i);
        else if (component(c, i) > component(max, i))
            e = component(c, i) - component(max, i);
        else
            continue;
        // A gap beyond r on one axis already rules out contact, whatever the other axes add.
        if (e > r)
            return false;
        sum += e * e;
    }
    return sum <= r * r;
}

int CBoundingBox3D::classifyPlane(const CVector& n, float d) const
{
    // lo and hi are the least and greatest dot product of n with any corner. A negative component
    // swaps the bounds: for y from 0 to 1 and n = (0, -1, 0), lo is -1 and hi is 0.
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float ni = component(n, i);
        if (ni >= 0.0f) {
            lo += ni * component(min, i);
            hi += ni * component(max, i);
        } else {
            lo += ni * component(max, i);
            hi += ni * component(min, i);
        }
    }
    if (lo >= d)
        return 1;
    if (hi <= d)
        return -1;
    return 0;
}

float CBoundingBox3D::rayIntersect(const CVector& org, const CVector& delta, CVector* normal) const
{
    float t[3];
    float sign[3];
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        const float o = component(org, i), d = component(delta, i);
        if (o < component(min, i)) {
            t[i] = component(min, i) - o;
            // The gap is positive here, so this also rejects a zero or backward delta before the
            // division. What remains is a fraction of delta up to 1: a gap of 2 with delta 4 gives
            // 0.5.
            if (t[i] > d)
                return kNoHit;
            t[i] /= d;
            sign[i] = -1.0f;
            inside = false;
        } else if (o > component(max, i)) {
            t[i] = component(max, i) - o;
            if (t[i] < d)
                return kNoHit;
            t[i] /= d;
            sign[i] = 1.0f;
            inside = false;
        } else {
            // Below every real entry fraction, so an axis already within its bounds is not chosen
            // as the entry face.
            t[i] = -1.0f;
            sign[i] = 0.0f;
        }
    }

    if (inside) {
        if (normal) {
            *normal = -delta;
            normal->normalize();
        }
        return 0.0f;
    }

    int axis = 0;
    if (t[1] > t[axis])
        axis = 1;
    if (t[2] > t[axis])
        axis = 2;
    // The box is entered only once the last outside axis reaches its bound, hence the largest
    // fraction. The other two coordinates must then lie within the face.
    const float tHit = t[axis];
    for (int i = 0; i < 3; ++i) {
        if (i == axis)
            continue;
        const float p = component(org, i) + component(delta, i) * tHit;
        if (p < component(min, i) || p > component(max, i))
            return kNoHit;
    }
    if (normal) {
        normal->zero();
        component(*normal, axis) = sign[axis];
    }
    return tHit;
}

void CBoundingBox3D::setToTransformedBox(const CBoundingBox3D& b, const CXForm& m)
{
    // Starts from the translation and adds each matrix term's smallest and largest contribution.
    // With e = -2 and a source range of 1 to 3, min gains -6 and max gains -2. The source must be
    // a different box, since this line overwrites the bounds before b is read.
    min = max = m.extractTrans();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const float e = m.m[i][j];
            if (e > 0.0f) {
                component(min, j) += e * component(b.min, i);
                component(max, j) += e * component(b.max, i);
            } else {
                component(min, j) += e * component(b.max, i);
                component(max, j) += e * component(b.min, i);
            }
        }
    }
}

CVector CBoundingBox3D::randomPoint() const
{
    // Separate statements fix the draw order as z, y, x; C++ leaves the order of constructor
    // arguments unspecified.
    const float z = min.z + (max.z - min.z) * randomUnit();
    const float y = min.y + (max.y - min.y) * randomUnit();
    const float x = min.x + (max.x - min.x) * randomUnit();
    return CVector(x, y, z);
}

bool boxesIntersect(const CBoundingBox3D& a, const CVector& posA, const CMatrix& orientA,
                    const CBoundingBox3D& b, const CVector& posB, const CMatrix& orientB)
{
    // Half sizes and world centres; the local centre need not be the origin.
    const CVector ha = (a.max - a.min) * 0.5f;
    const CVector hb = (b.max - b.min) * 0.5f;
    const CVector ca = posA + orientA.xformB2I(a.center());
    const CVector cb = posB + orientB.xformB2I(b.center());
    const float ea[3] = {ha.x, ha.y, ha.z};
    const float eb[3] = {hb.x, hb.y, hb.z};

    // R[i][j] = A axis i . B axis j; t = centre offset in A's frame.
    float r[3][3], absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = orientA.m[0][i] * orientB.m[0][j] + orientA.m[1][i] * orientB.m[1][j] +
                      orientA.m[2][i] * orientB.m[2][j];
            // For nearly parallel edges the cross product is almost zero, and rounding could fake
            // a gap. The small term widens the radii to prevent that.
            absR[i][j] = std::fabs(r[i][j]) + 1e-6f;
        }
    const CVector tw = orientA.xformI2B(cb - ca);
    const float t[3] = {tw.x, tw.y, tw.z};

    // Separating axis test: the boxes are apart if the centre offset along some axis exceeds the
    // sum of their projected half sizes. A's face normals come first, then B's.
    for (int i = 0; i < 3; ++i) {
        const float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb)
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        const float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        const float dist = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (std::fabs(dist) > ra + eb[j])
            return false;
    }
    // Cross products of A axis i with B axis j.
    for (int i = 0; i < 3; ++i) {
        // The cross axis is perpendicular to A's axis i and B's axis j, so only the other two half
        // sizes of each box contribute. Its length is not normalised, which scales both sides of
        // the comparison equally.
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            const float dist = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            if (std::fabs(dist) > ra + rb)
                return false;
        }
    }
    // None of the 15 candidate axes separates the boxes, so they overlap or touch.
    return true;
}

void SwapBytes(CBoundingBox3D& b)
{
    SwapBytes(b.min);
    SwapBytes(b.max);
}

void FixBytes(CBoundingBox3D& b)
{
    FixBytes(b.min);
    FixBytes(b.max);
}
