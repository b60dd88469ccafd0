// Byte swapping and the shared constants of the vector and angle types.
#include "engine/math/euler_angles.h"
#include "engine/math/float_bytes.h"
#include "engine/math/vector.h"

// Constant-initialised, so they hold their values before any static
// initialiser of another file runs.
const CVector vzero(0.0f, 0.0f, 0.0f);
const CVector kZeroVector(0.0f, 0.0f, 0.0f);
const CVector kMaxVector(2147483648.0f, 2147483648.0f, 2147483648.0f);
const CVector kUnitVectorX(1.0f, 0.0f, 0.0f);
const CVector kUnitVectorY(0.0f, 1.0f, 0.0f);
const CVector kUnitVectorZ(0.0f, 0.0f, 1.0f);

const CEulerAngles kZeroEulerAngles(0.0f, 0.0f, 0.0f);
const CEulerAngles kMaxEulerAngles(2147483648.0f, 2147483648.0f, 2147483648.0f);

void SwapBytes(CVector& v)
{
    swapFloatBytes(v.x);
    swapFloatBytes(v.y);
    swapFloatBytes(v.z);
}

void FixBytes(CVector& v)
{
    fixFloatBytes(v.x);
    fixFloatBytes(v.y);
    fixFloatBytes(v.z);
}

void SwapBytes(CEulerAngles& e)
{
    swapFloatBytes(e.pitch);
    swapFloatBytes(e.heading);
    swapFloatBytes(e.bank);
}

void FixBytes(CEulerAngles& e)
{
    fixFloatBytes(e.pitch);
    fixFloatBytes(e.heading);
    fixFloatBytes(e.bank);
}
