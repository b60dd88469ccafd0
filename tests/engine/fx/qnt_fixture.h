// Stand-ins for the effect and the effect instance that variables and
// frames read through, and a replay of the random generator.
#pragma once

#include "engine/file/qmstream_memory.h"
#include "engine/fx/quintara_variable.h"
#include "engine/fx/ref_frame.h"
#include "engine/file/qmstream_binary.h"
#include "engine/math/random.h"

#include "sdk/os/hostmem.h"

#include <cstdlib>

namespace qntfixture {

// Resolves references as effect files do: -8 none, -2 .. -7 the constants,
// 0 .. n - 1 its own variables; anything else resolves to none here.
class CTestVariableOwner : public CQntVariableOwner
{
public:
    // The owner holds these raw pointers and deletes them in its destructor. A variable's index is
    // the number that references use, so the order of the add() calls matters.
    HostVector<CQuintaraVariable*> variables;

    ~CTestVariableOwner() override
    {
        for (CQuintaraVariable* v : variables)
            delete v;
    }
    CQuintaraVariable* add(int32_t type, const HostBytes& record)
    {
        CQuintaraVariable* v = createNewVariable(type, this);
        // Joins the list before its record is loaded, so a reference resolved during the load can
        // name this variable or an earlier one; a later one is still out of range and becomes
        // null.
        variables.push_back(v);
        CInStreamMemory in(record.data(), static_cast<int>(record.size()));
        v->loadBinary(in);
        return v;
    }
    void readAndAssignVariableBinary(CQuintaraVariable** slot, CInStream& in) override
    {
        int32_t ref = 0;
        // A failed read leaves the slot as it was, whereas a reference of -8 sets it to null.
        if (!readBinary(in, &ref))
            return;
        // -2 picks entry 0 of the constants and -7 entry 5; -4, for example, gives entry 2.
        if (ref <= -2 && ref >= -7)
            *slot = kQuintaraConstantVar[-2 - ref];
        else if (ref >= 0 && ref < static_cast<int32_t>(variables.size()))
            *slot = variables[ref];
        else
            *slot = nullptr;
    }
};

class CTestInstance : public CQntInstanceContext
{
public:
    CVector position{0.0f, 0.0f, 0.0f};
    CMatrix rotation;
    SQntFrameInstanceArray frameInstances;
    SQntViewStamp stamp{CVector(1e30f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f), -1.0f};
    // Allocations still granted. Freeing does not raise it: set to 2, it yields two blocks and
    // then null, whatever is freed in between.
    int blocksLeft = 1000;
    // Blocks granted less blocks freed, so it is back at 0 once each one has been returned.
    int blocksLive = 0;
    float floatInput = 0.0f;
    const CFloatCodeInput* knownFloat = nullptr;

    CTestInstance() { rotation.identity(); }
    ~CTestInstance() override { frameInstances.reset(); }

    float getCodeInputValue(const CFloatCodeInput* input) const override
    {
        return input == knownFloat ? floatInput : 0.0f;
    }
    CVector getCodeInputValue(const CVectorCodeInput* input) const override { return input->defaultValue; }
    CEulerAngles getCodeInputValue(const COrientCodeInput* input) const override { return input->defaultValue; }
    uint32_t getCodeInputValue(const CColorCodeInput* input) const override { return input->defaultValue; }
    void* allocInstanceMemory(int size) override
    {
        if (blocksLeft == 0)
            return nullptr;
        --blocksLeft;
        ++blocksLive;
        return std::malloc(static_cast<size_t>(size));
    }
    void freeInstanceMemory(void* block) override
    {
        --blocksLive;
        std::free(block);
    }
    const CVector& getPlacementPosition() const override { return position; }
    const CMatrix& getPlacementRotation() const override { return rotation; }
    SQntFrameInstanceArray& getFrameInstanceArray() override { return frameInstances; }
    SQntViewStamp& getViewStamp() override { return stamp; }
};

// The generator replayed on its own: the k-th state after seed (k >= 1).
inline uint32_t stateAfter(uint32_t seed, int k)
{
    // The unsigned product wraps at 32 bits and the mask keeps the low 31. Seed 0 gives 12345 for
    // k = 1, and k = 0 returns the seed untouched.
    for (int i = 0; i < k; ++i)
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return seed;
}
inline float unitAfter(uint32_t seed, int k) { return float(stateAfter(seed, k)) * (1.0f / 2147483648.0f); }
// State 0 maps to -1 and state 2^30 to 0.
inline float signedAfter(uint32_t seed, int k) { return float(stateAfter(seed, k)) * (1.0f / 1073741824.0f) - 1.0f; }
// How many steps took the generator from seed to its present state; -1
// beyond 64.
inline int drawsSince(uint32_t seed)
{
    // Starts at 0 so that a generator nobody has drawn from counts as no steps.
    for (int k = 0; k <= 64; ++k)
        if (stateAfter(seed, k) == gRandomNumber)
            return k;
    return -1;
}

} // namespace qntfixture
