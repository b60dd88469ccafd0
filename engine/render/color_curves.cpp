// The colour-curve operations both managers share; the managers' objects
// and their start-up and shut-down.
#include "engine/render/color_curves.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

// Builds and edits colour-curve sets, each a four by four grid of N-entry tables addressed by
// input and output channel. init makes every set an identity, use selects the current one, and the
// editing functions write tables and then call invalidate. The variadic and script forms collect
// their pairs into arrays and leave the arithmetic to setCCBlendPairs and setCCSplinePoints. Blend
// weights are fixed point with 256 standing for 1. One template serves both managers, with 8-bit
// tables of 256 entries and 16-bit tables of 1024.
CColorCurvesManager theColorCurvesManager;
CColorCurvesManager* gColorCurvesManager = &theColorCurvesManager;
CColorCurvesHDRManager theColorCurvesHDRManager;
CColorCurvesHDRManager* gColorCurvesHDRManager = &theColorCurvesHDRManager;

namespace {

// Conversions of script numbers: values in range convert as a cast would;
// out-of-range values saturate and NaN gives 0, so no script value makes
// the conversion undefined.
uint32_t toUnsigned(double v)
{
    // Written as a negated test so that NaN, which fails every comparison, ends up here with the
    // negatives.
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return UINT32_MAX;
    return uint32_t(v);
}

int32_t toInt(double v)
{
    if (v != v)
        return 0;
    if (v <= -2147483648.0)
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int32_t(v);
}

// v / 256 rounded towards minus infinity (an arithmetic shift by 8).
int64_t floorShift8(int64_t v)
{
    // Negative values are rounded by hand: -1 gives -(256 >> 8) = -1 and -257 gives -(512 >> 8) =
    // -2.
    return v >= 0 ? v >> 8 : -((-v + 255) >> 8);
}

// y limited to 0..max (NaN gives 0).
float limit(float y, float max)
{
    if (!(y > 0))
        return 0;
    return y > max ? max : y;
}

}  // namespace

template <class T, int N, bool C> void TColorCurveSets<T, N, C>::init(unsigned int n)
{
    textureValid = 0;
    curveInUse = 0;
    // The new block is obtained before kill releases the old one, so a null result leaves the
    // existing sets in place.
    T* sets = new T[size_t(n) * kSetEntries];
    if (!sets)
        return;
    kill();
    curves = sets;
    curveCount = n;
    // Runs after curves and curveCount are set, because setCCIdentity finds its tables through
    // them.
    for (unsigned int i = 0; i < n; ++i)
        setCCIdentity(int(i));
}

template <class T, int N, bool C> void TColorCurveSets<T, N, C>::kill()
{
    // Clearing the pointer makes a second call do nothing, and init relies on this when there is
    // no old block.
    if (curves) {
        delete[] curves;
        curves = nullptr;
        curveCount = 0;
    }
}

template <class T, int N, bool C> void TColorCurveSets<T, N, C>::use(int i)
{
    if (!isValid(i))
        return;
    // Selecting the set already in use keeps textureValid as it is.
    if (i != curveInUse)
        textureValid = 0;
    curveInUse = i;
}

// Tables with equal input and output channel become the ramp 0 to N - 1 and the other twelve
// become zero, so each output takes its own input unchanged.
template <class T, int N, bool C> void TColorCurveSets<T, N, C>::setCCIdentity(int cc)
{
    if (!isValid(cc))
        return;
    for (int in = 0; in < 4; ++in)
        for (int out = 0; out < 4; ++out) {
            T* t = table(cc, in, out);
            for (int x = 0; x < N; ++x)
                t[x] = in == out ? T(x) : T(0);
        }
    invalidate(cc);
}

// Writes the ramp into whichever table is named, even one whose input and output channels differ.
template <class T, int N, bool C> void TColorCurveSets<T, N, C>::setCCTableIdentity(int cc, int in, int out)
{
    if (!isValid(cc))
        return;
    T* t = table(cc, in, out);
    for (int x = 0; x < N; ++x)
        t[x] = T(x);
    invalidate(cc);
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCFill(int cc, int in, int out, int value, int start, int end)
{
    if (!isValid(cc))
        return;
    // Both ends wrap into the table and end is inclusive. With 256 entries an end of 256 becomes
    // 0, so 255 is the value that reaches the last entry. A start above end writes nothing.
    start &= N - 1;
    end &= N - 1;
    T* t = table(cc, in, out);
    for (int x = start; x <= end; ++x)
        t[x] = T(value);
    invalidate(cc);
}

template <class T, int N, bool C> void TColorCurveSets<T, N, C>::setCCValue(int cc, int in, int out, int index, int value)
{
    if (!isValid(cc))
        return;
    // The index wraps and the value is narrowed to the entry type: 300 is stored as 44 in an 8-bit
    // table.
    table(cc, in, out)[index & (N - 1)] = T(value);
    invalidate(cc);
}

template <class T, int N, bool C> int TColorCurveSets<T, N, C>::getCCValue(int cc, int in, int out, int index) const
{
    // Entries are unsigned, so -1 cannot be mistaken for a stored value.
    if (!isValid(cc))
        return -1;
    return table(cc, in, out)[index & (N - 1)];
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::copyCCTable(int dest, int inDest, int outDest, int src, int inSrc, int outSrc)
{
    if (!isValid(dest) || !isValid(src))
        return;
    // memmove, because source and destination may be the same table.
    std::memmove(table(dest, inDest, outDest), table(src, inSrc, outSrc), sizeof(T) * N);
    invalidate(dest);
}

template <class T, int N, bool C> void TColorCurveSets<T, N, C>::copyCC(int dest, int src)
{
    if (!isValid(dest) || !isValid(src))
        return;
    // memcpy does not allow overlapping blocks, so copying a set onto itself is skipped.
    if (dest != src)
        std::memcpy(table(dest, 0, 0), table(src, 0, 0), kSetSize);
    invalidate(dest);
}

template <class T, int N, bool C> void TColorCurveSets<T, N, C>::setCCLerp(int dest, int src0, int src1, float blend)
{
    if (!isValid(dest) || !isValid(src0) || !isValid(src1))
        return;
    // A blend of 0.5 becomes 128. Negative blends become 0, while those above 1 extrapolate beyond
    // src1 and the result is narrowed to T.
    const int64_t w = toUnsigned(256.0f * blend);
    T* d = table(dest, 0, 0);
    const T* a = table(src0, 0, 0);
    const T* b = table(src1, 0, 0);
    // Rounding down keeps the blend symmetric: going halfway from 10 to 21 gives 10 + 5 = 15, and
    // from 21 to 10 gives 21 - 6 = 15. Both sources are read before the entry is written, so dest
    // may be one of them.
    for (int k = 0; k < kSetEntries; ++k)
        d[k] = T(a[k] + floorShift8(w * (int64_t(b[k]) - int64_t(a[k]))));
    invalidate(dest);
}

// The arguments after count are pairs of an int set and a double weight; a float passed here is
// promoted to double by the language.
template <class T, int N, bool C> void TColorCurveSets<T, N, C>::setCCBlend(unsigned int dest, unsigned int count, ...)
{
    if (!isValid(dest))
        return;
    int* sets = new int[count];
    double* weights = new double[count];
    if (sets && weights) {
        va_list args;
        va_start(args, count);
        for (unsigned int i = 0; i < count; ++i) {
            sets[i] = va_arg(args, int);
            weights[i] = va_arg(args, double);
        }
        va_end(args);
        setCCBlendPairs(dest, count, sets, weights);
    }
    delete[] sets;
    delete[] weights;
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCBlendPairs(unsigned int dest, unsigned int count, const int* sets,
                                               const double* weights)
{
    if (!isValid(dest))
        return;
    uint32_t* w = new uint32_t[count];
    const T** src = new const T*[count];
    bool valid = w && src;
    for (unsigned int i = 0; valid && i < count; ++i) {
        // The first invalid set abandons the whole blend.
        valid = isValid(sets[i]);
        if (valid) {
            // Weights are truncated to 256ths. Three weights of one third become 85 each, 255
            // together, so an entry of 255 in all three sources comes out as 254.
            w[i] = toUnsigned(256.0 * weights[i]);
            src[i] = table(sets[i], 0, 0);
        }
    }
    if (valid) {
        T* d = table(int(dest), 0, 0);
        // All sources of entry k are summed before d[k] is written, so dest may also be a source.
        // Weights 0.5 and 0.5 on 100 and 201 give 38528 >> 8 = 150.
        for (int k = 0; k < kSetEntries; ++k) {
            // Sums wrap: callers keep the weights' sum at most 1.
            uint32_t sum = 0;
            for (unsigned int i = 0; i < count; ++i)
                sum += w[i] * src[i][k];
            d[k] = T(sum >> 8);
        }
        invalidate(int(dest));
    }
    delete[] w;
    delete[] src;
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::vesko_setCCBlend(int dest, const int* sets, const float* weights)
{
    int count = 0;
    // The list ends at the last weight that is 0 or more. A negative weight before that point
    // still belongs to it and counts as 0.
    for (int i = kColorCurveScriptBlendPairs - 1; i >= 0 && count == 0; --i)
        if (weights[i] >= 0)
            count = i + 1;
    if (count == 0)
        return;
    // A single set at full weight is an exact copy and needs no arithmetic.
    if (count == 1 && weights[0] == 1.0f) {
        copyCC(dest, sets[0]);
        return;
    }
    // The blend takes an unsigned index, so a negative one is turned away before the conversion.
    if (dest < 0)
        return;
    double pairWeights[kColorCurveScriptBlendPairs];
    for (int i = 0; i < count; ++i)
        pairWeights[i] = weights[i];
    setCCBlendPairs(unsigned(dest), unsigned(count), sets, pairWeights);
}

// Each colour output gets a weighted share of red, green and blue. Hue and saturation decide the
// weights; contrast, brightness and value shape the tone curve the weights multiply. Hue 0,
// saturation 1 and 0.5 for the other three give the identity within the 8-bit range.
template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCHSVBC(int cc, float h, float s, float v, float b, float c)
{
    if (!isValid(cc))
        return;
    // A hue turned backwards is the same grade as the turn forwards that
    // ends there (fmod keeps the sign of a negative hue).
    float turn = std::fmod(h, 1.0f);
    // A hue of -0.25 becomes 0.75. A tiny negative hue may round up to exactly 1, where t = 3
    // gives A = 1, the same weights as hue 0.
    if (turn < 0.0f)
        turn += 1.0f;
    // The turn has three parts, and in each the weight slides from one channel to the next while A
    // + B + Cw stays 1. Hue 0.75 gives t = 2.25, so A = 0.25 and Cw = 0.75.
    const float t = 3.0f * turn;
    float A, B, Cw;
    if (t < 1) {
        A = 1 - t, B = t, Cw = 0;
    } else if (t < 2) {
        A = 0, B = 2 - t, Cw = t - 1;
    } else {
        A = t - 2, B = 0, Cw = 3 - t;
    }
    const float third = 1.0f / 3.0f;
    // Saturation 1 keeps the hue weights, and 0 makes all three one third, so every output carries
    // the same grey.
    const float wA = A + (third - A) * (1 - s);
    const float wB = B + (third - B) * (1 - s);
    const float wC = Cw + (third - Cw) * (1 - s);
    float k, target;
    // 0.5 is neutral with k = 0; higher values pull the curve toward 256, lower ones toward 0. A v
    // of 0.75 gives k = 0.5 and moves 100 to 178.
    if (v > 0.5f) {
        k = 2 * v - 1, target = 256;
    } else {
        k = 1 - 2 * v, target = 0;
    }
    // Output red takes (A, B, C) of red, green, blue; green and blue rotate.
    struct SWrite {
        int in, out;
        const float* weight;
    };
    const SWrite writes[9] = {
        {eCCRed, eCCRed, &wA},   {eCCGreen, eCCRed, &wB},   {eCCBlue, eCCRed, &wC},
        {eCCRed, eCCGreen, &wC}, {eCCGreen, eCCGreen, &wA}, {eCCBlue, eCCGreen, &wB},
        {eCCRed, eCCBlue, &wB},  {eCCGreen, eCCBlue, &wC},  {eCCBlue, eCCBlue, &wA},
    };
    // The grade covers the 8-bit tone range; HDR entries above it are kept.
    for (int x = 0; x < 256 && x < N; ++x) {
        // Contrast turns the line about tone 128 and brightness shifts it; with c and b both 0.5,
        // y equals x.
        float y = 128 + (x - 128) * 2 * c + 256 * (b - 0.5f);
        y = y + k * (target - y);
        const float L = limit(y, 255);
        // A saturation above 1 weighs the own channel above 1 and the others
        // below 0: the products are limited to the entries' range rather
        // than wrapping round to the far end of it.
        for (const SWrite& write : writes)
            table(cc, write.in, write.out)[x] = T(toInt(limit(*write.weight * L, float(kMaxValue))));
        // Alpha input adds nothing to the colours in this range; the tables with alpha as output
        // are left alone.
        for (int out = eCCRed; out <= eCCBlue; ++out)
            table(cc, eCCAlpha, out)[x] = 0;
    }
    invalidate(cc);
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::applyBrightnessContrast(int dest, int src, float brightness, float contrast)
{
    if (!isValid(dest) || !isValid(src))
        return;
    // Contrast 0.5 gives K = 256, a factor of 1.
    const int64_t K = toInt(512.0f * contrast);
    for (int in = eCCRed; in <= eCCBlue; ++in)
        for (int out = eCCRed; out <= eCCBlue; ++out) {
            const T* s = table(src, in, out);
            T* d = table(dest, in, out);
            // The table's mean comes from its 8-bit range only.
            uint32_t sum = 0;
            for (int x = 0; x < 256 && x < N; ++x)
                sum += s[x];
            // This is twice the mean times (brightness - contrast), so contrast turns about the
            // table's own mean. An identity table of 256 entries sums to 32640; brightness 0.75
            // with contrast 0.5 gives 63.75, truncated to 63. An all-zero table stays zero.
            const int64_t offset = toInt(256.0f * (brightness - contrast) * float(sum) / 32768.0f);
            for (int x = 0; x < N; ++x) {
                // The sum is finished before the first write and s[x] is read before d[x] is
                // stored, so dest and src may be the same set.
                const int64_t value = offset + floorShift8(int64_t(s[x]) * K);
                d[x] = T(value < 0 ? 0 : value > kMaxValue ? kMaxValue : value);
            }
        }
    // The seven tables that involve alpha are carried over unchanged.
    for (int i = eCCRed; i <= eCCBlue; ++i) {
        copyCCTable(dest, i, eCCAlpha, src, i, eCCAlpha);
        copyCCTable(dest, eCCAlpha, i, src, eCCAlpha, i);
    }
    copyCCTable(dest, eCCAlpha, eCCAlpha, src, eCCAlpha, eCCAlpha);
    invalidate(dest);
}

// Passes every entry of src through the diag table of its input channel. dest may equal src
// because each entry is read before it is replaced; diag has to be another set, since its tables
// are read throughout the loops.
template <class T, int N, bool C> void TColorCurveSets<T, N, C>::applyMajorDiagonal(int dest, int diag, int src)
{
    if (!isValid(dest) || !isValid(diag) || !isValid(src))
        return;
    for (int in = 0; in < 4; ++in)
        for (int out = 0; out < 4; ++out)
            for (int x = 0; x < N; ++x) {
                // 16-bit entries above the last one read the last one.
                int index = table(src, in, out)[x];
                if (index > kMaxValue)
                    index = kMaxValue;
                table(dest, in, out)[x] = table(diag, in, in)[index];
            }
    invalidate(dest);
}

// Bit 1 of type says the positions are floating point and bit 2 says the values are. The caller's
// arguments must match, because va_arg reads them by that type.
template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCSpline(unsigned int dest, int in, int out, ESplineDataType type,
                                           unsigned int count, ...)
{
    if (!isValid(dest))
        return;
    double* positions = new double[count];
    double* values = new double[count];
    if (positions && values) {
        va_list args;
        va_start(args, count);
        for (unsigned int i = 0; i < count; ++i) {
            positions[i] = (type & 1) ? va_arg(args, double) : double(va_arg(args, int));
            values[i] = (type & 2) ? va_arg(args, double) : double(va_arg(args, int));
        }
        va_end(args);
        setCCSplinePoints(dest, in, out, count, positions, values, type);
    }
    delete[] positions;
    delete[] values;
}

// Draws a smooth curve through the points into one table. Entries before the first point and after
// the last keep their old contents, unless a position past the table wraps round to them.
template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCSplinePoints(unsigned int dest, int in, int out, unsigned int count,
                                                 const double* positions, const double* values,
                                                 ESplineDataType type)
{
    if (!isValid(dest) || count < 2)
        return;
    // The points with a phantom at each end (same position, mirrored value).
    const unsigned int n = count + 2;
    uint32_t* xs = new uint32_t[n];
    float* ys = new float[n];
    if (!xs || !ys) {
        delete[] xs;
        delete[] ys;
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        // Floating-point positions run from 0 to 1 over the 8-bit range, so 0.5 lands on entry
        // 127.
        uint32_t x = (type & 1) ? toUnsigned(float(positions[i]) * 255.0f) : toUnsigned(positions[i]);
        // With C set, positions past the table stop at its last entry; without it they wrap when
        // written.
        if (C && x > uint32_t(kMaxValue))
            x = kMaxValue;
        xs[i + 1] = x;
        ys[i + 1] = (type & 2) ? float(values[i]) * 255.0f : float(values[i]);
    }
    xs[0] = xs[1];
    // Mirroring continues the first slope outward: values 10 and 20 give a phantom of 0.
    ys[0] = 2 * ys[1] - ys[2];
    xs[n - 1] = xs[n - 2];
    ys[n - 1] = 2 * ys[n - 2] - ys[n - 3];

    T* t = table(int(dest), in, out);
    bool complete = true;
    for (unsigned int a = 1; a + 1 < n - 1 && complete; ++a) {
        const unsigned int b = a + 1;
        const uint32_t xa = xs[a], xb = xs[b];
        // Positions have to ascend. A step backwards ends the curve there, and segments already
        // drawn stay in the table.
        if (xb < xa) {
            complete = false;
            break;
        }
        const float width = float(xb - xa);
        const float yPrev = ys[a - 1], ya = ys[a], yb = ys[b], yNext = ys[b + 1];
        const uint32_t xPrev = xs[a - 1], xNext = xs[b + 1];
        // The outer values are rescaled to this segment's width, so uneven spacing does not
        // distort the slopes. With positions 0, 10, 30 and values 0, 10 at the first two, P0 is 10
        // - 10 * 20 / 10 = -10. Neighbours at the same position, the phantoms among them, are used
        // as they are, which avoids a division by zero.
        const float P0 = xPrev != xa ? ya + (yPrev - ya) * width / float(int64_t(xa) - int64_t(xPrev)) : yPrev;
        const float P3 = xNext != xb ? yb + (yNext - yb) * width / float(int64_t(xNext) - int64_t(xb)) : yNext;
        const float P1 = ya, P2 = yb;
        // Infinite when both points share a position, but then the loop runs once with u = 0 and
        // writes ya.
        const float step = 1.0f / width;
        // Entries wrap, so of a segment wider than a table only its last
        // table's worth of entries stays written.
        const uint32_t skipped = xb - xa >= uint32_t(N) ? xb - xa - uint32_t(N - 1) : 0;
        float u = skipped ? float(skipped) * step : 0.0f;
        // A 64-bit counter lets the loop end even when xb is the largest 32-bit value.
        for (uint64_t x = uint64_t(xa) + skipped; x <= xb; ++x) {
            // A Catmull-Rom cubic: it gives P1 at u = 0 and P2 at u = 1, so neighbouring segments
            // meet at their shared point.
            const float y = 0.5f * (2 * P1 + (P2 - P0) * u + (2 * P0 - 5 * P1 + 4 * P2 - P3) * u * u +
                                    (-P0 + 3 * P1 - 3 * P2 + P3) * u * u * u);
            t[x & (N - 1)] = T(int(limit(y, float(kMaxValue))));
            u += step;
        }
    }
    delete[] xs;
    delete[] ys;
    if (complete)
        invalidate(int(dest));
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCSplineScript(int dest, int in, int out, const double* positions,
                                                 const double* values, ESplineDataType type)
{
    // The points end at the last pair (from the second on) whose value is
    // 0 or more; a lone first pair draws nothing.
    int count = 0;
    // Values 0, 128, 255 followed by negatives give a count of 3. A negative value before the last
    // valid one stays a point of the curve.
    for (int i = kColorCurveScriptSplinePoints - 1; i >= 1 && count == 0; --i)
        if (values[i] >= 0)
            count = i + 1;
    if (count == 0 || dest < 0)
        return;
    setCCSplinePoints(unsigned(dest), in, out, unsigned(count), positions, values, type);
}

namespace {

// The eleven script pairs as numbers.
template <class P, class V> struct SScriptPoints {
    double positions[kColorCurveScriptSplinePoints], values[kColorCurveScriptSplinePoints];
    SScriptPoints(const P* p, const V* v)
    {
        // Reads all the pairs whatever the number in use, so callers must pass arrays of full
        // length.
        for (int i = 0; i < kColorCurveScriptSplinePoints; ++i)
            positions[i] = p[i], values[i] = v[i];
    }
};

}  // namespace

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCSplineIntInt(int dest, int in, int out, const int* positions, const int* values)
{
    const SScriptPoints<int, int> points(positions, values);
    // Converting to double loses nothing from an int or a float, so one routine serves all four
    // forms; the type alone still decides the scaling.
    setCCSplineScript(dest, in, out, points.positions, points.values, eSplineIntInt);
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCSplineIntFloat(int dest, int in, int out, const int* positions,
                                                   const float* values)
{
    const SScriptPoints<int, float> points(positions, values);
    // Positions are entry numbers, and values are multiplied by 255 later. The end marker is
    // tested before that, so any negative value works as one.
    setCCSplineScript(dest, in, out, points.positions, points.values, eSplineIntFloat);
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCSplineFloatInt(int dest, int in, int out, const float* positions,
                                                   const int* values)
{
    const SScriptPoints<float, int> points(positions, values);
    // Positions are fractions of the 8-bit range; values are table entries as given.
    setCCSplineScript(dest, in, out, points.positions, points.values, eSplineFloatInt);
}

template <class T, int N, bool C>
void TColorCurveSets<T, N, C>::setCCSplineFloatFloat(int dest, int in, int out, const float* positions,
                                                     const float* values)
{
    const SScriptPoints<float, float> points(positions, values);
    // Both are fractions of the 8-bit range, so in the 1024-entry tables a position of 1 reaches
    // entry 255.
    setCCSplineScript(dest, in, out, points.positions, points.values, eSplineFloatFloat);
}

// The member functions are defined in this source file, so each table type used elsewhere has to
// be instantiated here.
template class TColorCurveSets<uint8_t, 256, false>;
template class TColorCurveSets<uint16_t, 1024, true>;

void initColorCurves()
{
    // Each manager starts with one identity set, and init must come before use, which ignores an
    // index that is not valid.
    gColorCurvesManager->init(1);
    gColorCurvesManager->use(0);
    gColorCurvesHDRManager->init(1);
    gColorCurvesHDRManager->use(0);
}

void killColorCurves()
{
    // Released in the reverse order of creation.
    gColorCurvesHDRManager->kill();
    gColorCurvesManager->kill();
}
