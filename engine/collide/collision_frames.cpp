// Moving a query into an object's frame and back, and the trivial rejects.
#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/platform/gtfo.h"

namespace {
// Spheres' static bounds take this on top of the radius.
const float kStaticSphereMargin = 0.05f;
// The particle's path is tested against the box grown by this.
const float kParticleBoxMargin = 0.01f;
// Open ends of the interval clips.
const float kIntervalFar = 1.0e+30f;

// Converts in place, so it must run once per triangle; a second call would transform world
// coordinates again. Vertices take rotation and position, while the normal takes rotation alone
// because a direction has no place.
void transformTriangleToWorld(SCollisionTri& tri, const CVector& position, const CMatrix& rotation)
{
    for (int k = 0; k < 3; k++)
        tri.setVertex(k, toWorldPoint(tri.vertex(k), position, rotation));
    tri.setNormal(toWorldDir(tri.normal(), rotation));
}
} // namespace

// Builds a copy of this query in the object's local frame, so that tests can run against
// untransformed geometry. copyCommon brings over the shared state first; the motion, the primitive
// and its bounds are then overwritten with local values. instanceRestore later carries the hits
// back to world space.
void CCollisionInfo::instance(const CVector& position, const CMatrix& rotation, CCollisionInfo* out) const
{
    if (!out || out == this)
        return;
    out->copyCommon(*this);
    // Undoes the flag copyCommon has just copied: the local query works as a single-result query
    // even when this one keeps all results. instanceRestore therefore reads the flag from the
    // world query.
    out->keepAllResults = false;
    // A list is allocated only when the one in out is too small, so an out that is reused for many
    // objects keeps its larger list. Ownership is flagged after setResultList, since a list
    // installed that way otherwise counts as the caller's.
    if (keepAllResults && out->resultCapacity < resultCapacity) {
        SCollisionResult* list = new SCollisionResult[resultCapacity];
        if (!list)
            GTFO("CCollision::instance= - Out of memory");
        out->setResultList(list, 0, resultCapacity);
        out->ownsResults = true;
    }
    const int t = effectiveType();
    // The penetrating moving sphere is not in the moving set, yet it sweeps
    // along its motion like the plain one: its motion turns with it.
    if (typeInSet(t, movingType) || t == eCollisionPrimitive_MovingSphereB || hasMotionHint) {
        // A rotation keeps lengths, so the three length values carry over and only the vectors are
        // turned. A zero motion gets a zero direction outright.
        out->motionLength = motionLength;
        out->invMotionLength = invMotionLength;
        out->motionLengthSq = motionLengthSq;
        out->motion = toLocalDir(motion, rotation);
        out->motionDir = motionLength > 0.0f ? toLocalDir(motionDir, rotation) : CVector(0.0f, 0.0f, 0.0f);
    }
    // Refers to the motion in out, already turned above. The swept bounds below need it in the
    // same frame as the local primitive; the world motion would stretch them the wrong way.
    const CVector& m = out->motion;
    const float T = earliestT;
    switch (t) {
    case eCollisionPrimitive_Ray:
        out->prim.ray.instance(prim.ray, position, rotation);
        break;
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB:
        out->prim.sphere.instance(prim.sphere, position, rotation);
        out->prim.sphere.calcBoundingBox(out->bounds, T, m.x, m.y, m.z);
        break;
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_SphereGather:
    case eCollisionPrimitive_PhysicsSphere:
        out->prim.sphere.instance(prim.sphere, position, rotation);
        // A sphere of radius 0.5 gets bounds reaching 0.55 from its centre on each axis. The
        // centre must already be local, so instance runs first.
        out->bounds.setToPoint(out->prim.sphere.centre);
        out->bounds.expand(out->prim.sphere.radius + kStaticSphereMargin);
        break;
    case eCollisionPrimitive_MovingCapsule:
    case eCollisionPrimitive_SpareMovingCylinder:
    case eCollisionPrimitive_MovingCylinder:
        out->prim.tube.instance(prim.tube, position, rotation);
        out->prim.tube.calcBoundingBox(out->bounds, T, m.x, m.y, m.z);
        break;
    case eCollisionPrimitive_Capsule:
    case eCollisionPrimitive_Cylinder:
        out->prim.tube.instance(prim.tube, position, rotation);
        out->prim.tube.calcBoundingBox(out->bounds);
        break;
    case eCollisionPrimitive_Particle:
        out->prim.particle.instance(prim.particle, position, rotation);
        out->prim.particle.calcBoundingBox(out->bounds, T);
        break;
    case eCollisionPrimitive_PhysicsBox:
        out->prim.box.instance(prim.box, position, rotation);
        out->prim.box.calcBoundingBox(out->bounds);
        break;
    case eCollisionPrimitive_MovingBox:
        out->prim.box.instance(prim.box, position, rotation);
        out->prim.box.calcBoundingBox(out->bounds, T, m.x, m.y, m.z);
        break;
    case eCollisionPrimitive_Mesh:
    case eCollisionPrimitive_PhysicsMesh:
        out->prim.mesh.instance(prim.mesh, position, rotation);
        // Static meshes pass -1 in place of a time, as recomputeBounds does, whereas the moving
        // meshes below pass the earliest hit time.
        out->prim.mesh.calcBoundingBox(out->bounds, -1.0f);
        break;
    case eCollisionPrimitive_MovingMesh:
    case eCollisionPrimitive_MovingMeshB:
    case eCollisionPrimitive_SpareMesh:
    case eCollisionPrimitive_MovingMeshC:
        out->prim.mesh.instance(prim.mesh, position, rotation);
        out->prim.mesh.calcBoundingBox(out->bounds, T);
        break;
    case eCollisionPrimitive_ConvexHull:
        out->prim.hull.instanceConvexHull(prim.hull, position, rotation);
        out->prim.hull.calcBoundingBox(out->bounds);
        break;
    // Types 0, 9, 20 and 21 end here and keep the world bounds that copyCommon copied.
    // trivialRejectBox answers false for them without reading the bounds.
    default:
        break;
    }
}

// Merges the hits of a local query made by instance into this world query. Gathered triangles,
// single earliest hits and full result lists follow different rules, and positions, normals and
// triangles are converted on the way.
void CCollisionInfo::instanceRestore(const CVector& position, const CMatrix& rotation,
                                     const CCollisionInfo& instanced)
{
    if (&instanced == this)
        return;
    if (effectiveType() == eCollisionPrimitive_SphereGather) {
        // Both queries point at the same triangle array, because copyCommon copies the pointer.
        // The local query has appended its triangles there already, so only the new entries need
        // converting. With 3 here and 5 in the local query, entries 3 and 4 are turned to world
        // space and the count ends at 5.
        if (instanced.gatherCount > gatherCount) {
            singleResult = instanced.singleResult;
            while (gatherCount < instanced.gatherCount && gatherCount < gatherCapacity && gatherTris) {
                transformTriangleToWorld(gatherTris[gatherCount], position, rotation);
                gatherCount++;
            }
        }
        return;
    }
    // Only the earliest hit matters here, with times closer than kTimeOverlapRange taken as equal.
    // If this query stands at 0.5 and the local one at 0.8, nothing is taken. If it stands at 0.8
    // and the local one at 0.5, the time drops to 0.5. Near-equal times fall through, and the
    // local results join those already held.
    if (!keepAllResults) {
        if (earliestT < instanced.earliestT - kTimeOverlapRange)
            return;
        // Must come before the loop below: updateIntersectT empties the result list, and would
        // wipe the hits just merged if it ran later.
        if (earliestT > instanced.earliestT + kTimeOverlapRange)
            updateIntersectT(instanced.earliestT);
    }
    for (int i = 0; i < instanced.resultCount && i < instanced.resultCapacity; i++) {
        const SCollisionResult& src = instanced.results[i];
        // The list may refuse a slot for this time; the remaining results are still offered, as a
        // later one may be accepted.
        SCollisionResult* r = nextResult(src.rayT);
        if (!r)
            continue;
        *r = src;
        // The whole result was copied first, so fields that don't depend on the frame, such as
        // times, are kept. The point, normal and triangle copy are then replaced by their world
        // values.
        r->point = toWorldPoint(src.point, position, rotation);
        r->normal = toWorldDir(src.normal, rotation);
        transformTriangleToWorld(r->triangleCopy, position, rotation);
    }
}

// Measures the squared distance from the sphere's centre to the nearest point of the bounds, axis
// by axis, and stops once it exceeds the squared radius. With gaps of 3 on x and 4 on y and a
// radius of 4, x alone passes, but 9 + 16 = 25 exceeds 16 and rejects. A sphere that just touches
// is kept.
void CCollisionInfo::rejectSphereAgainstBounds(const CVector& c, float r, bool& reject) const
{
    // Per axis: the gap outside the bounds; one axis alone may reject on x.
    const float cv[3] = {c.x, c.y, c.z};
    const float lo[3] = {bounds.min.x, bounds.min.y, bounds.min.z};
    const float hi[3] = {bounds.max.x, bounds.max.y, bounds.max.z};
    float sum = 0.0f;
    reject = false;
    for (int i = 0; i < 3; i++) {
        float e = 0.0f;
        if (cv[i] < lo[i])
            e = lo[i] - cv[i];
        else if (cv[i] > hi[i])
            e = cv[i] - hi[i];
        if (i == 0 && e > r) {
            reject = true;
            return;
        }
        sum += e * e;
        if (i > 0 && sum > r * r) {
            reject = true;
            return;
        }
    }
}

// May keep a sphere that is in fact missed, since the exact tests decide later. The spheres and
// the ray are measured directly; most other shapes rely on bounds, which must match the current
// earliestT.
bool CCollisionInfo::trivialRejectSphere(const CVector& centre, float r) const
{
    switch (effectiveType()) {
    case eCollisionPrimitive_Ray: {
        const SCollisionRay& ray = prim.ray;
        const CVector d = centre - ray.start;
        const float dd = d.lengthSq();
        const float rr = r * r;
        // The ray starts inside the sphere. This has to be settled before the sign of du is used,
        // because the centre may then lie behind the start.
        if (rr - dd > 0.0f)
            return false;
        const float du = d * ray.dir;
        if (du < 0.0f)
            return true;
        // Squared half-length of the chord that the ray's line cuts through the sphere, taking
        // ray.dir as unit length. A negative value means the line passes outside.
        const float disc = rr - dd + du * du;
        if (disc < 0.0f)
            return true;
        // An earlier hit shortens the ray. If the centre lies past the new end, the sphere still
        // counts when its near side is within reach, compared in squares to avoid a root. For a
        // centre 10 ahead, radius 2 and reach 9, disc is 4 and beyond is 1, so it is kept; with
        // reach 7, 4 is less than 9 and it is rejected.
        const float reach = ray.length * earliestT;
        if (du > reach) {
            const float beyond = du - reach;
            return disc < beyond * beyond;
        }
        return false;
    }
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_SphereGather:
    case eCollisionPrimitive_PhysicsSphere: {
        const float R = prim.sphere.radius + r;
        return (centre - prim.sphere.centre).lengthSq() > R * R;
    }
    case eCollisionPrimitive_MovingSphere:
    case eCollisionPrimitive_MovingSphereB: {
        // Treats the moving sphere as a point moving against a sphere of the summed radii.
        // Touching lasts from k - s to k + s along the path. With R = 1, a centre 5 ahead and a
        // motion of 3, contact would begin at 4, so it is rejected. The full motion is used here,
        // not the part up to earliestT. A zero motion makes k zero, which leaves a plain overlap
        // test.
        const CVector d = centre - prim.sphere.centre;
        const float R = prim.sphere.radius + r;
        const float k = d * motionDir;
        const float disc = k * k + R * R - d.lengthSq();
        if (disc < 0.0f)
            return true;
        const float s = sqrtfWii(disc);
        if (k - s > motionLength)
            return true;
        return k + s < 0.0f;
    }
    case eCollisionPrimitive_Particle: {
        // The box around the sphere is larger than the sphere at its corners, so some near misses
        // are kept, but no touching sphere is lost.
        CBoundingBox3D box;
        box.min = centre - CVector(r, r, r);
        box.max = centre + CVector(r, r, r);
        return trivialRejectBox(box);
    }
    case eCollisionPrimitive_SpareMovingCylinder:
    case eCollisionPrimitive_MovingCylinder:
    case eCollisionPrimitive_MovingCapsule:
    case eCollisionPrimitive_Mesh:
    case eCollisionPrimitive_MovingMesh:
    case eCollisionPrimitive_MovingMeshB:
    case eCollisionPrimitive_PhysicsBox:
    case eCollisionPrimitive_Capsule:
    case eCollisionPrimitive_Cylinder:
    case eCollisionPrimitive_PhysicsMesh:
    case eCollisionPrimitive_MovingBox:
    case eCollisionPrimitive_MovingMeshC: {
        bool reject;
        rejectSphereAgainstBounds(centre, r, reject);
        return reject;
    }
    default:
        return true;
    }
}

// As with the sphere version, true means the exact tests can be skipped. The particle gets the
// finest check, because the bounds of a curved path can be much larger than the path itself.
bool CCollisionInfo::trivialRejectBox(const CBoundingBox3D& box) const
{
    switch (effectiveType()) {
    case eCollisionPrimitive_Ray: {
        // The result is a fraction of the ray's full delta, so anything outside 0 to 1 is a miss.
        // earliestT is not applied here.
        const float t = box.rayIntersect(prim.ray.start, prim.ray.delta, nullptr);
        return t > 1.0f || t < 0.0f;
    }
    case eCollisionPrimitive_Sphere:
    case eCollisionPrimitive_SphereGather:
    case eCollisionPrimitive_PhysicsSphere: {
        // The same distance measure as rejectSphereAgainstBounds with the roles exchanged: here
        // the sphere belongs to the query and the box is the argument.
        const CVector& c = prim.sphere.centre;
        const float r = prim.sphere.radius;
        const float cv[3] = {c.x, c.y, c.z};
        const float lo[3] = {box.min.x, box.min.y, box.min.z};
        const float hi[3] = {box.max.x, box.max.y, box.max.z};
        float sum = 0.0f;
        for (int i = 0; i < 3; i++) {
            float e = 0.0f;
            if (cv[i] < lo[i])
                e = lo[i] - cv[i];
            else if (cv[i] > hi[i])
                e = cv[i] - hi[i];
            if (i == 0 && e > r)
                return true;
            sum += e * e;
            if (i > 0 && sum > r * r)
                return true;
        }
        return false;
    }
    case eCollisionPrimitive_Particle: {
        // A cheap overlap check against the path's bounds, which spares the interval work below
        // for boxes that are far away.
        if (box.max.x < bounds.min.x || box.min.x > bounds.max.x || box.max.y < bounds.min.y ||
            box.min.y > bounds.max.y || box.max.z < bounds.min.z || box.min.z > bounds.max.z)
            return true;
        SInterval intervals[kMaxIntervals];
        // Starts from the whole remaining flight and cuts away the times when the particle is
        // outside a face. The surviving intervals pass from face to face, so what is left at the
        // end is the time spent inside all six at once.
        intervals[0].start = 0.0f;
        intervals[0].end = earliestT;
        int count = 1;
        const SCollisionParticle& pa = prim.particle;
        const float p0[3] = {pa.position.x, pa.position.y, pa.position.z};
        const float v[3] = {pa.velocity.x, pa.velocity.y, pa.velocity.z};
        const float acc[3] = {pa.acceleration.x, pa.acceleration.y, pa.acceleration.z};
        const float lo[3] = {box.min.x, box.min.y, box.min.z};
        const float hi[3] = {box.max.x, box.max.y, box.max.z};
        for (int i = 0; i < 3; i++) {
            // The distance inside the low face is margin + p0 - lo + v t + a t²/2. For the high
            // face below, the sign of position, velocity and acceleration is reversed, so the same
            // function serves both.
            count = updateIntervalsInsidePlane(count, intervals, kParticleBoxMargin + (p0[i] - lo[i]), v[i], acc[i]);
            if (count == 0)
                return true;
            count = updateIntervalsInsidePlane(count, intervals, kParticleBoxMargin + (hi[i] - p0[i]), -v[i], -acc[i]);
            if (count == 0)
                return true;
        }
        return false;
    }
    case eCollisionPrimitive_None:
    case eCollisionPrimitive_AITree:
    case eCollisionPrimitive_SpareCapsule:
    case eCollisionPrimitive_SpareCylinder:
    case eCollisionPrimitive_SpareMesh:
        return false;
    default:
        // The comparisons are strict, so boxes that only share a face are kept for the exact test.
        return box.max.x < bounds.min.x || box.min.x > bounds.max.x || box.max.y < bounds.min.y ||
               box.min.y > bounds.max.y || box.max.z < bounds.min.z || box.min.z > bounds.max.z;
    }
}

// Clips the list in place to the range lo to hi and returns the new count. The intervals must be
// in ascending order without overlap. Clipping 0 to 1 and 2 to 5 by 0.5 to 3 gives 0.5 to 1 and 2
// to 3.
int CCollisionInfo::intersectInverval(int count, SInterval* intervals, float lo, float hi)
{
    int i = 0;
    while (i < count) {
        // Since the list is ordered, everything from here on also starts at or past hi, so it is
        // dropped by returning the current index as the count.
        if (intervals[i].start >= hi)
            return i;
        if (intervals[i].end <= lo) {
            // Closes the gap and leaves i where it is, because the next interval has moved into
            // this slot.
            for (int j = i + 1; j < count; j++)
                intervals[j - 1] = intervals[j];
            count--;
            continue;
        }
        if (intervals[i].start < lo)
            intervals[i].start = lo;
        if (intervals[i].end > hi)
            intervals[i].end = hi;
        i++;
    }
    return count;
}

// Keeps the times at which c + b t + a t²/2 is positive, where c is the distance inside the plane
// at time 0. Times are taken to be zero or later, which is why c and b alone can settle some
// cases.
int CCollisionInfo::updateIntervalsInsidePlane(int count, SInterval* intervals, float c, float b, float a)
{
    if (count > kMaxIntervals)
        count = kMaxIntervals;
    // Without acceleration there is at most one crossing, at -c / b. With c = 1 and b = -2 the
    // path leaves at 0.5; with c = -1 and b = 2 it enters at 0.5. The sign checks on b come first
    // and also keep the division away from zero.
    if (a == 0.0f) {
        if (c > 0.0f) {
            if (b >= 0.0f)
                return count;
            return intersectInverval(count, intervals, -kIntervalFar, -c / b);
        }
        if (b <= 0.0f)
            return 0;
        return intersectInverval(count, intervals, -c / b, kIntervalFar);
    }
    // Without two distinct roots the distance doesn't change sign, so the side at time 0 holds for
    // the whole path.
    const float disc = b * b - 2.0f * a * c;
    if (disc <= 0.0f)
        return c > 0.0f ? count : 0;
    const float root = sqrtfWii(disc);
    float t1 = (-b - root) / a;
    float t2 = (-b + root) / a;
    // Dividing by a negative a reverses the roots, and the code below needs t1 to be the earlier
    // one.
    if (t1 > t2) {
        const float tmp = t1;
        t1 = t2;
        t2 = tmp;
    }
    // The curve opens downwards, so the path is inside only between the roots. For c = 1, b = 0
    // and a = -2 the distance is 1 - t², and the range kept is -1 to 1.
    if (a < 0.0f)
        return intersectInverval(count, intervals, t1, t2);
    // Outside the roots: each interval gives its part below t1 and above t2.
    SInterval out[kMaxIntervals];
    int n = 0;
    auto push = [&](float s, float e) {
        if (n < kMaxIntervals) {
            out[n].start = s;
            out[n].end = e;
            n++;
        } else {
            // Full: widen the last piece rather than lose part of the path.
            out[n - 1].end = e;
        }
    };
    // One interval may split in two, so the pieces go to a separate array rather than over entries
    // still to be read. For c = 3, b = -4 and a = 2 the roots are 1 and 3, and 0 to 4 becomes 0 to
    // 1 and 3 to 4. Pushing the lower piece first keeps the ascending order that intersectInverval
    // needs.
    for (int i = 0; i < count; i++) {
        if (intervals[i].start < t1)
            push(intervals[i].start, intervals[i].end < t1 ? intervals[i].end : t1);
        if (intervals[i].end > t2)
            push(intervals[i].start > t2 ? intervals[i].start : t2, intervals[i].end);
    }
    for (int i = 0; i < n; i++)
        intervals[i] = out[i];
    return n;
}
