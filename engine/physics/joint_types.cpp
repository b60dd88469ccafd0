// Joint types: their defaults, constraint rows, setters and getters.
#include "engine/physics/joint_types.h"

#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/physics/math_and_rotation.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Shared pieces

static inline void set3(float* v, float x, float y, float z)
{
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = 0.0f;
}

// Leaves out[3] untouched, so callers filling a four-element vector clear the last element
// themselves, as JointSetSliderAxis does for its offset.
static inline void copy3(float* out, const float* v)
{
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// The blocks are row-major with `stride` floats to a row: with a stride of 8, row 3 starts at
// element 24. Three cells are written and the rest of the row is left alone.
static inline void setRow(float* block, int stride, int row, const float* v)
{
    float* r = block + row * stride;
    r[0] = v[0];
    r[1] = v[1];
    r[2] = v[2];
}

// Body 2's half of a row that measures body 1's motion minus body 2's; body 1 gets the same vector
// through setRow.
static inline void setRowNeg(float* block, int stride, int row, const float* v)
{
    float* r = block + row * stride;
    r[0] = -v[0];
    r[1] = -v[1];
    r[2] = -v[2];
}

// A rotational stop can be reached only when one stop lies within +-pi and
// the stops are in order.
static inline bool rotationalStopsUsable(const dxJointLimitMotor& lm)
{
    // Stops of -4 and 1 pass because 1 is below pi, -4 and 4 fail both range tests, and 1 and -1
    // fail the order test.
    return (lm.loStop >= -kPi || lm.hiStop <= kPi) && lm.loStop <= lm.hiStop;
}

// Limit test of a rotational degree of freedom with its error wrapped into
// [-pi, pi]. Stops that cannot be reached leave the degree of freedom free.
static void testRotationalLimit(dxJointLimitMotor& lm, float angle)
{
    // Cleared before the early return, so a stop hit in an earlier step does not linger once the
    // stops become unusable.
    lm.limit = 0;
    if (!rotationalStopsUsable(lm))
        return;
    if (lm.testLimit(angle))
        lm.limitError = wrapPi(lm.limitError);
}

// A row is needed when a stop is hit or the motor has force to spend; a maxForce of 0 switches the
// motor off. The row counts reported by GetInfo1 depend on this test, so GetInfo2 must fill rows
// by the same rule.
static inline bool needsRow(const dxJointLimitMotor& lm) { return lm.limit != 0 || lm.maxForce > 0.0f; }

// Relative rotation of body 2 to body 1, or the inverse of body 1's rotation.
static void computeRelativeRotation(dxJoint* j, float* qrel)
{
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    // Without body 1 qrel keeps its old contents, so the setters that call this have to run after
    // the joint is attached.
    if (!b1)
        return;
    if (b2) {
        // Gives inverse(b1) * b2. Storing it makes the pose at this moment the reference: the
        // hinge angle reads 0 here and grows as the bodies turn away from it.
        dQMultiply1(qrel, b1->quaternion, b2->quaternion);
    } else {
        // The conjugate of a unit quaternion is its inverse, which is the same product with body 2
        // taken as unrotated.
        qrel[0] = b1->quaternion[0];
        qrel[1] = -b1->quaternion[1];
        qrel[2] = -b1->quaternion[2];
        qrel[3] = -b1->quaternion[3];
    }
}

// Angle about `axis` of the rotation q, by the hinge convention: in
// [-pi, pi), positive when body 1 turns positively relative to body 2.
static float angleFromQuaternion(const float* q, const float* axis)
{
    // For a unit quaternion c and s are the cosine and sine of half the angle, hence the doubling
    // below.
    float c = q[0];
    float s = sqrtfWii(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    float theta;
    // q and -q are the same rotation, so the vector part may point against the axis; negating c
    // then gives the same angle. With a vector part of length 0.7071 along the axis and c =
    // 0.7071, theta is pi/2 and the result -pi/2. With the vector part reversed, theta starts as
    // 3pi/2, wraps to -pi/2 and the result is pi/2.
    if (q[1] * axis[0] + q[2] * axis[1] + q[3] * axis[2] >= 0.0f)
        theta = 2.0f * fatan2(s, c);
    else
        theta = 2.0f * fatan2(s, -c);
    // Both branches give theta from 0 to 2 pi; this brings it into (-pi, pi], and the negation
    // below turns that into [-pi, pi).
    if (theta > kPi)
        theta -= kTwoPi;
    return -theta;
}

// The three ball-and-socket rows (rows 0 to 2).
static void ballRows(dxJoint* j, dxJoint::Info2* info, const float* anchor1, const float* anchor2)
{
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    const int s = info->rowStride;
    // One row per world axis: the anchor's velocity on body 1 minus its velocity on body 2. Just
    // the non-zero cells are written here, so the blocks have to arrive cleared.
    info->linear1[0] = 1.0f;
    info->linear1[s + 1] = 1.0f;
    info->linear1[2 * s + 2] = 1.0f;

    // The anchor arm turned into world space. The cells below are the matrix of w x a1 for an
    // angular velocity w, which is what turning adds to the anchor's velocity.
    float a1[3];
    dMultiplyR(a1, b1->rotation, anchor1);
    float* A1 = info->angular1;
    A1[1] = a1[2];
    A1[2] = -a1[1];
    A1[s + 0] = -a1[2];
    A1[s + 2] = a1[0];
    A1[2 * s + 0] = a1[1];
    A1[2 * s + 1] = -a1[0];

    // The share of the position error to remove, as a velocity. At 60 steps per second and an ERP
    // of 0.2, k is 12: a gap of 0.1 asks for a speed of 1.2, which closes 0.02 of it in one step.
    float k = info->stepsPerSecond * info->erp;
    if (b2) {
        info->linear2[0] = -1.0f;
        info->linear2[s + 1] = -1.0f;
        info->linear2[2 * s + 2] = -1.0f;
        float a2[3];
        dMultiplyR(a2, b2->rotation, anchor2);
        float* A2 = info->angular2;
        // Same cross-product pattern as for body 1 with the signs turned, because body 2's anchor
        // velocity is subtracted.
        A2[1] = -a2[2];
        A2[2] = a2[1];
        A2[s + 0] = a2[2];
        A2[s + 2] = -a2[0];
        A2[2 * s + 0] = -a2[1];
        A2[2 * s + 1] = a2[0];
        for (int i = 0; i < 3; i++)
            info->rhs[i] = k * (a2[i] + b2->position[i] - a1[i] - b1->position[i]);
    } else {
        // Without body 2, anchor2 is already a world point and needs no turning or shifting.
        for (int i = 0; i < 3; i++)
            info->rhs[i] = k * (anchor2[i] - a1[i] - b1->position[i]);
    }
}

// Per-joint ERP and CFM overrides of the ball and fixed joints.
static void applyOverrides(dxJoint* j, dxJoint::Info2* info, int rows)
{
    // A negative override means none is set, and the step's own value stays. The ERP is changed
    // inside info, so this must run before anything computes its correction factor from info->erp.
    if (j->erpOverride >= 0.0f)
        info->erp = j->erpOverride;
    if (j->cfmOverride >= 0.0f)
        for (int i = 0; i < rows; i++)
            info->cfm[i] = j->cfmOverride;
}

// World anchors as seen from body 1 and from body 2, swapped for a reversed
// joint. Without body 1 the first is not written.
static void getAnchor1(dxJoint* j, const float* anchor1, const float* anchor2, float* out);
static void getAnchor2(dxJoint* j, const float* anchor1, const float* anchor2, float* out);

static void anchorFromBody1(dxJoint* j, const float* anchor1, float* out)
{
    dxBody* b1 = j->body1();
    if (!b1)
        return;
    // The anchor is stored relative to the body's position and in its frame, so it is rotated
    // first and the position added after.
    dMultiplyR(out, b1->rotation, anchor1);
    for (int i = 0; i < 3; i++)
        out[i] += b1->position[i];
}

static void anchorFromBody2(dxJoint* j, const float* anchor2, float* out)
{
    dxBody* b2 = j->body2();
    if (b2) {
        dMultiplyR(out, b2->rotation, anchor2);
        for (int i = 0; i < 3; i++)
            out[i] += b2->position[i];
    } else {
        copy3(out, anchor2);
    }
}

static void getAnchor1(dxJoint* j, const float* anchor1, const float* anchor2, float* out)
{
    if (j->flags & eJointFlag_Reversed)
        anchorFromBody2(j, anchor2, out);
    else
        anchorFromBody1(j, anchor1, out);
}

static void getAnchor2(dxJoint* j, const float* anchor1, const float* anchor2, float* out)
{
    if (j->flags & eJointFlag_Reversed)
        anchorFromBody1(j, anchor1, out);
    else
        anchorFromBody2(j, anchor2, out);
}

// Anchor given in body 2's own frame (or as a world point without body 2).
static void setAnchorX(dxJoint* j, float x, float y, float z, float* anchor1, float* anchor2)
{
    // Only anchor2 moves here. anchor1 keeps its x, y and z, so the two points may lie apart, and
    // the joint rows then pull them together over the following steps.
    if (j->body1()) {
        anchor2[0] = x;
        anchor2[1] = y;
        anchor2[2] = z;
    }
    anchor1[3] = 0.0f;
    anchor2[3] = 0.0f;
}

// ---------------------------------------------------------------------------
// Ball

void ballInit(dxJoint* j)
{
    dxJointBall* b = (dxJointBall*)j;
    memset(b->anchor1, 0, sizeof(b->anchor1));
    memset(b->anchor2, 0, sizeof(b->anchor2));
}

// Without body 1 the joint reports no rows. GetInfo2 relies on that, since it reads body 1 with no
// check. All three rows are unbounded: a ball joint has neither stop nor motor.
void ballGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    info->rowCount = j->body1() ? 3 : 0;
    info->unboundedCount = info->rowCount;
}

void ballGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointBall* b = (dxJointBall*)j;
    // Must come before ballRows, which reads info->erp for its correction factor.
    applyOverrides(j, info, 3);
    ballRows(j, info, b->anchor1, b->anchor2);
}

void JointSetBallAnchor(dxJoint* j, float x, float y, float z)
{
    dxJointBall* b = (dxJointBall*)j;
    setAnchors(j, x, y, z, b->anchor1, b->anchor2);
}

void JointSetBallAnchorX(dxJoint* j, float x, float y, float z)
{
    dxJointBall* b = (dxJointBall*)j;
    setAnchorX(j, x, y, z, b->anchor1, b->anchor2);
}

void JointGetBallAnchor(dxJoint* j, float* out)
{
    dxJointBall* b = (dxJointBall*)j;
    getAnchor1(j, b->anchor1, b->anchor2, out);
}

void JointGetBallAnchor2(dxJoint* j, float* out)
{
    dxJointBall* b = (dxJointBall*)j;
    getAnchor2(j, b->anchor1, b->anchor2, out);
}

// ---------------------------------------------------------------------------
// Hinge

void hingeInit(dxJoint* j)
{
    dxJointHinge* h = (dxJointHinge*)j;
    memset(h->anchor1, 0, sizeof(h->anchor1));
    memset(h->anchor2, 0, sizeof(h->anchor2));
    // Both axes start on x and relativeRotation at zero. The reference rotation gets a usable
    // value only when an anchor or axis setter runs with body 1 attached.
    set3(h->axis1, 1.0f, 0.0f, 0.0f);
    set3(h->axis2, 1.0f, 0.0f, 0.0f);
    memset(h->relativeRotation, 0, sizeof(h->relativeRotation));
    h->limitMotor.init(j->world);
}

// Takes the present relative rotation and strips off the stored one, leaving the turn since the
// reference was taken. If nothing has moved, the product is the identity and the angle 0. Body 1
// must be present.
static float hingeAngle(dxJointHinge* h)
{
    dxBody* b1 = h->body1();
    dxBody* b2 = h->body2();
    float q[4];
    if (b2) {
        float qq[4];
        dQMultiply1(qq, b1->quaternion, b2->quaternion);
        dQMultiply2(q, qq, h->relativeRotation);
    } else {
        // Without body 2, relativeRotation holds the inverse of body 1's old rotation. Inverting
        // it again gives inverse(now) * old, the same form as the two-body case.
        dQMultiply3(q, b1->quaternion, h->relativeRotation);
    }
    return angleFromQuaternion(q, h->axis1);
}

void hingeGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    dxJointHinge* h = (dxJointHinge*)j;
    // The hinge's five fixed rows take any force needed; a sixth row, for a stop or motor, is
    // bounded and so not counted here.
    info->unboundedCount = 5;
    if (!j->body1()) {
        info->rowCount = 0;
        return;
    }
    h->limitMotor.limit = 0;
    // The test is repeated inside testRotationalLimit; making it here as well avoids working out
    // the angle when the stops cannot act.
    if (rotationalStopsUsable(h->limitMotor))
        testRotationalLimit(h->limitMotor, hingeAngle(h));
    info->rowCount = needsRow(h->limitMotor) ? 6 : 5;
}

void hingeGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointHinge* h = (dxJointHinge*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    // Rows 0 to 2 hold the anchors together, 3 and 4 keep the axes in line, and 5 is the optional
    // stop or motor.
    ballRows(j, info, h->anchor1, h->anchor2);

    const int s = info->rowStride;
    float a[4], p[4], q[4];
    dMultiplyR(a, b1->rotation, h->axis1);
    // p and q are perpendicular to the hinge axis and to each other. Barring relative rotation
    // about both leaves only the turn about the axis free.
    dPlaneSpace(a, p, q);
    setRow(info->angular1, s, 3, p);
    setRow(info->angular1, s, 4, q);
    if (b2) {
        setRowNeg(info->angular2, s, 3, p);
        setRowNeg(info->angular2, s, 4, q);
    }
    float a2[3];
    if (b2)
        dMultiplyR(a2, b2->rotation, h->axis2);
    else
        copy3(a2, h->axis2);
    float b[3];
    // The cross product of the two world axes points along the turn that would line them up, with
    // the sine of their angle as its length: axes 0.1 radians apart give about 0.0998. It has no
    // part along a, so p and q carry all of it.
    dCross3(b, a, a2);
    float k = info->stepsPerSecond * info->erp;
    info->rhs[3] = k * dDot3(b, p);
    info->rhs[4] = k * dDot3(b, q);
    // The fifth argument, 1, marks a rotational degree of freedom; the slider passes 0. Row 5
    // exists only if hingeGetInfo1 counted it.
    h->limitMotor.addLimot(j, info, 5, a, 1);
}

void JointSetHingeAnchor(dxJoint* j, float x, float y, float z)
{
    dxJointHinge* h = (dxJointHinge*)j;
    setAnchors(j, x, y, z, h->anchor1, h->anchor2);
    // Retakes the reference rotation, so moving the anchor also makes the current pose angle 0.
    // Stops are measured from that pose, which matters when an anchor is changed in the middle of
    // play.
    computeRelativeRotation(j, h->relativeRotation);
}

void JointSetHingeAnchorX(dxJoint* j, float x, float y, float z)
{
    dxJointHinge* h = (dxJointHinge*)j;
    setAnchorX(j, x, y, z, h->anchor1, h->anchor2);
    // As with the plain anchor setter, the current pose becomes the new angle 0.
    computeRelativeRotation(j, h->relativeRotation);
}

void JointSetHingeAxis(dxJoint* j, float x, float y, float z)
{
    dxJointHinge* h = (dxJointHinge*)j;
    setAxes(j, x, y, z, h->axis1, h->axis2);
    // relativeRotation does not depend on the axis, but the angle is to count from the pose in
    // which the axis was set.
    computeRelativeRotation(j, h->relativeRotation);
}

void JointGetHingeAnchor(dxJoint* j, float* out)
{
    dxJointHinge* h = (dxJointHinge*)j;
    getAnchor1(j, h->anchor1, h->anchor2, out);
}

void JointGetHingeAnchor2(dxJoint* j, float* out)
{
    dxJointHinge* h = (dxJointHinge*)j;
    getAnchor2(j, h->anchor1, h->anchor2, out);
}

void JointSetHingeParam(dxJoint* j, int param, float value) { ((dxJointHinge*)j)->limitMotor.set(param, value); }

float JointGetHingeParam(dxJoint* j, int param) { return ((dxJointHinge*)j)->limitMotor.get(param); }

float JointGetHingeAngle(dxJoint* j)
{
    dxJointHinge* h = (dxJointHinge*)j;
    if (!j->body1())
        return 0.0f;
    float angle = hingeAngle(h);
    // A reversed joint has its bodies stored in swapped order, so the sign is turned to give the
    // angle in the caller's order.
    return (j->flags & eJointFlag_Reversed) ? -angle : angle;
}

float JointGetHingeAngleRate(dxJoint* j)
{
    dxJointHinge* h = (dxJointHinge*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    if (!b1)
        return 0.0f;
    float a[3];
    dMultiplyR(a, b1->rotation, h->axis1);
    // The part of body 1's angular velocity along the world axis. Subtracting body 2's leaves the
    // relative rate: 3 against 1 about the same axis gives 2.
    float rate = dDot3(a, b1->angularVel);
    if (b2)
        rate -= dDot3(a, b2->angularVel);
    return (j->flags & eJointFlag_Reversed) ? -rate : rate;
}

// ---------------------------------------------------------------------------
// Slider

void sliderInit(dxJoint* j)
{
    dxJointSlider* s = (dxJointSlider*)j;
    set3(s->axis1, 1.0f, 0.0f, 0.0f);
    memset(s->relativeRotation, 0, sizeof(s->relativeRotation));
    memset(s->offset, 0, sizeof(s->offset));
    s->limitMotor.init(j->world);
}

// Distance body 1 has travelled along the axis since JointSetSliderAxis stored the offset. The
// offset is body 1's place as seen from body 2, so turning or moving both bodies together leaves
// the result unchanged.
float JointGetSliderPosition(dxJoint* j)
{
    dxJointSlider* s = (dxJointSlider*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    if (!b1)
        return 0.0f;
    float a[3], d[3];
    dMultiplyR(a, b1->rotation, s->axis1);
    if (b2) {
        float o[3];
        dMultiplyR(o, b2->rotation, s->offset);
        // Body 1's position minus the place the offset gives it. Sideways drift is in d too, but
        // the dot product with the axis drops it.
        for (int i = 0; i < 3; i++)
            d[i] = b1->position[i] - o[i] - b2->position[i];
    } else {
        for (int i = 0; i < 3; i++)
            d[i] = b1->position[i] - s->offset[i];
    }
    return dDot3(a, d);
}

void sliderGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    dxJointSlider* s = (dxJointSlider*)j;
    info->unboundedCount = 5;
    if (!j->body1()) {
        info->rowCount = 0;
        return;
    }
    dxJointLimitMotor& lm = s->limitMotor;
    lm.limit = 0;
    // With both stops infinite or the stops out of order there is nothing to hit, so the position
    // is not worked out. limit has been cleared above and stays 0.
    if ((lm.loStop > -InfinityValueBytes || lm.hiStop < InfinityValueBytes) && lm.loStop <= lm.hiStop)
        lm.testLimit(JointGetSliderPosition(j));
    info->rowCount = needsRow(lm) ? 6 : 5;
}

void sliderGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointSlider* sl = (dxJointSlider*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    const int s = info->rowStride;
    // Rows 0 to 2 lock the relative orientation, rows 3 and 4 stop sideways motion, and row 5
    // takes the stop or motor along the axis.
    setFixedOrientation(j, info, sl->relativeRotation, 0);

    float a[4], p[4], q[4];
    dMultiplyR(a, b1->rotation, sl->axis1);
    dPlaneSpace(a, p, q);
    float k = info->stepsPerSecond * info->erp;
    float e[3];
    setRow(info->linear1, s, 3, p);
    setRow(info->linear1, s, 4, q);
    if (b2) {
        float c[3];
        // The sideways velocity is compared at the midpoint between the bodies, half of c from
        // each. The arms are c/2 and -c/2, and body 2's half of the row is subtracted, so the two
        // signs cancel and both angular blocks get the same 0.5 * (c x p).
        for (int i = 0; i < 3; i++)
            c[i] = b2->position[i] - b1->position[i];
        setRowNeg(info->linear2, s, 3, p);
        setRowNeg(info->linear2, s, 4, q);
        float t[3];
        dCross3(t, c, p);
        for (int i = 0; i < 3; i++)
            t[i] *= 0.5f;
        setRow(info->angular1, s, 3, t);
        setRow(info->angular2, s, 3, t);
        dCross3(t, c, q);
        for (int i = 0; i < 3; i++)
            t[i] *= 0.5f;
        setRow(info->angular1, s, 4, t);
        setRow(info->angular2, s, 4, t);
        float o[3];
        dMultiplyR(o, b2->rotation, sl->offset);
        // Distance from body 1 to where the offset says it should be. It is zero in the pose where
        // the axis was set, and only its parts along p and q are corrected, leaving travel along
        // the axis free.
        for (int i = 0; i < 3; i++)
            e[i] = c[i] + o[i];
    } else {
        for (int i = 0; i < 3; i++)
            e[i] = sl->offset[i] - b1->position[i];
    }
    info->rhs[3] = k * dDot3(p, e);
    info->rhs[4] = k * dDot3(q, e);
    // The 0 marks a linear degree of freedom, so the row pushes along the axis instead of turning
    // about it.
    sl->limitMotor.addLimot(j, info, 5, a, 0);
}

void JointSetSliderAxis(dxJoint* j, float x, float y, float z)
{
    dxJointSlider* s = (dxJointSlider*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    // Everything stored below is relative to body 1, so on an unattached joint the call changes
    // nothing.
    if (!b1)
        return;
    setAxes(j, x, y, z, s->axis1, nullptr);
    computeRelativeRotation(j, s->relativeRotation);
    if (b2) {
        float d[3];
        for (int i = 0; i < 3; i++)
            d[i] = b1->position[i] - b2->position[i];
        // Kept in body 2's frame, so the reference point follows body 2. JointGetSliderPosition
        // and sliderGetInfo2 turn it back with body 2's rotation; changing the frame here means
        // changing both.
        dMultiplyRT(s->offset, b2->rotation, d);
    } else {
        copy3(s->offset, b1->position);
    }
    s->offset[3] = 0.0f;
}

void JointSetSliderParam(dxJoint* j, int param, float value) { ((dxJointSlider*)j)->limitMotor.set(param, value); }

// ---------------------------------------------------------------------------
// Hinge-2

void hinge2Init(dxJoint* j)
{
    dxJointHinge2* h = (dxJointHinge2*)j;
    memset(h->anchor1, 0, sizeof(h->anchor1));
    memset(h->anchor2, 0, sizeof(h->anchor2));
    set3(h->axis1, 1.0f, 0.0f, 0.0f);
    set3(h->axis2, 0.0f, 1.0f, 0.0f);
    // With sine and cosine both 0 the error of row 3 works out as 0. The row starts correcting
    // once an axis setter has recorded the real rest angle.
    h->cosRestAngle = 0.0f;
    h->sinRestAngle = 0.0f;
    set3(h->angleRef1, 1.0f, 0.0f, 0.0f);
    set3(h->angleRef2, 0.0f, 1.0f, 0.0f);
    h->limitMotor1.init(j->world);
    h->limitMotor2.init(j->world);
    // Suspension softness starts from the world's global values, and can then be set apart from
    // them through JointSetHinge2Param.
    h->suspensionERP = j->world->erp;
    h->suspensionCFM = j->world->cfm;
    j->flags |= eJointFlag_TwoBodies;
}

// The steering angle's reference vectors, perpendicular to the steering axis.
static void makeHinge2V1andV2(dxJointHinge2* h)
{
    dxBody* b1 = h->body1();
    dxBody* b2 = h->body2();
    if (!b1 || !b2)
        return;
    float a1[3], a2[3];
    dMultiplyR(a1, b1->rotation, h->axis1);
    dMultiplyR(a2, b2->rotation, h->axis2);
    bool a1Zero = a1[0] == 0.0f && a1[1] == 0.0f && a1[2] == 0.0f;
    bool a2Zero = a2[0] == 0.0f && a2[1] == 0.0f && a2[2] == 0.0f;
    bool same = a1[0] == a2[0] && a1[1] == a2[1] && a1[2] == a2[2];
    // No reference direction can be taken from these: with equal axes, w would have zero length
    // and could not be normalised. The old reference vectors stay.
    if (a1Zero || a2Zero || same)
        return;
    // w is axis 2 with its part along axis 1 removed, and v completes the right angle. For a1 =
    // (0,0,1) and a2 = (1,0,0), w is (1,0,0) and v is (0,1,0). Kept in body 1's frame, they mark
    // steering angle 0 at this pose.
    float k = dDot3(a1, a2);
    float w[4];
    for (int i = 0; i < 3; i++)
        w[i] = a2[i] - k * a1[i];
    Normalize3(w);
    float v[3];
    dCross3(v, a1, w);
    dMultiplyRT(h->angleRef1, b1->rotation, w);
    dMultiplyRT(h->angleRef2, b1->rotation, v);
    h->angleRef1[3] = 0.0f;
    h->angleRef2[3] = 0.0f;
}

static void hinge2RestAngle(dxJointHinge2* h)
{
    dxBody* b1 = h->body1();
    dxBody* b2 = h->body2();
    if (!b1 || !b2)
        return;
    float a1[3], a2[3], c[3];
    dMultiplyR(a1, b1->rotation, h->axis1);
    dMultiplyR(a2, b2->rotation, h->axis2);
    dCross3(c, a1, a2);
    // For unit axes the cross product's length is the sine of the angle between them and the dot
    // product its cosine. Perpendicular axes give 1 and 0. hinge2GetInfo2 holds the bodies to this
    // angle.
    h->sinRestAngle = sqrtfWii(dDot3(c, c));
    h->cosRestAngle = dDot3(a1, a2);
}

static float hinge2SteeringAngle(dxJointHinge2* h)
{
    dxBody* b1 = h->body1();
    dxBody* b2 = h->body2();
    float w[3], a[3];
    // Brings axis 2 into body 1's frame and measures it against the two reference vectors. Just
    // after makeHinge2V1andV2 it has no part along angleRef2, so the angle is 0. The sign is
    // turned as in angleFromQuaternion.
    dMultiplyR(w, b2->rotation, h->axis2);
    dMultiplyRT(a, b1->rotation, w);
    return -fatan2(dDot3(h->angleRef2, a), dDot3(h->angleRef1, a));
}

void hinge2GetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    dxJointHinge2* h = (dxJointHinge2*)j;
    // Three rows for the anchor and one for the angle between the axes. Stop and motor rows come
    // on top and are bounded.
    info->unboundedCount = 4;
    // The joint needs both bodies; without them it takes no part in the step.
    if (!j->body1() || !j->body2()) {
        info->rowCount = 0;
        return;
    }
    int rows = 4;
    h->limitMotor1.limit = 0;
    if (rotationalStopsUsable(h->limitMotor1))
        testRotationalLimit(h->limitMotor1, hinge2SteeringAngle(h));
    if (needsRow(h->limitMotor1))
        rows++;
    // Axis 2 is never tested against stops; it gets a row only when its motor has force, so the
    // wheel axis spins freely otherwise.
    h->limitMotor2.limit = 0;
    if (h->limitMotor2.maxForce > 0.0f)
        rows++;
    info->rowCount = rows;
}

void hinge2GetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointHinge2* h = (dxJointHinge2*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    const int s = info->rowStride;

    float a1[4], a2[4], hv[4];
    dMultiplyR(a1, b1->rotation, h->axis1);
    dMultiplyR(a2, b2->rotation, h->axis2);
    dCross3(hv, a1, a2);
    // The sine has to be read before hv is normalised, since afterwards its length no longer
    // carries the angle.
    float sn = sqrtfWii(dDot3(hv, hv));
    float cs = dDot3(a1, a2);
    Normalize3(hv);

    float u[4], v[4];
    dPlaneSpace(a1, u, v);
    // The anchor rows use axis 1 and two directions across it in place of the world axes. That
    // puts all movement along the steering axis into row 0, which can then be softened alone as
    // the suspension.
    const float* dirs[3] = {a1, u, v};
    float r1[3], r2[3], t[3];
    dMultiplyR(r1, b1->rotation, h->anchor1);
    dMultiplyR(r2, b2->rotation, h->anchor2);
    float w1[3], w2[3];
    for (int i = 0; i < 3; i++) {
        w1[i] = r1[i] + b1->position[i];
        w2[i] = r2[i] + b2->position[i];
    }
    for (int row = 0; row < 3; row++) {
        setRow(info->linear1, s, row, dirs[row]);
        // A point at arm r moves along a direction d at rate w . (r x d), so the arm's cross
        // product with the direction goes into the angular block.
        dCross3(t, r1, dirs[row]);
        setRow(info->angular1, s, row, t);
        setRowNeg(info->linear2, s, row, dirs[row]);
        dCross3(t, r2, dirs[row]);
        setRowNeg(info->angular2, s, row, t);
    }
    float k = info->stepsPerSecond * info->erp;
    // Same form as rows 1 and 2, but with the suspension's own ERP. A low value lets the wheel
    // travel along axis 1 and come back slowly.
    info->rhs[0] = info->stepsPerSecond * h->suspensionERP * (dDot3(a1, w2) - dDot3(a1, w1));
    info->rhs[1] = k * (dDot3(u, w2) - dDot3(u, w1));
    info->rhs[2] = k * (dDot3(v, w2) - dDot3(v, w1));

    setRow(info->angular1, s, 3, hv);
    setRowNeg(info->angular2, s, 3, hv);
    // This is sin(current angle - rest angle). With a rest angle of 90 degrees and a current one
    // of 80, it is 0 * 0.985 - 1 * 0.174 = -0.174, the sine of -10 degrees.
    info->rhs[3] = k * (h->cosRestAngle * sn - h->sinRestAngle * cs);

    // addLimot returns how many rows it used, so axis 2's motor lands in row 5 when the steering
    // row is in use and in row 4 otherwise. hinge2GetInfo1 counts in the same order.
    int row = 4 + h->limitMotor1.addLimot(j, info, 4, a1, 1);
    h->limitMotor2.addLimot(j, info, row, a2, 1);
    info->cfm[0] = h->suspensionCFM;
}

void JointSetHinge2Anchor(dxJoint* j, float x, float y, float z)
{
    dxJointHinge2* h = (dxJointHinge2*)j;
    setAnchors(j, x, y, z, h->anchor1, h->anchor2);
    // Resets the steering reference, so the current pose becomes steering angle 0.
    makeHinge2V1andV2(h);
}

void JointSetHinge2Axis1(dxJoint* j, float x, float y, float z)
{
    dxJointHinge2* h = (dxJointHinge2*)j;
    dxBody* b1 = j->body1();
    // Axis 1 belongs to body 1 alone and axis 2 to body 2 alone, so each setter needs just its own
    // body. The rest angle needs both and is left as it was until both are attached.
    if (b1) {
        float q[4] = {x, y, z, 0.0f};
        Normalize3(q);
        dMultiplyRT(h->axis1, b1->rotation, q);
        h->axis1[3] = 0.0f;
        hinge2RestAngle(h);
    }
    makeHinge2V1andV2(h);
}

void JointSetHinge2Axis2(dxJoint* j, float x, float y, float z)
{
    dxJointHinge2* h = (dxJointHinge2*)j;
    dxBody* b2 = j->body2();
    if (b2) {
        float q[4] = {x, y, z, 0.0f};
        Normalize3(q);
        dMultiplyRT(h->axis2, b2->rotation, q);
        h->axis2[3] = 0.0f;
        // Depends on both axes, so each axis setter takes it again and the last call decides.
        hinge2RestAngle(h);
    }
    makeHinge2V1andV2(h);
}

void JointSetHinge2Param(dxJoint* j, int param, float value)
{
    dxJointHinge2* h = (dxJointHinge2*)j;
    // The high byte picks the axis: parameters in group 1 go to axis 2's motor with the group bits
    // removed. The suspension values are caught next, because they belong to the joint and not to
    // a limit motor; what is left goes to axis 1.
    if ((param & 0xff00) == eJointParam_Group1)
        h->limitMotor2.set(param & 0xff, value);
    else if (param == eJointParam_SuspensionERP)
        h->suspensionERP = value;
    else if (param == eJointParam_SuspensionCFM)
        h->suspensionCFM = value;
    else
        h->limitMotor1.set(param, value);
}

// ---------------------------------------------------------------------------
// Universal

void universalInit(dxJoint* j)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    memset(u->anchor1, 0, sizeof(u->anchor1));
    memset(u->anchor2, 0, sizeof(u->anchor2));
    // The axes start perpendicular, as the fourth row of universalGetInfo2 wants them. The cross
    // rotations are filled by the anchor and axis setters once body 1 is attached.
    set3(u->axis1, 1.0f, 0.0f, 0.0f);
    set3(u->axis2, 0.0f, 1.0f, 0.0f);
    memset(u->crossRotation1, 0, sizeof(u->crossRotation1));
    memset(u->crossRotation2, 0, sizeof(u->crossRotation2));
    u->limitMotor1.init(j->world);
    u->limitMotor2.init(j->world);
}

static void universalWorldAxes(dxJointUniversal* u, float* a1, float* a2)
{
    // Axis 1 is stored in body 1's frame and axis 2 in body 2's, or in world coordinates without
    // body 2. Body 1 must be present.
    dxBody* b1 = u->body1();
    dxBody* b2 = u->body2();
    dMultiplyR(a1, b1->rotation, u->axis1);
    if (b2)
        dMultiplyR(a2, b2->rotation, u->axis2);
    else
        copy3(a2, u->axis2);
}

// The cross piece's orientation built from the two world axes, each way round.
static void universalCrossFrames(dxJointUniversal* u, float* qc1, float* qc2)
{
    float a1[3], a2[3];
    universalWorldAxes(u, a1, a2);
    float R[12];
    // Two frames are built for the same cross: the first leads with axis 1 and serves angle 1, the
    // second leads with axis 2 and serves angle 2.
    dRSetIdentity(R);
    dRFrom2Axes(R, a1[0], a1[1], a1[2], a2[0], a2[1], a2[2]);
    dRtoQ(R, qc1);
    dRSetIdentity(R);
    dRFrom2Axes(R, a2[0], a2[1], a2[2], a1[0], a1[1], a1[2]);
    dRtoQ(R, qc2);
}

static void universalComputeInitialRelativeRotations(dxJointUniversal* u)
{
    dxBody* b1 = u->body1();
    dxBody* b2 = u->body2();
    if (!b1)
        return;
    float qc1[4], qc2[4];
    universalCrossFrames(u, qc1, qc2);
    // Stores the cross as seen from body 1, and below as seen from body 2. universalAngles
    // measures against these, so every call makes the current pose the zero of both angles.
    dQMultiply1(u->crossRotation1, b1->quaternion, qc1);
    if (b2) {
        dQMultiply1(u->crossRotation2, b2->quaternion, qc2);
    } else {
        for (int i = 0; i < 4; i++)
            u->crossRotation2[i] = qc2[i];
    }
}

static void universalAngles(dxJointUniversal* u, float* angle1, float* angle2)
{
    dxBody* b1 = u->body1();
    dxBody* b2 = u->body2();
    if (!b1) {
        *angle1 = *angle2 = 0.0f;
        return;
    }
    float qc1[4], qc2[4], qq[4], q[4];
    universalCrossFrames(u, qc1, qc2);
    // The cross as body 1 sees it now, with the stored view taken off. What remains is body 1's
    // turn against the cross about axis 1, and is the identity while the pose is unchanged.
    dQMultiply1(qq, b1->quaternion, qc1);
    dQMultiply2(q, qq, u->crossRotation1);
    *angle1 = angleFromQuaternion(q, u->axis1);
    if (b2) {
        dQMultiply1(qq, b2->quaternion, qc2);
        dQMultiply2(q, qq, u->crossRotation2);
    } else {
        // A missing body 2 counts as unrotated, so qc2 is used directly, matching how
        // crossRotation2 was stored.
        dQMultiply2(q, qc2, u->crossRotation2);
    }
    *angle2 = -angleFromQuaternion(q, u->axis2);
}

void universalGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    info->unboundedCount = 4;
    if (!j->body1()) {
        info->rowCount = 0;
        return;
    }
    int rows = 4;
    u->limitMotor1.limit = 0;
    u->limitMotor2.limit = 0;
    bool usable1 = rotationalStopsUsable(u->limitMotor1);
    bool usable2 = rotationalStopsUsable(u->limitMotor2);
    // Both angles come from one calculation, so it is done once if either axis has usable stops
    // and skipped if neither has.
    if (usable1 || usable2) {
        float angle1, angle2;
        universalAngles(u, &angle1, &angle2);
        if (usable1)
            testRotationalLimit(u->limitMotor1, angle1);
        if (usable2)
            testRotationalLimit(u->limitMotor2, angle2);
    }
    // A motor gets its row even where the stops are unusable, so this check stays outside the
    // block above.
    if (needsRow(u->limitMotor1))
        rows++;
    if (needsRow(u->limitMotor2))
        rows++;
    info->rowCount = rows;
}

void universalGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    const int s = info->rowStride;
    ballRows(j, info, u->anchor1, u->anchor2);

    float a1[4], a2[4];
    universalWorldAxes(u, a1, a2);
    // The cosine of the angle between the axes, and also the error: a right angle gives 0. At 80
    // degrees k is 0.174, and row 3 asks for a turn that opens the angle again.
    float k = dDot3(a1, a2);
    float a2p[3], p[4];
    for (int i = 0; i < 3; i++)
        a2p[i] = a2[i] - k * a1[i];
    // p is perpendicular to both axes, so this row bars rotation about p and leaves the turns
    // about a1 and a2 free. The axes must not be parallel, or p would have no length.
    dCross3(p, a1, a2p);
    Normalize3(p);
    setRow(info->angular1, s, 3, p);
    if (j->body2())
        setRowNeg(info->angular2, s, 3, p);
    info->rhs[3] = info->stepsPerSecond * info->erp * (-k);

    // Axis 2's row follows directly after axis 1's if there is one, in the order universalGetInfo1
    // counted them.
    int row = 4 + u->limitMotor1.addLimot(j, info, 4, a1, 1);
    u->limitMotor2.addLimot(j, info, row, a2, 1);
}

void JointSetUniversalAnchor(dxJoint* j, float x, float y, float z)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    setAnchors(j, x, y, z, u->anchor1, u->anchor2);
    // The anchor itself plays no part in the cross rotations; the call is what takes the current
    // pose as angle 0.
    universalComputeInitialRelativeRotations(u);
}

void JointSetUniversalAnchorX(dxJoint* j, float x, float y, float z)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    setAnchorX(j, x, y, z, u->anchor1, u->anchor2);
    universalComputeInitialRelativeRotations(u);
}

void JointSetUniversalAxis1(dxJoint* j, float x, float y, float z)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    // On a reversed joint the caller's first body is stored as body 2, so the caller's first axis
    // goes into axis2. JointSetUniversalAxis2 does the opposite.
    if (j->flags & eJointFlag_Reversed)
        setAxes(j, x, y, z, nullptr, u->axis2);
    else
        setAxes(j, x, y, z, u->axis1, nullptr);
    // The cross frames use both axes, so this result is provisional until the other axis is set;
    // the later of the two calls leaves the valid one.
    universalComputeInitialRelativeRotations(u);
}

void JointSetUniversalAxis2(dxJoint* j, float x, float y, float z)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    if (j->flags & eJointFlag_Reversed)
        setAxes(j, x, y, z, u->axis1, nullptr);
    else
        setAxes(j, x, y, z, nullptr, u->axis2);
    universalComputeInitialRelativeRotations(u);
}

void JointGetUniversalAnchor(dxJoint* j, float* out)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    getAnchor1(j, u->anchor1, u->anchor2, out);
}

void JointGetUniversalAnchor2(dxJoint* j, float* out)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    getAnchor2(j, u->anchor1, u->anchor2, out);
}

void JointSetUniversalParam(dxJoint* j, int param, float value)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    // Group 1 addresses the second axis and is reduced to its low byte; other values go to the
    // first axis whole.
    if ((param & 0xff00) == eJointParam_Group1)
        u->limitMotor2.set(param & 0xff, value);
    else
        u->limitMotor1.set(param, value);
}

// Rate about one of the universal's axes; `first` picks axis 1.
static float universalRate(dxJoint* j, bool first)
{
    dxJointUniversal* u = (dxJointUniversal*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    if (!b1)
        return 0.0f;
    float a1[3], a2[3];
    universalWorldAxes(u, a1, a2);
    // A reversed joint swaps the axes: asking for the first gives true != true, which is false,
    // and so picks a2.
    bool useAxis1 = first != ((j->flags & eJointFlag_Reversed) != 0);
    const float* a = useAxis1 ? a1 : a2;
    float rate = dDot3(a, b1->angularVel);
    if (b2)
        rate -= dDot3(a, b2->angularVel);
    return rate;
}

float JointGetUniversalAngle1Rate(dxJoint* j) { return universalRate(j, true); }
float JointGetUniversalAngle2Rate(dxJoint* j) { return universalRate(j, false); }

// ---------------------------------------------------------------------------
// Fixed

void fixedInit(dxJoint* j)
{
    dxJointFixed* f = (dxJointFixed*)j;
    memset(f->relativeRotation, 0, sizeof(f->relativeRotation));
    memset(f->offset, 0, sizeof(f->offset));
}

void fixedGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    // All six degrees of freedom are held when body 1 is present, each by an unbounded row, since
    // there are no stops or motor to limit.
    info->rowCount = j->body1() ? 6 : 0;
    info->unboundedCount = info->rowCount;
}

void fixedGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointFixed* f = (dxJointFixed*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    const int s = info->rowStride;
    // Has to come before info->erp is used for k. The overrides cover all six rows: 0 to 2 for
    // position, 3 to 5 for orientation.
    applyOverrides(j, info, 6);
    setFixedOrientation(j, info, f->relativeRotation, 3);

    info->linear1[0] = 1.0f;
    info->linear1[s + 1] = 1.0f;
    info->linear1[2 * s + 2] = 1.0f;
    float k = info->stepsPerSecond * info->erp;
    if (b2) {
        float o[3];
        // The stored offset in world space, pointing from body 2's centre to body 1's. The cells
        // below give the velocity, on body 1, of the point where body 2's centre should be. That
        // point is body 2's own centre, so body 2's angular block needs no entries.
        dMultiplyR(o, b1->rotation, f->offset);
        float* A1 = info->angular1;
        A1[1] = -o[2];
        A1[2] = o[1];
        A1[s + 0] = o[2];
        A1[s + 2] = -o[0];
        A1[2 * s + 0] = -o[1];
        A1[2 * s + 1] = o[0];
        info->linear2[0] = -1.0f;
        info->linear2[s + 1] = -1.0f;
        info->linear2[2 * s + 2] = -1.0f;
        // Zero in the pose JointSetFixed recorded, where o equals body 1's position minus body
        // 2's.
        for (int i = 0; i < 3; i++)
            info->rhs[i] = k * (b2->position[i] - b1->position[i] + o[i]);
    } else {
        for (int i = 0; i < 3; i++)
            info->rhs[i] = k * (f->offset[i] - b1->position[i]);
    }
}

void JointSetFixed(dxJoint* j, float erp, float cfm)
{
    dxJointFixed* f = (dxJointFixed*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    // Stored ahead of the body check, so the overrides take effect even if the joint is attached
    // later. A negative value keeps the step's own.
    j->erpOverride = erp;
    j->cfmOverride = cfm;
    if (!b1)
        return;
    computeRelativeRotation(j, f->relativeRotation);
    if (b2) {
        float d[3];
        for (int i = 0; i < 3; i++)
            d[i] = b1->position[i] - b2->position[i];
        // Kept in body 1's frame, unlike the slider's offset, because fixedGetInfo2 turns it with
        // body 1's rotation.
        dMultiplyRT(f->offset, b1->rotation, d);
    } else {
        copy3(f->offset, b1->position);
    }
    f->offset[3] = 0.0f;
}

// ---------------------------------------------------------------------------
// Motor axes shared by the angular and linear motor

static inline int clampAxis(int a) { return a < 0 ? 0 : (a > 2 ? 2 : a); }

// A motor has three axis slots, so 5 becomes 3 and -1 becomes 0.
static inline int clampCount(int n) { return n < 0 ? 0 : (n > 3 ? 3 : n); }

// Stores axis (x, y, z) in the frame its relation names. A relation to a
// body that is missing falls back to body 1, then to the world.
static void setMotorAxis(dxJoint* j, int32_t* relations, float (*axes)[4], int a, int relation, float x, float y,
                         float z)
{
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    a = clampAxis(a);
    // The order of the two checks matters: a relation to body 2 with neither body present first
    // becomes body 1 and then world.
    if (relation == eAxisRel_Body2 && !b2)
        relation = eAxisRel_Body1;
    if (relation == eAxisRel_Body1 && !b1)
        relation = eAxisRel_World;
    // The relation is stored after the fallback, so it names the frame the axis was really saved
    // in. A body attached later does not bring the requested relation back.
    relations[a] = relation;
    float v[4] = {x, y, z, 0.0f};
    if (relation == eAxisRel_Body1)
        dMultiplyRT(axes[a], b1->rotation, v);
    else if (relation == eAxisRel_Body2)
        dMultiplyRT(axes[a], b2->rotation, v);
    else
        copy3(axes[a], v);
    axes[a][3] = 0.0f;
    // Callers may give an axis of any length; the position and rate along it are right only at
    // unit length.
    Normalize3(axes[a]);
}

// Axis a in world coordinates.
static void motorGlobalAxis(dxJoint* j, const int32_t* relations, const float (*axes)[4], int a, float* out)
{
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    int relation = relations[a];
    // Checks the bodies again because they can change after the axis was set. A relation to body 2
    // with that body gone is read through body 1, and without a usable body the stored values
    // count as world coordinates.
    if (relation == eAxisRel_Body2 && b2)
        dMultiplyR(out, b2->rotation, axes[a]);
    else if (relation != eAxisRel_World && b1)
        dMultiplyR(out, b1->rotation, axes[a]);
    else
        copy3(out, axes[a]);
}

// ---------------------------------------------------------------------------
// Angular motor

void amotorInit(dxJoint* j)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    // No axes means no rows, so a new motor does nothing until its axis count is set or Euler mode
    // is chosen.
    m->axisCount = 0;
    m->mode = eAMotorMode_User;
    for (int i = 0; i < 3; i++) {
        m->axisRelation[i] = eAxisRel_World;
        memset(m->axes[i], 0, sizeof(m->axes[i]));
        m->limitMotors[i].init(j->world);
        m->angles[i] = 0.0f;
    }
    memset(m->reference1, 0, sizeof(m->reference1));
    memset(m->reference2, 0, sizeof(m->reference2));
}

static void amotorSetEulerReferenceVectors(dxJointAMotor* m)
{
    dxBody* b1 = m->body1();
    dxBody* b2 = m->body2();
    if (!b1)
        return;
    // Saves axis 2 in body 1's frame and axis 0 in body 2's, that is, each outer axis as the
    // opposite body sees it. Comparing them later with the axes' new directions shows how far the
    // bodies have turned. The pose of this call gives the zero of the angles.
    float r[3];
    if (b2) {
        dMultiplyR(r, b2->rotation, m->axes[2]);
        dMultiplyRT(m->reference1, b1->rotation, r);
        dMultiplyR(r, b1->rotation, m->axes[0]);
        dMultiplyRT(m->reference2, b2->rotation, r);
    } else {
        dMultiplyRT(m->reference1, b1->rotation, m->axes[2]);
        dMultiplyR(m->reference2, b1->rotation, m->axes[0]);
    }
    m->reference1[3] = 0.0f;
    m->reference2[3] = 0.0f;
}

static void amotorComputeGlobalAxes(dxJointAMotor* m, float (*g)[4])
{
    dxBody* b1 = m->body1();
    dxBody* b2 = m->body2();
    // Euler mode takes just axes 0 and 2 from the user. The middle one is always rebuilt as g[2] x
    // g[0], so it stays perpendicular to both, and an axis 1 set by the caller is not used. Body 1
    // must be present.
    if (m->mode == eAMotorMode_Euler) {
        dMultiplyR(g[0], b1->rotation, m->axes[0]);
        if (b2)
            dMultiplyR(g[2], b2->rotation, m->axes[2]);
        else
            copy3(g[2], m->axes[2]);
        dCross3(g[1], g[2], g[0]);
        Normalize3(g[1]);
    } else {
        // Fills only axisCount entries of g; readers must stop at the same count.
        for (int i = 0; i < m->axisCount; i++)
            motorGlobalAxis(m, m->axisRelation, m->axes, i, g[i]);
    }
}

static void amotorComputeEulerAngles(dxJointAMotor* m, float (*g)[4])
{
    dxBody* b1 = m->body1();
    dxBody* b2 = m->body2();
    float r1[3], r2[3], t[3];
    // In the reference pose r1 equals g[2] and r2 equals g[0]. With those two perpendicular, each
    // fatan2 below then gets 0 and 1, so all three angles are 0.
    dMultiplyR(r1, b1->rotation, m->reference1);
    if (b2)
        dMultiplyR(r2, b2->rotation, m->reference2);
    else
        copy3(r2, m->reference2);
    // g[0], r1 and t span the frame around axis 0, so the two dot products are the sine and cosine
    // parts of g[2]'s turn about that axis. The other two angles are found the same way about g[1]
    // and g[2].
    dCross3(t, g[0], r1);
    m->angles[0] = -fatan2(dDot3(g[2], t), dDot3(g[2], r1));
    dCross3(t, g[0], g[1]);
    m->angles[1] = -fatan2(dDot3(g[2], g[0]), dDot3(g[2], t));
    dCross3(t, g[1], g[2]);
    m->angles[2] = -fatan2(dDot3(r2, g[1]), dDot3(r2, t));
}

void amotorGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    info->unboundedCount = 0;
    info->rowCount = 0;
    if (!j->body1())
        return;
    // Just Euler mode works the angles out from the bodies. In user mode the values already held
    // in angles[] are tested against the stops.
    if (m->mode == eAMotorMode_Euler) {
        float g[3][4];
        amotorComputeGlobalAxes(m, g);
        amotorComputeEulerAngles(m, g);
    }
    int rows = 0;
    for (int i = 0; i < m->axisCount; i++) {
        dxJointLimitMotor& lm = m->limitMotors[i];
        testRotationalLimit(lm, m->angles[i]);
        if (needsRow(lm))
            rows++;
    }
    info->rowCount = rows;
}

void amotorGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    float g[3][4];
    amotorComputeGlobalAxes(m, g);
    float ax[3][4];
    if (m->mode == eAMotorMode_Euler) {
        // Axes on which the Euler rates are independent.
        dCross3(ax[0], g[1], g[2]);
        copy3(ax[1], g[1]);
        dCross3(ax[2], g[0], g[1]);
    } else {
        for (int i = 0; i < m->axisCount; i++)
            copy3(ax[i], g[i]);
    }
    int row = 0;
    // addLimot adds 0 for an axis that needs no row, so the used rows stay packed and match the
    // count from amotorGetInfo1.
    for (int i = 0; i < m->axisCount; i++)
        row += m->limitMotors[i].addLimot(j, info, row, ax[i], 1);
}

void JointSetAMotorNumAxes(dxJoint* j, int n)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    // Euler mode needs all three axes, so n is ignored there.
    m->axisCount = (m->mode == eAMotorMode_Euler) ? 3 : clampCount(n);
}

void JointSetAMotorAxis(dxJoint* j, int axis, int relation, float x, float y, float z)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    setMotorAxis(j, m->axisRelation, m->axes, axis, relation, x, y, z);
    // The reference vectors depend on axes 0 and 2, so they are retaken after each axis change,
    // with the current pose as zero.
    if (m->mode == eAMotorMode_Euler)
        amotorSetEulerReferenceVectors(m);
}

void JointSetAMotorMode(dxJoint* j, int mode)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    m->mode = mode;
    if (mode == eAMotorMode_Euler) {
        // Going back to user mode leaves the count at 3; a caller wanting fewer axes has to set it
        // again.
        m->axisCount = 3;
        amotorSetEulerReferenceVectors(m);
    }
}

void JointSetAMotorParam(dxJoint* j, int param, float value)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    // The bits above the low byte choose the axis and the low byte the parameter: 0x200 plus a
    // parameter reaches limitMotors[2]. Larger axis numbers are clamped to 2.
    m->limitMotors[clampAxis(param >> 8)].set(param & 0xff, value);
}

float JointGetAMotorParam(dxJoint* j, int param)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    return m->limitMotors[clampAxis(param >> 8)].get(param & 0xff);
}

float JointGetAMotorAngle(dxJoint* j, int axis) { return ((dxJointAMotor*)j)->angles[clampAxis(axis)]; }

// Refreshes angles[] from the bodies' present rotations without waiting for a step. In user mode
// or without body 1 the stored angles stay.
void JointComputeAMotorAngles(dxJoint* j)
{
    dxJointAMotor* m = (dxJointAMotor*)j;
    if (m->mode != eAMotorMode_Euler || !j->body1())
        return;
    float g[3][4];
    amotorComputeGlobalAxes(m, g);
    amotorComputeEulerAngles(m, g);
}

// ---------------------------------------------------------------------------
// Linear motor

void lmotorInit(dxJoint* j)
{
    dxJointLMotor* m = (dxJointLMotor*)j;
    m->axisCount = 0;
    for (int i = 0; i < 3; i++) {
        m->axisRelation[i] = eAxisRel_World;
        memset(m->axes[i], 0, sizeof(m->axes[i]));
        m->limitMotors[i].init(j->world);
    }
    memset(m->offset, 0, sizeof(m->offset));
}

// Distance along axis a from the place saved by JointSetLMotorNumAxes, worked out like the
// slider's position. Body 1 must be present, so both callers check for it.
static float lmotorPosition(dxJointLMotor* m, int a)
{
    dxBody* b1 = m->body1();
    dxBody* b2 = m->body2();
    float g[3], d[3];
    motorGlobalAxis(m, m->axisRelation, m->axes, a, g);
    if (b2) {
        // The offset was saved in body 2's frame and is read back in it.
        float o[3];
        dMultiplyR(o, b2->rotation, m->offset);
        for (int i = 0; i < 3; i++)
            d[i] = b1->position[i] - o[i] - b2->position[i];
    } else {
        for (int i = 0; i < 3; i++)
            d[i] = b1->position[i] - m->offset[i];
    }
    return dDot3(g, d);
}

void lmotorGetInfo1(dxJoint* j, dxJoint::Info1* info)
{
    dxJointLMotor* m = (dxJointLMotor*)j;
    // A linear motor has no fixed rows: each one is a stop or motor with bounded force, so none
    // counts as unbounded.
    info->unboundedCount = 0;
    info->rowCount = 0;
    if (!j->body1())
        return;
    int rows = 0;
    for (int i = 0; i < m->axisCount; i++) {
        dxJointLimitMotor& lm = m->limitMotors[i];
        // A linear error is a distance: it is not wrapped like an angle.
        lm.testLimit(lmotorPosition(m, i));
        if (needsRow(lm))
            rows++;
    }
    info->rowCount = rows;
}

void lmotorGetInfo2(dxJoint* j, dxJoint::Info2* info)
{
    dxJointLMotor* m = (dxJointLMotor*)j;
    int row = 0;
    for (int i = 0; i < m->axisCount; i++) {
        float g[4];
        motorGlobalAxis(m, m->axisRelation, m->axes, i, g);
        // Rows are handed out in the same axis order that lmotorGetInfo1 counted, skipping axes
        // without a stop hit or motor force.
        row += m->limitMotors[i].addLimot(j, info, row, g, 0);
    }
}

void JointSetLMotorNumAxes(dxJoint* j, int n)
{
    dxJointLMotor* m = (dxJointLMotor*)j;
    dxBody* b1 = j->body1();
    dxBody* b2 = j->body2();
    // Besides the count, this call records body 1's current place as position 0 for every axis. It
    // therefore has to come after the joint is attached, and calling it again moves the zero.
    m->axisCount = clampCount(n);
    if (!b1)
        return;
    if (b2) {
        float d[3];
        for (int i = 0; i < 3; i++)
            d[i] = b1->position[i] - b2->position[i];
        dMultiplyRT(m->offset, b2->rotation, d);
    } else {
        copy3(m->offset, b1->position);
    }
    m->offset[3] = 0.0f;
}

void JointSetLMotorAxis(dxJoint* j, int axis, int relation, float x, float y, float z)
{
    dxJointLMotor* m = (dxJointLMotor*)j;
    setMotorAxis(j, m->axisRelation, m->axes, axis, relation, x, y, z);
}

void JointSetLMotorParam(dxJoint* j, int param, float value)
{
    dxJointLMotor* m = (dxJointLMotor*)j;
    // Same split of the parameter as in the angular motor: axis above the low byte, parameter
    // within it.
    m->limitMotors[clampAxis(param >> 8)].set(param & 0xff, value);
}

float JointGetLMotorPosition(dxJoint* j, int axis)
{
    if (!j->body1())
        return 0.0f;
    return lmotorPosition((dxJointLMotor*)j, clampAxis(axis));
}

// ---------------------------------------------------------------------------
// Type records

dxJointVtable __ball_vtable = {(int32_t)sizeof(dxJointBall), ballInit, ballGetInfo1, ballGetInfo2, eJointType_Ball};
// The size is that of the joint's own struct, not of dxJoint, because the init function casts the
// plain pointer and writes the type's own fields. Size, init, GetInfo1, GetInfo2 and type number
// must all belong to the same joint type.
dxJointVtable __hinge_vtable = {(int32_t)sizeof(dxJointHinge), hingeInit, hingeGetInfo1, hingeGetInfo2,
                                eJointType_Hinge};
dxJointVtable __slider_vtable = {(int32_t)sizeof(dxJointSlider), sliderInit, sliderGetInfo1, sliderGetInfo2,
                                 eJointType_Slider};
dxJointVtable __universal_vtable = {(int32_t)sizeof(dxJointUniversal), universalInit, universalGetInfo1,
                                    universalGetInfo2, eJointType_Universal};
dxJointVtable __hinge2_vtable = {(int32_t)sizeof(dxJointHinge2), hinge2Init, hinge2GetInfo1, hinge2GetInfo2,
                                 eJointType_Hinge2};
dxJointVtable __fixed_vtable = {(int32_t)sizeof(dxJointFixed), fixedInit, fixedGetInfo1, fixedGetInfo2,
                                eJointType_Fixed};
dxJointVtable __amotor_vtable = {(int32_t)sizeof(dxJointAMotor), amotorInit, amotorGetInfo1, amotorGetInfo2,
                                 eJointType_AMotor};
dxJointVtable __lmotor_vtable = {(int32_t)sizeof(dxJointLMotor), lmotorInit, lmotorGetInfo1, lmotorGetInfo2,
                                 eJointType_LMotor};
