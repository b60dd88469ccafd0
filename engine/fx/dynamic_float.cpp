/*
 * The type field picks one of three sources, and loading, evaluation and the range queries all
 * switch on it. Loading fills just the picked source, so the other two keep the values they had.
 * The scale flag affects evaluation alone; the range queries ignore it.
 */
#include "engine/fx/dynamic_float.h"

#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"

CDynamicFloat::CDynamicFloat() : type(eType_Constant), scaleByTime(0), constant(0.0f)
{
    waveform.type = eWaveType_Constant;
    waveform.bias = 0.0f;
    waveform.amplitude = 0.0f;
    waveform.frequency = 0.0f;
    waveform.phaseShift = 0.0f;
}

void CDynamicFloat::loadBinary(CInStream& in)
{
    uint32_t version = 0;
    if (readBinary(in, &version) && version != kVersion)
        GTFO("Wrong CDynamicFloat binary version");
    readBinary(in, &scaleByTime);
    if (!readBinary(in, &type))
        return;
    switch (type) {
    case eType_Constant:
        readBinary(in, &constant);
        break;
    case eType_Track:
        track.loadBinary(in);
        break;
    case eType_Waveform:
        waveform.loadBinary(in);
        break;
    default:
        break;
    }
}

float CDynamicFloat::computeConst(float t) const
{
    float v;
    switch (type) {
    case eType_Constant:
        v = constant;
        break;
    case eType_Track:
        v = track.compute(t);
        break;
    case eType_Waveform:
        v = waveform.compute(t);
        break;
    default:
        return 0.0f;
    }
    // Only a flag of exactly 1 scales: a constant 2 at t = 3 gives 6, while with flag 0 or 2 it
    // gives 2.
    return scaleByTime == 1 ? v * t : v;
}

float CDynamicFloat::getMinValue() const
{
    switch (type) {
    case eType_Constant:
        return constant;
    case eType_Track:
        return track.getMinValue();
    case eType_Waveform:
        // The waveform is taken to swing by its amplitude around its bias: bias 1 and amplitude
        // 0.25 give 0.75.
        return waveform.bias - waveform.amplitude;
    default:
        return 0.0f;
    }
}

float CDynamicFloat::getMaxValue() const
{
    switch (type) {
    case eType_Constant:
        return constant;
    case eType_Track:
        return track.getMaxValue();
    case eType_Waveform:
        return waveform.bias + waveform.amplitude;
    default:
        return 0.0f;
    }
}
