// The script face of the colour curves: the enum EColorCurvesColorChannel
// and the classes CColorCurvesManager and CColorCurvesHDRManager with their
// globals colorCurvesManager and colorCurvesHDRManager. Both classes export
// the same 21 methods in the same order (the HDR fill ends at 1023).
#include "engine/render/color_curves.h"

#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>

namespace {

// Publishes the two curve managers to the script machine and turns script calls into calls on
// them. One set of proxy templates, instantiated per manager class M, serves both: a proxy fetches
// the object from the call frame, reads its arguments from fixed slots and forwards them to the
// manager, writing a result back where there is one. The initClass functions at the end register
// the channel enum and, through exportCurveClass, each class with its global object and its table
// of declarations and proxies. A declaration and its proxy must agree on argument order and types,
// because the proxies read slots by position and nothing here compares the two.
template <class M> struct SCurveClass;
// The primary template has no body, so a proxy instantiated for a class without its own
// specialization fails to compile. The type word at the start of kGlobal has to be the same text
// as kName.
template <> struct SCurveClass<CColorCurvesManager> {
    static constexpr const char* kName = "CColorCurvesManager";
    static constexpr const char* kGlobal = "CColorCurvesManager colorCurvesManager";
    static CColorCurvesManager* object() { return &theColorCurvesManager; }
};
template <> struct SCurveClass<CColorCurvesHDRManager> {
    static constexpr const char* kName = "CColorCurvesHDRManager";
    static constexpr const char* kGlobal = "CColorCurvesHDRManager colorCurvesHDRManager";
    static CColorCurvesHDRManager* object() { return &theColorCurvesHDRManager; }
};

// The object of a method's frame (slot 0, or slot 1 after a result); a null
// one raises the method's message.
template <class M> M* scriptObject(void* frame, int offset, const char* method)
{
    // The offset is in bytes, unlike the slot numbers arg and floatArg take: 0 for a void method,
    // 4 for one that returns a value. The method name is only for the message and may differ from
    // the exported one, as "vesko_setCCValue" does from "setCCValue".
    return veskoFrameObjectOrReport<M>(frame, offset, SCurveClass<M>::kName, method);
}

// Slots are 4 bytes wide, so slot 5 is read at byte 20. In a void method the arguments start at
// slot 1, after the object; in one with a result they start at slot 2.
int arg(void* frame, int slot)
{
    return veskoFrameInt(frame, 4 * slot);
}

// The slot must have been declared float in the script signature; int slots go through arg
// instead.
float floatArg(void* frame, int slot)
{
    return veskoFrameFloat(frame, 4 * slot);
}

template <class M> void useProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "use"))
        m->use(arg(frame, 1));
}

template <class M> void inUseProxy(void* frame)
{
    // Slot 0 belongs to the result here, which moves the object to byte 4. With a null object the
    // result slot is left unwritten.
    if (M* m = scriptObject<M>(frame, 4, "inUse"))
        setVeskoFrameInt(frame, 0, m->inUse());
}

template <class M> void invalidateTextureProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "vesko_invalidateTexture"))
        m->invalidateTexture();
}

template <class M> void getNumberProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 4, "getNumberOfColorCurvesAllocated"))
        setVeskoFrameInt(frame, 0, m->getNumberOfColorCurvesAllocated());
}

template <class M> void getSizeProxy(void* frame)
{
    // The size is a static constant of the class, yet the object is still fetched so that a call
    // on a null one is reported as in the other methods.
    if (scriptObject<M>(frame, 4, "getColorCurveSize"))
        setVeskoFrameInt(frame, 0, M::getColorCurveSize());
}

template <class M> void setValueProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "vesko_setCCValue"))
        m->setCCValue(arg(frame, 1), arg(frame, 2), arg(frame, 3), arg(frame, 4), arg(frame, 5));
}

template <class M> void getValueProxy(void* frame)
{
    // Arguments begin at slot 2 because the result and the object take the first two. A set index
    // out of range gives the script -1.
    if (M* m = scriptObject<M>(frame, 4, "vesko_getCCValue"))
        setVeskoFrameInt(frame, 0, m->getCCValue(arg(frame, 2), arg(frame, 3), arg(frame, 4), arg(frame, 5)));
}

template <class M> void identityProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "setCCIdentity"))
        m->setCCIdentity(arg(frame, 1));
}

template <class M> void tableIdentityProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "setCCTableIdentity"))
        m->setCCTableIdentity(arg(frame, 1), arg(frame, 2), arg(frame, 3));
}

template <class M> void fillProxy(void* frame)
{
    // All six slots are read unconditionally, so a start or end the script omits must arrive in
    // slots 5 and 6 as the default from the declaration.
    if (M* m = scriptObject<M>(frame, 0, "setCCFill"))
        m->setCCFill(arg(frame, 1), arg(frame, 2), arg(frame, 3), arg(frame, 4), arg(frame, 5), arg(frame, 6));
}

// The spline methods: eleven (position, value) pairs from slot 4, each an
// int or a float as the type's bits say (bit 0 positions, bit 1 values).
template <class M, int kType> void splineProxy(void* frame)
{
    // Indexed by kType, so the order must follow ESplineDataType: 1 is float positions with int
    // values, 2 is the reverse.
    static const char* const kMethods[4] = {"setCCSplineIntInt", "setCCSplineFloatInt", "setCCSplineIntFloat",
                                            "setCCSplineFloatFloat"};
    M* m = scriptObject<M>(frame, 0, kMethods[kType]);
    if (!m)
        return;
    // Double holds both 32-bit ints and floats exactly, so one pair of arrays can carry the four
    // type combinations without loss.
    double positions[kColorCurveScriptSplinePoints], values[kColorCurveScriptSplinePoints];
    for (int i = 0; i < kColorCurveScriptSplinePoints; ++i) {
        // Pair i takes slots 4 + 2i and 5 + 2i, the last one (i = 10) slots 24 and 25. Reading a
        // slot with the wrong accessor would reinterpret its bits, not convert the number.
        positions[i] = (kType & 1) ? double(floatArg(frame, 4 + 2 * i)) : double(arg(frame, 4 + 2 * i));
        values[i] = (kType & 2) ? double(floatArg(frame, 5 + 2 * i)) : double(arg(frame, 5 + 2 * i));
    }
    // All eleven pairs go on, including those left at the default -1; setCCSplineScript tells the
    // unused ones by their negative values.
    m->setCCSplineScript(arg(frame, 1), arg(frame, 2), arg(frame, 3), positions, values,
                         typename M::ESplineDataType(kType));
}

template <class M> void hsvbcProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "setCCHSVBC"))
        m->setCCHSVBC(arg(frame, 1), floatArg(frame, 2), floatArg(frame, 3), floatArg(frame, 4), floatArg(frame, 5),
                      floatArg(frame, 6));
}

template <class M> void copyTableProxy(void* frame)
{
    // The destination triple (set, in, out) comes first, then the source triple, in the
    // declaration as in the call.
    if (M* m = scriptObject<M>(frame, 0, "copyCCTable"))
        m->copyCCTable(arg(frame, 1), arg(frame, 2), arg(frame, 3), arg(frame, 4), arg(frame, 5), arg(frame, 6));
}

template <class M> void copyProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "copyCC"))
        m->copyCC(arg(frame, 1), arg(frame, 2));
}

template <class M> void brightnessContrastProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "applyBrightnessContrast"))
        m->applyBrightnessContrast(arg(frame, 1), arg(frame, 2), floatArg(frame, 3), floatArg(frame, 4));
}

template <class M> void majorDiagonalProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "applyMajorDiagonal"))
        m->applyMajorDiagonal(arg(frame, 1), arg(frame, 2), arg(frame, 3));
}

template <class M> void lerpProxy(void* frame)
{
    if (M* m = scriptObject<M>(frame, 0, "setCCLerp"))
        m->setCCLerp(arg(frame, 1), arg(frame, 2), arg(frame, 3), floatArg(frame, 4));
}

template <class M> void blendProxy(void* frame)
{
    M* m = scriptObject<M>(frame, 0, "vesko_setCCBlend");
    if (!m)
        return;
    int sets[kColorCurveScriptBlendPairs];
    float weights[kColorCurveScriptBlendPairs];
    for (int i = 0; i < kColorCurveScriptBlendPairs; ++i) {
        // Pair i lies in slots 2 + 2i and 3 + 2i, so the ten pairs fill slots 2 to 21. Pairs the
        // script omits keep weight -1, which marks them as unused.
        sets[i] = arg(frame, 2 + 2 * i);
        weights[i] = floatArg(frame, 3 + 2 * i);
    }
    m->vesko_setCCBlend(arg(frame, 1), sets, weights);
}

// "void NAME(int ccDest, EColorCurvesColorChannel in, EColorCurvesColorChannel
// out, P table0 = -1, V value0 = -1, ...)" for the eleven pairs 0-9, a.
void splineDeclaration(char* out, size_t size, const char* name, const char* position, const char* value)
{
    // The buffer must hold the whole text: snprintf returns the length it wanted to write, so once
    // used passed size, the unsigned size - used would wrap to a huge number. The longest form,
    // setCCSplineFloatFloat, needs 515 characters plus the terminator.
    int used = std::snprintf(out, size,
                             "void %s(int ccDest, EColorCurvesColorChannel in, EColorCurvesColorChannel out", name);
    for (int i = 0; i < kColorCurveScriptSplinePoints; ++i) {
        // The eleventh pair is named with 'a' since '0' + 10 would be ':', which cannot stand in a
        // parameter name.
        const char suffix = i < 10 ? char('0' + i) : 'a';
        used += std::snprintf(out + used, size - size_t(used), ", %s table%c = -1, %s value%c = -1", position,
                              suffix, value, suffix);
    }
    std::snprintf(out + used, size - size_t(used), ")");
}

// Here tableN is the index of a source set, whereas in the spline declarations it is a point's
// position. The -1 default weights make a short call work, as blendProxy always reads ten pairs.
// The text comes to 337 characters, and the same size rule as in splineDeclaration applies.
void blendDeclaration(char* out, size_t size)
{
    int used = std::snprintf(out, size, "void setCCBlend(int ccDest");
    for (int i = 0; i < kColorCurveScriptBlendPairs; ++i)
        used += std::snprintf(out + used, size - size_t(used), ",int table%d=-1,float weight%d=-1", i, i);
    std::snprintf(out + used, size - size_t(used), ")");
}

template <class M> void exportCurveClass(const char* fillDeclaration)
{
    const char* const name = SCurveClass<M>::kName;
    // The class goes first because the global's declaration and the methods below refer to it by
    // name.
    VeskoVirtualMachine::exportClass(name, nullptr, -1);
    // Scripts get the address of the engine's own static object, so their edits act on the same
    // sets the engine uses.
    VeskoVirtualMachine::exportGlobalVariable(SCurveClass<M>::kGlobal, SCurveClass<M>::object(), nullptr, nullptr);
    char splineIntFloat[1024], splineIntInt[1024], splineFloatInt[1024], splineFloatFloat[1024], blend[512];
    splineDeclaration(splineIntFloat, sizeof splineIntFloat, "setCCSplineIntFloat", "int", "float");
    splineDeclaration(splineIntInt, sizeof splineIntInt, "setCCSplineIntInt", "int", "int");
    splineDeclaration(splineFloatInt, sizeof splineFloatInt, "setCCSplineFloatInt", "float", "int");
    splineDeclaration(splineFloatFloat, sizeof splineFloatFloat, "setCCSplineFloatFloat", "float", "float");
    blendDeclaration(blend, sizeof blend);
    struct SMethod {
        const char* declaration;
        void (*proxy)(void*);
    };
    // For the splines, the type words given to splineDeclaration and the kType of the proxy must
    // match: splineIntFloat is declared "int", "float" and read with type 2, int positions and
    // float values.
    const SMethod methods[] = {
        {"void use(int ccIndex)", useProxy<M>},
        {"int inUse()", inUseProxy<M>},
        {"void invalidateTexture()", invalidateTextureProxy<M>},
        {"int getNumberOfColorCurvesAllocated()", getNumberProxy<M>},
        {"int getColorCurveSize()", getSizeProxy<M>},
        {"void setCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out,int index,int value)",
         setValueProxy<M>},
        {"int getCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out,int index)",
         getValueProxy<M>},
        {"void setCCIdentity(int ccIndex)", identityProxy<M>},
        {"void setCCTableIdentity(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out)",
         tableIdentityProxy<M>},
        {fillDeclaration, fillProxy<M>},
        {splineIntFloat, splineProxy<M, M::eSplineIntFloat>},
        {splineIntInt, splineProxy<M, M::eSplineIntInt>},
        {splineFloatInt, splineProxy<M, M::eSplineFloatInt>},
        {splineFloatFloat, splineProxy<M, M::eSplineFloatFloat>},
        {"void setCCHSVBC(int ccIndex, float h, float s, float v, float b, float c)", hsvbcProxy<M>},
        {"void copyCCTable(int ccDest, EColorCurvesColorChannel inDest, EColorCurvesColorChannel outDest, "
         "int ccSrc, EColorCurvesColorChannel inSrc, EColorCurvesColorChannel outSrc)",
         copyTableProxy<M>},
        {"void copyCC(int ccDest, int ccSrc)", copyProxy<M>},
        {"void applyBrightnessContrast(int ccDest, int ccSrc, float brightness, float contrast)",
         brightnessContrastProxy<M>},
        {"void applyMajorDiagonal(int ccDest, int ccSrcDiag, int ccSrc)", majorDiagonalProxy<M>},
        {"void setCCLerp(int ccDest, int ccSrc0, int ccSrc1, float blend)", lerpProxy<M>},
        {blend, blendProxy<M>},
    };
    for (const SMethod& method : methods)
        VeskoVirtualMachine::exportNativeFunction(name, method.declaration, method.proxy);
}

}  // namespace

// The method declarations of both manager classes use this enum as a parameter type, while the
// proxies read such arguments as plain ints.
void ColorCurvesGlobals::initClass()
{
    VeskoVirtualMachine::exportEnum("EColorCurvesColorChannel");
    VeskoVirtualMachine::exportEnumValue("EColorCurvesColorChannel", "eCCRed", eCCRed);
    VeskoVirtualMachine::exportEnumValue("EColorCurvesColorChannel", "eCCGreen", eCCGreen);
    VeskoVirtualMachine::exportEnumValue("EColorCurvesColorChannel", "eCCBlue", eCCBlue);
    VeskoVirtualMachine::exportEnumValue("EColorCurvesColorChannel", "eCCAlpha", eCCAlpha);
}

void CColorCurvesManager::initClass()
{
    // The default end index, 255, is the last entry of a 256-entry table, so a call without a
    // range fills the whole curve. It repeats kMaxValue as text and has to change with it.
    exportCurveClass<CColorCurvesManager>(
        "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int val, "
        "int startIndex = 0, int endIndex = 255)");
}

void CColorCurvesHDRManager::initClass()
{
    // Only this default differs from the standard class: 1023 is the last of 1024 entries, and
    // with 255 a call without a range would fill just the first quarter.
    exportCurveClass<CColorCurvesHDRManager>(
        "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int val, "
        "int startIndex = 0, int endIndex = 1023)");
}
