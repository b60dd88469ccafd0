/*
 * Computes the values an effect can use in place of a plain number, vector, orientation or colour:
 * constants, random draws, curves over time and inputs supplied by the running instance.
 * createNewVariable turns a type code into an object and gives it its owner, loadBinary fills its
 * fields from the stream in a fixed order, and the get methods then work out a value for a time
 * and an instance. The owner must be set before loading, because references to other variables are
 * read through it. Random kinds store no drawn value, so asking again draws again. References
 * start at shared zero constants and return to them when their variable is removed.
 */
#include "engine/fx/quintara_variable.h"

#include <cmath>
#include <new>

#include "engine/file/qmstream_binary.h"
#include "engine/fx/qnt_random.h"
#include "engine/math/math_consts.h"
#include "engine/math/quat.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"

// Indexed by type code, so the entries must stay in the order of the enum. The array takes its
// size from eQntVar_Count: a type added without an entry here would shift the later ones or
// silently read as 0.
const uint8_t kIsQuintaraVarRandom[eQntVar_Count] = {
    0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 1, // 0-11
    0, 0, 1, 1, 1, 1, 0, 1, 0, 0,       // 12-21
    0, 0, 1, 1, 0,                      // 22-26
    0, 0, 0, 0, 0, 1, 1, 1,             // 27-34
};

// Shared objects with static storage, used by address as the default target of references. They
// must not be deleted, and changing one would change every reference that points to it.
CFloatConstant kQuintaraConstantZeroFloat(0.0f);
CFloatConstant kQuintaraConstantOneFloat(1.0f);
CVectorConstant kQuintaraConstantZeroVector;
COrientConstant kQuintaraConstantZeroOrient;
CColorConstant kQuintaraConstantWhiteColor(0xFFFFFFFFu);
CColorConstant kQuintaraConstantBlackColor(0xFF000000u);
// Positions in this table are the constants' indices, so reordering it changes which constant an
// index selects.
CQuintaraVariable* const kQuintaraConstantVar[kQuintaraConstantCount] = {
    &kQuintaraConstantZeroFloat,  &kQuintaraConstantOneFloat,   &kQuintaraConstantZeroVector,
    &kQuintaraConstantZeroOrient, &kQuintaraConstantWhiteColor, &kQuintaraConstantBlackColor,
};

namespace {

// Each component is taken only when its four bytes could be read.
void readVector(CInStream& in, CVector* v)
{
    readBinary(in, &v->x);
    readBinary(in, &v->y);
    readBinary(in, &v->z);
}

// Angles are stored as pitch, heading, bank. The random kinds below draw in a different order,
// pitch, bank, heading, so the two sequences should not be confused.
void readAngles(CInStream& in, CEulerAngles* e)
{
    readBinary(in, &e->pitch);
    readBinary(in, &e->heading);
    readBinary(in, &e->bank);
}

// lo + 2^-31 x ((hi - lo) x seed): one draw.
float drawBetween(float lo, float hi) { return lo + (hi - lo) * randomUnit(); }

CMatrix matrixOf(const CEulerAngles& e)
{
    CMatrix m;
    m.genMatrix(e);
    return m;
}

uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 0xFFu; }

} // namespace

// Maps a type code to 0 for floats, 1 for vectors, 2 for orientations, 3 for colours, or -1 for
// none. The range tests depend on the order of the enum; a new type placed outside its family's
// range needs a test of its own.
int getQuintaraVariableCategoryForType(int32_t type)
{
    if (type >= eQntVar_FloatBase && type <= eQntVar_FloatVarianceCurve)
        return 0;
    if (type >= eQntVar_VectorBase && type <= eQntVar_VectorByTime)
        return 1;
    // Two orientation types have codes outside the family's main range and are named one by one.
    if ((type >= eQntVar_OrientBase && type <= eQntVar_OrientByTime) || type == eQntVar_OrientCodeInput ||
        type == eQntVar_OrientRandomDirection)
        return 2;
    if ((type >= eQntVar_ColorBase && type <= eQntVar_ColorConstantCurve) ||
        (type >= eQntVar_ColorCodeInput && type <= eQntVar_ColorRange))
        return 3;
    return -1;
}

namespace {
// The category check is what makes the downcast valid: a variable of another family, or null,
// gives null instead of a pointer of the wrong type.
template <class T> T* ofCategory(CQuintaraVariable* v, int category)
{
    return v && getQuintaraVariableCategoryForType(v->type) == category ? static_cast<T*>(v) : nullptr;
}

// Reads one reference through the owner and stores it in a typed slot. The owner works on a base
// pointer, so the result has to pass the category cast before it goes back. Without an owner no
// bytes are consumed and the slot keeps its old value.
template <class T> void readTyped(CQntVariableOwner* owner, CInStream& in, T** slot, T* (*cast)(CQuintaraVariable*))
{
    if (!owner)
        return;
    // Starts from the present target, so if the owner leaves the pointer as it is, the slot keeps
    // what it had. A variable of the wrong family leaves the slot null, which the get methods of
    // the referring variables allow for.
    CQuintaraVariable* v = *slot;
    owner->readAndAssignVariableBinary(&v, in);
    *slot = cast(v);
}
} // namespace

CFloatBase* asFloatVariable(CQuintaraVariable* v) { return ofCategory<CFloatBase>(v, 0); }
CVectorBase* asVectorVariable(CQuintaraVariable* v) { return ofCategory<CVectorBase>(v, 1); }
COrientBase* asOrientVariable(CQuintaraVariable* v) { return ofCategory<COrientBase>(v, 2); }
CColorBase* asColorVariable(CQuintaraVariable* v) { return ofCategory<CColorBase>(v, 3); }

// The four overloads differ only in the cast they hand to readTyped, so the type of the slot
// decides which family is accepted.
void readVariableReference(CQntVariableOwner* owner, CInStream& in, CFloatBase** slot)
{
    readTyped(owner, in, slot, asFloatVariable);
}
void readVariableReference(CQntVariableOwner* owner, CInStream& in, CVectorBase** slot)
{
    readTyped(owner, in, slot, asVectorVariable);
}
void readVariableReference(CQntVariableOwner* owner, CInStream& in, COrientBase** slot)
{
    readTyped(owner, in, slot, asOrientVariable);
}
void readVariableReference(CQntVariableOwner* owner, CInStream& in, CColorBase** slot)
{
    readTyped(owner, in, slot, asColorVariable);
}

// --- floats ---------------------------------------------------------------

int CFloatConstant::getMemorySizeInBytes() const { return sizeof(*this); }
void CFloatConstant::loadBinary(CInStream& in) { readBinary(in, &value); }
float CFloatConstant::get(float, CQntInstanceContext*) const { return value; }
float CFloatConstant::getMax() const { return value; }
float CFloatConstant::getMin() const { return value; }

int CFloatRange::getMemorySizeInBytes() const { return sizeof(*this); }
void CFloatRange::loadBinary(CInStream& in)
{
    readBinary(in, &low);
    readBinary(in, &high);
}
float CFloatRange::get(float, CQntInstanceContext*) const { return drawBetween(low, high); }
float CFloatRange::getMax() const { return high; }
float CFloatRange::getMin() const { return low; }

int CFloatVariance::getMemorySizeInBytes() const { return sizeof(*this); }
void CFloatVariance::loadBinary(CInStream& in)
{
    readBinary(in, &base);
    readBinary(in, &variance);
}
// The variance is a half-width: base 10 with variance 2 draws between 8 and 12, the same bounds
// that getMin and getMax report.
float CFloatVariance::get(float, CQntInstanceContext*) const { return drawBetween(base - variance, base + variance); }
float CFloatVariance::getMax() const { return base + variance; }
float CFloatVariance::getMin() const { return base - variance; }

int CFloatGaussian::getMemorySizeInBytes() const { return sizeof(*this); }
void CFloatGaussian::loadBinary(CInStream& in)
{
    readBinary(in, &mean);
    readBinary(in, &deviation);
}
// kLimit is also the number of deviations that getMax and getMin step away from the mean, so the
// draw and the reported bounds must go on using the same constant.
float CFloatGaussian::get(float, CQntInstanceContext*) const { return fRandGaussian(mean, deviation, kLimit); }
float CFloatGaussian::getMax() const { return mean + kLimit * deviation; }
float CFloatGaussian::getMin() const { return mean - kLimit * deviation; }

namespace {
// Smallest or largest of n values; the first when fewer than two.
template <class F> float extreme(int n, F valueAt, bool largest)
{
    // Guards the read of element 0 below; an empty list reports 0 as both its smallest and its
    // largest value.
    if (n == 0)
        return 0.0f;
    float v = valueAt(0);
    for (int i = 1; i < n; ++i) {
        const float x = valueAt(i);
        if (largest ? x > v : x < v)
            v = x;
    }
    return v;
}
} // namespace

int CFloatDistribution::getMemorySizeInBytes() const
{
    // Counts the reserved capacity of both arrays, not just the entries in use, at four bytes for
    // each float.
    return sizeof(*this) + 4 * (values.capacity + weights.capacity);
}
void CFloatDistribution::loadBinary(CInStream& in)
{
    uint32_t n = 0;
    if (!readBinary(in, &n))
        return;
    // Value and weight are both read before either is added, so a record cut short drops its last
    // entry whole. get relies on the two arrays having the same length and order.
    for (uint32_t i = 0; i < n; ++i) {
        float value, weight;
        if (!readBinary(in, &value) || !readBinary(in, &weight))
            return;
        *values.add() = value;
        *weights.add() = weight;
    }
}
float CFloatDistribution::get(float, CQntInstanceContext*) const
{
    // No entry: nothing to choose from.
    if (values.n() == 0)
        return 0.0f;
    // The weights are passed as a bare array, so randChoice sees only the count of values; index i
    // must mean the same entry in both arrays.
    return values[randChoice(values.n(), &weights[0])];
}
float CFloatDistribution::getMax() const
{
    return extreme(values.n(), [this](int i) { return values[i]; }, true);
}
float CFloatDistribution::getMin() const
{
    return extreme(values.n(), [this](int i) { return values[i]; }, false);
}

int CFloatDistributionCurve::getMemorySizeInBytes() const { return sizeof(*this) + 8 * points.capacity; }
// Keeps the points sorted by value, which get needs for segments of non-negative width. A point
// goes after those of equal value, so duplicates keep their order of arrival: adding 1, 3 and then
// 2 gives 1, 2, 3.
void CFloatDistributionCurve::addPoint(float value, float density)
{
    int at = 0;
    while (at < points.n() && !(points[at].value > value))
        ++at;
    points.add();
    // Shifts from the end downwards; going upwards would overwrite points before they were copied.
    for (int i = points.n() - 1; i > at; --i)
        points[i] = points[i - 1];
    points[at].value = value;
    points[at].density = density;
}
void CFloatDistributionCurve::loadBinary(CInStream& in)
{
    uint32_t n = 0;
    if (!readBinary(in, &n))
        return;
    for (uint32_t i = 0; i < n; ++i) {
        float value, density;
        if (!readBinary(in, &value) || !readBinary(in, &density))
            return;
        addPoint(value, density);
    }
}
// Draws from a density given as straight lines between the points. It first picks a segment with a
// chance proportional to its area, then finds the position in that segment where the area from its
// left end equals a second random amount.
float CFloatDistributionCurve::get(float, CQntInstanceContext*) const
{
    int chosen = -1;
    float chosenArea = 0.0f;
    float total = 0.0f;
    // Picks in a single pass, without summing the areas beforehand: each segment replaces the
    // earlier choice with chance area / total so far. With areas 1 and 3 the second wins with
    // chance 3/4, which leaves the first its fair 1/4.
    for (int k = 1; k < points.n(); ++k) {
        const float w = points[k].value - points[k - 1].value;
        const float area = 0.5f * w * (points[k - 1].density + points[k].density);
        // Segments without area take no draw and cannot be chosen. The negated test also skips an
        // area that is not a number, which would otherwise spoil the total.
        if (!(area > 0.0f))
            continue;
        total += area;
        if (randomUnit() < area / total) {
            chosen = k;
            chosenArea = area;
        }
    }
    // Reached with fewer than two points or with no segment of positive area; there is nothing to
    // draw from.
    if (chosen < 0)
        return 0.0f;
    // The area left of fraction f is w (y0 f + dy f^2 / 2). Setting it equal to a gives p f^2 + q
    // f - 2a = 0, which the code below solves for f.
    const float a = randomUnit() * chosenArea;
    const float x0 = points[chosen - 1].value;
    const float w = points[chosen].value - x0;
    const float y0 = points[chosen - 1].density;
    const float dy = points[chosen].density - y0;
    const float p = w * dy;
    const float q = 2.0f * w * y0;
    // Equal densities: the area grows linearly, w y0 f = a.
    if (p == 0.0f)
        return x0 + w * (a / (w * y0));
    // Example: points (0, density 0) and (2, density 1) give an area of 1, p = 2 and q = 0. For a
    // = 0.25, d is 4, the root is 2, f is 4 x 0.25 / 2 = 0.5 and the result is 1. The triangle
    // left of 1 does have area 0.25.
    const float d = q * q + 8.0f * a * p;
    if (d < 0.0f)
        return 0.0f;
    // The root (-q + sqrt(d)) / 2p, taken as 4a / (q + sqrt(d)) when q is
    // not negative: with densities that differ only slightly, p is tiny and
    // -q + sqrt(d) loses all its digits, which would throw the point far
    // from where the area is a, even past the segment's end.
    const float root = std::sqrt(d);
    const float f = q >= 0.0f && q + root > 0.0f ? 4.0f * a / (q + root) : (-q + root) / (2.0f * p);
    return x0 + w * f;
}
float CFloatDistributionCurve::getMax() const
{
    return extreme(points.n(), [this](int i) { return points[i].value; }, true);
}
float CFloatDistributionCurve::getMin() const
{
    return extreme(points.n(), [this](int i) { return points[i].value; }, false);
}

int CFloatCodeInput::getMemorySizeInBytes() const { return sizeof(*this); }
void CFloatCodeInput::loadBinary(CInStream& in)
{
    name.readBinary(in, -4);
    readBinary(in, &defaultValue);
    readBinary(in, &minValue);
    readBinary(in, &maxValue);
}
float CFloatCodeInput::get(float, CQntInstanceContext* instance) const
{
    // The variable serves as the key by which the instance looks up its own value. With no
    // instance the answer is zero; defaultValue is not consulted here.
    return instance ? instance->getCodeInputValue(this) : 0.0f;
}
float CFloatCodeInput::getMax() const { return maxValue; }
float CFloatCodeInput::getMin() const { return minValue; }

int CFloatConstantCurve::getMemorySizeInBytes() const { return sizeof(*this) + curve.getMemorySizeInBytes(); }
void CFloatConstantCurve::loadBinary(CInStream& in) { curve.loadBinary(in); }
float CFloatConstantCurve::get(float t, CQntInstanceContext*) const { return curve.computeConst(t); }
float CFloatConstantCurve::getMax() const { return curve.getMaxValue(); }
float CFloatConstantCurve::getMin() const { return curve.getMinValue(); }

int CFloatRangeCurve::getMemorySizeInBytes() const
{
    return sizeof(*this) + low.getMemorySizeInBytes() + high.getMemorySizeInBytes();
}
void CFloatRangeCurve::loadBinary(CInStream& in)
{
    low.loadBinary(in);
    high.loadBinary(in);
}
float CFloatRangeCurve::get(float t, CQntInstanceContext*) const
{
    // Both curves are sampled at the same time before the draw. If they give 1 and 3, a random
    // unit of 0.25 yields 1.5.
    return drawBetween(low.computeConst(t), high.computeConst(t));
}
float CFloatRangeCurve::getMax() const { return high.getMaxValue(); }
float CFloatRangeCurve::getMin() const { return low.getMinValue(); }

int CFloatVarianceCurve::getMemorySizeInBytes() const { return sizeof(*this) + curve.getMemorySizeInBytes(); }
void CFloatVarianceCurve::loadBinary(CInStream& in)
{
    curve.loadBinary(in);
    readBinary(in, &variance);
}
float CFloatVarianceCurve::get(float t, CQntInstanceContext*) const
{
    const float c = curve.computeConst(t);
    return drawBetween(c - variance, c + variance);
}
// Bounds over the whole curve, not at one time: a curve peaking at 5 with variance 1 reports 6,
// even where the curve is low.
float CFloatVarianceCurve::getMax() const { return curve.getMaxValue() + variance; }
float CFloatVarianceCurve::getMin() const { return curve.getMinValue() - variance; }

// --- vectors --------------------------------------------------------------

int CVectorConstant::getMemorySizeInBytes() const { return sizeof(*this); }
void CVectorConstant::loadBinary(CInStream& in) { readVector(in, &value); }
CVector CVectorConstant::get(float, CQntInstanceContext*) const { return value; }

int CVectorRange::getMemorySizeInBytes() const { return sizeof(*this); }
void CVectorRange::loadBinary(CInStream& in)
{
    readVector(in, &a);
    readVector(in, &b);
}
CVector CVectorRange::get(float, CQntInstanceContext*) const
{
    // One draw serves the three components, so results lie on the straight line from a to b. A
    // draw per component would fill a box, which is what CVectorBox does.
    const float r = randomUnit();
    return CVector(a.x + (b.x - a.x) * r, a.y + (b.y - a.y) * r, a.z + (b.z - a.z) * r);
}

int CVectorBox::getMemorySizeInBytes() const { return sizeof(*this); }
void CVectorBox::loadBinary(CInStream& in)
{
    readVector(in, &minCorner);
    readVector(in, &maxCorner);
    readBinary(in, &surface);
}
CVector CVectorBox::get(float, CQntInstanceContext*) const
{
    CVector p;
    float* out[3] = {&p.x, &p.y, &p.z};
    const float mins[3] = {minCorner.x, minCorner.y, minCorner.z};
    const float maxs[3] = {maxCorner.x, maxCorner.y, maxCorner.z};
    int fixedAxis = -1;
    if (surface) {
        // Every face equally likely, whatever its area.
        const int face = static_cast<int>(randomStep() % 6u);
        // Faces come in pairs for each axis, the even one at the maximum and the odd one at the
        // minimum. Face 3 gives axis 1, so y is set to its minimum while x and z are still drawn.
        fixedAxis = face / 2;
        *out[fixedAxis] = (face % 2 == 0) ? maxs[fixedAxis] : mins[fixedAxis];
    }
    // The surface case takes one draw for the face and two here; the volume case takes three here.
    // With surface off, fixedAxis stays -1 and no axis is skipped.
    for (int axis = 0; axis < 3; ++axis)
        if (axis != fixedAxis)
            *out[axis] = drawBetween(mins[axis], maxs[axis]);
    return p;
}

int CVectorPerturb::getMemorySizeInBytes() const { return sizeof(*this); }
void CVectorPerturb::loadBinary(CInStream& in)
{
    readVector(in, &direction);
    readBinary(in, &angle);
}
CVector CVectorPerturb::get(float, CQntInstanceContext*) const { return perturbVector(direction, angle); }

int CVectorSphere::getMemorySizeInBytes() const { return sizeof(*this); }
void CVectorSphere::loadBinary(CInStream& in)
{
    readVector(in, &centre);
    readBinary(in, &radius);
    readBinary(in, &surface);
}
CVector CVectorSphere::get(float, CQntInstanceContext*) const
{
    // Both helpers work around the origin at unit size; the next line scales the result by the
    // radius and moves it to the centre.
    const CVector p = surface ? qntRandomDirectionVector() : qntRandomPointInUnitSphere();
    return CVector(centre.x + radius * p.x, centre.y + radius * p.y, centre.z + radius * p.z);
}

int CVectorCodeInput::getMemorySizeInBytes() const { return sizeof(*this); }
void CVectorCodeInput::loadBinary(CInStream& in)
{
    name.readBinary(in, -4);
    readVector(in, &defaultValue);
    // Has to be read even though get makes no use of it, or whatever follows in the stream would
    // start at the wrong place.
    readBinary(in, &trailing);
}
CVector CVectorCodeInput::get(float, CQntInstanceContext* instance) const
{
    return instance ? instance->getCodeInputValue(this) : kZeroVector;
}

CVectorOrientAndLength::CVectorOrientAndLength()
    : CVectorBase(eQntVar_VectorOrientAndLength), orientation(&kQuintaraConstantZeroOrient),
      length(&kQuintaraConstantZeroFloat)
{
}
int CVectorOrientAndLength::getMemorySizeInBytes() const { return sizeof(*this); }
void CVectorOrientAndLength::loadBinary(CInStream& in)
{
    // Orientation first, then length. Both go through the owner, so loading without one would
    // leave the two references at their present targets.
    readVariableReference(owner, in, &orientation);
    readVariableReference(owner, in, &length);
}
bool CVectorOrientAndLength::isTimeDependent() const
{
    return (orientation && orientation->isTimeDependent()) || (length && length->isTimeDependent());
}
// Must be told before a variable is destroyed, or a reference would dangle. The two tests are
// independent, and the zero constants put in its place keep get working with a zero vector as its
// result.
void CVectorOrientAndLength::removeVariablePointer(CQuintaraVariable* v)
{
    if (orientation == v)
        orientation = &kQuintaraConstantZeroOrient;
    if (length == v)
        length = &kQuintaraConstantZeroFloat;
}
CVector CVectorOrientAndLength::get(float t, CQntInstanceContext* instance) const
{
    // A reference of no variable counts as its zero constant.
    const CMatrix m = (orientation ? orientation : &kQuintaraConstantZeroOrient)->getAsMatrix(t, instance);
    // The length scales the third column of the matrix, that is, the local z axis as the
    // orientation turns it. The orientation is evaluated before the length, so if both are random
    // their draws come in that order.
    const float l = (length ? length : &kQuintaraConstantZeroFloat)->get(t, instance);
    return CVector(m.m[0][2] * l, m.m[1][2] * l, m.m[2][2] * l);
}

int CVectorLengthByTime::getMemorySizeInBytes() const { return sizeof(*this) + length.getMemorySizeInBytes(); }
void CVectorLengthByTime::loadBinary(CInStream& in)
{
    readVector(in, &direction);
    length.loadBinary(in);
}
CVector CVectorLengthByTime::get(float t, CQntInstanceContext*) const
{
    const float l = length.computeConst(t);
    const float d = direction.length();
    // A direction without length cannot be scaled to one, and dividing by it would give
    // infinities; the result is the zero vector whatever the curve says.
    if (!(d > 0.0f))
        return CVector(0.0f, 0.0f, 0.0f);
    // Only the direction's heading counts, not its size: (0, 3, 4) has length 5, so a curve value
    // of 10 gives a scale of 2 and the result (0, 6, 8). A negative curve value reverses it.
    const float s = l / d;
    return CVector(direction.x * s, direction.y * s, direction.z * s);
}

int CVectorByTime::getMemorySizeInBytes() const
{
    return sizeof(*this) + x.getMemorySizeInBytes() + y.getMemorySizeInBytes() + z.getMemorySizeInBytes();
}
void CVectorByTime::loadBinary(CInStream& in)
{
    x.loadBinary(in);
    y.loadBinary(in);
    z.loadBinary(in);
}
CVector CVectorByTime::get(float t, CQntInstanceContext*) const
{
    return CVector(x.computeConst(t), y.computeConst(t), z.computeConst(t));
}

// --- orientations ---------------------------------------------------------

COrientConstant::COrientConstant() : COrientBase(eQntVar_OrientConstant), angles(kZeroEulerAngles)
{
    // The matrix is a cached form of the angles, and getAsMatrix returns it without computing
    // anything. The two must be changed together, as loadBinary does.
    matrix.identity();
}
int COrientConstant::getMemorySizeInBytes() const { return sizeof(*this); }
void COrientConstant::loadBinary(CInStream& in)
{
    readAngles(in, &angles);
    matrix.genMatrix(angles);
}
CEulerAngles COrientConstant::getAsEulerAngles(float, CQntInstanceContext*) const { return angles; }
CMatrix COrientConstant::getAsMatrix(float, CQntInstanceContext*) const { return matrix; }

int COrientRandom::getMemorySizeInBytes() const { return sizeof(*this); }
void COrientRandom::loadBinary(CInStream& in)
{
    readBinary(in, &pitch);
    readBinary(in, &heading);
    readBinary(in, &bank);
}
// A switched-off angle stays 0 and takes no draw. The draw order is pitch, bank, heading, unlike
// the load order; changing it would give other results from the same random sequence.
CEulerAngles COrientRandom::getAsEulerAngles(float, CQntInstanceContext*) const
{
    CEulerAngles e = kZeroEulerAngles;
    if (pitch)
        e.pitch = drawBetween(-kPi, kPi);
    if (bank)
        e.bank = drawBetween(-kPi, kPi);
    if (heading)
        e.heading = drawBetween(-kPi, kPi);
    return e;
}
// Draws a fresh set of angles, so for one evaluation ask for either the matrix or the angles. Two
// separate calls describe two different orientations.
CMatrix COrientRandom::getAsMatrix(float t, CQntInstanceContext* instance) const
{
    return matrixOf(getAsEulerAngles(t, instance));
}

int COrientVariance::getMemorySizeInBytes() const { return sizeof(*this); }
void COrientVariance::loadBinary(CInStream& in)
{
    readAngles(in, &base);
    readAngles(in, &variance);
}
// Moves each base angle by its variance times its own random factor. Angles with zero variance
// take no draw, so the number of draws depends on the loaded data. The sums are not wrapped to a
// single turn.
CEulerAngles COrientVariance::getAsEulerAngles(float, CQntInstanceContext*) const
{
    CEulerAngles e = base;
    if (variance.pitch != 0.0f)
        e.pitch += variance.pitch * randomSigned();
    if (variance.bank != 0.0f)
        e.bank += variance.bank * randomSigned();
    if (variance.heading != 0.0f)
        e.heading += variance.heading * randomSigned();
    return e;
}
CMatrix COrientVariance::getAsMatrix(float t, CQntInstanceContext* instance) const
{
    return matrixOf(getAsEulerAngles(t, instance));
}

int COrientByTime::getMemorySizeInBytes() const
{
    return sizeof(*this) + pitch.getMemorySizeInBytes() + heading.getMemorySizeInBytes() +
           bank.getMemorySizeInBytes();
}
void COrientByTime::loadBinary(CInStream& in)
{
    pitch.loadBinary(in);
    heading.loadBinary(in);
    bank.loadBinary(in);
}
CEulerAngles COrientByTime::getAsEulerAngles(float t, CQntInstanceContext*) const
{
    return CEulerAngles(pitch.computeConst(t), heading.computeConst(t), bank.computeConst(t));
}
CMatrix COrientByTime::getAsMatrix(float t, CQntInstanceContext* instance) const
{
    return matrixOf(getAsEulerAngles(t, instance));
}

int COrientCodeInput::getMemorySizeInBytes() const { return sizeof(*this); }
void COrientCodeInput::loadBinary(CInStream& in)
{
    name.readBinary(in, -4);
    readAngles(in, &defaultValue);
}
CEulerAngles COrientCodeInput::getAsEulerAngles(float, CQntInstanceContext* instance) const
{
    return instance ? instance->getCodeInputValue(this) : kZeroEulerAngles;
}
// Goes through the angles so that the rule for a missing instance sits in one place; the matrix is
// then that of the zero angles.
CMatrix COrientCodeInput::getAsMatrix(float t, CQntInstanceContext* instance) const
{
    return matrixOf(getAsEulerAngles(t, instance));
}

COrientRandomDirection::COrientRandomDirection()
    : COrientBase(eQntVar_OrientRandomDirection), base(kZeroEulerAngles), spread(&kQuintaraConstantZeroFloat)
{
}
int COrientRandomDirection::getMemorySizeInBytes() const { return sizeof(*this); }
void COrientRandomDirection::loadBinary(CInStream& in)
{
    readAngles(in, &base);
    readVariableReference(owner, in, &spread);
}
// Falling back to the zero constant makes the spread angle 0, and the variable then returns its
// base orientation unchanged.
void COrientRandomDirection::removeVariablePointer(CQuintaraVariable* v)
{
    if (spread == v)
        spread = &kQuintaraConstantZeroFloat;
}
// Tilts the base orientation by the spread angle about a random axis. Here the matrix is the
// primary form and the angles are taken from it, the reverse of the other random orientations.
CMatrix COrientRandomDirection::getAsMatrix(float t, CQntInstanceContext* instance) const
{
    const float angle = spread ? spread->get(t, instance) : 0.0f;
    const CMatrix baseMatrix = matrixOf(base);
    // Returning early also skips the draw of the axis, so a zero spread does not advance the
    // random sequence on its account.
    if (angle == 0.0f)
        return baseMatrix;
    const CVector axis = qntRandomDirectionVector();
    CMatrix turn;
    turn.fromQuatL2P(quatRotAxis(angle, axis));
    // With a zero base the product below would only repeat the turn, so the multiplication is
    // saved.
    if (base.pitch == 0.0f && base.heading == 0.0f && base.bank == 0.0f)
        return turn;
    // The base orientation, then turned about the random axis.
    CMatrix out;
    // Multiplies the upper 3 x 3 parts as turn x base. The order matters: swapped, the random axis
    // would be taken in the base's own frame.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = turn.m[r][0] * baseMatrix.m[0][c] + turn.m[r][1] * baseMatrix.m[1][c] +
                          turn.m[r][2] * baseMatrix.m[2][c];
    return out;
}
CEulerAngles COrientRandomDirection::getAsEulerAngles(float t, CQntInstanceContext* instance) const
{
    return getAsMatrix(t, instance).extractPBH();
}

// --- colours --------------------------------------------------------------

int CColorConstant::getMemorySizeInBytes() const { return sizeof(*this); }
void CColorConstant::loadBinary(CInStream& in) { readBinary(in, &color); }
uint32_t CColorConstant::get(float, CQntInstanceContext*) const { return color; }

int CColorConstantCurve::getMemorySizeInBytes() const { return sizeof(*this) + track.getMemorySizeInBytes(); }
void CColorConstantCurve::loadBinary(CInStream& in) { track.loadBinary(in); }
uint32_t CColorConstantCurve::get(float t, CQntInstanceContext*) const
{
    // Stays at zero, which packs to transparent black, when the track has no keys or when its type
    // is 0 and it has several.
    SColourARGB c = {0.0f, 0.0f, 0.0f, 0.0f};
    // A single key needs no interpolation and is used whatever the track's type says.
    if (track.keys.n() == 1) {
        const CKeyFramedARGB::SKeyFrame& k = track.keys[0];
        c = SColourARGB{k.alpha, k.red, k.green, k.blue};
    } else if (track.keys.n() > 1) {
        switch (track.type) {
        case 0:
            break;
        case 1:
            c = track.computeLoopOnce(t);
            break;
        case 2:
            c = track.computeLoop(t);
            break;
        // An unrecognised track type holds the first key's colour for the whole time.
        default: {
            const CKeyFramedARGB::SKeyFrame& k = track.keys[0];
            c = SColourARGB{k.alpha, k.red, k.green, k.blue};
            break;
        }
        }
    }
    // Packing shifts earlier channels upwards, so this order puts alpha in the top byte and blue
    // in the lowest. The conversion cuts off the fraction: 0.5 becomes 127.5 and is stored as 127.
    const float channels[4] = {c.a, c.r, c.g, c.b};
    uint32_t out = 0;
    for (float ch : channels) {
        // Channels outside 0 .. 1 (or not a number) are brought in before the
        // conversion, which has no defined result for them.
        float v = ch * 255.0f;
        v = v > 0.0f ? (v > 255.0f ? 255.0f : v) : 0.0f;
        out = (out << 8) | static_cast<uint32_t>(v);
    }
    return out;
}

int CColorCodeInput::getMemorySizeInBytes() const { return sizeof(*this); }
void CColorCodeInput::loadBinary(CInStream& in)
{
    name.readBinary(in, -4);
    readBinary(in, &defaultValue);
}
uint32_t CColorCodeInput::get(float, CQntInstanceContext* instance) const
{
    // Without an instance the colour is opaque white, not defaultValue.
    return instance ? instance->getCodeInputValue(this) : 0xFFFFFFFFu;
}

int CColorHSLVariance::getMemorySizeInBytes() const { return sizeof(*this); }
void CColorHSLVariance::loadBinary(CInStream& in)
{
    readBinary(in, &base);
    readBinary(in, &hueVariance);
    readBinary(in, &saturationVariance);
    readBinary(in, &lightnessVariance);
}

namespace {
float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Gives one colour channel for the hue fraction t. Over one turn the channel climbs from p to q in
// the first sixth, holds q up to one half, falls back to p by two thirds and stays there. The
// tests run from the top down, so each relies on the ones before it having failed.
float hueToChannel(float p, float q, float t)
{
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t >= 2.0f / 3.0f)
        return p;
    if (t >= 0.5f)
        return p + (q - p) * 6.0f * (2.0f / 3.0f - t);
    if (t >= 1.0f / 6.0f)
        return q;
    return p + (q - p) * 6.0f * t;
}
} // namespace

// Converts the base colour to hue, saturation and lightness, shifts each by its own random amount
// and converts back. Hue variance is in degrees, the other two in hundredths. Example without
// variance: channels 0.2, 0.4, 0.6 give hue 210, s 0.5 and l 0.4; then q is 0.6, p is 0.2, and the
// same three channels come back.
uint32_t CColorHSLVariance::get(float, CQntInstanceContext*) const
{
    const float red = channel(base, 16) / 255.0f;
    const float green = channel(base, 8) / 255.0f;
    const float blue = channel(base, 0) / 255.0f;
    const float mx = std::fmax(red, std::fmax(green, blue));
    const float mn = std::fmin(red, std::fmin(green, blue));
    const float delta = mx - mn;
    float l = (mx + mn) * 0.5f;
    float hue = 0.0f, s = 0.0f;
    // A grey has no hue and would divide by zero here, so it keeps hue 0 and saturation 0.
    if (delta != 0.0f) {
        float h;
        if (mx == red)
            h = (green - blue) / delta;
        else if (mx == green)
            h = 2.0f + (blue - red) / delta;
        else
            h = 4.0f + (red - green) / delta;
        // One unit of h is a sixth of the circle. It is negative when red is largest and blue
        // exceeds green: red 1, green 0, blue 0.5 gives -0.5, so -30 degrees, stored as 330.
        hue = 60.0f * h;
        if (hue < 0.0f)
            hue += 360.0f;
        // Neither divisor can be zero here: a difference between the channels means that the
        // largest is above 0 and the smallest below 1.
        s = l <= 0.5f ? delta / (mx + mn) : delta / (2.0f - mx - mn);
    }
    // Modulo 360 into [0, 360): a hue turned below 0 comes round the circle,
    // and one step of 1 then brings each channel's t into 0 .. 1.
    hue = std::fmod(hue + (-hueVariance + 2.0f * hueVariance * randomUnit()), 360.0f);
    if (hue < 0.0f)
        hue += 360.0f;
    // Clamping keeps s and l in the range the conversion back assumes. A grey base can gain
    // saturation here, and its colour then comes from hue 0 plus the hue shift.
    s = clamp01(s + 0.01f * (-saturationVariance + 2.0f * saturationVariance * randomUnit()));
    l = clamp01(l + 0.01f * (-lightnessVariance + 2.0f * lightnessVariance * randomUnit()));
    float out[3];
    if (s <= 0.0f) {
        out[0] = out[1] = out[2] = l;
    } else {
        const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
        const float p = 2.0f * l - q;
        const float h = hue / 360.0f;
        out[0] = hueToChannel(p, q, h + 1.0f / 3.0f);
        out[1] = hueToChannel(p, q, h);
        out[2] = hueToChannel(p, q, h - 1.0f / 3.0f);
    }
    // Alpha is carried over from the base untouched; only the three colour channels vary.
    uint32_t c = base & 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        // Adding a half rounds to the nearest step instead of cutting off, so an unvaried colour
        // survives the trip through floats: 0.4 gives 102.5 and is stored as 102.
        const float v = 255.0f * clamp01(out[i]) + 0.5f;
        c |= static_cast<uint32_t>(v) << (16 - 8 * i);
    }
    return c;
}

int CColorRange::getMemorySizeInBytes() const { return sizeof(*this); }
void CColorRange::loadBinary(CInStream& in)
{
    readBinary(in, &a);
    readBinary(in, &b);
}
uint32_t CColorRange::get(float, CQntInstanceContext*) const
{
    // A single draw moves the four channels together, so results lie on the line between the two
    // colours, alpha included.
    const float r = randomUnit();
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int ca = static_cast<int>(channel(a, shift));
        const int cb = static_cast<int>(channel(b, shift));
        // The difference is signed, so either end may be the larger. The cast cuts towards zero,
        // that is, towards a: from 20 to 10 with r = 0.55 the step is -5.5, cut to -5, giving 15.
        const int v = ca + static_cast<int>(r * static_cast<float>(cb - ca));
        out |= static_cast<uint32_t>(v & 0xFF) << shift;
    }
    return out;
}

// --- factory --------------------------------------------------------------

namespace {
// A new variable type needs a case here, an entry in kIsQuintaraVarRandom and a place in
// getQuintaraVariableCategoryForType; without the last, the typed casts would return null for it.
CQuintaraVariable* constructVariable(int32_t type)
{
    switch (type) {
    case eQntVar_FloatConstant: return new (std::nothrow) CFloatConstant();
    case eQntVar_FloatRange: return new (std::nothrow) CFloatRange();
    case eQntVar_FloatVariance: return new (std::nothrow) CFloatVariance();
    case eQntVar_FloatGaussian: return new (std::nothrow) CFloatGaussian();
    case eQntVar_FloatDistribution: return new (std::nothrow) CFloatDistribution();
    case eQntVar_FloatDistributionCurve: return new (std::nothrow) CFloatDistributionCurve();
    case eQntVar_FloatCodeInput: return new (std::nothrow) CFloatCodeInput();
    case eQntVar_FloatConstantCurve: return new (std::nothrow) CFloatConstantCurve();
    case eQntVar_FloatRangeCurve: return new (std::nothrow) CFloatRangeCurve();
    case eQntVar_FloatVarianceCurve: return new (std::nothrow) CFloatVarianceCurve();
    case eQntVar_VectorConstant: return new (std::nothrow) CVectorConstant();
    case eQntVar_VectorRange: return new (std::nothrow) CVectorRange();
    case eQntVar_VectorBox: return new (std::nothrow) CVectorBox();
    case eQntVar_VectorPerturb: return new (std::nothrow) CVectorPerturb();
    case eQntVar_VectorSphere: return new (std::nothrow) CVectorSphere();
    case eQntVar_VectorCodeInput: return new (std::nothrow) CVectorCodeInput();
    case eQntVar_VectorOrientAndLength: return new (std::nothrow) CVectorOrientAndLength();
    case eQntVar_VectorLengthByTime: return new (std::nothrow) CVectorLengthByTime();
    case eQntVar_VectorByTime: return new (std::nothrow) CVectorByTime();
    case eQntVar_OrientConstant: return new (std::nothrow) COrientConstant();
    case eQntVar_OrientRandom: return new (std::nothrow) COrientRandom();
    case eQntVar_OrientVariance: return new (std::nothrow) COrientVariance();
    case eQntVar_OrientByTime: return new (std::nothrow) COrientByTime();
    case eQntVar_ColorConstant: return new (std::nothrow) CColorConstant();
    case eQntVar_ColorConstantCurve: return new (std::nothrow) CColorConstantCurve();
    case eQntVar_OrientCodeInput: return new (std::nothrow) COrientCodeInput();
    case eQntVar_ColorCodeInput: return new (std::nothrow) CColorCodeInput();
    case eQntVar_ColorHSLVariance: return new (std::nothrow) CColorHSLVariance();
    case eQntVar_ColorRange: return new (std::nothrow) CColorRange();
    case eQntVar_OrientRandomDirection: return new (std::nothrow) COrientRandomDirection();
    default: return nullptr;
    }
}
} // namespace

// The caller gets an object with its defaults and its owner set, ready for loadBinary.
CQuintaraVariable* createNewVariable(int32_t type, CQntVariableOwner* owner)
{
    // Null stands for two things: an allocation that failed, which the nothrow form reports this
    // way, and a type code the switch does not list. Both end in the same stop.
    CQuintaraVariable* v = constructVariable(type);
    if (!v)
        GTFO("QUINTARA - Out of memory");
    // Set before the variable is handed out, because the kinds that hold references read them
    // through the owner and would otherwise consume nothing from the stream.
    v->owner = owner;
    return v;
}
