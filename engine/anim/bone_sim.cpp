// The cloth's chain elements and collide bones: set-up and the two steps.
#include "engine/anim/bone_sim.h"

#include <cstring>

#include "engine/anim/deformable_model.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/math/dirmat.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"

// Moves the tips of cloth elements hung on skeleton bones and turns the bones to follow. A collide
// bone is set up once and refreshed from the pose, after which pushOut works on the cached
// model-space volume. An element's step reads its bone's matrix, applies forces, then corrects the
// tip in turn for lengths, collisions, angle limits and ground, and finally writes the bone. Each
// correction works on the tip the one before it left, so a later one has the last word. Tips are
// in model space and are shared through links, which lets neighbouring elements act on one
// another.
float gBoneSimWorldGroundHeight = -999.9f;

namespace {

// Room for the skeleton's "Can't find bone ..." message.
const int kLookupMessageSize = 256;

void copyBoneName(char* out, const char* name)
{
    std::strncpy(out, name, kBoneSimNameSize - 1);
    out[kBoneSimNameSize - 1] = 0;
}

// Pushes `point` out of every collide bone in turn (each push moving it on);
// returns the total push.
CVector pushThroughAll(CVector& point, float radius, int count, const SCollideBone* bones)
{
    const CVector start = point;
    for (int i = 0; i < count; ++i)
        bones[i].pushOut(point, radius);
    return point - start;
}

// Unit (x, y, z); zero stays zero.
void makeUnit(float& x, float& y, float& z)
{
    CVector v(x, y, z);
    v.normalize();
    x = v.x;
    y = v.y;
    z = v.z;
}

}  // namespace

SCollideBone::SCollideBone()
{
    name[0] = 0;
    radiusX = radiusY = radiusZ = 0.0f;
    offset.zero();
    angles = kZeroEulerAngles;
    lengthOverride = 0.0f;
    bone = -1;
    length = 0.0f;
    boneToVolume.identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            modelToVolume[r][c] = r == c ? 1.0f : 0.0f;
    volumeOrigin.zero();
}

void SCollideBone::setup(CDeformableModelInstance* instance)
{
    char message[kLookupMessageSize];
    bone = instance->getSkeletonPtr()->findBoneByName(name, message);
    if (bone < 0)
        GTFO("Can't setup collide bone.  %s", message);
    const int child = instance->getModelPtr()->getOrientingChild(bone);
    if (child < 0 || child >= instance->getBoneCount())
        GTFO("Can't orient bone with no children!");
    const CVector c = instance->getBoneOrgInParentBoneSpace(child);
    length = c.length();
    // A frame at the bone origin whose z axis points at the child, then the
    // volume placed in it by the file's offset and angles.
    CXForm toChild, toVolume;
    toChild.setupParentToLocal(CVector(0, 0, 0), delta2Orient(c));
    toVolume.setupParentToLocal(offset, angles);
    boneToVolume = toChild * toVolume;
    // Depth of the rounded ends, the mean of the other two: radii 2 and 4 give 3. Any earlier
    // value is overwritten.
    radiusZ = (radiusX + radiusY) * 0.5f;
    if (lengthOverride > 0.0f)
        length = lengthOverride;
}

// pushOut reads the placement stored here, so this has to run again after the bone moves and
// before the next collision test.
void SCollideBone::refresh(CDeformableModelInstance* instance)
{
    const CXForm toVolume = inverse(instance->getOneMatrix(bone)) * boneToVolume;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            modelToVolume[r][c] = toVolume.m[r][c];
    volumeOrigin = inverse(toVolume).extractTrans();
}

// Tests an elliptical tube along z from 0 to length, closed by a half ellipsoid at each end. On a
// hit the point's unit direction from the axis or end centre is scaled by the radii, which puts it
// on the surface, though not necessarily at the nearest spot.
bool SCollideBone::pushOut(CVector& point, float radius) const
{
    const CVector d = point - volumeOrigin;
    const float (*R)[3] = modelToVolume;
    float x = d.x * R[0][0] + d.y * R[1][0] + d.z * R[2][0];
    float y = d.x * R[0][1] + d.y * R[1][1] + d.z * R[2][1];
    float z = d.x * R[0][2] + d.y * R[1][2] + d.z * R[2][2];
    // Growing the radii by the point's radius lets the point be treated as having no size. The
    // sums divide below, so they must be above zero.
    const float a = radiusX + radius, b = radiusY + radius, c = radiusZ + radius, L = length;
    const float ex = x / a, ey = y / b;
    if (z >= 0.0f && z <= L) {
        if (ex * ex + ey * ey >= 1.0f)
            return false;
        float none = 0.0f;
        makeUnit(x, y, none);
        x *= a;
        y *= b;
    } else if (z > L && z < L + c) {
        // Height is measured from the far end: with length 10 and c = 2, a point on the axis at z
        // = 11 gives 0.5 and moves to 12.
        float ez = (z - L) / c;
        if (ex * ex + ey * ey + ez * ez >= 1.0f)
            return false;
        ez = z - L;
        makeUnit(x, y, ez);
        x *= a;
        y *= b;
        z = c * ez + L;
    } else if (z < 0.0f && z > -c) {
        const float ez = z / c;
        if (ex * ex + ey * ey + ez * ez >= 1.0f)
            return false;
        makeUnit(x, y, z);
        x *= a;
        y *= b;
        z *= c;
    } else {
        return false;
    }
    // The transposed matrix undoes the rotation, which holds only while the matrix carries no
    // scale.
    point = volumeOrigin + CVector(x * R[0][0] + y * R[0][1] + z * R[0][2], x * R[1][0] + y * R[1][1] + z * R[1][2],
                                   x * R[2][0] + y * R[2][1] + z * R[2][2]);
    return true;
}

void SBoneSim::reset()
{
    // Clears tipOffset too, and setup takes the rest length from it, so the offset has to be
    // filled in between the two calls.
    tip.zero();
    velocity.zero();
    boneOrigin.zero();
    stiffness = 0.0f;
    damping = 0.98f;
    gravity = 32.0f;
    inertia = 0.01f;
    collide = 0;
    tipRadius = 0.0625f;
    groundFriction = 0.5f;
    unusedFloat = 0.75f;
    limits = 0;
    segmentCollision = 0;
    segmentRadius = 0.0625f;
    verlet = 0;
    tipOffset.zero();
    restLength = 0.0f;
    name[0] = 0;
    bone = -1;
    parentBone = -1;
    unusedInt = 0;
    pitchMin = headingMin = -kBoneSimNoLimit;
    pitchMax = headingMax = kBoneSimNoLimit;
    linkCount = 0;
    for (int i = 0; i < kBoneSimMaxLinks; ++i) {
        links[i] = nullptr;
        linkLengths[i] = 0.0f;
    }
    rootOrientation.identity();
}

void SBoneSim::setup(CDeformableModelInstance* instance, int boneIndex)
{
    if (boneIndex < 0 || boneIndex >= instance->getBoneCount())
        GTFO("SBoneSim::setup - invalid bone index");
    bone = boneIndex;
    // The home pose must be in place before the matrix is read, because the starting tip is taken
    // from it.
    instance->poseToHome(nullptr);
    restLength = tipOffset.length();
    const CXForm& m = instance->getOneMatrix(bone);
    tip = tipOffset * m;
    velocity.zero();
    boneOrigin = m.extractTrans();
    const SSkeletonBone& record = instance->getSkeletonPtr()->getBone(bone);
    parentBone = record.parent;
    if (parentBone < 0) {
        tip = boneOrigin;
        tipOffset.zero();
    }
    copyBoneName(name, record.name);
    // Drops earlier links, so links have to be added after this call.
    linkCount = 0;
}

// Returns an acceleration made of gravity, the lag behind the body's movement and a spring towards
// the posed tip, and damps the velocity. It runs before writeBone so that m and parentInverse
// describe the incoming pose.
CVector SBoneSim::beginStep(float invdt, CDeformableModelInstance* instance, const CVector* moveDelta,
                            const CMatrix* orientation, CXForm* m, CXForm* parentInverse)
{
    *m = instance->getOneMatrix(bone);
    if (parentBone >= 0)
        *parentInverse = inverse(instance->getOneMatrix(parentBone));
    else
        parentInverse->identity();
    CVector g(0.0f, -gravity, 0.0f);
    if (orientation)
        g = orientation->xformI2B(g);  // the world's down in model space
    velocity *= damping;
    boneOrigin = m->extractTrans();
    CVector force = g;
    // The body's shift becomes an opposite acceleration: a move of 0.5 at dt 0.1 with inertia 0.01
    // gives 0.5 * 100 * 0.01 = 0.5 backwards.
    if (moveDelta)
        force -= *moveDelta * (invdt * invdt * inertia);
    force += (tipOffset * *m - tip) * stiffness;
    return force;
}

void SBoneSim::constrainLengths(float invdt)
{
    // Links pull but do not push: at length 2 and distance 2.5 this tip moves 0.5 closer, while a
    // slack link is ignored. The other tip is not moved.
    for (int i = 0; i < linkCount; ++i) {
        const CVector d = tip - links[i]->tip;
        const float len = d.length();
        const float e = len - linkLengths[i];
        if (e > 0.0f && len > 0.0f) {
            const CVector n = d / len;
            tip -= n * e;
            velocity -= n * (e * invdt);
        }
    }
    // The bone's own length comes last and works both ways, so it holds on leaving while links may
    // still be slightly off. A tip on the origin has no direction and is left there.
    const CVector d = tip - boneOrigin;
    const float len = d.length();
    const float e = len - restLength;
    const CVector n = len > 0.0f ? d / len : CVector(0, 0, 0);
    tip -= n * e;
    velocity -= n * (e * invdt);
}

void SBoneSim::collideTip(float invdt, int collideCount, const SCollideBone* collideBones)
{
    for (int i = 0; i < collideCount; ++i) {
        const CVector before = tip;
        // Half the push speed is added: a push of 0.1 at dt 0.05 gives 0.1 * 0.5 * 20 = 1.
        if (collideBones[i].pushOut(tip, tipRadius))
            velocity += (tip - before) * (0.5f * invdt);
    }
}

void SBoneSim::applyLimits(CDeformableModelInstance* instance, const CXForm& m, float invdt)
{
    if (!limits)
        return;
    // K takes a model-space direction into the bone's canonical frame.
    const CMatrix& canonical = instance->getSkeletonPtr()->getBone(bone).orientation;
    float k[3][3];
    // The rows of m take the vector into bone space, and canonical then turns it; only rotation is
    // involved, so the transpose of K leads back.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            k[i][j] = canonical.m[0][i] * m.m[0][j] + canonical.m[1][i] * m.m[1][j] + canonical.m[2][i] * m.m[2][j];
    const CVector v = tip - boneOrigin;
    const CVector u(k[0][0] * v.x + k[0][1] * v.y + k[0][2] * v.z, k[1][0] * v.x + k[1][1] * v.y + k[1][2] * v.z,
                    k[2][0] * v.x + k[2][1] * v.y + k[2][2] * v.z);
    const CEulerAngles found = delta2Orient(u);
    CEulerAngles limited = found;
    if (limited.pitch < pitchMin) limited.pitch = pitchMin;
    if (limited.pitch > pitchMax) limited.pitch = pitchMax;
    if (limited.heading < headingMin) limited.heading = headingMin;
    if (limited.heading > headingMax) limited.heading = headingMax;
    // A tip inside its limits stays where it is.
    if (limited.pitch == found.pitch && limited.heading == found.heading)
        return;
    const CVector w = orient2Delta(limited);
    const CVector back(k[0][0] * w.x + k[1][0] * w.y + k[2][0] * w.z, k[0][1] * w.x + k[1][1] * w.y + k[2][1] * w.z,
                       k[0][2] * w.x + k[1][2] * w.y + k[2][2] * w.z);
    const CVector newTip = boneOrigin + back * restLength;
    velocity += (newTip - tip) * (0.5f * invdt);
    tip = newTip;
}

void SBoneSim::applyGround(float invdt, const CVector* origin, const CMatrix* orientation, int groundMode)
{
    if (groundMode == 0)
        return;
    CVector lift(0, 0, 0);
    if (groundMode == 2) {
        // The tip in the world, lifted along the world's up.
        const CVector rotated = orientation ? orientation->xformB2I(tip) : tip;
        const float worldY = rotated.y + (origin ? origin->y : 0.0f);
        if (!(worldY - tipRadius < gBoneSimWorldGroundHeight))
            return;
        const CVector up(0.0f, gBoneSimWorldGroundHeight + tipRadius - worldY, 0.0f);
        lift = orientation ? orientation->xformI2B(up) : up;
    } else {
        // Ground in model space: the tip rests its radius above the height.
        if (!(tip.y - tipRadius < gBoneSimWorldGroundHeight))
            return;
        lift.y = gBoneSimWorldGroundHeight + tipRadius - tip.y;
    }
    tip += lift;
    // Friction scales the whole velocity, the lift's share included, so contact slows the tip in
    // every direction.
    velocity = (velocity + lift * invdt) * groundFriction;
}

void SBoneSim::writeBone(CDeformableModelInstance* instance, const CXForm& parentInverse) const
{
    if (parentBone < 0) {
        instance->setBoneOrgInBodySpace(bone, tip);
        instance->setBoneOrientInParentBoneSpace(bone, rootOrientation);
        return;
    }
    if (!(restLength > 0.0f)) {
        instance->setBoneOrgInBodySpace(bone, tip);
        return;
    }
    CVector a = tipOffset;
    a.normalize();
    // Only the direction to the tip matters here, so a tip that collisions or ground moved off its
    // rest length does not stretch the bone.
    CVector b = tip * parentInverse - instance->getBoneOrgInParentBoneSpace(bone);
    b.normalize();
    instance->setBoneOrientInParentBoneSpace(bone, quatRotVectorIntoVector(a, b));
}

void SBoneSim::process(float dt, CDeformableModelInstance* instance, const CVector* moveDelta, int collideCount,
                       const SCollideBone* collideBones, const CVector* origin, const CMatrix* orientation,
                       int groundMode)
{
    if (verlet) {
        processVerlet(dt, instance, moveDelta, collideCount, collideBones, origin, orientation, groundMode);
        return;
    }
    // A zero dt gives a zero rate, so corrections still move tips but leave velocity alone.
    const float invdt = dt > 0.0f ? 1.0f / dt : 0.0f;
    CXForm m, parentInverse;
    const CVector force = beginStep(invdt, instance, moveDelta, orientation, &m, &parentInverse);
    // Velocity is updated first and the new one moves the tip: from rest, a force of -32 at dt
    // 0.05 gives -1.6 and a move of -0.08.
    velocity += force * dt;
    tip += velocity * dt;
    constrainLengths(invdt);
    if (collide && segmentCollision) {
        // The middle of the bone, then of each link, pushed out; the tip
        // moves twice the push so that the middle moves by it.
        CVector middle = (boneOrigin + tip) * 0.5f;
        CVector push = pushThroughAll(middle, segmentRadius, collideCount, collideBones);
        tip += push * 2.0f;
        velocity += push * invdt;
        for (int i = 0; i < linkCount; ++i) {
            middle = (tip + links[i]->tip) * 0.5f;
            push = pushThroughAll(middle, segmentRadius, collideCount, collideBones);
            tip += push * 2.0f;
            velocity += push * invdt;
        }
    }
    if (collide)
        collideTip(invdt, collideCount, collideBones);
    applyLimits(instance, m, invdt);
    applyGround(invdt, origin, orientation, groundMode);
    writeBone(instance, parentInverse);
}

void SBoneSim::processVerlet(float dt, CDeformableModelInstance* instance, const CVector* moveDelta,
                             int collideCount, const SCollideBone* collideBones, const CVector* origin,
                             const CMatrix* orientation, int groundMode)
{
    const float invdt = dt > 0.0f ? 1.0f / dt : 0.0f;
    CXForm m, parentInverse;
    const CVector force = beginStep(invdt, instance, moveDelta, orientation, &m, &parentInverse);
    // Force alone moves the tip here, velocity takes no part: a force of 1 at dt 0.125 moves it by
    // 0.5.
    tip += force * (32.0f * dt * dt);
    constrainLengths(invdt);
    if (collide) {
        collideTip(invdt, collideCount, collideBones);
        // The middle of each link pushed out moves both tips.
        for (int i = 0; i < linkCount; ++i) {
            CVector middle = (tip + links[i]->tip) * 0.5f;
            const CVector push = pushThroughAll(middle, tipRadius, collideCount, collideBones);
            tip += push;
            // Writes into the neighbour, so the order in which elements are stepped affects the
            // result.
            links[i]->tip += push;
            velocity += push * invdt;
        }
    }
    applyLimits(instance, m, invdt);
    applyGround(invdt, origin, orientation, groundMode);
    writeBone(instance, parentInverse);
}
