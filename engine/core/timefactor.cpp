// The global time factor, its ramps and the per-object view of it.
#include "engine/core/timefactor.h"

#include "engine/platform/frametime.h"

#include <cmath>

CTimeFactor the_time_factor_master;
CTimeFactor* gTimeFactor = &the_time_factor_master;

namespace {

// ln of a factor; a factor of 0 or below has none and is marked -inf, which
// valueAt turns into 0 while the ramp runs.
float logOf(float factor)
{
    return factor > 0.0f ? static_cast<float>(std::log(static_cast<double>(factor))) : -INFINITY;
}

bool isValidType(int type)
{
    return type >= 0 && type < eTimeFactorObjectType_Count;
}

} // namespace

// ---------------------------------------------------------------------------
// Ramps

void STimeFactorRamp::set(float startValue, float endValue, float durationSeconds, float elapsedSeconds)
{
    start = startValue;
    end = endValue;
    duration = durationSeconds;
    elapsed = elapsedSeconds;
    lnStart = logOf(start);
    lnEnd = logOf(end);
}

float STimeFactorRamp::valueAt(float at) const
{
    if (at >= duration || at < 0.0f)
        return end;
    // A ramp to or from a factor without a logarithm stands still at 0
    // (both ends -inf would otherwise give NaN at its start).
    if (std::isinf(lnStart) || std::isinf(lnEnd))
        return 0.0f;
    const float u = at / duration;
    return static_cast<float>(std::exp(static_cast<double>((1.0f - u) * lnStart + u * lnEnd)));
}

// ---------------------------------------------------------------------------
// The global factor

CTimeFactor::CTimeFactor()
{
    reset();
    // No object type has been asked for yet.
    currentType = -1;
}

void CTimeFactor::reset()
{
    for (int type = 0; type < eTimeFactorObjectType_Count; ++type)
        typeRamps[type].set(1.0f, 1.0f, type == eTimeFactorObjectType_3 ? kType3RampSeconds : 0.0f, 0.0f);
    cheatFactor = 1.0f;
    globalRamp.set(1.0f, 1.0f, 0.0f, 0.0f);
    nextGlobalRamp = globalRamp;
    overrideActive = false;
    currentType = eTimeFactorObjectType_Default;
    clock = 0.0f;
}

void CTimeFactor::process(float realDt)
{
    clock += realDt;
    // A script ramp back to normal speed hands control back to the type
    // ramps once it has run; one that ends elsewhere holds its factor.
    if (overrideActive && globalRamp.end == 1.0f && globalRamp.elapsed >= globalRamp.duration)
        overrideActive = false;
    globalRamp.elapsed += realDt;
}

float CTimeFactor::getFactorSince(ETimeFactorObjectType type, float startTime) const
{
    const float global = cheatFactor * globalRamp.value();
    if (overrideActive)
        return global;
    const int index = isValidType(type) ? type : eTimeFactorObjectType_Default;
    return global * typeRamps[index].valueAt(clock - startTime);
}

float CTimeFactor::getRealTimeFactor(ETimeFactorObjectType type)
{
    currentType = type;
    return getFactorSince(type, 0.0f);
}

void CTimeFactor::setTimeFactor(float timeFactor, float rampTime)
{
    overrideActive = true;
    currentType = eTimeFactorObjectType_Default;
    // Start from the factor the override gives now, so that a new ramp
    // continues an interrupted one without a jump.
    const float now = cheatFactor * globalRamp.value();
    nextGlobalRamp.set(now, timeFactor, rampTime, 0.0f);
    globalRamp = nextGlobalRamp;
}

const STimeFactorRamp& CTimeFactor::getTypeRamp(ETimeFactorObjectType type) const
{
    return typeRamps[isValidType(type) ? type : eTimeFactorObjectType_Default];
}

// ---------------------------------------------------------------------------
// Per-object view

void CLocalTimeFactor::reset()
{
    objectType = -1;
    startTime = 0.0f;
}

void CLocalTimeFactor::resetStartTime()
{
    startTime = gTimeFactor ? gTimeFactor->getClock() : 0.0f;
}

float CLocalTimeFactor::getTimeFactor()
{
    if (!isValidType(objectType))
        objectType = eTimeFactorObjectType_Default;
    if (!gTimeFactor)
        return 1.0f;
    return gTimeFactor->getFactorSince(static_cast<ETimeFactorObjectType>(objectType), startTime);
}

float CLocalTimeFactor::getDt()
{
    // videoDeltaT is the frame time before the time factor scales it.
    return videoDeltaT * getTimeFactor();
}
