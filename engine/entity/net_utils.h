// Dead reckoning of networked motion: the drift tests that decide whether a
// position or rotation must be sent again, the extrapolation of an
// orientation by its angular velocity, and the tuning values the networked
// classes use with them. Pure functions of their arguments; any thread.
#pragma once

#include "engine/math/quat.h"
#include "engine/math/vector.h"

namespace NetUtils {

// Seconds after which a networked motion is sent even without drift.
const float kForceUpdateTime = 0.5f;
// Squared position and rotation errors tolerated while at rest.
const float kMaxStaticErrPosSq = 0.01f;
const float kMaxStaticErrRotSq = 0.0004f;
// Frames of motion whose error is tolerated while moving.
const float kFramesOfErrorPos = 1.0f;
const float kFramesOfErrorRot = 0.6f;
// Fractions of the error corrected per step when steering a copy.
const float kPosGain = 0.1f;
const float kRotGain = 0.1f;

// True when P moved on by V for t has drifted from Q by a squared distance
// of at least tolerance + min(|V|², |W|²) × factor.
bool shouldUpdatePos(const CVector& P, const CVector& V, float t, const CVector& Q, const CVector& W,
                     float tolerance, float factor);

// True when the squared vector part of the error rotation q is at least
// tolerance + a × b.
bool shouldUpdateRot(const CQuat& q, float a, float tolerance, float b);

// q turned on by angularVelocity (radians a second about its direction)
// for t seconds; q itself when nothing turns.
CQuat calcOrientDR(const CQuat& q, const CVector& angularVelocity, float t);

}  // namespace NetUtils
