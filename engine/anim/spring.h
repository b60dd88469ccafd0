// CSpring: a small damped spring, calibrated from a mass, gravity, a damping
// ratio and a travel so that it rests at half its travel under the weight.
#pragma once

class CSpring {
public:
    CSpring();

    // Stiffness m * omega^2 and damping -2 * ratio * m * omega, with omega
    // the angular frequency at which a spring of that stiffness sags half
    // the travel under m * gravity (0 for a zero travel).
    void calibrate(float mass, float gravity, float dampingRatio, float travel);
    // extension * stiffness + velocity * damping, the extension clamped to
    // [0, maxExtension] when maxExtension is above 0; a negative total gives
    // the spring force alone. Keeps the unclamped values as the last ones.
    float calculateForce(float extension, float velocity);

    float stiffness;
    float damping;
    float travel;
    float dampingRatio;
    float maxExtension;  // set by the owner; 0 leaves the extension free
    float lastExtension;
    float lastVelocity;
};
