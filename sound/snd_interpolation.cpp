// CSndInterpolation and the point curves (see snd_interpolation.h).
#include "sound/snd_interpolation.h"

#include <cmath>
#include <new>

// Builds the lookup tables for curve shapes and decibel conversions, and evaluates point curves
// with them. CSndInterpolation::Init samples each function at even steps; afterwards a lookup
// blends the two entries around its input. A point curve first finds the segment that holds x,
// shapes the position inside it through the shared g_Interpol, and then passes the result through
// an optional conversion table. Init must therefore succeed before shaped segments or scaled
// curves are evaluated, and Term must not run while other code still reads the tables.
CSndInterpolation g_Interpol;

namespace {

const float kPiF = 3.14159265f;  // the single-precision value, widened

double dBToRealFn(double x) { return std::pow(10.0, x / 20.0); }
double realTodBFn(double x) { return 20.0 * std::log10(x); }
double exp1Fn(double x) { return std::pow(x, 1.41); }
// Rises slowly and then faster: 0 gives 0, 0.5 gives about 0.293 and 1 gives 1.
double sineFn(double x) { return 1.0 - std::sin(double(kPiF) / 2.0 * (1.0 - x)); }
double exp3Fn(double x) { return x * x * x; }

double linearMutingTodBMuting96(double x)
{
    const double range = double(kSndMaxDB);
    if (x == 0.0)
        return 0.0;
    if (x >= range)
        return range;
    if (x <= -range)
        return -range;
    if (x < 0.0)
        return 20.0 * std::log10((range + x) / range);
    return -20.0 * std::log10((range - x) / range);
}

// Spreads 20 to 20000 evenly over three decades, as 19980 / 6660 is 3. The middle input, 10010,
// gives 10^(1.301 + 1.5), about 632 Hz.
double linearToFrequency(double x)
{
    if (x >= 20000.0)
        return 20000.0;
    if (x <= 20.0)
        return 20.0;
    return std::pow(10.0, 1.3010299956639813 + (x - 20.0) / 6660.0);
}

// The segment from a to b evaluated at x (a.From < x < b.From).
float segmentValue(float x0, float y0, float x1, float y1, SndCurveInterpolation curve, float x)
{
    if (curve == eSndCurve_Linear)
        return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
    if (curve == eSndCurve_Constant)
        return y0;
    return g_Interpol.InterpolateNoCheck((x - x0) / (x1 - x0), y0, y1, curve);
}

// The walk shared by value and switch curves.
template <class Y>
float walkCurve(const SndRTPCGraphPointBase<Y>* points, uint32_t count, float x)
{
    if (count == 0 || !points)
        return x;
    if (count == 1)
        return float(points[0].To);
    // Points must be in ascending order of From. The first test rules out x at or before a point,
    // so a segment is evaluated only with x strictly inside it and its width cannot be 0.
    for (uint32_t i = 0; i < count; ++i) {
        if (x <= points[i].From)
            return float(points[i].To);
        if (i + 1 < count && x < points[i + 1].From)
            return segmentValue(points[i].From, float(points[i].To), points[i + 1].From, float(points[i + 1].To),
                                points[i].Interp, x);
    }
    return float(points[count - 1].To);
}

}  // namespace

// ---- CSndInterpolationTable --------------------------------------------------------

SNDRESULT CSndInterpolationTable::Init(SndCalculationFunction function, float smallest, float largest, uint32_t count)
{
    // Frees earlier values, so a table can be built again without leaking them.
    Term();
    // Two entries are the least that give a nonzero divisor for the step and a right-hand
    // neighbour for every segment.
    if (count < 2)
        count = 2;
    m_values = static_cast<float*>(::operator new(sizeof(float) * count, std::nothrow));
    if (!m_values)
        return SND_Fail;
    const float step = (largest - smallest) / float(count - 1);
    for (uint32_t n = 0; n < count; ++n)
        m_values[n] = float(function(double(smallest + float(n) * step)));
    m_smallest = smallest;
    m_largest = largest;
    m_count = count;
    // Stored inverted so that a lookup multiplies instead of dividing.
    m_scale = 1.0f / step;
    return SND_Success;
}

void CSndInterpolationTable::Term()
{
    ::operator delete(m_values);
    m_values = nullptr;
    m_count = 0;
}

float CSndInterpolationTable::Get(float x) const
{
    if (x >= m_largest)
        return m_values[m_count - 1];
    if (x <= m_smallest)
        return m_values[0];
    return GetNoCheck(x);
}

float CSndInterpolationTable::GetNoCheck(float x) const
{
    // Outside the range (which callers do not ask for) the end segments
    // extend linearly rather than reading past the table.
    float position = (x - m_smallest) * m_scale;
    uint32_t i = 0;
    // The negated test also catches NaN, whose conversion to an integer would be undefined; the
    // result is then NaN.
    if (!(position >= 0.0f))
        i = 0;
    else if (position >= float(m_count - 1))
        i = m_count - 2;
    else
        i = uint32_t(position);
    // At the very end the index is held one segment back and f becomes 1. With 333 entries,
    // position 332 uses entries 331 and 332 and yields the last one exactly.
    float f = position - float(i);
    return m_values[i] + f * (m_values[i + 1] - m_values[i]);
}

// ---- CSndInterpolation ---------------------------------------------------------------

SNDRESULT CSndInterpolation::Init(uint32_t curveTableSize, uint32_t conversionTableSize, SndITable optional)
{
    struct {
        ETable table;
        SndCalculationFunction function;
        float smallest, largest;
        SndITable bit;  // 0: always built
    } const tables[] = {
        {eTable_dBToReal, dBToRealFn, kSndMinDB, kSndMaxDB, 0},
        {eTable_RealTodB, realTodBFn, 1.0f, 10.0f, 0},
        {eTable_Exp1, exp1Fn, 0.0f, 1.0f, eSndITable_Exp1},
        {eTable_Sine, sineFn, 0.0f, 1.0f, eSndITable_Sine},
        {eTable_Exp3, exp3Fn, 0.0f, 1.0f, eSndITable_Exp3},
        {eTable_LinearMutingTodB, linearMutingTodBMuting96, kSndMinDB, kSndMaxDB, 0},
        {eTable_LinearToFrequency, linearToFrequency, 20.0f, 20000.0f, 0},
    };
    for (const auto& t : tables) {
        // A skipped table holds no values, so curve shapes that draw on it must not be evaluated.
        if (t.bit && !(optional & t.bit))
            continue;
        uint32_t size = t.bit ? curveTableSize : conversionTableSize;
        // Tables built before a failure stay allocated until Term.
        if (m_tables[t.table].Init(t.function, t.smallest, t.largest, size) != SND_Success)
            return SND_Fail;
    }
    return SND_Success;
}

void CSndInterpolation::Term()
{
    for (CSndInterpolationTable& table : m_tables)
        table.Term();
}

// Maps progress t in 0 to 1 to the share of the way from start to target. Three tables serve all
// shapes: a Log shape is its Exp table turned around both axes, so at t = 0.5 Exp3 gives 0.125 and
// Log3 gives 1 - 0.125 = 0.875.
float CSndInterpolation::share(float t, SndCurveInterpolation curve) const
{
    const CSndInterpolationTable& exp1 = m_tables[eTable_Exp1];
    const CSndInterpolationTable& sine = m_tables[eTable_Sine];
    const CSndInterpolationTable& exp3 = m_tables[eTable_Exp3];
    switch (curve) {
    case eSndCurve_Log3: return 1.0f - exp3.GetNoCheck(1.0f - t);
    case eSndCurve_Sine: return 1.0f - sine.GetNoCheck(1.0f - t);
    case eSndCurve_Log1: return 1.0f - exp1.GetNoCheck(1.0f - t);
    case eSndCurve_InvSCurve:
        if (t < 0.5f)
            return (1.0f - sine.GetNoCheck(1.0f - 2.0f * t)) * 0.5f;
        return 0.5f + sine.GetNoCheck(2.0f * (t - 0.5f)) * 0.5f;
    case eSndCurve_Linear: return t;
    case eSndCurve_SCurve:
        // Each half is a sine curve squeezed to half size, and the halves meet at 0.5. For t =
        // 0.25 the table gives about 0.293 at 0.5, so the share is about 0.146; t = 0.75 gives the
        // counterpart, 0.854.
        if (t < 0.5f)
            return sine.GetNoCheck(2.0f * t) * 0.5f;
        return 0.5f + (1.0f - sine.GetNoCheck(1.0f - 2.0f * (t - 0.5f))) * 0.5f;
    case eSndCurve_Exp1: return exp1.GetNoCheck(t);
    case eSndCurve_SineRecip: return sine.GetNoCheck(t);
    case eSndCurve_Exp3: return exp3.GetNoCheck(t);
    default: return 0.0f;  // constant: the value stays at its start
    }
}

float CSndInterpolation::InterpolateNoCheck(float t, float start, float target, SndCurveInterpolation curve) const
{
    return start + share(t, curve) * (target - start);
}

float CSndInterpolation::InterpolateDBNoCheck(float t, float start, float target, SndCurveInterpolation curve) const
{
    // The blend happens before the conversion: halfway from 0 to 1 on the linear curve is
    // amplitude 0.5, about -6.02 dB.
    return RealTodB(InterpolateNoCheck(t, start, target, curve));
}

float CSndInterpolation::RealTodB(float amplitude) const
{
    // Zero, negative and NaN amplitudes have no logarithm and get the minimum level. Tiny positive
    // ones are not held there: 1e-6 gives about -120 dB.
    if (!(amplitude > 0.0f))
        return kSndMinDB;
    if (amplitude > 1e30f)  // keeps the decade loop finite
        amplitude = 1e30f;
    float d = 0.0f;
    // The table covers amplitudes 1 to 10 only, so each factor of ten moves into d as 20 dB. An
    // amplitude of 250 becomes 2.5 with d = 40, and the table adds about 7.96.
    while (amplitude > 10.0f) {
        amplitude /= 10.0f;
        d += 20.0f;
    }
    while (amplitude < 1.0f) {
        amplitude *= 10.0f;
        d -= 20.0f;
    }
    return d + m_tables[eTable_RealTodB].GetNoCheck(amplitude);
}

// ---- Point curves --------------------------------------------------------------------

float sndConvertCurve(const SndRTPCGraphPoint* points, uint32_t count, SndCurveScaling scaling, float x)
{
    float value = walkCurve(points, count, x);
    // The plain dB scaling clamps the curve's value to the table's range, while the NoCheck one
    // extends the end segments beyond it. Unlisted scalings return the value unchanged.
    switch (scaling) {
    case eSndCurveScaling_dB:
        return g_Interpol.Table(CSndInterpolation::eTable_LinearMutingTodB).Get(value);
    case eSndCurveScaling_Frequency:
        return g_Interpol.Table(CSndInterpolation::eTable_LinearToFrequency).Get(value);
    case eSndCurveScaling_dBNoCheck:
        return g_Interpol.Table(CSndInterpolation::eTable_LinearMutingTodB).GetNoCheck(value);
    default:
        return value;
    }
}

uint32_t sndConvertSwitchCurve(const SndRTPCGraphPointBase<uint32_t>* points, uint32_t count, float x)
{
    // Switch IDs are name hashes, which an f32 holds only to 24 bits: the
    // ID a point names is answered as it is, and only a value inside a
    // shaped segment goes through f32.
    if (points && count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (count == 1 || x <= points[i].From)
                return points[i].To;
            if (i + 1 < count && x < points[i + 1].From) {
                if (points[i].Interp == eSndCurve_Constant)
                    return points[i].To;
                // Only a shaped segment leaves the loop here, to be blended below.
                break;
            }
            if (i + 1 == count)
                return points[i].To;
        }
    }
    // Between ID 100 at x = 0 and ID 200 at x = 1 on a linear segment, x = 0.25 gives 125. Without
    // points, x itself is converted. The upper bound is the largest f32 below 2^32, as converting
    // anything larger to uint32_t would be undefined.
    float value = walkCurve(points, count, x);
    // A value that is no number (a game parameter set to NaN) gives 0 too.
    return value >= 4294967040.0f ? 0xFFFFFF00u : !(value > 0.0f) ? 0u : uint32_t(value);
}
