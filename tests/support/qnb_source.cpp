// Effect file text sources: parsing, checking, writing, reading and printing.
#include "tests/support/qnb_source.h"

#include "tests/support/source_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// --- layouts ----------------------------------------------------------------

// The record of every variable type that can be created, by type code.
struct SQnbLayout {
    uint32_t type;
    const char* name;
    int count;
    EQnbField fields[40];
};

const SQnbLayout kVariableLayouts[] = {
    {2, "float-constant", 1, {eQnbField_Float}},
    {3, "float-range", 2, {eQnbField_Float, eQnbField_Float}},
    {4, "float-variance", 2, {eQnbField_Float, eQnbField_Float}},
    {5, "float-gaussian", 2, {eQnbField_Float, eQnbField_Float}},
    {6, "float-distribution", 1, {eQnbField_Pairs}},
    {7, "float-distribution-curve", 1, {eQnbField_Pairs}},
    {8, "float-code-input", 4, {eQnbField_Name, eQnbField_Float, eQnbField_Float, eQnbField_Float}},
    {9, "float-constant-curve", 1, {eQnbField_Curve}},
    {10, "float-range-curve", 2, {eQnbField_Curve, eQnbField_Curve}},
    {11, "float-variance-curve", 2, {eQnbField_Curve, eQnbField_Float}},
    {13, "vector-constant", 1, {eQnbField_Vector}},
    {14, "vector-range", 2, {eQnbField_Vector, eQnbField_Vector}},
    {15, "vector-box", 3, {eQnbField_Vector, eQnbField_Vector, eQnbField_Flag}},
    {16, "vector-perturb", 2, {eQnbField_Vector, eQnbField_Float}},
    {17, "vector-sphere", 3, {eQnbField_Vector, eQnbField_Float, eQnbField_Flag}},
    {18, "vector-code-input", 3, {eQnbField_Name, eQnbField_Vector, eQnbField_Float}},
    {19, "vector-orient-and-length", 2, {eQnbField_OrientRef, eQnbField_FloatRef}},
    {20, "vector-length-by-time", 2, {eQnbField_Vector, eQnbField_Curve}},
    {21, "vector-by-time", 3, {eQnbField_Curve, eQnbField_Curve, eQnbField_Curve}},
    {23, "orient-constant", 1, {eQnbField_Angles}},
    {24, "orient-random", 3, {eQnbField_Flag, eQnbField_Flag, eQnbField_Flag}},
    {25, "orient-variance", 2, {eQnbField_Angles, eQnbField_Angles}},
    {26, "orient-by-time", 3, {eQnbField_Curve, eQnbField_Curve, eQnbField_Curve}},
    {28, "color-constant", 1, {eQnbField_Colour}},
    {29, "color-constant-curve", 1, {eQnbField_ColourTrack}},
    {30, "orient-code-input", 2, {eQnbField_Name, eQnbField_Angles}},
    {31, "color-code-input", 2, {eQnbField_Name, eQnbField_Colour}},
    {32, "color-hsl-variance", 4, {eQnbField_Colour, eQnbField_Float, eQnbField_Float, eQnbField_Float}},
    {33, "color-range", 2, {eQnbField_Colour, eQnbField_Colour}},
    {34, "orient-random-direction", 2, {eQnbField_Angles, eQnbField_FloatRef}},
};

// Module types whose class records the tool knows; a module of any other
// type is refused.
constexpr EQnbField kFlag = eQnbField_Flag, kFloat = eQnbField_Float, kInt = eQnbField_Int,
                    kFloatRef = eQnbField_FloatRef, kName = eQnbField_Name;
const SQnbLayout kModuleLayoutTable[] = {
    {1, "particle-system", 6, {kInt, eQnbField_Offsets, kFlag, kFloat, kFloat, kInt}},
    {2, "emitter", 8, {kFlag, kFloatRef, kFloatRef, kFlag, kFloatRef, kFloatRef, kFloat, kFloat}},
    {3, "initial-velocity", 1, {eQnbField_VectorRef}},
    {4, "initial-size", 5, {kFlag, kFloatRef, kFloatRef, kFloatRef, kFloatRef}},
    {5, "initial-orientation", 2, {eQnbField_OrientRef, kInt}},
    {6, "initial-rotation-rate", 1, {eQnbField_OrientRef}},
    {7, "initial-color", 1, {eQnbField_ColourRef}},
    {8, "lifetime", 1, {kFloatRef}},
    {9, "acceleration", 1, {eQnbField_VectorRef}},
    {10, "drag", 2, {kFloatRef, kInt}},
    {11, "attraction", 2, {kFloatRef, kInt}},
    {12, "size-multiplier", 3, {kFloatRef, kFloatRef, kFloatRef}},
    {13, "color", 2, {eQnbField_ColourTrack, kFlag}},
    {14, "animated-texture", 5, {kInt, kFloat, kInt, kFlag, kFloatRef}},
    {15, "orient-with-velocity", 0, {}},
    // The quad renderer: axis, style, destBlend, sortMode; poly flags 0x80
    // and 0x40; texture; useMaterial, material, round normals and angle;
    // input A (per-component flag, four parameters) and input B; flip
    // chances, pivot, allPasses; node bits 31 and 28; near fade and cull,
    // maxLodAlpha, two-sided lighting, facePosZ.
    {16, "quad-renderer", 32,
     {kInt, kInt, kInt, kInt, kFlag, kFlag, kName, kFlag, kName, kFlag, kFloat, kFlag, eQnbField_Param,
      eQnbField_Param, eQnbField_Param, eQnbField_Param, kFlag, eQnbField_Param, eQnbField_Param, eQnbField_Param,
      eQnbField_Param, kFloat, kFloat, eQnbField_VectorRef, kInt, kFlag, kFlag, kFloat, kFloat, kInt, kFlag, kFlag}},
    {17, "strip-renderer", 12,
     {kInt, kInt, kName, kFlag, kName, kFloat, kFloatRef, kFloatRef, kInt, kFlag, kFlag, kInt}},
    {18, "meta-effect", 3, {kName, kFloatRef, kFlag}},
    {19, "collision-plane", 12,
     {kInt, kFloat, kFloat, kFlag, kFloat, kFlag, kFlag, kFloatRef, kFloatRef, kFloatRef, kFloat, kName}},
    {20, "model-renderer", 16,
     {kInt, eQnbField_Names, eQnbField_Name16, kFlag, eQnbField_Param, eQnbField_Param, eQnbField_Param,
      eQnbField_Param, eQnbField_Name16, kFlag, eQnbField_Param, eQnbField_Param, eQnbField_Param, eQnbField_Param,
      eQnbField_VectorRef, kInt}},
    {21, "deformable-model-renderer", 17,
     {kInt, kName, kName, eQnbField_Name16, kFlag, eQnbField_Param, eQnbField_Param, eQnbField_Param,
      eQnbField_Param, eQnbField_Name16, kFlag, eQnbField_Param, eQnbField_Param, eQnbField_Param, eQnbField_Param,
      eQnbField_VectorRef, kInt}},
    {22, "sound-effect", 2, {kName, kName}},
    {23, "collision", 10, {kName, kInt, kFloat, kFloat, kFlag, kFlag, kFloatRef, kFloatRef, kFloatRef, kName}},
    {24, "skeletal-emitter", 2, {eQnbField_Spare80, eQnbField_Bones}},
    {25, "region", 0, {}},
    {26, "sphere-shape", 7, {kFlag, kFloat, kFlag, kFloat, kFloat, kFloat, kFlag}},
    {27, "box-shape", 4, {kFlag, kFloat, eQnbField_Vector, kFlag}},
    {28, "cylinder-shape", 6, {kFlag, kFloat, kFlag, kFloat, kFloat, kFloat}},
    {29, "cone-shape", 5, {kFlag, kFloat, kFloat, kFloat, kFloat}},
    {30, "ordered-mesh-emitter", 17,
     {kFlag, kFloatRef, kFloatRef, kFlag, kFloatRef, kFloatRef, kName, kInt, kInt, kInt, kInt, kInt, kFlag, kFlag,
      kFlag, kFloatRef, kFloatRef}},
    {31, "rotational-acceleration", 1, {eQnbField_OrientRef}},
    {32, "rotational-drag", 1, {kFloatRef}},
    {33, "camera-shake", 6, {kFloat, kFloat, kFloat, kFloat, kFloat, kFloat}},
};
const SQnbLayout* const kModuleLayouts = kModuleLayoutTable;
const int kModuleLayoutCount = int(sizeof kModuleLayoutTable / sizeof kModuleLayoutTable[0]);

// Emission shapes of a module base record, by type code: `surface` and
// `thickness`, then the kind's own fields.
const SQnbLayout kShapeLayouts[] = {
    {1, "infinite", 2, {kFlag, kFloat}},
    {2, "point", 2, {kFlag, kFloat}},
    {3, "sphere", 7, {kFlag, kFloat, kFlag, kFloat, kFloat, kFloat, kFlag}},
    {4, "box", 4, {kFlag, kFloat, eQnbField_Vector, kFlag}},
    {5, "cylinder", 6, {kFlag, kFloat, kFlag, kFloat, kFloat, kFloat}},
    {6, "disk", 7, {kFlag, kFloat, kFlag, kFloat, kFloat, kFlag, kFlag}},
    {7, "cone", 5, {kFlag, kFloat, kFloat, kFloat, kFloat}},
};

const SQnbLayout* findLayout(const SQnbLayout* table, int count, uint32_t type)
{
    for (int i = 0; i < count; ++i)
        if (table[i].type == type)
            return &table[i];
    return nullptr;
}

const SQnbLayout* variableLayout(uint32_t type)
{
    return findLayout(kVariableLayouts, int(sizeof kVariableLayouts / sizeof kVariableLayouts[0]), type);
}

const SQnbLayout* moduleLayout(uint32_t type)
{
    return findLayout(kModuleLayouts, kModuleLayoutCount, type);
}

const SQnbLayout* shapeLayout(int32_t type)
{
    return type < 0 ? nullptr : findLayout(kShapeLayouts, int(sizeof kShapeLayouts / sizeof kShapeLayouts[0]), uint32_t(type));
}

// The variable family a reference field needs; -1 for other fields.
int refCategory(EQnbField kind)
{
    return kind == eQnbField_FloatRef    ? 0
           : kind == eQnbField_VectorRef ? 1
           : kind == eQnbField_OrientRef ? 2
           : kind == eQnbField_ColourRef ? 3
                                         : -1;
}

// Variable categories: 0 float, 1 vector, 2 orientation, 3 colour.
const char* const kCategoryNames[] = {"a float", "a vector", "an orientation", "a colour"};

int categoryOfType(uint32_t type)
{
    if (type >= 2 && type <= 11)
        return 0;
    if (type >= 13 && type <= 21)
        return 1;
    if ((type >= 23 && type <= 26) || type == 30 || type == 34)
        return 2;
    if (type == 28 || type == 29 || (type >= 31 && type <= 33))
        return 3;
    return -1;
}

// The built-in constants, named by -2 - k.
struct SQnbConstant {
    const char* name;
    int category;
};
const SQnbConstant kConstants[] = {{"zero-float", 0},  {"one-float", 0}, {"zero-vector", 1},
                                   {"zero-orient", 2}, {"white", 3},     {"black", 3}};
const int kConstantCount = 6;

// Frame references with names.
struct SQnbNamedRef {
    int32_t ref;
    const char* name;
};
const SQnbNamedRef kFrameRefs[] = {
    {-1, "screen"}, {-2, "world"}, {kQnbNoFrame, "none"}, {-4, "velocity"}, {-5, "face-camera"}};

const char* const kTrackModes[] = {"none", "once", "loop"};
const char* const kWaveTypes[] = {"constant", "saw", "square", "sine", "triangle", "on-on-off", "off-off-on"};

HostString quoted(const HostString& s) { return "'" + s + "'"; }

// --- text of values ---------------------------------------------------------

// The shortest decimal that reads back as the same float, without an
// exponent where nine digits allow it (30 rather than 3e+01).
HostString floatText(float v)
{
    char text[32], first[32] = "";
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(v));
        if (std::strtof(text, nullptr) != v && digits < 9)
            continue;
        if (!std::strchr(text, 'e'))
            return text;
        if (!first[0])
            std::memcpy(first, text, sizeof first);
    }
    return first;
}

HostString tripleText(const float* f)
{
    return floatText(f[0]) + "," + floatText(f[1]) + "," + floatText(f[2]);
}

HostString colourText(uint32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(c));
    return text;
}

HostString pairText(float a, float b) { return floatText(a) + ":" + floatText(b); }

HostString variableRefText(int32_t ref)
{
    if (ref == kQnbNoVariable)
        return "none";
    if (ref <= -2 && ref >= -1 - kConstantCount)
        return kConstants[-2 - ref].name;
    return hostNumber(ref);
}

HostString frameRefText(int32_t ref)
{
    for (const SQnbNamedRef& named : kFrameRefs)
        if (named.ref == ref)
            return named.name;
    return hostNumber(ref);
}

HostString namedCode(uint32_t code, const char* const* names, uint32_t count)
{
    return code < count ? HostString(names[code]) : hostNumber(code);
}

HostString curveText(const SQnbCurve& c)
{
    HostString text = c.scaled ? "scaled " : "";
    if (c.type == 0)
        return text + "const " + floatText(c.constant);
    if (c.type == 1) {
        text += "track " + namedCode(c.mode, kTrackModes, 3) + " " + hostNumber((long long)c.keys.size());
        for (const SQnbKey& k : c.keys)
            text += " " + pairText(k.time, k.value);
        return text;
    }
    return text + "wave " + namedCode(uint32_t(c.wave), kWaveTypes, 7) + " " + floatText(c.bias) + " " +
           floatText(c.amplitude) + " " + floatText(c.frequency) + " " + floatText(c.phase);
}

HostString fieldText(EQnbField kind, const SQnbField& f)
{
    switch (kind) {
    case eQnbField_Float:
        return floatText(f.f[0]);
    case eQnbField_Vector:
    case eQnbField_Angles:
        return tripleText(f.f);
    case eQnbField_Colour:
        return colourText(f.word);
    case eQnbField_Flag:
        return hostNumber(f.word);
    case eQnbField_Name:
        return "\"" + f.name + "\"";
    case eQnbField_FloatRef:
    case eQnbField_OrientRef:
    case eQnbField_VectorRef:
    case eQnbField_ColourRef:
        return variableRefText(f.ref);
    case eQnbField_Int:
        return hostNumber(f.ref);
    case eQnbField_Offsets: {
        HostString text = hostNumber((long long)f.ints.size());
        for (int32_t v : f.ints)
            text += " " + hostNumber(v);
        return text;
    }
    case eQnbField_Spare80: {
        bool zero = true;
        for (uint8_t b : f.raw)
            zero = zero && b == 0;
        if (zero)
            return "-";
        HostString text;
        char two[3];
        for (uint8_t b : f.raw) {
            std::snprintf(two, sizeof two, "%02X", unsigned(b));
            text += two;
        }
        return text;
    }
    case eQnbField_Param:
        return hostNumber(f.param[0]) + "," + hostNumber(f.param[1]) + "," + variableRefText(f.ref) + "," +
               hostNumber(f.param[2]) + "," + hostNumber(f.param[3]);
    case eQnbField_Names: {
        HostString text = hostNumber((long long)f.names.size());
        for (const HostString& name : f.names)
            text += " \"" + name + "\"";
        return text;
    }
    case eQnbField_Name16:
        return "\"" + f.name + "\"";
    case eQnbField_Bones: {
        HostString text = hostNumber((long long)f.bones.size());
        for (const SQnbBone& b : f.bones)
            text += " " + hostNumber(b.enabled) + "," + floatText(b.size) + "," + floatText(b.density);
        return text;
    }
    case eQnbField_Pairs: {
        HostString text = hostNumber((long long)f.pairs.size());
        for (const SQnbKey& p : f.pairs)
            text += " " + pairText(p.time, p.value);
        return text;
    }
    case eQnbField_Curve:
        return curveText(f.curve);
    case eQnbField_ColourTrack: {
        HostString text = hostNumber(f.trackType) + " " + hostNumber((long long)f.colourKeys.size());
        for (const SQnbColourKey& k : f.colourKeys)
            text += " " + floatText(k.time) + ":" + floatText(k.alpha) + "," + floatText(k.red) + "," +
                    floatText(k.green) + "," + floatText(k.blue);
        return text;
    }
    }
    return "";
}

HostString shapeText(const SQnbModuleBase& b)
{
    const SQnbLayout* layout = shapeLayout(b.shape);
    if (!layout)
        return "none";
    HostString text = layout->name;
    for (int i = 0; i < layout->count; ++i)
        text += " " + fieldText(layout->fields[i], b.shapeFields[size_t(i)]);
    return text;
}

HostString baseText(const SQnbModuleBase& b)
{
    HostString text = "frame " + frameRefText(b.frame) + " shape " + shapeText(b) + " linked " +
                      (b.linked == kQnbNoModule ? HostString("none") : hostNumber(b.linked)) + " enabled " +
                      hostNumber(b.enabled) + " order " + hostNumber(b.order) + " children";
    for (int32_t child : b.children)
        text += " " + hostNumber(child);
    return text;
}

// --- parsing words ------------------------------------------------------------

// The words of one line, taken in order.
struct SWordCursor {
    const HostVector<HostString>& words;
    size_t at;

    bool more() const { return at < words.size(); }
    bool next(HostString& word)
    {
        if (!more())
            return false;
        word = words[at++];
        return true;
    }
};

bool parseCode(const HostString& w, const char* const* names, uint32_t count, uint32_t& out)
{
    for (uint32_t i = 0; i < count; ++i)
        if (w == names[i])
            return out = i, true;
    int v = 0;
    if (!parseSourceInt(w, &v) || v < 0)
        return false;
    out = uint32_t(v);
    return true;
}

bool parseUnsigned(const HostString& w, uint32_t& out)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(w.c_str(), &end, 0);
    if (w.empty() || w[0] == '-' || !end || *end || v > 0xFFFFFFFFull)
        return false;
    out = uint32_t(v);
    return true;
}

bool parsePair(const HostString& w, float& a, float& b)
{
    const size_t colon = w.find(':');
    return colon != HostString::npos && parseSourceFloat(w.substr(0, colon), &a) &&
           parseSourceFloat(w.substr(colon + 1), &b);
}

bool parseVariableRef(const HostString& w, int32_t& ref)
{
    if (w == "none")
        return ref = kQnbNoVariable, true;
    for (int k = 0; k < kConstantCount; ++k)
        if (w == kConstants[k].name)
            return ref = -2 - k, true;
    int v = 0;
    if (!parseSourceInt(w, &v) || v < 0)
        return false;
    ref = v;
    return true;
}

bool parseFrameRef(const HostString& w, int32_t& ref)
{
    for (const SQnbNamedRef& named : kFrameRefs)
        if (w == named.name)
            return ref = named.ref, true;
    int v = 0;
    if (!parseSourceInt(w, &v) || v < 0)
        return false;
    ref = v;
    return true;
}

// A count word, then that many words read by `one`.
template <class T, class F> bool parseCounted(SWordCursor& c, HostVector<T>& out, F one)
{
    HostString w;
    int n = 0;
    if (!c.next(w) || !parseSourceInt(w, &n) || n < 0 || size_t(n) > c.words.size() - c.at)
        return false;
    for (int i = 0; i < n; ++i) {
        T item;
        if (!c.next(w) || !one(w, item))
            return false;
        out.push_back(item);
    }
    return true;
}

bool parseCurve(SWordCursor& c, SQnbCurve& curve, HostString& error)
{
    HostString w;
    if (!c.next(w))
        return error = "a curve is [scaled] const V | track MODE N T:V... | wave TYPE BIAS AMP FREQ PHASE", false;
    if (w == "scaled") {
        curve.scaled = true;
        c.next(w);
    }
    if (w == "const") {
        curve.type = 0;
        if (c.next(w) && parseSourceFloat(w, &curve.constant))
            return true;
        return error = "const takes one number", false;
    }
    if (w == "track") {
        curve.type = 1;
        if (!c.next(w) || !parseCode(w, kTrackModes, 3, curve.mode))
            return error = "a track's mode is none, once, loop or a number", false;
        if (parseCounted(c, curve.keys, [](const HostString& k, SQnbKey& key) {
                return parsePair(k, key.time, key.value);
            }))
            return true;
        return error = "a track is: track MODE N TIME:VALUE (N of them)", false;
    }
    if (w == "wave") {
        curve.type = 2;
        uint32_t wave = 0;
        if (!c.next(w) || !parseCode(w, kWaveTypes, 7, wave))
            return error = "a wave type is constant, saw, square, sine, triangle, on-on-off, off-off-on or a number",
                   false;
        curve.wave = int32_t(wave);
        float* values[] = {&curve.bias, &curve.amplitude, &curve.frequency, &curve.phase};
        for (float* v : values)
            if (!c.next(w) || !parseSourceFloat(w, v))
                return error = "a wave is: wave TYPE BIAS AMPLITUDE FREQUENCY PHASE", false;
        return true;
    }
    return error = "unknown curve " + quoted(w) + " (const, track or wave)", false;
}

bool parseColourKey(const HostString& w, SQnbColourKey& key)
{
    const size_t colon = w.find(':');
    float channels[4];
    if (colon == HostString::npos || !parseSourceFloat(w.substr(0, colon), &key.time) ||
        !parseSourceFloatList(w.substr(colon + 1), channels, 4))
        return false;
    key.alpha = channels[0], key.red = channels[1], key.green = channels[2], key.blue = channels[3];
    return true;
}

bool parseField(SWordCursor& c, EQnbField kind, SQnbField& f, HostString& error)
{
    HostString w;
    const bool curveLike = kind == eQnbField_Curve || kind == eQnbField_Pairs || kind == eQnbField_ColourTrack ||
                           kind == eQnbField_Offsets || kind == eQnbField_Bones || kind == eQnbField_Names;
    if (!curveLike && !c.next(w))
        return error = "too few fields", false;
    switch (kind) {
    case eQnbField_Float:
        if (parseSourceFloat(w, &f.f[0]))
            return true;
        return error = quoted(w) + " is not a number", false;
    case eQnbField_Vector:
    case eQnbField_Angles:
        if (parseSourceFloatList(w, f.f, 3))
            return true;
        return error = quoted(w) + " is not three numbers X,Y,Z", false;
    case eQnbField_Colour:
        if (w.size() == 10 && w.compare(0, 2, "0x") == 0 && parseUnsigned(w, f.word))
            return true;
        return error = quoted(w) + " is not a colour 0xAARRGGBB", false;
    case eQnbField_Flag:
        if (parseUnsigned(w, f.word))
            return true;
        return error = quoted(w) + " is not a flag (0, 1 or another whole number)", false;
    case eQnbField_Name:
        if (w.size() >= 2 && w.front() == '"' && w.back() == '"' && w.find('"', 1) == w.size() - 1) {
            f.name = w.substr(1, w.size() - 2);
            return true;
        }
        return error = quoted(w) + " is not a name in double quotes", false;
    case eQnbField_FloatRef:
    case eQnbField_OrientRef:
    case eQnbField_VectorRef:
    case eQnbField_ColourRef:
        if (parseVariableRef(w, f.ref))
            return true;
        return error = quoted(w) + " is not a variable index, a constant or none", false;
    case eQnbField_Int: {
        int v = 0;
        if (!parseSourceInt(w, &v))
            return error = quoted(w) + " is not a whole number", false;
        f.ref = v;
        return true;
    }
    case eQnbField_Offsets:
        if (parseCounted(c, f.ints, [](const HostString& t, int32_t& v) {
                int i = 0;
                const bool ok = parseSourceInt(t, &i);
                v = i;
                return ok;
            }))
            return true;
        return error = "offsets are: N OFFSET (N of them)", false;
    case eQnbField_Spare80:
        f.raw.assign(80, 0);
        if (w == "-")
            return true;
        if (w.size() == 160) {
            for (size_t i = 0; i < 80; ++i) {
                uint32_t b = 0;
                if (!parseUnsigned("0x" + w.substr(2 * i, 2), b))
                    return error = quoted(w) + " is not 160 hex digits or -", false;
                f.raw[i] = uint8_t(b);
            }
            return true;
        }
        return error = quoted(w) + " is not 160 hex digits or -", false;
    case eQnbField_Bones:
        if (parseCounted(c, f.bones, [](const HostString& t, SQnbBone& b) {
                float v[3];
                if (!parseSourceFloatList(t, v, 3) || !(v[0] >= 0) || v[0] > 1e9f)
                    return false;
                b.enabled = uint32_t(v[0]);
                b.size = v[1];
                b.density = v[2];
                return true;
            }))
            return true;
        return error = "bones are: N ENABLED,SIZE,DENSITY (N of them)", false;
    case eQnbField_Pairs:
        if (parseCounted(c, f.pairs, [](const HostString& p, SQnbKey& k) { return parsePair(p, k.time, k.value); }))
            return true;
        return error = "a distribution is: N VALUE:WEIGHT (N of them)", false;
    case eQnbField_Curve:
        return parseCurve(c, f.curve, error);
    case eQnbField_ColourTrack: {
        int type = 0;
        if (c.next(w) && parseSourceInt(w, &type) && parseCounted(c, f.colourKeys, parseColourKey)) {
            f.trackType = type;
            return true;
        }
        return error = "a colour track is: TYPE N TIME:A,R,G,B (N of them)", false;
    }
    case eQnbField_Param: {
        // SPARE,SOURCE,REF,ATTRIB,AGE
        HostVector<HostString> parts;
        size_t start = 0;
        for (size_t comma = w.find(','); comma != HostString::npos; comma = w.find(',', start)) {
            parts.push_back(w.substr(start, comma - start));
            start = comma + 1;
        }
        parts.push_back(w.substr(start));
        int values[4] = {0, 0, 0, 0};
        const bool ok = parts.size() == 5 && parseSourceInt(parts[0], &values[0]) &&
                        parseSourceInt(parts[1], &values[1]) && parseVariableRef(parts[2], f.ref) &&
                        parseSourceInt(parts[3], &values[2]) && parseSourceInt(parts[4], &values[3]);
        if (!ok)
            return error = quoted(w) + " is not a parameter SPARE,SOURCE,REF,ATTRIB,AGE", false;
        for (int i = 0; i < 4; ++i)
            f.param[i] = values[i];
        return true;
    }
    case eQnbField_Names:
        if (parseCounted(c, f.names, [](const HostString& t, HostString& name) {
                if (t.size() < 2 || t.front() != '"' || t.back() != '"' || t.find('"', 1) != t.size() - 1)
                    return false;
                name = t.substr(1, t.size() - 2);
                return true;
            }))
            return true;
        return error = "a name list is: N \"name\"... (N of them)", false;
    case eQnbField_Name16:
        if (w.size() >= 2 && w.front() == '"' && w.back() == '"' && w.find('"', 1) == w.size() - 1 &&
            w.size() - 2 <= 15) {
            f.name = w.substr(1, w.size() - 2);
            return true;
        }
        return error = quoted(w) + " is not a name of at most 15 characters in double quotes", false;
    }
    return false;
}

bool parseBase(SWordCursor& c, SQnbModuleBase& b, HostString& error)
{
    HostString key, w;
    while (c.next(key)) {
        if (key == "children") {
            while (c.next(w)) {
                int v = 0;
                if (!parseSourceInt(w, &v) || v < 0)
                    return error = "child " + quoted(w) + " is not a module index", false;
                b.children.push_back(v);
            }
            return true;
        }
        if (!c.next(w))
            return error = quoted(key) + " needs a value", false;
        int v = 0;
        if (key == "frame") {
            if (!parseFrameRef(w, b.frame))
                return error = "frame " + quoted(w) + " is not a frame index or name", false;
        } else if (key == "shape") {
            b.shape = kQnbNoShape;
            b.shapeFields.clear();
            if (w != "none") {
                const SQnbLayout* layout = nullptr;
                for (const SQnbLayout& l : kShapeLayouts)
                    if (w == l.name)
                        layout = &l;
                if (!layout)
                    return error = "shape " + quoted(w) +
                                   " is not known (none, infinite, point, sphere, box, cylinder, disk, cone)",
                           false;
                b.shape = int32_t(layout->type);
                b.shapeFields.resize(size_t(layout->count));
                for (int i = 0; i < layout->count; ++i)
                    if (!parseField(c, layout->fields[i], b.shapeFields[size_t(i)], error))
                        return error = "shape " + w + ": " + error, false;
            }
        } else if (key == "linked") {
            if (w == "none")
                b.linked = kQnbNoModule;
            else if (parseSourceInt(w, &v) && v >= 0)
                b.linked = v;
            else
                return error = "linked " + quoted(w) + " is not a module index or none", false;
        } else if (key == "enabled") {
            if (!parseUnsigned(w, b.enabled))
                return error = "enabled " + quoted(w) + " is not a whole number", false;
        } else if (key == "order") {
            if (!parseSourceInt(w, &v))
                return error = "order " + quoted(w) + " is not a whole number", false;
            b.order = v;
        } else {
            return error = "unknown base field " + quoted(key) +
                           " (frame, shape, linked, enabled, order, children)", false;
        }
    }
    return true;
}

bool parseFrame(SWordCursor& c, SQnbFrame& frame, HostString& error)
{
    HostString kind, a, b, x, y;
    c.next(kind);
    if (kind == "effect") {
        frame.type = 3;
        return true;
    }
    if (kind == "child") {
        frame.type = 4;
        if (c.next(a) && c.next(b) && c.next(x) && c.next(y) && parseFrameRef(a, frame.positionParent) &&
            parseFrameRef(b, frame.orientParent) && parseVariableRef(x, frame.offsetRef) &&
            parseVariableRef(y, frame.orientRef))
            return true;
        return error = "a child frame is: frame child POSITION-PARENT ORIENT-PARENT OFFSET-VAR ORIENT-VAR", false;
    }
    if (kind == "orient") {
        frame.type = 5;
        if (c.next(a) && c.next(x) && c.next(y) && parseFrameRef(a, frame.orientParent) &&
            parseVariableRef(x, frame.orientRef) && parseUnsigned(y, frame.flag))
            return true;
        return error = "an orientation frame is: frame orient PARENT ORIENT-VAR FLAG", false;
    }
    return error = "unknown frame " + quoted(kind) + " (effect, child or orient)", false;
}

bool parseHeaderValue(const HostString& key, const HostString& w, SQnbEffect& e, HostString& error)
{
    if (key == "version") {
        if (parseUnsigned(w, e.version))
            return true;
        return error = "version " + quoted(w) + " is not a whole number", false;
    }
    float* value = key == "duration"      ? &e.duration
                   : key == "sort-bias"   ? &e.sortBias
                   : key == "start-delay" ? &e.startDelay
                                          : &e.prerun;
    if (parseSourceFloat(w, value))
        return true;
    return error = key + " " + quoted(w) + " is not a number", false;
}

// --- checks -------------------------------------------------------------------

bool checkVariableRef(const SQnbEffect& e, int32_t ref, int category, bool noneAllowed, const HostString& what,
                      HostString& error)
{
    int found = -1;
    if (ref == kQnbNoVariable) {
        if (noneAllowed)
            return true;
        return error = what + " names no variable", false;
    }
    if (ref <= -2 && ref >= -1 - kConstantCount)
        found = kConstants[-2 - ref].category;
    else if (ref >= 0 && size_t(ref) < e.variables.size())
        found = categoryOfType(e.variables[size_t(ref)].type);
    else
        return error = what + " names variable " + hostNumber(ref) + ", which does not exist", false;
    if (found != category)
        return error = what + " names " + kCategoryNames[found] + " variable where " + kCategoryNames[category] +
                       " one is needed", false;
    return true;
}

bool frameResolves(const SQnbEffect& e, int32_t ref)
{
    return (ref >= 0 && size_t(ref) < e.frames.size()) || ref == -1 || ref == -2 || ref == -4 || ref == -5;
}

bool checkBase(const SQnbEffect& e, const SQnbModuleBase& b, bool isRoot, const HostString& what,
               HostVector<int>& parents, int self, HostString& error)
{
    if (!(b.frame == kQnbNoFrame && isRoot) && !frameResolves(e, b.frame))
        return error = what + " names frame " + frameRefText(b.frame) + ", which does not exist", false;
    if (b.shape != kQnbNoShape && !shapeLayout(b.shape))
        return error = what + " has shape type " + hostNumber(b.shape) + ", which is not known", false;
    const int32_t count = int32_t(e.modules.size());
    if (b.linked != kQnbNoModule && (b.linked < 0 || b.linked >= count))
        return error = what + " links module " + hostNumber(b.linked) + ", which does not exist", false;
    if (b.children.size() > size_t(kQnbMaxChildren))
        return error = what + " has " + hostNumber((long long)b.children.size()) + " children (at most 32)", false;
    for (int32_t child : b.children) {
        if (child < 0 || child >= count)
            return error = what + " names child module " + hostNumber(child) + ", which does not exist", false;
        if (parents[size_t(child)] != -2 || child == self)
            return error = "module " + hostNumber(child) + " is named as a child twice or of itself", false;
        parents[size_t(child)] = self;
    }
    return true;
}

// --- bytes in -----------------------------------------------------------------

class CQnbReader {
public:
    explicit CQnbReader(const HostBytes& bytes) : mBytes(bytes), mAt(0) {}

    size_t at() const { return mAt; }
    size_t left() const { return mBytes.size() - mAt; }
    bool u32(uint32_t& v)
    {
        if (left() < 4)
            return false;
        v = uint32_t(mBytes[mAt]) | uint32_t(mBytes[mAt + 1]) << 8 | uint32_t(mBytes[mAt + 2]) << 16 |
            uint32_t(mBytes[mAt + 3]) << 24;
        mAt += 4;
        return true;
    }
    bool i32(int32_t& v)
    {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        v = int32_t(u);
        return true;
    }
    bool f32(float& v)
    {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        std::memcpy(&v, &u, sizeof v);
        return true;
    }
    bool floats(float* v, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!f32(v[i]))
                return false;
        return true;
    }
    int byte() { return mAt < mBytes.size() ? mBytes[mAt++] : -1; }
    void skip(size_t n) { mAt += n < left() ? n : left(); }
    // A count of records of at least `recordSize` bytes each that fits the
    // data left.
    bool count(uint32_t& n, size_t recordSize) { return u32(n) && n <= left() / recordSize; }

private:
    const HostBytes& mBytes;
    size_t mAt;
};

bool readName(CQnbReader& r, HostString& name, HostString& error)
{
    size_t count = 0;
    for (;;) {
        const int c = r.byte();
        ++count;
        if (c < 0)
            return error = "a name runs past the end", false;
        if (c == 0)
            break;
        if (c <= ' ' || c >= 0x7F || c == '"' || c == '#')
            return error = "a name holds a character the text cannot hold", false;
        name.push_back(char(c));
    }
    r.skip((4 - count % 4) % 4);
    return true;
}

bool readCurve(CQnbReader& r, SQnbCurve& c, HostString& error)
{
    uint32_t version = 0, scale = 0, version2 = 0, n = 0;
    if (!r.u32(version) || !r.u32(scale) || !r.u32(c.type))
        return error = "a curve runs past the end", false;
    if (version != 1)
        return error = "a curve of version " + hostNumber(version) + " (only 1)", false;
    c.scaled = scale == 1;
    if (c.type == 0)
        return r.f32(c.constant) || (error = "a curve runs past the end", false);
    if (c.type == 1) {
        if (!r.u32(version2) || !r.u32(c.mode) || !r.count(n, 8))
            return error = "a track runs past the end", false;
        if (version2 != 1)
            return error = "a track of version " + hostNumber(version2) + " (only 1)", false;
        c.keys.resize(n);
        for (SQnbKey& k : c.keys)
            r.f32(k.time), r.f32(k.value);
        return true;
    }
    if (c.type == 2) {
        if (!r.u32(version2) || !r.i32(c.wave) || !r.f32(c.bias) || !r.f32(c.amplitude) || !r.f32(c.frequency) ||
            !r.f32(c.phase))
            return error = "a waveform runs past the end", false;
        if (version2 != 1)
            return error = "a waveform of version " + hostNumber(version2) + " (only 1)", false;
        return true;
    }
    return error = "a curve of type " + hostNumber(c.type) + " (0, 1 or 2)", false;
}

bool readField(CQnbReader& r, EQnbField kind, SQnbField& f, HostString& error)
{
    uint32_t n = 0, version = 0;
    switch (kind) {
    case eQnbField_Float:
        return r.f32(f.f[0]);
    case eQnbField_Vector:
    case eQnbField_Angles:
        return r.floats(f.f, 3);
    case eQnbField_Colour:
    case eQnbField_Flag:
        return r.u32(f.word);
    case eQnbField_Name:
        return readName(r, f.name, error);
    case eQnbField_FloatRef:
    case eQnbField_OrientRef:
    case eQnbField_VectorRef:
    case eQnbField_ColourRef:
    case eQnbField_Int:
        return r.i32(f.ref);
    case eQnbField_Offsets:
        if (!r.u32(n))
            return false;
        if (n > uint32_t(kQnbMaxOffsets))
            return error = hostNumber(n) + " attribute offsets (at most 19)", false;
        f.ints.resize(n);
        for (int32_t& v : f.ints)
            if (!r.i32(v))
                return false;
        return true;
    case eQnbField_Spare80:
        f.raw.resize(80);
        for (uint8_t& b : f.raw) {
            const int c = r.byte();
            if (c < 0)
                return false;
            b = uint8_t(c);
        }
        return true;
    case eQnbField_Bones: {
        int32_t count = 0;
        if (!r.i32(count))
            return false;
        if (count < 0 || count > kQnbMaxBones)
            return error = hostNumber(count) + " bone entries (0 to 55)", false;
        f.bones.resize(size_t(count));
        for (SQnbBone& b : f.bones)
            if (!r.u32(b.enabled) || !r.f32(b.size) || !r.f32(b.density))
                return false;
        return true;
    }
    case eQnbField_Param:
        return r.i32(f.param[0]) && r.i32(f.param[1]) && r.i32(f.ref) && r.i32(f.param[2]) && r.i32(f.param[3]);
    case eQnbField_Names:
        // Each name takes at least 4 bytes.
        if (!r.count(n, 4))
            return error = "a name list longer than its record", false;
        f.names.resize(n);
        for (HostString& name : f.names)
            if (!readName(r, name, error))
                return false;
        return true;
    case eQnbField_Name16: {
        // The characters up to the first zero; bytes after it are dropped.
        bool ended = false;
        for (int i = 0; i < 16; ++i) {
            const int c = r.byte();
            if (c < 0)
                return false;
            if (c == 0)
                ended = true;
            if (ended)
                continue;
            if (c <= ' ' || c >= 0x7F || c == '"' || c == '#')
                return error = "a name holds a character the text cannot hold", false;
            f.name.push_back(char(c));
        }
        if (f.name.size() > 15)
            return error = "a 16-byte name without its end", false;
        return true;
    }
    case eQnbField_Pairs:
        if (!r.count(n, 8))
            return false;
        f.pairs.resize(n);
        for (SQnbKey& p : f.pairs)
            r.f32(p.time), r.f32(p.value);
        return true;
    case eQnbField_Curve:
        return readCurve(r, f.curve, error);
    case eQnbField_ColourTrack:
        if (!r.u32(version) || !r.i32(f.trackType) || !r.count(n, 20))
            return false;
        if (version != 1)
            return error = "a colour track of version " + hostNumber(version) + " (only 1)", false;
        f.colourKeys.resize(n);
        for (SQnbColourKey& k : f.colourKeys)
            r.f32(k.time), r.f32(k.alpha), r.f32(k.red), r.f32(k.green), r.f32(k.blue);
        return true;
    }
    return false;
}

// Reads a record of fields; the error names `what` and where.
bool readFields(CQnbReader& r, const SQnbLayout& layout, HostVector<SQnbField>& fields, const HostString& what,
                HostString& error)
{
    fields.resize(size_t(layout.count));
    for (int i = 0; i < layout.count; ++i) {
        HostString fault;
        if (!readField(r, layout.fields[i], fields[size_t(i)], fault))
            return error = what + ": " + (fault.empty() ? HostString("runs past the end") : fault), false;
    }
    return true;
}

bool readBase(CQnbReader& r, SQnbModuleBase& b, const HostString& what, HostString& error)
{
    uint32_t n = 0;
    if (!r.i32(b.frame) || !r.i32(b.shape))
        return error = what + " runs past the end", false;
    if (b.shape != kQnbNoShape) {
        const SQnbLayout* layout = shapeLayout(b.shape);
        if (!layout)
            return error = what + " has shape type " + hostNumber(b.shape) + ", which is not known", false;
        if (!readFields(r, *layout, b.shapeFields, what + "'s shape", error))
            return false;
    }
    if (!r.i32(b.linked) || !r.u32(b.enabled) || !r.i32(b.order) || !r.count(n, 4))
        return error = what + " runs past the end", false;
    if (n > uint32_t(kQnbMaxChildren))
        return error = what + " has " + hostNumber(n) + " children (at most 32)", false;
    b.children.resize(n);
    for (int32_t& child : b.children)
        r.i32(child);
    return true;
}

// --- bytes out ----------------------------------------------------------------

void writeCurve(CQnbBuilder& b, const SQnbCurve& c)
{
    if (c.type == 0)
        b.constantCurve(c.constant, c.scaled);
    else if (c.type == 1)
        b.trackCurve(c.mode, c.keys, c.scaled);
    else
        b.waveformCurve(c.wave, c.bias, c.amplitude, c.frequency, c.phase, c.scaled);
}

void writeField(CQnbBuilder& b, EQnbField kind, const SQnbField& f)
{
    switch (kind) {
    case eQnbField_Float:
        b.f32(f.f[0]);
        break;
    case eQnbField_Vector:
    case eQnbField_Angles:
        b.vec(f.f[0], f.f[1], f.f[2]);
        break;
    case eQnbField_Colour:
    case eQnbField_Flag:
        b.u32(f.word);
        break;
    case eQnbField_Name:
        b.str(f.name.c_str());
        break;
    case eQnbField_FloatRef:
    case eQnbField_OrientRef:
    case eQnbField_VectorRef:
    case eQnbField_ColourRef:
    case eQnbField_Int:
        b.i32(f.ref);
        break;
    case eQnbField_Offsets:
        b.u32(uint32_t(f.ints.size()));
        for (int32_t v : f.ints)
            b.i32(v);
        break;
    case eQnbField_Spare80: {
        HostBytes block = f.raw;
        block.resize(80, 0);
        b.bytes(block);
        break;
    }
    case eQnbField_Bones:
        b.i32(int32_t(f.bones.size()));
        for (const SQnbBone& bone : f.bones)
            b.u32(bone.enabled).f32(bone.size).f32(bone.density);
        break;
    case eQnbField_Param:
        b.i32(f.param[0]).i32(f.param[1]).i32(f.ref).i32(f.param[2]).i32(f.param[3]);
        break;
    case eQnbField_Names:
        b.i32(int32_t(f.names.size()));
        for (const HostString& name : f.names)
            b.str(name.c_str());
        break;
    case eQnbField_Name16: {
        HostBytes raw(16, 0);
        for (size_t i = 0; i < f.name.size() && i < 15; ++i)
            raw[i] = uint8_t(f.name[i]);
        b.bytes(raw);
        break;
    }
    case eQnbField_Pairs:
        b.u32(uint32_t(f.pairs.size()));
        for (const SQnbKey& p : f.pairs)
            b.f32(p.time).f32(p.value);
        break;
    case eQnbField_Curve:
        writeCurve(b, f.curve);
        break;
    case eQnbField_ColourTrack:
        b.u32(kQnbTrackVersion).i32(f.trackType).u32(uint32_t(f.colourKeys.size()));
        for (const SQnbColourKey& k : f.colourKeys)
            b.f32(k.time).f32(k.alpha).f32(k.red).f32(k.green).f32(k.blue);
        break;
    }
}

void writeFields(CQnbBuilder& b, const SQnbLayout& layout, const HostVector<SQnbField>& fields)
{
    for (int i = 0; i < layout.count; ++i)
        writeField(b, layout.fields[i], fields[size_t(i)]);
}

void writeBase(CQnbBuilder& b, const SQnbModuleBase& base)
{
    b.i32(base.frame).i32(base.shape);
    if (const SQnbLayout* layout = shapeLayout(base.shape))
        writeFields(b, *layout, base.shapeFields);
    b.i32(base.linked).u32(base.enabled).i32(base.order);
    b.u32(uint32_t(base.children.size()));
    for (int32_t child : base.children)
        b.i32(child);
}

}  // namespace

bool parseQnbSource(const HostVector<HostString>& lines, SQnbEffect& e, HostString& error)
{
    bool haveRoot = false;
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> words = sourceWords(lines[n]);
        if (words.empty())
            continue;
        const HostString at = ":" + hostNumber((long long)(n + 1)) + ": ";
        SWordCursor c{words, 1};
        const HostString& key = words[0];
        HostString fault;
        if (key == "version" || key == "duration" || key == "sort-bias" || key == "start-delay" || key == "prerun") {
            if (words.size() != 2)
                return error = at + key + " takes one value", false;
            if (!parseHeaderValue(key, words[1], e, fault))
                return error = at + fault, false;
            continue;
        }
        if (key == "variable") {
            HostString name;
            const SQnbLayout* layout = nullptr;
            if (c.next(name))
                for (const SQnbLayout& l : kVariableLayouts)
                    if (name == l.name)
                        layout = &l;
            if (!layout)
                return error = at + "unknown variable type " + quoted(name), false;
            SQnbVariable v;
            v.type = layout->type;
            v.fields.resize(size_t(layout->count));
            for (int i = 0; i < layout->count; ++i)
                if (!parseField(c, layout->fields[i], v.fields[size_t(i)], fault))
                    return error = at + name + ": " + fault, false;
            if (c.more())
                return error = at + name + ": too many fields", false;
            e.variables.push_back(v);
            continue;
        }
        if (key == "frame") {
            SQnbFrame frame;
            if (!parseFrame(c, frame, fault))
                return error = at + fault, false;
            if (c.more())
                return error = at + "too many fields for a frame", false;
            e.frames.push_back(frame);
            continue;
        }
        if (key == "module") {
            HostString type;
            c.next(type);
            const SQnbLayout* layout = nullptr;
            for (int i = 0; i < kModuleLayoutCount; ++i)
                if (type == kModuleLayouts[i].name)
                    layout = &kModuleLayouts[i];
            if (!layout)
                return error = at + "module type " + quoted(type) + " is not known", false;
            // The class's own fields, then the base record's.
            SQnbModule m;
            m.type = layout->type;
            m.fields.resize(size_t(layout->count));
            for (int i = 0; i < layout->count; ++i)
                if (!parseField(c, layout->fields[i], m.fields[size_t(i)], fault))
                    return error = at + type + ": " + fault, false;
            if (!parseBase(c, m.base, fault))
                return error = at + fault, false;
            e.modules.push_back(m);
            continue;
        }
        if (key == "effect") {
            if (haveRoot)
                return error = at + "a second effect line", false;
            haveRoot = true;
            if (!parseBase(c, e.root, fault))
                return error = at + fault, false;
            continue;
        }
        return error = at + "unknown item " + quoted(key), false;
    }
    return checkQnbEffect(e, error);
}

bool checkQnbEffect(const SQnbEffect& e, HostString& error)
{
    for (size_t i = 0; i < e.variables.size(); ++i) {
        const SQnbVariable& v = e.variables[i];
        const SQnbLayout* layout = variableLayout(v.type);
        const HostString what = "variable " + hostNumber((long long)i);
        if (!layout)
            return error = ": " + what + " has type " + hostNumber(v.type) + ", which cannot be created", false;
        for (int f = 0; f < layout->count; ++f) {
            const int category = refCategory(layout->fields[f]);
            if (category >= 0 && !checkVariableRef(e, v.fields[size_t(f)].ref, category, true, what, error))
                return error = ": " + error, false;
        }
    }
    if (e.frames.size() > size_t(kQnbMaxFrames))
        return error = ": " + hostNumber((long long)e.frames.size()) + " frames (at most 96)", false;
    for (size_t i = 0; i < e.frames.size(); ++i) {
        const SQnbFrame& f = e.frames[i];
        const HostString what = "frame " + hostNumber((long long)i);
        if (f.type != 3 && f.type != 4 && f.type != 5)
            return error = ": " + what + " has type " + hostNumber(f.type) + " (3, 4 or 5)", false;
        if (f.type == 4 && (!frameResolves(e, f.positionParent) || !frameResolves(e, f.orientParent)))
            return error = ": " + what + " names a parent frame that does not exist", false;
        if (f.type == 5 && !frameResolves(e, f.orientParent))
            return error = ": " + what + " names a parent frame that does not exist", false;
        if ((f.type == 4 && !checkVariableRef(e, f.offsetRef, 1, true, what, error)) ||
            (f.type != 3 && !checkVariableRef(e, f.orientRef, 2, true, what, error)))
            return error = ": " + error, false;
    }
    if (e.modules.size() > size_t(kQnbMaxModules))
        return error = ": " + hostNumber((long long)e.modules.size()) + " modules (at most 96)", false;
    // -2: no parent yet; the effect is -1.
    HostVector<int> parents(e.modules.size(), -2);
    for (size_t i = 0; i < e.modules.size(); ++i)
        if (!moduleLayout(e.modules[i].type))
            return error = ": module " + hostNumber((long long)i) + " has type " + hostNumber(e.modules[i].type) +
                           ", which is not known",
                   false;
    for (size_t i = 0; i < e.modules.size(); ++i) {
        const SQnbLayout& layout = *moduleLayout(e.modules[i].type);
        const HostString what = "module " + hostNumber((long long)i);
        for (int f = 0; f < layout.count; ++f) {
            const SQnbField& field = e.modules[i].fields[size_t(f)];
            const int category = refCategory(layout.fields[f]);
            if (category >= 0 && !checkVariableRef(e, field.ref, category, true, what, error))
                return error = ": " + error, false;
            // A parameter may name a variable of any family, but one that
            // exists.
            if (layout.fields[f] == eQnbField_Param && field.ref != kQnbNoVariable &&
                !(field.ref <= -2 && field.ref >= -1 - kConstantCount) &&
                !(field.ref >= 0 && size_t(field.ref) < e.variables.size()))
                return error = ": " + what + " names variable " + hostNumber(field.ref) + ", which does not exist",
                       false;
            if (layout.fields[f] == eQnbField_Offsets && field.ints.size() > size_t(kQnbMaxOffsets))
                return error = ": " + what + " has " + hostNumber((long long)field.ints.size()) +
                               " attribute offsets (at most 19)",
                       false;
            if (layout.fields[f] == eQnbField_Bones && field.bones.size() > size_t(kQnbMaxBones))
                return error = ": " + what + " has " + hostNumber((long long)field.bones.size()) +
                               " bone entries (at most 55)",
                       false;
        }
    }
    if (!checkBase(e, e.root, true, "the effect", parents, -1, error))
        return error = ": " + error, false;
    for (size_t i = 0; i < e.modules.size(); ++i)
        if (!checkBase(e, e.modules[i].base, false, "module " + hostNumber((long long)i), parents, int(i), error))
            return error = ": " + error, false;
    // A module whose parents lead back to it would be run and deleted twice.
    for (size_t i = 0; i < e.modules.size(); ++i) {
        int up = parents[i];
        for (size_t steps = 0; up >= 0 && steps <= e.modules.size(); ++steps)
            up = parents[size_t(up)];
        if (up >= 0)
            return error = ": module " + hostNumber((long long)i) + " is its own ancestor", false;
    }
    return true;
}

HostBytes writeQnbEffect(const SQnbEffect& e)
{
    CQnbBuilder b;
    b.fileHeader(e.version, e.duration, e.sortBias, e.startDelay, e.prerun);
    b.u32(uint32_t(e.variables.size()));
    for (const SQnbVariable& v : e.variables)
        b.u32(v.type);
    for (const SQnbVariable& v : e.variables)
        writeFields(b, *variableLayout(v.type), v.fields);
    HostVector<uint32_t> frameTypes;
    for (const SQnbFrame& f : e.frames)
        frameTypes.push_back(f.type);
    b.frameTypes(frameTypes);
    for (const SQnbFrame& f : e.frames) {
        if (f.type == 4)
            b.childFrame(f.positionParent, f.orientParent, f.offsetRef, f.orientRef);
        else if (f.type == 5)
            b.orientFrame(f.orientParent, f.orientRef, f.flag);
    }
    b.u32(uint32_t(e.modules.size()));
    for (const SQnbModule& m : e.modules)
        b.u32(m.type);
    for (const SQnbModule& m : e.modules) {
        writeBase(b, m.base);
        writeFields(b, *moduleLayout(m.type), m.fields);
    }
    writeBase(b, e.root);
    return b.data();
}

bool readQnbEffect(const HostBytes& bytes, SQnbEffect& e, HostString& error)
{
    CQnbReader r(bytes);
    if (!r.u32(e.version))
        return error = "too short for an effect file", false;
    if (e.version != kQnbVersion)
        return error = "version " + hostNumber(e.version) + " (only 35 is read)", false;
    // The asset build dependency list: 16 bytes, then names each followed
    // by 16 bytes, up to an empty name; padding to a multiple of 4.
    r.skip(16);
    for (int c = r.byte(); c != 0; c = r.byte()) {
        while (c > 0)
            c = r.byte();
        if (c < 0)
            return error = "the asset build dependency list runs past the end", false;
        r.skip(16);
    }
    r.skip((4 - r.at() % 4) % 4);
    uint32_t n = 0;
    if (!r.f32(e.duration) || !r.f32(e.sortBias) || !r.f32(e.startDelay) || !r.f32(e.prerun) || !r.count(n, 4))
        return error = "the header runs past the end", false;
    e.variables.resize(n);
    for (SQnbVariable& v : e.variables)
        r.u32(v.type);
    for (size_t i = 0; i < e.variables.size(); ++i) {
        SQnbVariable& v = e.variables[i];
        const HostString what = "variable " + hostNumber((long long)i);
        const SQnbLayout* layout = variableLayout(v.type);
        if (!layout)
            return error = what + " has type " + hostNumber(v.type) + ", which cannot be created", false;
        if (!readFields(r, *layout, v.fields, what, error))
            return false;
    }
    if (!r.count(n, 4))
        return error = "the frame list runs past the end", false;
    if (n > uint32_t(kQnbMaxFrames))
        return error = hostNumber(n) + " frames (at most 96)", false;
    e.frames.resize(n);
    for (SQnbFrame& f : e.frames)
        r.u32(f.type);
    for (size_t i = 0; i < e.frames.size(); ++i) {
        SQnbFrame& f = e.frames[i];
        const bool read = f.type == 3 || (f.type == 4 && r.i32(f.positionParent) && r.i32(f.orientParent) &&
                                          r.i32(f.offsetRef) && r.i32(f.orientRef)) ||
                          (f.type == 5 && r.i32(f.orientParent) && r.i32(f.orientRef) && r.u32(f.flag));
        if (f.type < 3 || f.type > 5)
            return error = "frame " + hostNumber((long long)i) + " has type " + hostNumber(f.type) + " (3, 4 or 5)",
                   false;
        if (!read)
            return error = "frame " + hostNumber((long long)i) + " runs past the end", false;
    }
    if (!r.count(n, 4))
        return error = "the module list runs past the end", false;
    if (n > uint32_t(kQnbMaxModules))
        return error = hostNumber(n) + " modules (at most 96)", false;
    e.modules.resize(n);
    for (SQnbModule& m : e.modules)
        r.u32(m.type);
    for (size_t i = 0; i < e.modules.size(); ++i) {
        SQnbModule& m = e.modules[i];
        const HostString what = "module " + hostNumber((long long)i);
        const SQnbLayout* layout = moduleLayout(m.type);
        if (!layout)
            return error = what + " has type " + hostNumber(m.type) + ", which is not known", false;
        if (!readBase(r, m.base, what, error) || !readFields(r, *layout, m.fields, what, error))
            return false;
    }
    if (!readBase(r, e.root, "the effect's own record", error))
        return false;
    if (r.left())
        return error = hostNumber((long long)r.left()) + " bytes follow the effect's own record", false;
    if (!checkQnbEffect(e, error)) {
        error.erase(0, 2);
        return false;
    }
    return true;
}

HostString qnbEffectText(const SQnbEffect& e)
{
    HostString text = "version " + hostNumber(e.version) + "\nduration " + floatText(e.duration) + "\nsort-bias " +
                      floatText(e.sortBias) + "\nstart-delay " + floatText(e.startDelay) + "\nprerun " +
                      floatText(e.prerun) + "\n";
    for (const SQnbVariable& v : e.variables) {
        const SQnbLayout& layout = *variableLayout(v.type);
        text += HostString("variable ") + layout.name;
        for (int i = 0; i < layout.count; ++i)
            text += " " + fieldText(layout.fields[i], v.fields[size_t(i)]);
        text += "\n";
    }
    for (const SQnbFrame& f : e.frames) {
        if (f.type == 3)
            text += "frame effect\n";
        else if (f.type == 4)
            text += "frame child " + frameRefText(f.positionParent) + " " + frameRefText(f.orientParent) + " " +
                    variableRefText(f.offsetRef) + " " + variableRefText(f.orientRef) + "\n";
        else
            text += "frame orient " + frameRefText(f.orientParent) + " " + variableRefText(f.orientRef) + " " +
                    hostNumber(f.flag) + "\n";
    }
    for (const SQnbModule& m : e.modules) {
        const SQnbLayout& layout = *moduleLayout(m.type);
        text += HostString("module ") + layout.name;
        for (int i = 0; i < layout.count; ++i)
            text += " " + fieldText(layout.fields[i], m.fields[size_t(i)]);
        text += " " + baseText(m.base) + "\n";
    }
    return text + "effect " + baseText(e.root) + "\n";
}

HostString qnbEffectSummary(const SQnbEffect& e)
{
    return "effect version " + hostNumber(e.version) + ", " + hostNumber((long long)e.variables.size()) +
           " variable(s), " + hostNumber((long long)e.frames.size()) + " frame(s), " +
           hostNumber((long long)e.modules.size()) + " module(s)";
}
