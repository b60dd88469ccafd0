// The script face of post-processing: the struct SDOFPlanes, the class
// CPostProcessFx with its global postProcessFx, and the "PostProcessFx"
// tweakables.
#include "engine/render/post_process.h"

#include "engine/core/vartable.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <utility>

namespace {

// Used both for the exports and for the message about a null object, so the two agree on the class
// name.
const char* const kClass = "CPostProcessFx";
const char* const kCategory = "PostProcessFx";

// The object of a method's frame (slot 0, or slot 1 after a result); a null
// one raises the method's message.
CPostProcessFx* scriptObject(void* frame, int offset, const char* method)
{
    // The offset counts bytes in the frame. Methods without a result pass 0, while one returning a
    // value passes 4, as the result takes the first slot.
    return veskoFrameObjectOrReport<CPostProcessFx>(frame, offset, kClass, method);
}

// Methods that set one value from one argument, registered from tables.
struct SFlagMethod {
    // The signature as scripts declare it, passed unchanged to the virtual machine.
    const char* declaration;
    // The name put in the null-object message. For some rows it differs from the declared name by
    // a vesko_ prefix.
    const char* method;
    // The static the proxy writes, shared by all users of the post-processing object.
    bool* flag;
    // True for the rows that also set lerpTimer to 1 after writing the flag.
    bool restartsLerp;
};
// Row order matters, because initClass() exports this table by index ranges: row 0 alone, rows 1
// to 7, then rows 8 to 11. A row inserted in the middle shifts the ranges after it.
const SFlagMethod kFlagMethods[] = {
    {"void enableDOF(bool flag)", "vesko_enableDOF", &CPostProcessFx::enableDOF, false},
    {"void enableHDR(bool flag)", "vesko_enableHDR", &CPostProcessFx::enableHDR, false},
    {"void enableColorCurves(bool flag)", "vesko_enableColorCurves", &CPostProcessFx::enableColorCurves, false},
    {"void enableColorCurvesHDR(bool flag)", "vesko_enableColorCurvesHDR", &CPostProcessFx::enableColorCurvesHDR,
     false},
    {"void enableDistortion(bool flag)", "vesko_enableDistortion", &CPostProcessFx::enableDistortion, false},
    {"void tearUseStencil(bool flag)", "vesko_tearUseStencil", &CPostProcessFx::tearUseStencil, false},
    {"void blurUseStencil(bool flag)", "vesko_blurUseStencil", &CPostProcessFx::blurUseStencil, false},
    {"void filmGrainUseStencil(bool flag)", "vesko_filmGrainUseStencil", &CPostProcessFx::filmGrainUseStencil,
     false},
    {"void setGrainEnable(bool value)", "setGrainEnable", &CPostProcessFx::enableFilmGrain, true},
    {"void setGrainFast(bool value)", "setGrainFast", &CPostProcessFx::fastFilmGrain, true},
    {"void setVignetteEnable(bool value)", "setVignetteEnable", &CPostProcessFx::enableVignette, true},
    {"void setFilmScratchEnable(bool value)", "setFilmScratchEnable", &CPostProcessFx::enableFilmScratch, true},
};

// Describes a method that stores a target and lets process() move the value there.
struct STargetMethod {
    const char* declaration;
    const char* method;
    // The value whose desired field is set. Its current value changes only when process() next
    // runs.
    SPostLerp* value;
};
// Exported in two parts, rows 0 to 5 and rows 6 to 17. Their arguments go to setTarget() without
// limits, unlike contrast and brightness, which have their own proxies and are clamped.
const STargetMethod kTargetMethods[] = {
    {"void setBloomIntensity(float intensity)", "setBloomIntensity", &CPostProcessFx::bloomIntensity},
    {"void setBloomMultiplier(float mult)", "setBloomMultiplier", &CPostProcessFx::bloomMultiplier},
    {"void setBloomSize(float size)", "setBloomSize", &CPostProcessFx::bloomSize},
    {"void setDistortionAmount(float intensity)", "setDistortionAmount", &CPostProcessFx::distortionAmount},
    {"void setExposure(float exp)", "setExposure", &CPostProcessFx::exposure},
    {"void setEmissive(float v)", "setEmissive", &CPostProcessFx::emissive},
    {"void setRedMin(float value)", "setRedMin", &CPostProcessFx::redMin},
    {"void setRedScale(float value)", "setRedScale", &CPostProcessFx::redScale},
    {"void setRedMax(float value)", "setRedMax", &CPostProcessFx::redMax},
    {"void setGreenMin(float value)", "setGreenMin", &CPostProcessFx::greenMin},
    {"void setGreenScale(float value)", "setGreenScale", &CPostProcessFx::greenScale},
    {"void setGreenMax(float value)", "setGreenMax", &CPostProcessFx::greenMax},
    {"void setBlueMin(float value)", "setBlueMin", &CPostProcessFx::blueMin},
    {"void setBlueScale(float value)", "setBlueScale", &CPostProcessFx::blueScale},
    {"void setBlueMax(float value)", "setBlueMax", &CPostProcessFx::blueMax},
    {"void setTearMinHeight(float value)", "setTearMinHeight", &CPostProcessFx::tearMinHeight},
    {"void setTearMaxHeight(float value)", "setTearMaxHeight", &CPostProcessFx::tearMaxHeight},
    {"void setTearMaxOffset(float value)", "setTearMaxOffset", &CPostProcessFx::tearMaxOffset},
};

// Values written directly (a float or an int); restart the lerp weight.
struct SDirectMethod {
    // The argument type in this text must match the pointer that is set below, since it is that
    // pointer which decides how the frame slot is read.
    const char* declaration;
    const char* method;
    // Exactly one of this and intValue is set in each row. The proxy tests this one first and
    // otherwise writes through intValue without checking it.
    float* floatValue;
    int* intValue;
};
// The three setStreak methods at the end write the largeScratch values, not the streak settings of
// the bloom, which no script method here reaches.
const SDirectMethod kDirectMethods[] = {
    {"void setGrainSize(float value)", "setGrainSize", &CPostProcessFx::grainSize, nullptr},
    {"void setGrainValue(float value)", "setGrainValue", &CPostProcessFx::grainValue, nullptr},
    {"void setVignetteAlpha(float value)", "setVignetteAlpha", &CPostProcessFx::vignetteAlpha, nullptr},
    {"void setVignettePulseRate(float value)", "setVignettePulseRate", &CPostProcessFx::vignettePulseRate, nullptr},
    {"void setVignettePulseAmount(float value)", "setVignettePulseAmount", &CPostProcessFx::vignettePulseAmount,
     nullptr},
    {"void setVignetteTextureOffset(float value)", "setVignetteTextureOffset",
     &CPostProcessFx::vignetteTextureOffset, nullptr},
    {"void setSplotchAlpha(float value)", "setSplotchAlpha", &CPostProcessFx::splotchAlpha, nullptr},
    {"void setSplotchSize(float value)", "setSplotchSize", &CPostProcessFx::splotchSize, nullptr},
    {"void setSplotchFrequency(int value)", "setSplotchFrequency", nullptr, &CPostProcessFx::splotchFrequency},
    {"void setHairDirtAlpha(float value)", "setHairDirtAlpha", &CPostProcessFx::hairDirtAlpha, nullptr},
    {"void setHairDirtSize(float value)", "setHairDirtSize", &CPostProcessFx::hairDirtSize, nullptr},
    {"void setHairDirtFrequency(int value)", "setHairDirtFrequency", nullptr, &CPostProcessFx::hairDirtFrequency},
    {"void setStreakAlpha(float value)", "setStreakAlpha", &CPostProcessFx::largeScratchAlpha, nullptr},
    {"void setStreakSize(float value)", "setStreakSize", &CPostProcessFx::largeScratchXPos, nullptr},
    {"void setStreakFrequency(int value)", "setStreakFrequency", nullptr, &CPostProcessFx::largeScratchFrequency},
};

// The virtual machine calls a plain function that receives only the frame, so the row number has
// to be part of the function itself. Each N yields its own function bound to one row.
template <size_t N> void flagProxy(void* frame)
{
    const SFlagMethod& m = kFlagMethods[N];
    // A null object has already been reported by scriptObject(), so the proxy just leaves without
    // changing the flag.
    if (!scriptObject(frame, 0, m.method))
        return;
    *m.flag = veskoFrameBool(frame, 4);
    // Flags are not lerped. What this restarts is the shared weight, so values still in transition
    // begin again from their last.
    if (m.restartsLerp)
        CPostProcessFx::lerpTimer = 1.0f;
}

template <size_t N> void targetProxy(void* frame)
{
    const STargetMethod& m = kTargetMethods[N];
    // The object takes the first 4 bytes of the frame, so the argument is at offset 4.
    if (scriptObject(frame, 0, m.method))
        CPostProcessFx::setTarget(*m.value, veskoFrameFloat(frame, 4));
}

template <size_t N> void directProxy(void* frame)
{
    const SDirectMethod& m = kDirectMethods[N];
    if (!scriptObject(frame, 0, m.method))
        return;
    // The slot is read as a float or as an int depending on the row. Reading it as the wrong type
    // would reinterpret its bits instead of converting the number.
    if (m.floatValue)
        *m.floatValue = veskoFrameFloat(frame, 4);
    else
        *m.intValue = veskoFrameInt(frame, 4);
    // The value itself applies at once. Only the shared weight of the lerped values is restarted.
    CPostProcessFx::lerpTimer = 1.0f;
}

// C++ accepts class templates but not function templates as template template arguments, so these
// structs wrap the proxies to let proxies() take any of the three kinds.
template <size_t N> struct SFlagProxy { static void call(void* f) { flagProxy<N>(f); } };
template <size_t N> struct STargetProxy { static void call(void* f) { targetProxy<N>(f); } };
template <size_t N> struct SDirectProxy { static void call(void* f) { directProxy<N>(f); } };

using TProxy = void (*)(void*);
// Expands an index list into one function pointer per row: the indices 0, 1, 2 give P<0>::call,
// P<1>::call, P<2>::call.
template <template <size_t> class P, size_t... I> std::array<TProxy, sizeof...(I)> proxies(std::index_sequence<I...>)
{
    return {{P<I>::call...}};
}
// The row count is deduced from the table, so the proxies always match it in number and order and
// cannot be paired with the wrong row.
template <template <size_t> class P, class T, size_t N> std::array<TProxy, N> proxiesFor(const T (&)[N])
{
    return proxies<P>(std::make_index_sequence<N>());
}

// Exports the methods [from, to) of a table with their proxies.
template <class T, size_t N>
void exportRange(const T (&table)[N], const std::array<TProxy, N>& proxy, size_t from, size_t to)
{
    // The upper bound is not included, so a range of 1 to 8 exports seven methods. The bounds are
    // not checked against N, so callers must stay within the table.
    for (size_t i = from; i < to; ++i)
        VeskoVirtualMachine::exportNativeFunction(kClass, table[i].declaration, proxy[i]);
}

// Methods with their own argument handling.
void CPostProcessFx_reset_proxy(void* frame)
{
    // Needs the object pointer itself, as reset() also writes the window and the timer held in the
    // instance.
    if (CPostProcessFx* fx = scriptObject(frame, 0, "reset"))
        fx->reset();
}

void CPostProcessFx_setDOFPlanes_proxy(void* frame)
{
    // A null argument needs no test here, because setDOFPlanes() ignores it.
    if (CPostProcessFx* fx = scriptObject(frame, 0, "setDOFPlanes"))
        fx->setDOFPlanes(veskoFrameObject<SDOFPlanes>(frame, 4));
}

void CPostProcessFx_setDOFSettings_proxy(void* frame)
{
    // Each argument takes a 4-byte slot, the bool included: flag at 4, planes at 8, time at 12.
    // Null planes make setDOFSettings() ignore the call.
    if (CPostProcessFx* fx = scriptObject(frame, 0, "setDOFSettings"))
        fx->setDOFSettings(veskoFrameBool(frame, 4), veskoFrameObject<SDOFPlanes>(frame, 8),
                           veskoFrameFloat(frame, 12));
}

void CPostProcessFx_getDOFSettings_proxy(void* frame)
{
    if (!scriptObject(frame, 0, "getDOFSettings"))
        return;
    // The script's bool is passed by reference and written as a full 32-bit word, 0 or 1.
    uint32_t* enabled = veskoFrameObject<uint32_t>(frame, 4);
    SDOFPlanes* info = veskoFrameObject<SDOFPlanes>(frame, 8);
    // Both targets are tested before either is written, so a call with one null reference changes
    // nothing.
    if (!enabled || !info)
        return;
    *enabled = CPostProcessFx::enableDOF ? 1u : 0u;
    *info = CPostProcessFx::dofPlanes;
}

void CPostProcessFx_setSaturation_proxy(void* frame)
{
    if (scriptObject(frame, 0, "setSaturation"))
        CPostProcessFx::setSaturation(veskoFrameFloat(frame, 4));
}

void CPostProcessFx_setSaturationView_proxy(void* frame)
{
    // The result is ignored because a bad view has already raised the script error inside the
    // setter. The same holds for the bright threshold and Gen2 proxies below.
    if (scriptObject(frame, 0, "setSaturationView"))
        CPostProcessFx::setSaturationView(veskoFrameFloat(frame, 4), veskoFrameInt(frame, 8));
}

void CPostProcessFx_setContrast_proxy(void* frame)
{
    // The setter limits the value to 0 to 2, so no check is needed here.
    if (scriptObject(frame, 0, "setContrast"))
        CPostProcessFx::setContrast(veskoFrameFloat(frame, 4));
}

void CPostProcessFx_setBrightness_proxy(void* frame)
{
    // Limited to -1 to 1 by the setter.
    if (scriptObject(frame, 0, "setBrightness"))
        CPostProcessFx::setBrightness(veskoFrameFloat(frame, 4));
}

void CPostProcessFx_setBrightThreshold_proxy(void* frame)
{
    if (scriptObject(frame, 0, "setBrightThreshold"))
        CPostProcessFx::setBrightThreshold(veskoFrameFloat(frame, 4));
}

void CPostProcessFx_setDOFSettings_Gen2_proxy(void* frame)
{
    // Three ints at offsets 4, 8 and 12, in the order the setter checks them.
    if (scriptObject(frame, 0, "setDOFSettings_Gen2"))
        CPostProcessFx::setDOFSettingsGen2(veskoFrameInt(frame, 4), veskoFrameInt(frame, 8), veskoFrameInt(frame, 12));
}

void CPostProcessFx_getDefaultSaturation_proxy(void* frame)
{
    // The only method here with a result: the float goes into slot 0, which moves the object to
    // offset 4. The constant equals the saturation that reset() sets, so change both together. On
    // a null object the result slot is left as it was.
    if (scriptObject(frame, 4, "getDefaultSaturation"))
        setVeskoFrameFloat(frame, 0, 1.0f);
}

void CPostProcessFx_resetFilmGrainValues_proxy(void* frame)
{
    if (scriptObject(frame, 0, "resetFilmGrainValues"))
        CPostProcessFx::resetFilmGrainValues();
}

void CPostProcessFx_resetVignetteValues_proxy(void* frame)
{
    if (scriptObject(frame, 0, "resetVignetteValues"))
        CPostProcessFx::resetVignetteValues();
}

void CPostProcessFx_resetFilmScratchValues_proxy(void* frame)
{
    if (scriptObject(frame, 0, "resetFilmScratchValues"))
        CPostProcessFx::resetFilmScratchValues();
}

void CPostProcessFx_setBlurAmount_proxy(void* frame)
{
    // Stored directly in the static, with no lerp and no limit.
    if (CPostProcessFx* fx = scriptObject(frame, 0, "setBlurAmount"))
        fx->setBlurAmount(veskoFrameFloat(frame, 4));
}

void CPostProcessFx_setLerpTime_proxy(void* frame)
{
    // Sets the remaining weight itself. A value of 0.5 makes the blend continue from halfway and
    // end after half a second. With 0, the next process() call takes the current values as settled
    // and drops pending targets.
    if (scriptObject(frame, 0, "setLerpTime"))
        CPostProcessFx::lerpTimer = veskoFrameFloat(frame, 4);
}

// A new struct starts from the current planes.
void SDOFPlanes_constructor_proxy(void* frame)
{
    // The object in slot 0 is the new struct itself. Starting from the current planes lets a
    // script change one depth and hand the rest back as they were.
    if (SDOFPlanes* planes = veskoFrameObject<SDOFPlanes>(frame, 0))
        *planes = CPostProcessFx::dofPlanes;
}

// The struct holds four floats and owns nothing, so there is nothing to release.
void SDOFPlanes_destructor_proxy(void*) {}

}  // namespace

void CPostProcessFx::initDebugInfo()
{
    // Without a variable table nothing is registered, and reset() carries on normally.
    if (!gGVars)
        return;
    gGVars->insertBool(kCategory, "DOF Enable", &enableDOF);
    // The tweakables point at the current planes, not the desired ones, so an edit made during a
    // transition is pulled on toward the target.
    gGVars->insertFloat(kCategory, "DOF near start depth", &dofPlanes.nearStartDepth, 0, 100, 0.5f,
                        eUnitDimension_None);
    gGVars->insertFloat(kCategory, "DOF near end depth", &dofPlanes.nearEndDepth, 0, 100, 0.5f, eUnitDimension_None);
    gGVars->insertFloat(kCategory, "DOF far start depth", &dofPlanes.farStartDepth, 0, 10000, 1.0f,
                        eUnitDimension_None);
    gGVars->insertFloat(kCategory, "DOF far end depth", &dofPlanes.farEndDepth, 0, 10000, 1.0f, eUnitDimension_None);
    gGVars->insertBool(kCategory, "enableHDR", &enableHDR);
    // Bound to the current value. An edit lasts only while no lerp is running, as process()
    // recomputes the value during one and adopts it as the target otherwise.
    gGVars->insertFloat(kCategory, "exposure", &exposure.value, 0, 1, 0.01f, eUnitDimension_None);
}

void CPostProcessFx::initClass()
{
    // The size and the member offsets come from the C++ struct, so the script layout follows it. A
    // new field still needs its own export line.
    VeskoVirtualMachine::exportClass("SDOFPlanes", nullptr, sizeof(SDOFPlanes));
    VeskoVirtualMachine::exportNativeFunction("SDOFPlanes", "void constructor()", SDOFPlanes_constructor_proxy);
    VeskoVirtualMachine::exportNativeFunction("SDOFPlanes", "void destructor()", SDOFPlanes_destructor_proxy);
    VeskoVirtualMachine::exportMemberVariable("SDOFPlanes", "float nearStartDepth", offsetof(SDOFPlanes, nearStartDepth));
    VeskoVirtualMachine::exportMemberVariable("SDOFPlanes", "float nearEndDepth", offsetof(SDOFPlanes, nearEndDepth));
    VeskoVirtualMachine::exportMemberVariable("SDOFPlanes", "float farStartDepth", offsetof(SDOFPlanes, farStartDepth));
    VeskoVirtualMachine::exportMemberVariable("SDOFPlanes", "float farEndDepth", offsetof(SDOFPlanes, farEndDepth));

    VeskoVirtualMachine::exportClass(kClass, nullptr, -1);
    // Scripts reach the object through this global, which is bound to the address gPostProcessFx
    // holds at this moment.
    VeskoVirtualMachine::exportGlobalVariable("CPostProcessFx postProcessFx", gPostProcessFx, nullptr, nullptr);
    // The lengths are written out and must equal the row counts of the tables. Adding a row
    // without changing its number here fails to compile.
    const std::array<TProxy, 12> flags = proxiesFor<SFlagProxy>(kFlagMethods);
    const std::array<TProxy, 18> targets = proxiesFor<STargetProxy>(kTargetMethods);
    const std::array<TProxy, 15> direct = proxiesFor<SDirectProxy>(kDirectMethods);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void reset()", CPostProcessFx_reset_proxy);
    // Row 0 is enableDOF, exported apart from the other flags so that it sits beside the
    // depth-of-field methods.
    exportRange(kFlagMethods, flags, 0, 1);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setDOFPlanes(@SDOFPlanes info)",
                                              CPostProcessFx_setDOFPlanes_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass,
                                              "void setDOFSettings(bool bEnable, @SDOFPlanes info, "
                                              "float fTransitionTime)",
                                              CPostProcessFx_setDOFSettings_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void getDOFSettings(@bool bEnabled, @SDOFPlanes info)",
                                              CPostProcessFx_getDOFSettings_proxy);
    // Rows 1 to 7, from enableHDR to filmGrainUseStencil.
    exportRange(kFlagMethods, flags, 1, 8);
    exportRange(kTargetMethods, targets, 0, 6);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setSaturation(float v)", CPostProcessFx_setSaturation_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setSaturationView(float v, int nView)",
                                              CPostProcessFx_setSaturationView_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setContrast(float contrast)",
                                              CPostProcessFx_setContrast_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setBrightness(float brightness)",
                                              CPostProcessFx_setBrightness_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setBrightThreshold(float threshold)",
                                              CPostProcessFx_setBrightThreshold_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass,
                                              "void setDOFSettings_Gen2(int startDistance, int step, int opacity)",
                                              CPostProcessFx_setDOFSettings_Gen2_proxy);
    // Continues where the first target range stopped, covering the colour and tear rows.
    exportRange(kTargetMethods, targets, 6, 18);
    exportRange(kFlagMethods, flags, 8, 12);
    // With this the ranges cover each row of the three tables exactly once. When a table grows,
    // its last upper bound must grow too, or the new method is never exported.
    exportRange(kDirectMethods, direct, 0, 15);
    VeskoVirtualMachine::exportNativeFunction(kClass, "float getDefaultSaturation()",
                                              CPostProcessFx_getDefaultSaturation_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void resetFilmGrainValues()",
                                              CPostProcessFx_resetFilmGrainValues_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void resetVignetteValues()",
                                              CPostProcessFx_resetVignetteValues_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void resetFilmScratchValues()",
                                              CPostProcessFx_resetFilmScratchValues_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setBlurAmount(float value)",
                                              CPostProcessFx_setBlurAmount_proxy);
    VeskoVirtualMachine::exportNativeFunction(kClass, "void setLerpTime(float value)", CPostProcessFx_setLerpTime_proxy);
}
