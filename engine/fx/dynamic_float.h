// CDynamicFloat: a float function of time stored in effect files: a
// constant, a key-framed track or a waveform, optionally multiplied by the
// time. Evaluating it never draws random numbers.
//
// Binary record (little-endian): u32 version (1, anything else is fatal),
// u32 scale flag, u32 type; then by type 0 an f32 constant, 1 a
// CKeyFrameControl record, 2 a CWaveformControl record, other types nothing.
#pragma once

#include <cstdint>

#include "engine/fx/keyframe_control.h"
#include "engine/render/waveform.h"

class CInStream;

class CDynamicFloat
{
public:
    static constexpr uint32_t kVersion = 1;

    enum EType {
        eType_Constant = 0,
        eType_Track = 1,
        eType_Waveform = 2,
    };

    uint32_t type;
    // 1: the value is multiplied by the time argument.
    uint32_t scaleByTime;
    CWaveformControl waveform;
    CKeyFrameControl track;
    float constant;

    // A constant 0, unscaled, with an all-zero waveform and an empty track.
    CDynamicFloat();

    // A wrong version is fatal; a short record keeps what was read.
    void loadBinary(CInStream& in);
    float computeConst(float t) const;
    // Bounds of the unscaled value; 0 for an unknown type.
    float getMinValue() const;
    float getMaxValue() const;
    int getMemorySizeInBytes() const { return track.getMemorySizeInBytes(); }
};
