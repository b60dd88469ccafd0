/*
 * Fills the shape records used in collision queries, moves them into an object's local frame and
 * computes axis-aligned bounds for them. A shape is first set up from points or from a physics
 * position and rotation, which also stores derived values such as squared radii, unit directions
 * and half lengths. The instance methods then rotate those derived values or copy them unchanged
 * instead of recomputing them, which relies on the rotation preserving lengths. The bounds methods
 * reset the caller's box before adding points, so nothing already in it survives.
 */
#include "engine/collide/collision_primitives.h"

#include <cmath>

#include "engine/collide/collide_constants.h"
#include "engine/collide/collision_tri.h"

namespace {
// Half-width of the band around a box face that counts as touching, in the same units as the half
// extents.
const float kContainsTolerance = 0.01f;
// Below this horizontal length a tube axis counts as parallel to y, and dividing by it would only
// magnify rounding error.
const float kSideAxisMinLength = 0.0001f;

} // namespace

void SCollisionRay::setup(const CVector& s, const CVector& e)
{
    start = s;
    end = e;
    delta = e - s;
    length = delta.length();
    if (length > 0.0f)
        dir = delta * (1.0f / length);
    else
        dir = CVector(0.0f, 0.0f, 0.0f);
}

void SCollisionRay::instance(const SCollisionRay& src, const CVector& position, const CMatrix& rotation)
{
    start = toLocalPoint(src.start, position, rotation);
    delta = toLocalDir(src.delta, rotation);
    dir = toLocalDir(src.dir, rotation);
    // Rebuilt from the local start and delta, so end - start stays consistent with delta without
    // transforming a third vector.
    end = start + delta;
    length = src.length;
}

void SCollisionSphere::setup(const CVector& c, float r)
{
    centre = c;
    radius = r;
    // Kept in step with radius; code that changes one must change the other.
    radiusSq = r * r;
}

void SCollisionSphere::instance(const SCollisionSphere& src, const CVector& position, const CMatrix& rotation)
{
    centre = toLocalPoint(src.centre, position, rotation);
    radius = src.radius;
    radiusSq = src.radiusSq;
}

void SCollisionSphere::calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const
{
    box.empty();
    box.add(centre);
    // Bounding the two end centres is enough, because a box holding both also holds the straight
    // path between them.
    if (t > 0.0f)
        box.add(centre + CVector(mx, my, mz) * t);
    box.expand(kCollideBoundsMargin + radius);
}

void SCollisionParticle::setup(const CVector& p, const CVector& v, const CVector& a)
{
    position = p;
    velocity = v;
    acceleration = a;
}

void SCollisionParticle::instance(const SCollisionParticle& src, const CVector& pos, const CMatrix& rotation)
{
    position = toLocalPoint(src.position, pos, rotation);
    velocity = toLocalDir(src.velocity, rotation);
    acceleration = toLocalDir(src.acceleration, rotation);
}

void SCollisionParticle::calcBoundingBox(CBoundingBox3D& box, float T) const
{
    box.empty();
    box.add(position);
    // The end point alone can miss the extreme of a curved path, so the loop below checks each
    // axis for a reversal inside the interval.
    const CVector end = pointAt(T);
    box.add(end);
    // A turning point along an axis lies where velocity and acceleration
    // oppose each other.
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    const float a[3] = {acceleration.x, acceleration.y, acceleration.z};
    const float p[3] = {position.x, position.y, position.z};
    for (int i = 0; i < 3; i++) {
        // Requiring strictly opposite signs also keeps a zero acceleration out of the division
        // below.
        if ((v[i] > 0.0f && a[i] < 0.0f) || (v[i] < 0.0f && a[i] > 0.0f)) {
            // Velocity along the axis is v + a*t, which is zero at t = -v/a. With p = 0, v = 4, a
            // = -2 and T = 3, the turn is at t = 2 where the value is 4, while the end point is
            // only at 3, so the maximum must be raised to 4.
            const float turn = -v[i] / a[i];
            if (turn > 0.0f && turn < T) {
                const float value = p[i] + v[i] * turn + 0.5f * a[i] * turn * turn;
                float* lo = i == 0 ? &box.min.x : (i == 1 ? &box.min.y : &box.min.z);
                float* hi = i == 0 ? &box.max.x : (i == 1 ? &box.max.y : &box.max.z);
                if (value < *lo)
                    *lo = value;
                if (value > *hi)
                    *hi = value;
            }
        }
    }
}

void SCollisionTube::setup(const CVector& a, const CVector& b, float r)
{
    pointA = a;
    delta = b - a;
    radius = r;
    radiusSq = r * r;
    const float len = delta.length();
    axis = len > 0.0f ? delta * (1.0f / len) : CVector(0.0f, 0.0f, 0.0f);
    halfLength = 0.5f * len;
    // Length of the axis projected on the xz plane. The vector (axis.z, 0, -axis.x) is
    // perpendicular to the axis and has this same length, so dividing by it gives a unit sideA. An
    // axis of (0, 0, 1) gives sideA (1, 0, 0) and sideB (0, 1, 0); an axis along y has no such
    // projection and takes the fixed x direction.
    const float L = sqrtfWii(axis.x * axis.x + axis.z * axis.z);
    if (L < kSideAxisMinLength)
        sideA = CVector(1.0f, 0.0f, 0.0f);
    else
        sideA = CVector(axis.z, 0.0f, -axis.x) * (1.0f / L);
    sideB = axis.crossProduct(sideA);
}

// Needs axis and delta already set, and must run before instance if the local copy is to carry the
// motion vectors. For axis (0, 0, 1), delta (0, 0, 2) and motion (3, 0, 0), the normal is (0, 1,
// 0), motionSide is (2, 0, 0) and motionCross is (0, 0, 3).
void SCollisionTube::setupDeltaNormal(float mx, float my, float mz)
{
    const CVector motion(mx, my, mz);
    CVector n = axis.crossProduct(motion);
    const float len = n.length();
    // Motion that is nearly zero or parallel to the axis has no usable normal; the zero vector
    // then makes motionSide and motionCross zero too.
    if (len > kCollideEpsilon)
        motionNormal = n * (1.0f / len);
    else
        motionNormal = CVector(0.0f, 0.0f, 0.0f);
    motionSide = motionNormal.crossProduct(delta);
    motionCross = motion.crossProduct(motionNormal);
}

void SCollisionTube::instance(const SCollisionTube& src, const CVector& position, const CMatrix& rotation)
{
    pointA = toLocalPoint(src.pointA, position, rotation);
    radius = src.radius;
    delta = toLocalDir(src.delta, rotation);
    halfLength = src.halfLength;
    axis = toLocalDir(src.axis, rotation);
    radiusSq = src.radiusSq;
    sideA = toLocalDir(src.sideA, rotation);
    sideB = toLocalDir(src.sideB, rotation);
    motionNormal = toLocalDir(src.motionNormal, rotation);
    motionSide = toLocalDir(src.motionSide, rotation);
    motionCross = toLocalDir(src.motionCross, rotation);
}

void SCollisionTube::calcBoundingBox(CBoundingBox3D& box) const
{
    box.empty();
    box.add(pointA);
    box.add(pointB());
    box.expand(kCollideBoundsMargin + radius);
}

void SCollisionTube::calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const
{
    // The displacement is scaled by t with no sign test, so a negative t extends the bound
    // backwards.
    const CVector move = CVector(mx, my, mz) * t;
    box.empty();
    box.add(pointA);
    box.add(pointB());
    box.add(pointA + move);
    box.add(pointB() + move);
    box.expand(kCollideBoundsMargin + radius);
}

// The rotation columns are used as they are, so they must already be unit length and mutually
// perpendicular. The motion vectors are left untouched.
void SCollisionTube::setupFromColumns(const float* position, const float* rotation, float length, float r,
                                      int axisColumn, int sideAColumn, int sideBColumn)
{
    axis = rotationColumn(rotation, axisColumn);
    sideA = rotationColumn(rotation, sideAColumn);
    sideB = rotationColumn(rotation, sideBColumn);
    // The given position is the middle of the tube, so pointA lies half a length back along the
    // axis. With length 4, axis (0, 0, 1) and the origin as position, pointA is (0, 0, -2) and
    // pointB() is (0, 0, 2).
    pointA = loadVec(position) - axis * (0.5f * length);
    delta = axis * length;
    halfLength = 0.5f * length;
    radius = r;
    radiusSq = r * r;
}

void SCollisionCapsule::setupODE(const float* position, const float* rotation, float length, float r)
{
    setupFromColumns(position, rotation, length, r, 2, 0, 1);
}

void SCollisionCylinder::setupODE(const float* position, const float* rotation, float length, float r)
{
    setupFromColumns(position, rotation, length, r, 1, 0, 2);
}

void SCollisionBox::setupODE(const float* position, const float* rotation, const float* lengths)
{
    for (int i = 0; i < 3; i++) {
        rows[i].axis = rotationColumn(rotation, i);
        // The input holds full edge lengths, while the rest of the box code works with half
        // extents.
        rows[i].halfExtent = 0.5f * lengths[i];
    }
    centre = loadVec(position);
}

void SCollisionBox::instance(const SCollisionBox& src, const CVector& position, const CMatrix& rotation)
{
    for (int i = 0; i < 3; i++) {
        rows[i].axis = toLocalDir(src.rows[i].axis, rotation);
        rows[i].halfExtent = src.rows[i].halfExtent;
    }
    centre = toLocalPoint(src.centre, position, rotation);
}

CVector SCollisionBox::vertex(int k) const
{
    CVector v = centre;
    for (int i = 0; i < 3; i++) {
        const CVector offset = rows[i].axis * rows[i].halfExtent;
        // For k = 5 (binary 101), axes 0 and 2 are added and axis 1 is subtracted; half extents 1,
        // 2, 3 on the x, y, z axes around the origin give (1, -2, 3).
        if (k & (1 << i))
            v += offset;
        else
            v -= offset;
    }
    return v;
}

void SCollisionBox::computeVertices(float* out) const
{
    for (int k = 0; k < 8; k++) {
        const CVector v = vertex(k);
        out[3 * k + 0] = v.x;
        out[3 * k + 1] = v.y;
        out[3 * k + 2] = v.z;
    }
}

void getBoxVertex(float* x, float* y, float* z, const SCollisionBox& box, int k)
{
    const CVector v = box.vertex(k);
    *x = v.x;
    *y = v.y;
    *z = v.z;
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D& box) const
{
    box.empty();
    for (int k = 0; k < 8; k++)
        box.add(vertex(k));
    box.expand(kCollideBoundsMargin);
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const
{
    calcBoundingBox(box);
    addMotionToBox(box, CVector(mx, my, mz));
}

// Both signs of each axis are tested against the most negative dot product so far. The comparisons
// are strict, so ties keep the earlier face, and a zero dir falls through to face 0 with a dot of
// 0. Either output pointer may be null.
int SCollisionBox::mostParallelFace(const CVector& dir, float* dot, CVector* normal) const
{
    float best = 0.0f;
    int code = 7;
    CVector bestNormal = -rows[0].axis;
    for (int k = 0; k < 3; k++) {
        const float d = rows[k].axis * dir;
        if (d < best) {
            best = d;
            // The code runs opposite to the face index and is flipped on return. With
            // world-aligned axes and dir (0, 0, -1), axis 2 gives d = -1 and code 2, so the result
            // is 7 - 2 = 5, the plus face of axis 2.
            code = 6 - 2 * k;
            bestNormal = rows[k].axis;
        }
        if (-d < best) {
            best = -d;
            code = 7 - 2 * k;
            bestNormal = -rows[k].axis;
        }
    }
    if (dot)
        *dot = best;
    if (normal)
        *normal = bestNormal;
    return 7 - code;
}

int SCollisionBox::containsPoint(const CVector& p) const
{
    const CVector d = p - centre;
    bool nearFace = false;
    for (int k = 0; k < 3; k++) {
        // Distance from the centre along this box axis; the absolute value lets one test cover
        // both opposite faces.
        const float along = std::fabs(d * rows[k].axis);
        if (along > rows[k].halfExtent + kContainsTolerance)
            return 1;
        // Only noted, not returned, since a later axis may still put the point outside. With a
        // half extent of 1, a distance of 0.98 is inside, 1.005 is on the face and 1.02 is
        // outside.
        if (along >= rows[k].halfExtent - kContainsTolerance)
            nearFace = true;
    }
    return nearFace ? 0 : -1;
}
