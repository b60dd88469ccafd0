// The joint types that game code creates: ball, hinge, slider, hinge-2,
// universal, fixed, angular motor and linear motor.
//
// Anchors and axes are given in world coordinates and stored in the bodies'
// own frames (or as world values when the joint has no second body), so a
// joint keeps its meaning as the bodies move; rows are rebuilt every step
// from the current poses. Setters must run after the bodies are attached and
// placed; a setter that needs a body that is missing does nothing. Axis
// numbers and counts out of range are clamped. Vectors are four floats with
// the fourth 0; quaternions are w, x, y, z.
#pragma once

#include "engine/physics/joint.h"

enum EAMotorMode {
    eAMotorMode_User = 0,
    eAMotorMode_Euler = 1,
};

enum EAxisRelation {
    eAxisRel_World = 0,
    eAxisRel_Body1 = 1,
    eAxisRel_Body2 = 2,
};

struct dxJointBall : dxJoint {
    float anchor1[4];
    float anchor2[4];
};

struct dxJointHinge : dxJoint {
    float anchor1[4];
    float anchor2[4];
    float axis1[4];
    float axis2[4];
    float relativeRotation[4];
    dxJointLimitMotor limitMotor;
};

struct dxJointSlider : dxJoint {
    float axis1[4];
    float relativeRotation[4];
    float offset[4];
    dxJointLimitMotor limitMotor;
};

struct dxJointHinge2 : dxJoint {
    float anchor1[4];
    float anchor2[4];
    float axis1[4];   // steering axis, body 1's frame
    float axis2[4];   // wheel axis, body 2's frame
    float cosRestAngle;
    float sinRestAngle;
    float angleRef1[4];
    float angleRef2[4];
    dxJointLimitMotor limitMotor1;
    dxJointLimitMotor limitMotor2;
    float suspensionERP;
    float suspensionCFM;
};

struct dxJointUniversal : dxJoint {
    float anchor1[4];
    float anchor2[4];
    float axis1[4];
    float axis2[4];
    float crossRotation1[4];
    float crossRotation2[4];
    dxJointLimitMotor limitMotor1;
    dxJointLimitMotor limitMotor2;
};

struct dxJointFixed : dxJoint {
    float relativeRotation[4];
    float offset[4];
};

struct dxJointAMotor : dxJoint {
    int32_t axisCount;
    int32_t mode;
    int32_t axisRelation[3];
    float axes[3][4];
    dxJointLimitMotor limitMotors[3];
    float angles[3];
    float reference1[4];
    float reference2[4];
};

struct dxJointLMotor : dxJoint {
    int32_t axisCount;
    int32_t axisRelation[3];
    float axes[3][4];
    float offset[4];   // body 1 relative to body 2 in body 2's frame, or body 1's world position
    dxJointLimitMotor limitMotors[3];
};

// ---- type operations ----
void ballInit(dxJoint* j);
void ballGetInfo1(dxJoint* j, dxJoint::Info1* info);
void ballGetInfo2(dxJoint* j, dxJoint::Info2* info);
void hingeInit(dxJoint* j);
void hingeGetInfo1(dxJoint* j, dxJoint::Info1* info);
void hingeGetInfo2(dxJoint* j, dxJoint::Info2* info);
void sliderInit(dxJoint* j);
void sliderGetInfo1(dxJoint* j, dxJoint::Info1* info);
void sliderGetInfo2(dxJoint* j, dxJoint::Info2* info);
void hinge2Init(dxJoint* j);
void hinge2GetInfo1(dxJoint* j, dxJoint::Info1* info);
void hinge2GetInfo2(dxJoint* j, dxJoint::Info2* info);
void universalInit(dxJoint* j);
void universalGetInfo1(dxJoint* j, dxJoint::Info1* info);
void universalGetInfo2(dxJoint* j, dxJoint::Info2* info);
void fixedInit(dxJoint* j);
void fixedGetInfo1(dxJoint* j, dxJoint::Info1* info);
void fixedGetInfo2(dxJoint* j, dxJoint::Info2* info);
void amotorInit(dxJoint* j);
void amotorGetInfo1(dxJoint* j, dxJoint::Info1* info);
void amotorGetInfo2(dxJoint* j, dxJoint::Info2* info);
void lmotorInit(dxJoint* j);
void lmotorGetInfo1(dxJoint* j, dxJoint::Info1* info);
void lmotorGetInfo2(dxJoint* j, dxJoint::Info2* info);

// ---- ball ----
void JointSetBallAnchor(dxJoint* j, float x, float y, float z);
void JointSetBallAnchorX(dxJoint* j, float x, float y, float z);
void JointGetBallAnchor(dxJoint* j, float* out);
void JointGetBallAnchor2(dxJoint* j, float* out);

// ---- hinge ----
void JointSetHingeAnchor(dxJoint* j, float x, float y, float z);
void JointSetHingeAnchorX(dxJoint* j, float x, float y, float z);
void JointSetHingeAxis(dxJoint* j, float x, float y, float z);
void JointGetHingeAnchor(dxJoint* j, float* out);
void JointGetHingeAnchor2(dxJoint* j, float* out);
void JointSetHingeParam(dxJoint* j, int param, float value);
float JointGetHingeParam(dxJoint* j, int param);
float JointGetHingeAngle(dxJoint* j);
float JointGetHingeAngleRate(dxJoint* j);

// ---- slider ----
void JointSetSliderAxis(dxJoint* j, float x, float y, float z);
float JointGetSliderPosition(dxJoint* j);
void JointSetSliderParam(dxJoint* j, int param, float value);

// ---- hinge-2 ----
void JointSetHinge2Anchor(dxJoint* j, float x, float y, float z);
void JointSetHinge2Axis1(dxJoint* j, float x, float y, float z);
void JointSetHinge2Axis2(dxJoint* j, float x, float y, float z);
void JointSetHinge2Param(dxJoint* j, int param, float value);

// ---- universal ----
void JointSetUniversalAnchor(dxJoint* j, float x, float y, float z);
void JointSetUniversalAnchorX(dxJoint* j, float x, float y, float z);
void JointSetUniversalAxis1(dxJoint* j, float x, float y, float z);
void JointSetUniversalAxis2(dxJoint* j, float x, float y, float z);
void JointGetUniversalAnchor(dxJoint* j, float* out);
void JointGetUniversalAnchor2(dxJoint* j, float* out);
void JointSetUniversalParam(dxJoint* j, int param, float value);
float JointGetUniversalAngle1Rate(dxJoint* j);
float JointGetUniversalAngle2Rate(dxJoint* j);

// ---- fixed ----
void JointSetFixed(dxJoint* j, float erp, float cfm);

// ---- angular motor ----
void JointSetAMotorNumAxes(dxJoint* j, int n);
void JointSetAMotorAxis(dxJoint* j, int axis, int relation, float x, float y, float z);
void JointSetAMotorMode(dxJoint* j, int mode);
void JointSetAMotorParam(dxJoint* j, int param, float value);
float JointGetAMotorParam(dxJoint* j, int param);
float JointGetAMotorAngle(dxJoint* j, int axis);
void JointComputeAMotorAngles(dxJoint* j);

// ---- linear motor ----
void JointSetLMotorNumAxes(dxJoint* j, int n);
void JointSetLMotorAxis(dxJoint* j, int axis, int relation, float x, float y, float z);
void JointSetLMotorParam(dxJoint* j, int param, float value);
float JointGetLMotorPosition(dxJoint* j, int axis);
