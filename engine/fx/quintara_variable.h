// Effect variables: the typed value sources (float, vector, orientation,
// colour) that an effect's modules, frames and shapes read. A variable is
// a constant, a random draw from gRandomNumber, a curve over time, a code
// input the instance supplies, or a composition of other variables. The
// effect that owns them creates them by type code (createNewVariable) and
// reads their records; after loading they never change.
//
// Records are little-endian; a short read leaves the field as constructed.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/fx/dynamic_float.h"
#include "engine/fx/qnt_instance_context.h"
#include "engine/math/dirmat.h"
#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"
#include "engine/render/colour_track.h"

// Declares a polymorphic set of value objects under one root, split into four family bases that
// differ in what they return: a float, a CVector, an orientation as angles or matrix, or a packed
// 32-bit colour. An object is made from its type code, filled by loadBinary, then evaluated
// through its family base with a time and an instance context. Two composite classes hold pointers
// to variables of other families; readVariableReference fills such slots through the owner, so the
// owner has to be set before the record is read. Evaluation is const and leaves the variable
// unchanged.
class CInStream;

// The codes index kIsQuintaraVarRandom, so they must stay contiguous from 0. Families are not
// contiguous: orientation is 22-26 plus 30 and 34, with colour codes in between, so a simple range
// test misfiles some types. Use getQuintaraVariableCategoryForType instead.
enum EQuintaraVariableType {
    eQntVar_None = 0,
    eQntVar_FloatBase = 1,
    eQntVar_FloatConstant = 2,
    eQntVar_FloatRange = 3,
    eQntVar_FloatVariance = 4,
    eQntVar_FloatGaussian = 5,
    eQntVar_FloatDistribution = 6,
    eQntVar_FloatDistributionCurve = 7,
    eQntVar_FloatCodeInput = 8,
    eQntVar_FloatConstantCurve = 9,
    eQntVar_FloatRangeCurve = 10,
    eQntVar_FloatVarianceCurve = 11,
    eQntVar_VectorBase = 12,
    eQntVar_VectorConstant = 13,
    eQntVar_VectorRange = 14,
    eQntVar_VectorBox = 15,
    eQntVar_VectorPerturb = 16,
    eQntVar_VectorSphere = 17,
    eQntVar_VectorCodeInput = 18,
    eQntVar_VectorOrientAndLength = 19,
    eQntVar_VectorLengthByTime = 20,
    eQntVar_VectorByTime = 21,
    eQntVar_OrientBase = 22,
    eQntVar_OrientConstant = 23,
    eQntVar_OrientRandom = 24,
    eQntVar_OrientVariance = 25,
    eQntVar_OrientByTime = 26,
    eQntVar_ColorBase = 27,
    eQntVar_ColorConstant = 28,
    eQntVar_ColorConstantCurve = 29,
    eQntVar_OrientCodeInput = 30,
    eQntVar_ColorCodeInput = 31,
    eQntVar_ColorHSLVariance = 32,
    eQntVar_ColorRange = 33,
    eQntVar_OrientRandomDirection = 34,
    // Doubles as the table size, so a new type goes before it and needs its own entry in
    // kIsQuintaraVarRandom.
    eQntVar_Count = 35,
};

// 1 for the types whose value is a random draw (indexed by type code).
extern const uint8_t kIsQuintaraVarRandom[eQntVar_Count];

class CQuintaraVariable
{
public:
    DynamicString name;
    // Fixed by the concrete class's constructor. It has to keep matching the real class, because
    // family membership is decided from this code.
    int32_t type;
    // Null after construction and set by createNewVariable. Loading a class that holds references
    // without it goes wrong: readVariableReference then consumes no bytes, so whatever is read
    // next starts at the wrong place in the stream. The destructor does not delete the owner.
    CQntVariableOwner* owner;

    explicit CQuintaraVariable(int32_t variableType) : type(variableType), owner(nullptr) {}
    virtual ~CQuintaraVariable() {}
    // The object's size plus the heap arrays it owns.
    virtual int getMemorySizeInBytes() const = 0;
    // Classes holding a CDynamicFloat or a CKeyFramedARGB override this to return true. A new
    // class with a curve must do the same, or callers will take its value as fixed over time.
    virtual bool isTimeDependent() const { return false; }
    // The default consumes no bytes.
    virtual void loadBinary(CInStream&) {}
    // Replaces every reference to v held by this variable with a built-in
    // constant.
    virtual void removeVariablePointer(CQuintaraVariable*) {}

private:
    // Variables are referred to by address, from composite slots and from kQuintaraConstantVar. A
    // copy would be a second object that no existing reference points to, while sharing the same
    // raw child pointers.
    CQuintaraVariable(const CQuintaraVariable&) = delete;
    CQuintaraVariable& operator=(const CQuintaraVariable&) = delete;
};

// Adds bounds to the plain value. getMax and getMin receive neither a time nor an instance, so
// they have to be answered from the variable's own fields.
class CFloatBase : public CQuintaraVariable
{
public:
    using CQuintaraVariable::CQuintaraVariable;
    // Being const, this keeps no draw in the variable. Two calls on a random type can return
    // different values, so a caller that needs a stable value must store the first result.
    virtual float get(float t, CQntInstanceContext* instance) const = 0;
    virtual float getMax() const = 0;
    virtual float getMin() const = 0;
};

class CVectorBase : public CQuintaraVariable
{
public:
    using CQuintaraVariable::CQuintaraVariable;
    virtual CVector get(float t, CQntInstanceContext* instance) const = 0;
};

// Offers the same orientation in two forms. For a random type the two getters cannot be relied on
// to agree, since no field holds a draw between calls; ask for one form and convert it if both are
// needed.
class COrientBase : public CQuintaraVariable
{
public:
    using CQuintaraVariable::CQuintaraVariable;
    virtual CEulerAngles getAsEulerAngles(float t, CQntInstanceContext* instance) const = 0;
    virtual CMatrix getAsMatrix(float t, CQntInstanceContext* instance) const = 0;
};

class CColorBase : public CQuintaraVariable
{
public:
    using CQuintaraVariable::CQuintaraVariable;
    virtual uint32_t get(float t, CQntInstanceContext* instance) const = 0;
};

// The macros leave off the last semicolon, which the class body supplies. The override keyword
// makes the compiler reject a signature that drifts from the base.
#define QNT_VARIABLE_COMMON(Class)                                              \
    int getMemorySizeInBytes() const override;                                 \
    void loadBinary(CInStream& in) override

// Expands QNT_VARIABLE_COMMON at the point of use, not here, so that macro must stay defined until
// after the last class.
#define QNT_FLOAT_COMMON(Class)                                                 \
    QNT_VARIABLE_COMMON(Class);                                                \
    float get(float t, CQntInstanceContext* instance) const override;          \
    float getMax() const override;                                             \
    float getMin() const override

#define QNT_VECTOR_COMMON(Class)                                                \
    QNT_VARIABLE_COMMON(Class);                                                \
    CVector get(float t, CQntInstanceContext* instance) const override

#define QNT_ORIENT_COMMON(Class)                                                \
    QNT_VARIABLE_COMMON(Class);                                                \
    CEulerAngles getAsEulerAngles(float t, CQntInstanceContext* instance) const override; \
    CMatrix getAsMatrix(float t, CQntInstanceContext* instance) const override

#define QNT_COLOR_COMMON(Class)                                                 \
    QNT_VARIABLE_COMMON(Class);                                                \
    uint32_t get(float t, CQntInstanceContext* instance) const override

// --- floats ---------------------------------------------------------------

class CFloatConstant : public CFloatBase
{
public:
    // Explicit, so a bare float never turns silently into a variable.
    explicit CFloatConstant(float v = 0.0f) : CFloatBase(eQntVar_FloatConstant), value(v) {}
    QNT_FLOAT_COMMON(CFloatConstant);
    float value;
};

class CFloatRange : public CFloatBase
{
public:
    // These defaults are live values, not placeholders. If a record supplies only low = 5, high
    // stays 1 and low exceeds high, so the pair is not guaranteed to be ordered.
    CFloatRange() : CFloatBase(eQntVar_FloatRange), low(0.0f), high(1.0f) {}
    QNT_FLOAT_COMMON(CFloatRange);
    float low, high;
};

class CFloatVariance : public CFloatBase
{
public:
    CFloatVariance() : CFloatBase(eQntVar_FloatVariance), base(0.5f), variance(0.5f) {}
    QNT_FLOAT_COMMON(CFloatVariance);
    float base, variance;
};

class CFloatGaussian : public CFloatBase
{
public:
    // Before C++17, binding this to a const reference, as std::min does, also needs a definition
    // outside the class.
    static constexpr float kLimit = 3.0f;
    CFloatGaussian() : CFloatBase(eQntVar_FloatGaussian), mean(0.0f), deviation(1.0f) {}
    QNT_FLOAT_COMMON(CFloatGaussian);
    float mean, deviation;
};

// Values and weights are separate arrays, and the type itself does not force equal lengths. Code
// that pairs them by index depends on both being filled together.
class CFloatDistribution : public CFloatBase
{
public:
    CFloatDistribution() : CFloatBase(eQntVar_FloatDistribution) {}
    QNT_FLOAT_COMMON(CFloatDistribution);
    Array<float> values;
    Array<float> weights;
};

// Despite the word curve, the points run along value and density, not time, so isTimeDependent
// stays false.
class CFloatDistributionCurve : public CFloatBase
{
public:
    struct SDistPoint
    {
        float value;
        float density;
    };
    CFloatDistributionCurve() : CFloatBase(eQntVar_FloatDistributionCurve) {}
    QNT_FLOAT_COMMON(CFloatDistributionCurve);
    // Inserts before the first point of greater value.
    void addPoint(float value, float density);
    // Kept in ascending value by addPoint. With points at 1 and 3, adding 2 gives 1, 2, 3; adding
    // another 3 puts it after the existing one, because an equal value is not greater. Writing to
    // the array directly bypasses this order.
    Array<SDistPoint> points;
};

class CFloatCodeInput : public CFloatBase
{
public:
    CFloatCodeInput() : CFloatBase(eQntVar_FloatCodeInput), defaultValue(0.0f), minValue(-1.0f), maxValue(1.0f) {}
    QNT_FLOAT_COMMON(CFloatCodeInput);
    // The bounds are stored because getMin and getMax have no instance to ask for the supplied
    // value.
    float defaultValue, minValue, maxValue;
};

class CFloatConstantCurve : public CFloatBase
{
public:
    CFloatConstantCurve() : CFloatBase(eQntVar_FloatConstantCurve) {}
    QNT_FLOAT_COMMON(CFloatConstantCurve);
    bool isTimeDependent() const override { return true; }
    CDynamicFloat curve;
};

class CFloatRangeCurve : public CFloatBase
{
public:
    CFloatRangeCurve() : CFloatBase(eQntVar_FloatRangeCurve) {}
    QNT_FLOAT_COMMON(CFloatRangeCurve);
    bool isTimeDependent() const override { return true; }
    CDynamicFloat low, high;
};

class CFloatVarianceCurve : public CFloatBase
{
public:
    CFloatVarianceCurve() : CFloatBase(eQntVar_FloatVarianceCurve), variance(0.0f) {}
    QNT_FLOAT_COMMON(CFloatVarianceCurve);
    bool isTimeDependent() const override { return true; }
    CDynamicFloat curve;
    // One amount for all times, unlike CFloatRangeCurve, where both ends have their own curve.
    float variance;
};

// --- vectors --------------------------------------------------------------

class CVectorConstant : public CVectorBase
{
public:
    CVectorConstant() : CVectorBase(eQntVar_VectorConstant), value(0.0f, 0.0f, 0.0f) {}
    QNT_VECTOR_COMMON(CVectorConstant);
    CVector value;
};

class CVectorRange : public CVectorBase
{
public:
    CVectorRange() : CVectorBase(eQntVar_VectorRange), a(0.0f, 0.0f, 0.0f), b(1.0f, 0.0f, 0.0f) {}
    QNT_VECTOR_COMMON(CVectorRange);
    CVector a, b;
};

class CVectorBox : public CVectorBase
{
public:
    // The default box is a cube of side 2 centred on the origin.
    CVectorBox() : CVectorBase(eQntVar_VectorBox), minCorner(-1.0f, -1.0f, -1.0f), maxCorner(1.0f, 1.0f, 1.0f), surface(false) {}
    QNT_VECTOR_COMMON(CVectorBox);
    CVector minCorner, maxCorner;
    bool surface;
};

class CVectorPerturb : public CVectorBase
{
public:
    CVectorPerturb() : CVectorBase(eQntVar_VectorPerturb), direction(0.0f, 1.0f, 0.0f), angle(45.0f) {}
    QNT_VECTOR_COMMON(CVectorPerturb);
    CVector direction;
    float angle;
};

class CVectorSphere : public CVectorBase
{
public:
    CVectorSphere() : CVectorBase(eQntVar_VectorSphere), centre(0.0f, 0.0f, 0.0f), radius(1.0f), surface(false) {}
    QNT_VECTOR_COMMON(CVectorSphere);
    CVector centre;
    float radius;
    bool surface;
};

class CVectorCodeInput : public CVectorBase
{
public:
    CVectorCodeInput() : CVectorBase(eQntVar_VectorCodeInput), defaultValue(0.0f, 0.0f, 0.0f), trailing(100.0f) {}
    QNT_VECTOR_COMMON(CVectorCodeInput);
    CVector defaultValue;
    // Read and kept; nothing uses it at run time.
    float trailing;
};

// Has no destructor of its own, so deleting it leaves both children alive; the effect owns them.
class CVectorOrientAndLength : public CVectorBase
{
public:
    CVectorOrientAndLength();
    QNT_VECTOR_COMMON(CVectorOrientAndLength);
    // There is no curve here, so time can enter only through the orientation or the length, and
    // the answer depends on those two children.
    bool isTimeDependent() const override;
    // Must run before v is destroyed, or a slot would keep a dangling pointer. The slots belong to
    // different families, so a given variable can sit in at most one of them.
    void removeVariablePointer(CQuintaraVariable* v) override;
    // Loading stores null here when the record names a variable of another family, so code that
    // follows the pointer must allow for null. The same holds for length.
    COrientBase* orientation;
    CFloatBase* length;
};

class CVectorLengthByTime : public CVectorBase
{
public:
    CVectorLengthByTime() : CVectorBase(eQntVar_VectorLengthByTime), direction(0.0f, 0.0f, 0.0f) {}
    QNT_VECTOR_COMMON(CVectorLengthByTime);
    bool isTimeDependent() const override { return true; }
    CVector direction;
    CDynamicFloat length;
};

class CVectorByTime : public CVectorBase
{
public:
    CVectorByTime() : CVectorBase(eQntVar_VectorByTime) {}
    QNT_VECTOR_COMMON(CVectorByTime);
    bool isTimeDependent() const override { return true; }
    CDynamicFloat x, y, z;
};

// --- orientations ---------------------------------------------------------

class COrientConstant : public COrientBase
{
public:
    COrientConstant();
    QNT_ORIENT_COMMON(COrientConstant);
    // The matrix is derived from these angles; changing them without recomputing it leaves the two
    // disagreeing.
    CEulerAngles angles;
    // genMatrix of the angles, computed when the record is read.
    CMatrix matrix;
};

class COrientRandom : public COrientBase
{
public:
    // Only bank is on by default, and a short read keeps that setting.
    COrientRandom() : COrientBase(eQntVar_OrientRandom), pitch(false), heading(false), bank(true) {}
    QNT_ORIENT_COMMON(COrientRandom);
    bool pitch, heading, bank;
};

class COrientVariance : public COrientBase
{
public:
    COrientVariance() : COrientBase(eQntVar_OrientVariance), base(kZeroEulerAngles), variance(kZeroEulerAngles) {}
    QNT_ORIENT_COMMON(COrientVariance);
    CEulerAngles base, variance;
};

class COrientByTime : public COrientBase
{
public:
    COrientByTime() : COrientBase(eQntVar_OrientByTime) {}
    QNT_ORIENT_COMMON(COrientByTime);
    bool isTimeDependent() const override { return true; }
    CDynamicFloat pitch, heading, bank;
};

class COrientCodeInput : public COrientBase
{
public:
    COrientCodeInput() : COrientBase(eQntVar_OrientCodeInput), defaultValue(kZeroEulerAngles) {}
    QNT_ORIENT_COMMON(COrientCodeInput);
    CEulerAngles defaultValue;
};

class COrientRandomDirection : public COrientBase
{
public:
    COrientRandomDirection();
    QNT_ORIENT_COMMON(COrientRandomDirection);
    void removeVariablePointer(CQuintaraVariable* v) override;
    CEulerAngles base;
    // The spread is itself a variable, owned by the effect and not by this object. It can be null
    // after loading a reference of the wrong family.
    CFloatBase* spread;
};

// --- colours (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7) --------

class CColorConstant : public CColorBase
{
public:
    // The default is opaque white. Alpha must be given explicitly: 0xFF0000FF is opaque blue,
    // while 0x000000FF is the same blue with zero alpha.
    explicit CColorConstant(uint32_t c = 0xFFFFFFFFu) : CColorBase(eQntVar_ColorConstant), color(c) {}
    QNT_COLOR_COMMON(CColorConstant);
    uint32_t color;
};

class CColorConstantCurve : public CColorBase
{
public:
    CColorConstantCurve() : CColorBase(eQntVar_ColorConstantCurve) {}
    QNT_COLOR_COMMON(CColorConstantCurve);
    bool isTimeDependent() const override { return true; }
    CKeyFramedARGB track;
};

class CColorCodeInput : public CColorBase
{
public:
    CColorCodeInput() : CColorBase(eQntVar_ColorCodeInput), defaultValue(0xFFFFFFFFu) {}
    QNT_COLOR_COMMON(CColorCodeInput);
    uint32_t defaultValue;
};

class CColorHSLVariance : public CColorBase
{
public:
    CColorHSLVariance()
        : CColorBase(eQntVar_ColorHSLVariance), base(0xFFFFFFFFu), hueVariance(0.0f), saturationVariance(0.0f),
          lightnessVariance(0.0f)
    {
    }
    QNT_COLOR_COMMON(CColorHSLVariance);
    // Stored as packed RGB while the variances are in hue, saturation and lightness, so applying
    // them needs a conversion. Alpha has no variance field. The default white has no saturation,
    // so a hue variance alone makes no visible difference to it.
    uint32_t base;
    float hueVariance;        // degrees
    float saturationVariance; // percent
    float lightnessVariance;  // percent
};

class CColorRange : public CColorBase
{
public:
    // Opaque black to opaque white. Packed colours cannot be mixed as whole integers: the numeric
    // midpoint of these two is 0xFF7FFFFF, a light cyan and not mid-grey, so channels have to be
    // treated separately.
    CColorRange() : CColorBase(eQntVar_ColorRange), a(0xFF000000u), b(0xFFFFFFFFu) {}
    QNT_COLOR_COMMON(CColorRange);
    uint32_t a, b;
};

#undef QNT_VARIABLE_COMMON
#undef QNT_FLOAT_COMMON
#undef QNT_VECTOR_COMMON
#undef QNT_ORIENT_COMMON
#undef QNT_COLOR_COMMON

// The six built-in constants, in the order of their references -2 .. -7.
extern CFloatConstant kQuintaraConstantZeroFloat;
// These objects are not const and are shared by everything that refers to them, so writing to one
// changes it for all users. They have static storage and must never be deleted.
extern CFloatConstant kQuintaraConstantOneFloat;
extern CVectorConstant kQuintaraConstantZeroVector;
extern COrientConstant kQuintaraConstantZeroOrient;
extern CColorConstant kQuintaraConstantWhiteColor;
extern CColorConstant kQuintaraConstantBlackColor;
constexpr int kQuintaraConstantCount = 6;
// Reference r sits at index -2 - r: -2 gives 0, the zero float, and -6 gives 4, white. Anything
// below -7 falls outside the array.
extern CQuintaraVariable* const kQuintaraConstantVar[kQuintaraConstantCount];

// The family of a type code: 0 float (1-11), 1 vector (12-21),
// 2 orientation (22-26, 30, 34), 3 colour (27-29, 31-33), -1 otherwise.
int getQuintaraVariableCategoryForType(int32_t type);

// The variable as one of its family; null when it is null or of another
// family.
CFloatBase* asFloatVariable(CQuintaraVariable* v);
CVectorBase* asVectorVariable(CQuintaraVariable* v);
// Accepts codes 30 and 34 as well as 22-26. A variable of type 30 therefore gives null from
// asColorVariable, although its code lies between two colour codes.
COrientBase* asOrientVariable(CQuintaraVariable* v);
CColorBase* asColorVariable(CQuintaraVariable* v);

// Reads one variable reference through the owner into a slot of one
// family. A reference to a variable of another family stores null, so a
// wrong record never calls a variable through the wrong family. Without an
// owner nothing is read.
void readVariableReference(CQntVariableOwner* owner, CInStream& in, CFloatBase** slot);
// The slot's static type picks the overload and with it the accepted family. A pointer to a
// derived pointer does not convert to a pointer to a base pointer, so one function taking
// CQuintaraVariable** could not serve these slots.
void readVariableReference(CQntVariableOwner* owner, CInStream& in, CVectorBase** slot);
void readVariableReference(CQntVariableOwner* owner, CInStream& in, COrientBase** slot);
void readVariableReference(CQntVariableOwner* owner, CInStream& in, CColorBase** slot);

// A new variable of the type with its owner set; a type without a class
// (0, 1, 12, 22, 27, 35 and above) or no memory is fatal with
// "QUINTARA - Out of memory".
CQuintaraVariable* createNewVariable(int32_t type, CQntVariableOwner* owner);
