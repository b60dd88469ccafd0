/*
 * Models a damped spring in two steps: calibration turns a load and a travel into stiffness and
 * damping, and the force calculation then applies them to each extension and velocity.
 */
#include "engine/anim/spring.h"

#include "engine/math/fast_sqrt.h"

namespace {

const float kFourPiSquared = 39.4784f;
const float kTwoPi = 6.28319f;

}  // namespace

CSpring::CSpring()
    : stiffness(0.0f), damping(0.0f), travel(0.0f), dampingRatio(0.0f), maxExtension(0.0f), lastExtension(0.0f),
      lastVelocity(0.0f)
{
}

void CSpring::calibrate(float mass, float gravity, float ratio, float springTravel)
{
    travel = springTravel;
    dampingRatio = ratio;
    const float half = springTravel * 0.5f;
    float frequency = 0.0f;
    if (half != 0.0f) {
        // Here omega^2 equals gravity / half. Mass 2, gravity 32 and travel 1 give omega 8 and
        // stiffness 128, and 128 * 0.5 carries the weight of 64.
        const float squared = gravity / (kFourPiSquared * half);
        if (squared > 0.0f)
            frequency = sqrtfWii(squared);
    }
    const float omega = kTwoPi * frequency;
    stiffness = mass * omega * omega;
    damping = -(2.0f * ratio) * mass * omega;
}

float CSpring::calculateForce(float extension, float velocity)
{
    float x = extension;
    if (maxExtension > 0.0f) {
        if (x < 0.0f) x = 0.0f;
        if (x > maxExtension) x = maxExtension;
    }
    float force = x * stiffness + velocity * damping;
    if (force < 0.0f)
        force = x * stiffness;
    lastExtension = extension;
    lastVelocity = velocity;
    return force;
}
