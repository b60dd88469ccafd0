// What effect variables and reference frames need of the effect that owns
// them and of the effect instance being processed. The effect and the
// effect instance implement these; tests use small stand-ins.
#pragma once

#include <cstdint>

#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

class CInStream;
class CQuintaraVariable;
class CFloatCodeInput;
class CVectorCodeInput;
class COrientCodeInput;
class CColorCodeInput;
struct SQntFrameInstanceArray;

// The owner of a set of variables, frames and modules while they load.
class CQntVariableOwner
{
public:
    virtual ~CQntVariableOwner() {}
    // Reads one i32 variable reference and stores the variable it names
    // (null for none) in *slot.
    virtual void readAndAssignVariableBinary(CQuintaraVariable** slot, CInStream& in) = 0;
};

// The view and time at which an instance's frames were last computed.
struct SQntViewStamp
{
    CVector viewPosition;
    CEulerAngles viewAngles;
    float time;
};

// One effect instance as its variables and frames see it.
class CQntInstanceContext
{
public:
    virtual ~CQntInstanceContext() {}

    // A code input's value for this instance; the fallbacks are 0, the zero
    // vector, zero angles and 0xFFFFFFFF.
    virtual float getCodeInputValue(const CFloatCodeInput* input) const = 0;
    virtual CVector getCodeInputValue(const CVectorCodeInput* input) const = 0;
    virtual CEulerAngles getCodeInputValue(const COrientCodeInput* input) const = 0;
    virtual uint32_t getCodeInputValue(const CColorCodeInput* input) const = 0;

    // Instance memory; null when there is no room.
    virtual void* allocInstanceMemory(int size) = 0;
    virtual void freeInstanceMemory(void* block) = 0;

    // The instance's placement.
    virtual const CVector& getPlacementPosition() const = 0;
    virtual const CMatrix& getPlacementRotation() const = 0;

    virtual SQntFrameInstanceArray& getFrameInstanceArray() = 0;
    virtual SQntViewStamp& getViewStamp() = 0;
};
