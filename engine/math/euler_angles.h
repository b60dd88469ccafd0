// CEulerAngles: an orientation as pitch, heading and bank in radians.
//
// Stored pitch first (12 bytes in files). A local vector is turned first by
// bank about Z, then by pitch about X, then by heading about Y. Heading 0
// faces +Z, heading +pi/2 faces +X, positive pitch faces down, positive bank
// tilts local +X toward +Y. A plain value; the default constructor leaves the
// angles unset.
#pragma once

class CEulerAngles
{
public:
    float pitch, heading, bank;

    CEulerAngles() = default;
    constexpr CEulerAngles(float p, float h, float b) : pitch(p), heading(h), bank(b) {}
};

// Reverses the byte order of each angle.
void SwapBytes(CEulerAngles& e);
// Converts angles copied from a little-endian asset file to host order.
void FixBytes(CEulerAngles& e);

extern const CEulerAngles kZeroEulerAngles;
extern const CEulerAngles kMaxEulerAngles; // 2^31 in each component
