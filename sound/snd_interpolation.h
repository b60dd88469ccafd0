// CSndInterpolation: the curve shapes and decibel conversions of the sound
// engine as precomputed lookup tables, and the evaluation of point curves
// (game parameter curves, switch curves, obstruction and occlusion curves).
//
// No curve function is evaluated at run time: every shape and conversion is
// a linear interpolation between two entries of a table. The global tables
// (g_Interpol) are built once at engine initialisation and only read
// afterwards, from any thread.
#pragma once

#include "sound/snd_engine_api.h"

// Curve shapes (SndCurveInterpolation).
enum : SndCurveInterpolation {
    eSndCurve_Log3 = 0,
    eSndCurve_Sine = 1,
    eSndCurve_Log1 = 2,
    eSndCurve_InvSCurve = 3,
    eSndCurve_Linear = 4,
    eSndCurve_SCurve = 5,
    eSndCurve_Exp1 = 6,
    eSndCurve_SineRecip = 7,
    eSndCurve_Exp3 = 8,
    eSndCurve_Constant = 9,
};

// Output scaling of a point curve.
typedef uint32_t SndCurveScaling;
enum : SndCurveScaling {
    eSndCurveScaling_None = 0,
    eSndCurveScaling_dB = 2,
    eSndCurveScaling_Frequency = 3,
    eSndCurveScaling_dBNoCheck = 4,
};

// The mirror of a curve (a fade that goes down); the S shapes are their own.
inline SndCurveInterpolation sndMirrorCurve(SndCurveInterpolation curve)
{
    return curve == eSndCurve_InvSCurve || curve == eSndCurve_SCurve ? curve : 8 - curve;
}

const float kSndMinDB = -96.3f;
const float kSndMaxDB = 96.3f;

// One point of a curve as banks store it (12 bytes): x, y (a value, or a
// switch ID for switch curves) and the shape of the segment to the next point.
template <class Y>
struct SndRTPCGraphPointBase {
    float From;
    Y To;
    SndCurveInterpolation Interp;
};
typedef SndRTPCGraphPointBase<float> SndRTPCGraphPoint;

typedef double (*SndCalculationFunction)(double x);

class CSndInterpolationTable {
public:
    // count entries of function over [smallest, largest]; 1, or 2 when the
    // values cannot be allocated.
    SNDRESULT Init(SndCalculationFunction function, float smallest, float largest, uint32_t count);
    void Term();
    // Clamped to the table's range.
    float Get(float x) const;
    // x must lie in the table's range (the last entry is reached only at
    // the end of it).
    float GetNoCheck(float x) const;
    bool IsBuilt() const { return m_values != nullptr; }

private:
    float* m_values = nullptr;
    float m_largest = 0.0f;
    float m_smallest = 0.0f;
    uint32_t m_count = 0;
    float m_scale = 0.0f;
};

// Which optional tables Init builds.
typedef uint32_t SndITable;
enum : SndITable {
    eSndITable_Exp1 = 1,
    eSndITable_Sine = 2,
    eSndITable_Exp3 = 4,
    eSndITable_All = 7,
};

class CSndInterpolation {
public:
    enum ETable {
        eTable_dBToReal = 0,
        eTable_RealTodB,
        eTable_Exp1,
        eTable_Sine,
        eTable_Exp3,
        eTable_LinearMutingTodB,
        eTable_LinearToFrequency,
        eTable_Count
    };
    static const uint32_t kDefaultEntries = 333;

    // Curve tables (2-4) get curveTableSize entries, the conversions
    // conversionTableSize. 1, or 2 when a table cannot be allocated (building
    // stops at the first failure).
    SNDRESULT Init(uint32_t curveTableSize, uint32_t conversionTableSize, SndITable optional);
    void Term();
    float InterpolateNoCheck(float t, float start, float target, SndCurveInterpolation curve) const;
    // Interpolates amplitudes (start and target are amplitudes) and answers
    // decibels.
    float InterpolateDBNoCheck(float t, float start, float target, SndCurveInterpolation curve) const;
    float RealTodB(float amplitude) const;
    float dBToReal(float dB) const { return m_tables[eTable_dBToReal].Get(dB); }
    const CSndInterpolationTable& Table(ETable table) const { return m_tables[table]; }
    bool IsBuilt() const { return m_tables[eTable_dBToReal].IsBuilt(); }

private:
    float share(float t, SndCurveInterpolation curve) const;
    CSndInterpolationTable m_tables[eTable_Count];
};

extern CSndInterpolation g_Interpol;

// Evaluates a point curve at x: the input itself with no points, the one
// point's y with one; otherwise the first y at or below the first x, the
// last y past the last x, and each segment shaped by its first point's
// curve. Then the output scaling.
float sndConvertCurve(const SndRTPCGraphPoint* points, uint32_t count, SndCurveScaling scaling, float x);
// A switch curve: the switch ID of a point exactly (at or before its x,
// past the last point, along a constant segment); inside a shaped segment
// computed in f32 from the two IDs and truncated.
uint32_t sndConvertSwitchCurve(const SndRTPCGraphPointBase<uint32_t>* points, uint32_t count, float x);
