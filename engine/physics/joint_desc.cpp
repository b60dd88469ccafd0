// SJointData: defaults and the joint a description makes.
#include "engine/physics/joint_desc.h"

#include "engine/math/mathutil.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/platform/gtfo.h"

// Turns a joint record filled in by a script into a live physics joint. JointCreateFromData picks
// the type, creates the joint, attaches both bodies and only then sets anchor, axis and stops,
// since those setters work from the attached bodies. The basic and universal types share one
// builder, and stops go through one helper that is handed the type's own parameter setter. A
// record fresh from setDefaults describes a basic joint anchored at the world origin, with no
// other actor.
void SJointData::setDefaults()
{
    type = ePhysicsJointBasic;
    axis.zero();
    loStop = 0.0f;
    hiStop = 0.0f;
    stopERP = kJointDataDefaultStopERP;
    stopCFM = kJointDataDefaultStopCFM;
    wPos.zero();
    actor = 0;
}

namespace {

// The universal joint of the basic and universal types: anchored at wPos,
// its two axes the first two columns of the orientation pointing along d.
dxJoint* createUniversal(dxWorld* world, const SJointData& data, dxBody* body, dxBody* other,
                         const CVector& direction)
{
    dxJoint* j = JointCreateUniversal(world, nullptr);
    // Attach before setting the anchor and axes: the setters read the joint's bodies, and the last
    // of them fixes the zero of both joint angles at the current pose.
    JointAttach(j, body, other);
    JointSetUniversalAnchor(j, data.wPos.x, data.wPos.y, data.wPos.z);
    CVector d = direction;
    d.normalize();
    CMatrix frame;
    frame.genMatrix(delta2Orient(d));
    const CVector a1 = frame.getBodyXAxisInInertialSpace();
    const CVector a2 = frame.getBodyYAxisInInertialSpace();
    JointSetUniversalAxis1(j, a1.x, a1.y, a1.z);
    JointSetUniversalAxis2(j, a2.x, a2.y, a2.z);
    return j;
}

typedef void (*JointParamSetter)(dxJoint* j, int param, float value);

// Low and high stop, stop ERP and stop CFM of the joint's first axis.
void setStops(dxJoint* j, JointParamSetter set, float lo, float hi, const SJointData& data)
{
    set(j, eJointParam_LoStop, lo);
    set(j, eJointParam_HiStop, hi);
    set(j, eJointParam_StopERP, data.stopERP);
    set(j, eJointParam_StopCFM, data.stopCFM);
}

}  // namespace

dxJoint* JointCreateFromData(dxWorld* world, const SJointData& data, dxBody* body, dxBody* other,
                             const CMatrix& orientation, const CVector& direction)
{
    dxJoint* j = nullptr;
    switch (data.type) {
    case ePhysicsJointBasic:
        j = createUniversal(world, data, body, other, direction);
        break;
    case ePhysicsJointUniversal:
        j = createUniversal(world, data, body, other, direction);
        // Unlike the basic type, this one gets stops. They are passed on unconverted and end up
        // compared with an angle in radians.
        setStops(j, JointSetUniversalParam, data.loStop, data.hiStop, data);
        break;
    case ePhysicsJointBall:
        j = JointCreateBall(world, nullptr);
        JointAttach(j, body, other);
        JointSetBallAnchor(j, data.wPos.x, data.wPos.y, data.wPos.z);
        break;
    case ePhysicsJointHinge: {
        j = JointCreateHinge(world, nullptr);
        JointAttach(j, body, other);
        JointSetHingeAnchor(j, data.wPos.x, data.wPos.y, data.wPos.z);
        const CVector a = orientation.xformB2I(data.axis);
        JointSetHingeAxis(j, a.x, a.y, a.z);
        // The hinge angle is measured in radians, so a scripted stop of 90 is passed on as about
        // 1.5708.
        setStops(j, JointSetHingeParam, data.loStop * kJointDataDegreesToRadians,
                 data.hiStop * kJointDataDegreesToRadians, data);
        break;
    }
    case ePhysicsJointSlider: {
        j = JointCreateSlider(world, nullptr);
        JointAttach(j, body, other);
        const CVector a = orientation.xformB2I(data.axis);
        JointSetSliderAxis(j, a.x, a.y, a.z);
        // Slider stops are distances along the axis, so no angle conversion applies.
        setStops(j, JointSetSliderParam, data.loStop, data.hiStop, data);
        break;
    }
    case ePhysicsJointFixed:
        j = JointCreateFixed(world, nullptr);
        JointAttach(j, body, other);
        // The two stop values serve the whole joint here, as its ERP and CFM overrides. The call
        // also records the current relative pose as the one to hold.
        JointSetFixed(j, data.stopERP, data.stopCFM);
        break;
    case ePhysicsJointHinge2:
        j = JointCreateHinge2(world, nullptr);
        JointAttach(j, body, other);
        JointSetHinge2Anchor(j, data.wPos.x, data.wPos.y, data.wPos.z);
        break;
    default:
        GTFO("Invalid Joint Type");
    }
    return j;
}
