// Waveform controllers, texture-coordinate transforms and their script
// exports.
#include "engine/render/waveform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/math/math_consts.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"

namespace {

// 2 pi and pi / 180 as the single-precision constants of the wave tables.
const float kWaveTwoPi = 6.2831855f;
const float kWaveDegToRad = 0.017453292f;

bool sameController(const CWaveformControl& a, const CWaveformControl& b)
{
    if (a.type != b.type || a.bias != b.bias)
        return false;
    return a.type == eWaveType_Constant ||
           (a.amplitude == b.amplitude && a.frequency == b.frequency && a.phaseShift == b.phaseShift);
}

bool isNeutral(const CWaveformControl& c, float neutral)
{
    return c.isConstant() && c.bias == neutral;
}

// The engine's and the script's controllers hold the same five fields.
template <class To, class From> void copyWaveFields(To& to, const From& from)
{
    to.type = from.type;
    to.bias = from.bias;
    to.amplitude = from.amplitude;
    to.frequency = from.frequency;
    to.phaseShift = from.phaseShift;
}

// Script frame: the object pointer only; both do nothing.
void SWaveformControl_constructor_proxy(void*) {}
void SWaveformControl_destructor_proxy(void*) {}

}  // namespace

void CWaveformControl::reset()
{
    type = eWaveType_Constant;
    bias = amplitude = frequency = phaseShift = 0.0f;
}

bool CWaveformControl::loadBinary(CInStream& in)
{
    int32_t version = 0;
    if (!readBinary(in, &version))
        return false;
    if (version != kVersion)
        GTFO("Wrong CWaveformControl binary version");
    return readBinary(in, &type) && readBinary(in, &bias) && readBinary(in, &amplitude) &&
           readBinary(in, &frequency) && readBinary(in, &phaseShift);
}

float CWaveformControl::compute(float t) const
{
    const float p = phaseShift + t * frequency;
    // Just below a whole period the fraction rounds up to 1: that is the
    // next period's start (a square wave would otherwise reach 2).
    float f = p - std::floor(p);
    if (f >= 1.0f)
        f = 0.0f;
    float w = 0.0f;
    switch (type) {
    case eWaveType_Saw:
        w = f;
        break;
    case eWaveType_Square:
        w = std::floor(2.0f * f);
        break;
    case eWaveType_Sine:
        w = fsin(kWaveTwoPi * f);
        break;
    case eWaveType_Triangle:
        w = 2.0f * f;
        if (w > 1.0f)
            w = 2.0f - w;
        break;
    case eWaveType_OnOnOff:
        w = 1.0f - std::floor(1.5f * f);
        break;
    case eWaveType_OffOffOn:
        w = std::floor(1.5f * f);
        break;
    default:
        break;
    }
    return bias + amplitude * w;
}

CWaveformControl& CWaveformControl::operator=(const SWaveformControl& s)
{
    copyWaveFields(*this, s);
    return *this;
}

SWaveformControl& SWaveformControl::operator=(const CWaveformControl& c)
{
    copyWaveFields(*this, c);
    return *this;
}

void SWaveformControl::initClass()
{
    VeskoVirtualMachine::exportClass("SWaveformControl", nullptr, (int)sizeof(SWaveformControl));
    VeskoVirtualMachine::exportNativeFunction("SWaveformControl", "void constructor()",
                                              SWaveformControl_constructor_proxy);
    VeskoVirtualMachine::exportNativeFunction("SWaveformControl", "void destructor()",
                                              SWaveformControl_destructor_proxy);
    VeskoVirtualMachine::exportMemberVariable("SWaveformControl", "EWaveType type",
                                              offsetof(SWaveformControl, type));
    VeskoVirtualMachine::exportMemberVariable("SWaveformControl", "float bias", offsetof(SWaveformControl, bias));
    VeskoVirtualMachine::exportMemberVariable("SWaveformControl", "float amplitude",
                                              offsetof(SWaveformControl, amplitude));
    VeskoVirtualMachine::exportMemberVariable("SWaveformControl", "float frequency",
                                              offsetof(SWaveformControl, frequency));
    VeskoVirtualMachine::exportMemberVariable("SWaveformControl", "float phaseShift",
                                              offsetof(SWaveformControl, phaseShift));
}

void WaveformControlGlobals::initClass()
{
    static const struct {
        const char* name;
        int value;
    } kWaveTypes[] = {{"eWaveType_Constant", 0}, {"eWaveType_Saw", 1},      {"eWaveType_Square", 2},
                      {"eWaveType_Sine", 3},     {"eWaveType_Triangle", 4}, {"eWaveType_OnOnOff", 5},
                      {"eWaveType_OffOffOn", 6}};
    static const char* const kSlots[] = {"e2DTransformController_Animation", "e2DTransformController_Rotation",
                                         "e2DTransformController_UScale",    "e2DTransformController_VScale",
                                         "e2DTransformController_UTrans",    "e2DTransformController_VTrans"};
    VeskoVirtualMachine::exportEnum("EWaveType");
    for (const auto& w : kWaveTypes)
        VeskoVirtualMachine::exportEnumValue("EWaveType", w.name, w.value);
    VeskoVirtualMachine::exportEnum("E2DTransformControllerSlot");
    for (int i = 0; i < e2DTransformController_Count; ++i)
        VeskoVirtualMachine::exportEnumValue("E2DTransformControllerSlot", kSlots[i], i);
}

// ---- C2DTransform ------------------------------------------------------------

void C2DTransform::reset()
{
    flags = 0;
    for (CWaveformControl& c : controllers)
        c.reset();
    controllers[e2DTransformController_Animation].amplitude = 1.0f;
    for (int slot = e2DTransformController_Rotation; slot < e2DTransformController_Count; ++slot)
        controllers[slot].frequency = 1.0f;
    controllers[e2DTransformController_UScale].bias = 1.0f;
    controllers[e2DTransformController_VScale].bias = 1.0f;
    frameColumns = frameRows = 1;
    frameListCount = 0;
    for (SFrame& f : frameList)
        f = SFrame{0, 0.0f};
}

bool C2DTransform::loadBinary(CInStream& in)
{
    int32_t version = 0;
    if (!readBinary(in, &version))
        return false;
    if (version != kVersion)
        GTFO("Invalid C2DTransform version %d", version);
    bool ok = readBinary(in, &flags);
    for (int i = 0; ok && i < e2DTransformController_Count; ++i)
        ok = controllers[i].loadBinary(in);
    ok = ok && readBinary(in, &frameColumns) && readBinary(in, &frameRows) && readBinary(in, &frameListCount);
    // The grid divides texture coordinates and frame indices; the list has
    // room for 16 entries.
    ok = ok && frameColumns >= 1 && frameRows >= 1 && frameListCount >= 0 && frameListCount <= kMaxFrames;
    for (int i = 0; ok && i < frameListCount; ++i)
        ok = readBinary(in, &frameList[i].index) && readBinary(in, &frameList[i].time);
    if (!ok)
        reset();
    return ok;
}

int C2DTransform::currentFrame(float t) const
{
    const CWaveformControl& anim = controllers[e2DTransformController_Animation];
    if (frameListCount > 0) {
        const float p = anim.phaseShift + t * anim.frequency;
        const float at = (p - std::floor(p)) * frameList[frameListCount - 1].time;
        int lo = 0, hi = frameListCount - 1;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (frameList[mid].time > at)
                hi = mid;
            else
                lo = mid + 1;
        }
        return frameList[lo].index;
    }
    // Toward zero; a value beyond the int range (a damaged record) is held
    // at its end instead of overflowing the conversion.
    const double frame = std::floor((double)(anim.compute(t) * (float)frameCount()));
    if (!(frame > -2147483648.0))
        return frame != frame ? 0 : INT32_MIN;
    return frame < 2147483647.0 ? (int)frame : INT32_MAX;
}

void C2DTransform::computeTransform(float t, float* m) const
{
    float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
    if (hasRotation()) {
        float s, c;
        sinCos(s, c, controllers[e2DTransformController_Rotation].compute(t) * kWaveDegToRad);
        m00 = c;
        m01 = -s;
        m10 = s;
        m11 = c;
    }
    if (hasScale()) {
        const float su = controllers[e2DTransformController_UScale].compute(t);
        const float sv = controllers[e2DTransformController_VScale].compute(t);
        m00 *= su;
        m01 *= su;
        m10 *= sv;
        m11 *= sv;
    }
    // Rotation and scale act about the texture centre.
    float tu = -0.5f * (m00 + m01);
    float tv = -0.5f * (m10 + m11);
    if (hasAnimationFrames() && frameColumns >= 1 && frameRows >= 1) {
        const float ru = 1.0f / (float)frameColumns;
        const float rv = 1.0f / (float)frameRows;
        m00 *= ru;
        m01 *= ru;
        tu *= ru;
        m10 *= rv;
        m11 *= rv;
        tv *= rv;
        const int index = currentFrame(t);
        const int column = index % frameColumns;
        const int row = index / frameColumns;
        tu += ((float)column + 0.5f) * ru;
        tv += ((float)row + 0.5f) * rv;
        if (hasTranslation()) {
            tu += ru * controllers[e2DTransformController_UTrans].compute(t);
            tv += rv * controllers[e2DTransformController_VTrans].compute(t);
        }
    } else {
        tu += 0.5f;
        tv += 0.5f;
        if (hasTranslation()) {
            tu += controllers[e2DTransformController_UTrans].compute(t);
            tv += controllers[e2DTransformController_VTrans].compute(t);
        }
    }
    const float out[8] = {m00, m01, 0.0f, tu, m10, m11, 0.0f, tv};
    for (int i = 0; i < 8; ++i)
        m[i] = out[i];
}

void C2DTransform::slam()
{
    if (frameColumns < 1)
        frameColumns = 1;
    if (frameRows < 1)
        frameRows = 1;
    flags = 0;
    CWaveformControl& anim = controllers[e2DTransformController_Animation];
    anim.bias = 0.0f;
    anim.amplitude = 1.0f;
    if (frameColumns > 1 || frameRows > 1) {
        flags |= kFlagAnimationFrames;
        if (frameListCount > 0) {
            if (frameListCount > 1)
                flags |= kFlagTimeVarying;
            const float last = frameList[frameListCount - 1].time;
            anim.frequency = last > 0.0f ? 1.0f / last : 0.0f;
        } else if (!anim.isConstant()) {
            flags |= kFlagTimeVarying;
        }
    }
    const CWaveformControl& rot = controllers[e2DTransformController_Rotation];
    if (!isNeutral(rot, 0.0f)) {
        flags |= kFlagRotation;
        if (!rot.isConstant())
            flags |= kFlagTimeVarying;
    }
    const CWaveformControl& su = controllers[e2DTransformController_UScale];
    const CWaveformControl& sv = controllers[e2DTransformController_VScale];
    if (!isNeutral(su, 1.0f) || !isNeutral(sv, 1.0f)) {
        flags |= kFlagScale;
        if (!su.isConstant() || !sv.isConstant())
            flags |= kFlagTimeVarying;
    }
    const CWaveformControl& tu = controllers[e2DTransformController_UTrans];
    const CWaveformControl& tv = controllers[e2DTransformController_VTrans];
    if (!isNeutral(tu, 0.0f) || !isNeutral(tv, 0.0f)) {
        flags |= kFlagTranslation;
        if (!tu.isConstant() || !tv.isConstant())
            flags |= kFlagTimeVarying;
    }
}

bool C2DTransform::operator==(const C2DTransform& other) const
{
    for (int i = 0; i < e2DTransformController_Count; ++i)
        if (!sameController(controllers[i], other.controllers[i]))
            return false;
    if (frameListCount != other.frameListCount)
        return false;
    for (int i = 0; i < frameListCount; ++i)
        if (frameList[i].index != other.frameList[i].index || frameList[i].time != other.frameList[i].time)
            return false;
    return flags == other.flags && frameColumns == other.frameColumns && frameRows == other.frameRows;
}
