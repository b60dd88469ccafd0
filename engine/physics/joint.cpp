// Joint framework: limits and motors, anchor and axis helpers, the fixed
// orientation rows and the contact joint.
#include "engine/physics/joint.h"

#include "engine/physics/math_and_rotation.h"

#include <cmath>

// Turns joint state into constraint rows for the solver: directions for both bodies, a target
// velocity, softness and force bounds. A limit motor first classifies its position with testLimit,
// and addLimot then reads that stored result, so the test must come first in each step. The anchor
// and axis helpers move world coordinates into the bodies' frames, while setFixedOrientation
// writes three rows that hold a relative rotation. Contacts go through contactGetInfo1, which
// clamps friction and counts rows, and then contactGetInfo2, which builds a normal row and two
// friction rows.
const float InfinityValueBytes = __builtin_inff();

// ---------------------------------------------------------------------------
// Limits and motors

void dxJointLimitMotor::init(dxWorld* w)
{
    // With no force and infinite stops, a fresh motor is unpowered and unlimited, so addLimot adds
    // no row until a parameter is set.
    velocity = 0.0f;
    maxForce = 0.0f;
    loStop = -InfinityValueBytes;
    hiStop = InfinityValueBytes;
    fudgeFactor = 1.0f;
    // The world's values are copied here, so later changes to the world's cfm or erp do not reach
    // this motor.
    normalCFM = w->cfm;
    stopERP = w->erp;
    stopCFM = w->cfm;
    bounce = 0.0f;
    limit = 0;
    limitError = 0.0f;
}

// Unknown parameters are ignored. Group bits are not stripped here: 0x102 matches no case, so the
// caller must reduce it to 2 (velocity) first.
void dxJointLimitMotor::set(int param, float value)
{
    switch (param) {
    case eJointParam_LoStop: loStop = value; break;
    case eJointParam_HiStop: hiStop = value; break;
    case eJointParam_Velocity: velocity = value; break;
    case eJointParam_MaxForce:
        // A negative force is dropped and the old value kept, because addLimot uses -maxForce and
        // maxForce as the lower and upper bounds.
        if (value >= 0.0f)
            maxForce = value;
        break;
    case eJointParam_FudgeFactor:
        if (value >= 0.0f && value <= 1.0f)
            fudgeFactor = value;
        break;
    case eJointParam_Bounce: bounce = value; break;
    case eJointParam_CFM: normalCFM = value; break;
    case eJointParam_StopERP: stopERP = value; break;
    case eJointParam_StopCFM: stopCFM = value; break;
    default: break;
    }
}

float dxJointLimitMotor::get(int param) const
{
    switch (param) {
    case eJointParam_LoStop: return loStop;
    case eJointParam_HiStop: return hiStop;
    case eJointParam_Velocity: return velocity;
    case eJointParam_MaxForce: return maxForce;
    case eJointParam_FudgeFactor: return fudgeFactor;
    case eJointParam_Bounce: return bounce;
    case eJointParam_CFM: return normalCFM;
    case eJointParam_StopERP: return stopERP;
    case eJointParam_StopCFM: return stopCFM;
    // An unknown parameter reads as zero, which cannot be told apart from a stored zero.
    default: return 0.0f;
    }
}

// The low stop is tested first and both tests include equality, so equal stops always report a
// limit. limitError is signed: with loStop -1 and v -1.2 it is -0.2, while past the high stop it
// is positive. When free, limitError keeps its old value, so it may be read only while limit is
// nonzero.
int dxJointLimitMotor::testLimit(float v)
{
    if (v <= loStop) {
        limit = 1;
        limitError = v - loStop;
        return 1;
    }
    if (v >= hiStop) {
        limit = 2;
        limitError = v - hiStop;
        return 1;
    }
    limit = 0;
    return 0;
}

// Writes only the entries it needs, so the rest of the row must already be zero. body1 must exist;
// body2 may be null for a joint to the static world.
int dxJointLimitMotor::addLimot(dxJoint* joint, dxJoint::Info2* info, int row, const float* axis, int rotational)
{
    bool powered = maxForce > 0.0f;
    if (!powered && limit == 0)
        return 0;

    dxBody* b1 = joint->body1();
    dxBody* b2 = joint->body2();
    // Direction arrays are indexed by row times stride, whereas rhs, cfm, low and high hold one
    // entry per row.
    const int s = row * info->rowStride;
    float* J1 = rotational ? info->angular1 : info->linear1;
    float* J2 = rotational ? info->angular2 : info->linear2;
    for (int i = 0; i < 3; i++)
        J1[s + i] = axis[i];
    if (b2)
        for (int i = 0; i < 3; i++)
            J2[s + i] = -axis[i];

    // A linear constraint between two free bodies acts at their midpoint so
    // that it creates no torque couple.
    float t[3] = {0.0f, 0.0f, 0.0f};
    if (!rotational && b2) {
        float c[3];
        // c is half the way from body 1 to body 2, the arm from body 1's centre to the midpoint.
        // Body 2's arm is -c and its force is opposite too, so both angular parts are the same t.
        for (int i = 0; i < 3; i++)
            c[i] = 0.5f * (b2->position[i] - b1->position[i]);
        dCross3(t, c, axis);
        for (int i = 0; i < 3; i++) {
            info->angular1[s + i] = t[i];
            info->angular2[s + i] = t[i];
        }
    }

    // A locked degree of freedom ignores its motor.
    if (limit && loStop == hiStop)
        powered = false;

    if (powered) {
        info->cfm[row] = normalCFM;
        if (!limit) {
            // Away from the stops the row asks for the motor's velocity, and maxForce bounds the
            // effort in either direction.
            info->rhs[row] = velocity;
            info->low[row] = -maxForce;
            info->high[row] = maxForce;
        } else {
            // At a stop the motor pushes the bodies directly; one row cannot
            // express both the motor and the stop.
            float f = maxForce;
            // f is applied negated to body 1, so a positive velocity pushes body 1 along +axis. At
            // zero velocity the motor presses into the stop it rests on.
            if (velocity > 0.0f || (velocity == 0.0f && limit == 2))
                f = -f;
            // Only a motor driving away from its stop is weakened. At the low stop with velocity
            // 2, maxForce 10 and fudgeFactor 0.5, f becomes -5 and body 1 gets +5 along the axis.
            if ((limit == 1 && velocity > 0.0f) || (limit == 2 && velocity < 0.0f))
                f *= fudgeFactor;
            if (rotational) {
                BodyAddTorque(b1, -f * axis[0], -f * axis[1], -f * axis[2]);
                if (b2)
                    BodyAddTorque(b2, f * axis[0], f * axis[1], f * axis[2]);
            } else {
                BodyAddForce(b1, -f * axis[0], -f * axis[1], -f * axis[2]);
                if (b2) {
                    BodyAddForce(b2, f * axis[0], f * axis[1], f * axis[2]);
                    // The opposite forces at two separate centres form a couple of 2f times t;
                    // these two torques cancel it.
                    BodyAddTorque(b1, -f * t[0], -f * t[1], -f * t[2]);
                    BodyAddTorque(b2, -f * t[0], -f * t[1], -f * t[2]);
                }
            }
        }
    }

    if (limit) {
        // The target velocity opposes the error. With 50 steps per second, stopERP 0.2 and
        // limitError -0.2, rhs is 10 * 0.2 = 2, back towards the allowed range. This replaces
        // anything the motor part wrote.
        info->rhs[row] = -(info->stepsPerSecond * stopERP) * limitError;
        info->cfm[row] = stopCFM;
        if (loStop == hiStop) {
            // Equal stops lock the axis, so the row may push both ways; bounce is skipped.
            info->low[row] = -InfinityValueBytes;
            info->high[row] = InfinityValueBytes;
        } else {
            if (limit == 1) {
                // A single stop may only push back into the range, never pull towards itself.
                info->low[row] = 0.0f;
                info->high[row] = InfinityValueBytes;
            } else {
                info->low[row] = -InfinityValueBytes;
                info->high[row] = 0.0f;
            }
            if (bounce > 0.0f) {
                const float* v1 = rotational ? b1->angularVel : b1->linearVel;
                // Speed of body 1 relative to body 2 along the axis; negative means moving further
                // into the low stop.
                float speed = dDot3(axis, v1);
                if (b2) {
                    const float* v2 = rotational ? b2->angularVel : b2->linearVel;
                    speed -= dDot3(axis, v2);
                }
                if (limit == 1) {
                    if (speed < 0.0f) {
                        // Bounce replaces the correction only when it is stronger: speed -4 with
                        // bounce 0.5 asks for 2, which wins over an rhs of 1 but not of 3. The
                        // high stop mirrors this with the signs turned.
                        float c = -bounce * speed;
                        if (c > info->rhs[row])
                            info->rhs[row] = c;
                    }
                } else {
                    if (speed > 0.0f) {
                        float c = -bounce * speed;
                        if (c < info->rhs[row])
                            info->rhs[row] = c;
                    }
                }
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Anchor, axis and orientation helpers

void setAnchors(dxJoint* j, float x, float y, float z, float* anchor1, float* anchor2)
{
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    if (b1) {
        // The offset from the body's centre is rotated into the body frame, so the anchor follows
        // the body as it moves.
        float p[3] = {x - b1->position[0], y - b1->position[1], z - b1->position[2]};
        dMultiplyRT(anchor1, b1->rotation, p);
        if (b2) {
            float p2[3] = {x - b2->position[0], y - b2->position[1], z - b2->position[2]};
            dMultiplyRT(anchor2, b2->rotation, p2);
        } else {
            // Without a second body the anchor stays in world coordinates. Without a first body
            // neither anchor's x, y and z are written.
            anchor2[0] = x;
            anchor2[1] = y;
            anchor2[2] = z;
        }
    }
    anchor1[3] = 0.0f;
    anchor2[3] = 0.0f;
}

void setAxes(dxJoint* j, float x, float y, float z, float* axis1, float* axis2)
{
    dxBody* b1 = j->body1();
    // Without a first body both outputs are left untouched; either output pointer may also be
    // null.
    if (!b1)
        return;
    dxBody* b2 = j->body2();
    float q[4] = {x, y, z, 0.0f};
    Normalize3(q);
    if (axis1) {
        dMultiplyRT(axis1, b1->rotation, q);
        axis1[3] = 0.0f;
    }
    if (axis2) {
        if (b2) {
            dMultiplyRT(axis2, b2->rotation, q);
        } else {
            axis2[0] = x;
            axis2[1] = y;
            axis2[2] = z;
        }
        axis2[3] = 0.0f;
    }
}

void setFixedOrientation(dxJoint* j, dxJoint::Info2* info, const float* qrel, int startRow)
{
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    const int stride = info->rowStride;
    const int s = startRow * stride;
    // Only the diagonal is written, giving one row per world axis on the difference of the angular
    // velocities. The other entries must already be zero, and the force bounds are left to the
    // caller.
    for (int i = 0; i < 3; i++) {
        info->angular1[s + i * stride + i] = 1.0f;
        if (b2)
            info->angular2[s + i * stride + i] = -1.0f;
    }

    float qerr[4];
    if (b2) {
        float qq[4];
        dQMultiply1(qq, b1->quaternion, b2->quaternion);
        dQMultiply2(qerr, qq, qrel);
    } else {
        dQMultiply3(qerr, b1->quaternion, qrel);
    }
    // A quaternion and its negative are the same rotation. Flipping just the vector part is
    // enough, since the scalar is not read again.
    if (qerr[0] < 0.0f) {
        // The short way round.
        qerr[1] = -qerr[1];
        qerr[2] = -qerr[2];
        qerr[3] = -qerr[3];
    }
    float e[3];
    // The error is in body 1's frame, but the rows run along world axes.
    dMultiplyR(e, b1->rotation, qerr + 1);
    float k = info->stepsPerSecond * info->erp;
    // The vector part is about half the angle for small errors, hence the factor 2: an error of
    // 0.1 radian gives about 0.05, doubled back to 0.1.
    for (int i = 0; i < 3; i++)
        info->rhs[startRow + i] = 2.0f * k * e[i];
}

// ---------------------------------------------------------------------------
// Contact joint

void contactInit(dxJoint*) {}

void contactGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    dxJointContact* c = (dxJointContact*)j;
    SContactSurface& s = c->contact.surface;
    // The clamp is written back into the contact, so contactGetInfo2 later builds its bounds from
    // a value that is not negative.
    if (s.mu < 0.0f)
        s.mu = 0.0f;
    int rows, unbounded;
    if (s.mode & eSurface_SeparateMu2) {
        rows = 1;
        if (s.mu > 0.0f)
            rows++;
        if (s.mu2 < 0.0f)
            s.mu2 = 0.0f;
        if (s.mu2 > 0.0f)
            rows++;
        unbounded = (s.mu == InfinityValueBytes ? 1 : 0) + (s.mu2 == InfinityValueBytes ? 1 : 0);
    } else {
        rows = (s.mu > 0.0f) ? 3 : 1;
        // One infinite mu covers both friction directions, so it counts twice. The normal row is
        // never counted, as its lower bound is zero.
        unbounded = (s.mu == InfinityValueBytes) ? 2 : 0;
    }
    c->rowsInUse = rows;
    info->rowCount = rows;
    info->unboundedCount = unbounded;
}

// Fills one contact row along direction d. The solver reaches contact joints
// through this same type operation.
static void contactRow(dxJoint::Info2* info, int row, const float* d, const float* c1, const float* c2, bool hasB2)
{
    // Along d the row measures the velocity of body 1's contact point minus that of body 2's. c1
    // and c2 run from the body centres to the contact, and the cross products add the share due to
    // spin.
    const int s = row * info->rowStride;
    float t[3];
    for (int i = 0; i < 3; i++)
        info->linear1[s + i] = d[i];
    dCross3(t, c1, d);
    for (int i = 0; i < 3; i++)
        info->angular1[s + i] = t[i];
    if (hasB2) {
        for (int i = 0; i < 3; i++)
            info->linear2[s + i] = -d[i];
        dCross3(t, c2, d);
        for (int i = 0; i < 3; i++)
            info->angular2[s + i] = -t[i];
    }
}

void contactGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointContact* cj = (dxJointContact*)j;
    const SContactSurface& surf = cj->contact.surface;
    const ContactGeom& g = cj->contact.geom;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    cj->rowsInUse = 3;

    float n[3] = {g.normal[0], g.normal[1], g.normal[2]};
    // Turned before any row is built, so the normal row, the bounce test and the derived friction
    // directions all use the same normal.
    if (j->flags & eJointFlag_Reversed) {
        n[0] = -n[0];
        n[1] = -n[1];
        n[2] = -n[2];
    }
    float c1[3] = {0.0f, 0.0f, 0.0f}, c2[3] = {0.0f, 0.0f, 0.0f};
    if (b1)
        for (int i = 0; i < 3; i++)
            c1[i] = g.pos[i] - b1->position[i];
    if (b2)
        for (int i = 0; i < 3; i++)
            c2[i] = g.pos[i] - b2->position[i];

    contactRow(info, 0, n, c1, c2, b2 != nullptr);

    float erp = (surf.mode & eSurface_SoftERP) ? surf.softERP : info->erp;
    float k = info->stepsPerSecond * erp;
    // Penetration within the tolerance is left uncorrected, and the cap below keeps deep overlaps
    // from throwing bodies apart.
    float depth = g.depth - kContactDepthTolerance;
    if (depth < 0.0f)
        depth = 0.0f;
    float rhs = k * depth;
    info->rhs[0] = rhs < kContactMaxCorrectingVel ? rhs : kContactMaxCorrectingVel;

    if (surf.mode & eSurface_SoftCFM)
        info->cfm[0] = surf.softCFM;

    if (surf.mode & eSurface_Bounce) {
        // Reads the normal row just filled, so it must follow contactRow. v is negative while the
        // bodies approach: v -3, bounce 0.5 and bounceVelocity 1 give a rebound of 1.5. This comes
        // after the cap, so a rebound may exceed it. A negative bounceVelocity turns bouncing off.
        float v = 0.0f;
        if (b1)
            v += dDot3(info->linear1, b1->linearVel) + dDot3(info->angular1, b1->angularVel);
        if (b2)
            v += dDot3(info->linear2, b2->linearVel) + dDot3(info->angular2, b2->angularVel);
        if (surf.bounceVelocity >= 0.0f && -v > surf.bounceVelocity) {
            float c = -surf.bounce * v;
            if (c > info->rhs[0])
                info->rhs[0] = c;
        }
    }
    // Contacts push the bodies apart but never hold them together.
    info->low[0] = 0.0f;
    info->high[0] = InfinityValueBytes;

    float t1[4], t2[4];
    // The given direction is used as it is, so it should be a unit vector perpendicular to the
    // normal; otherwise the derived second direction is not unit length.
    if (surf.mode & eSurface_FrictionDir1) {
        for (int i = 0; i < 3; i++)
            t1[i] = cj->contact.frictionDir1[i];
        dCross3(t2, n, t1);
    } else {
        dPlaneSpace(n, t1, t2);
    }

    contactRow(info, 1, t1, c1, c2, b2 != nullptr);
    if (surf.mode & eSurface_Motion1)
        info->rhs[1] = surf.motion1;
    info->low[1] = -surf.mu;
    info->high[1] = surf.mu;
    // Index 0 names the normal row. Without the flag the entry keeps what the caller put there.
    if (surf.mode & eSurface_FrictionIndex1)
        info->frictionIndex[1] = 0;
    if (surf.mode & eSurface_Slip1)
        info->cfm[1] = surf.slip1;

    contactRow(info, 2, t2, c1, c2, b2 != nullptr);
    if (surf.mode & eSurface_Motion2)
        info->rhs[2] = surf.motion2;
    // mu2 counts only with its mode flag; otherwise both directions share mu.
    float mu2 = (surf.mode & eSurface_SeparateMu2) ? surf.mu2 : surf.mu;
    info->low[2] = -mu2;
    info->high[2] = mu2;
    if (surf.mode & eSurface_FrictionIndex2)
        info->frictionIndex[2] = 0;
    if (surf.mode & eSurface_Slip2)
        info->cfm[2] = surf.slip2;
}

// The size covers the whole contact record, not just the dxJoint base, and the entries must follow
// the field order of dxJointVtable.
dxJointVtable __contact_vtable = {(int32_t)sizeof(dxJointContact), contactInit, contactGetInfo1, contactGetInfo2,
                                  eJointType_Contact};
