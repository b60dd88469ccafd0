// Effect files (".qnb", version 35) as a readable text source, for qnbtool,
// the demo disc and the tests: the text becomes an SQnbEffect, which the
// builder (CQnbBuilder) writes as bytes; bytes read back into an SQnbEffect
// print as the same text. Both directions run the same checks, so what
// create refuses, dump refuses too.
//
// Source, one item a line ('#' starts a comment):
//   version N, duration S, sort-bias B, start-delay S, prerun S
//   variable TYPE FIELDS...   in order; a variable's index is its position
//   frame effect | frame child POS ORIENT OFFSET-REF ORIENT-REF
//         | frame orient PARENT ORIENT-REF FLAG
//   module TYPE FIELDS... BASE...  a module of a known type
//   effect BASE...            the effect's own base record (the file's last)
// BASE is any of: frame REF, shape none | shape KIND FIELDS..., linked
// none|INDEX, enabled N, order N, children INDEX... (last on the line).
//
// Host code: everything lives in host memory (sdk/os/hostmem.h).
#pragma once

#include "sdk/os/hostmem.h"
#include "tests/support/qnb_builder.h"

#include <cstdint>

// The only version dump reads, and the default of a source.
constexpr uint32_t kQnbVersion = 35;
// Limits of the engine's effect: modules, children of one module, frames
// an instance can set up.
constexpr int kQnbMaxModules = 96;
constexpr int kQnbMaxChildren = 32;
constexpr int kQnbMaxFrames = 96;
// References: no variable, the first built-in constant (-2 - k names the
// k-th), no frame, no shape, no module.
constexpr int32_t kQnbNoVariable = -8;
constexpr int32_t kQnbNoFrame = -3;
constexpr int32_t kQnbNoShape = -1;
constexpr int32_t kQnbNoModule = -1;

// The kinds of field that variable (and module) records are made of.
enum EQnbField {
    eQnbField_Float,        // f32
    eQnbField_Vector,       // three f32, "x,y,z"
    eQnbField_Angles,       // three f32, "pitch,heading,bank" in radians
    eQnbField_Colour,       // u32 ARGB, "0xAARRGGBB"
    eQnbField_Flag,         // u32, non-zero is true
    eQnbField_Name,         // padded string, "\"name\""
    eQnbField_FloatRef,     // i32 reference to a float variable
    eQnbField_OrientRef,    // i32 reference to an orientation variable
    eQnbField_Pairs,        // u32 n, n x (f32, f32): "N a:b ..."
    eQnbField_Curve,        // a curve record
    eQnbField_ColourTrack,  // a colour key track record
    eQnbField_Int,          // i32, a whole number
    eQnbField_VectorRef,    // i32 reference to a vector variable
    eQnbField_ColourRef,    // i32 reference to a colour variable
    eQnbField_Offsets,      // u32 n (at most 19), n x i32: "N O..."
    eQnbField_Spare80,      // 80 raw bytes: "-" for zeros, else 160 hex digits
    eQnbField_Bones,        // i32 n (at most 55), n x (u32, f32, f32): "N E,SIZE,DENSITY..."
    // A renderer's per-particle parameter: i32 spare, i32 source, i32
    // reference to a variable of any family, i32 attribute, i32 use-effect-
    // age: "SPARE,SOURCE,REF,ATTRIB,AGE".
    eQnbField_Param,
    // A list of names: i32 n, n padded strings: "N \"a\" \"b\" ...".
    eQnbField_Names,
    // A name in 16 raw bytes, zero-filled (at most 15 characters):
    // "\"name\"".
    eQnbField_Name16,
};

// Most attribute offsets of a particle system record, and most bone
// entries of a skeletal emitter.
constexpr int kQnbMaxOffsets = 19;
constexpr int kQnbMaxBones = 55;

struct SQnbBone {
    uint32_t enabled = 0;
    float size = 1, density = 10;
};

struct SQnbCurve {
    uint32_t type = 0;  // 0 constant, 1 track, 2 waveform
    bool scaled = false;
    float constant = 0;
    uint32_t mode = 0;  // track: 0 none, 1 once, 2 loop
    HostVector<SQnbKey> keys;
    int32_t wave = 0;
    float bias = 0, amplitude = 0, frequency = 0, phase = 0;
};

struct SQnbColourKey {
    float time, alpha, red, green, blue;
};

// One field's value; which members count depends on the kind.
struct SQnbField {
    float f[3] = {0, 0, 0};
    uint32_t word = 0;  // colour or flag
    int32_t ref = kQnbNoVariable;
    HostString name;
    HostVector<SQnbKey> pairs;
    SQnbCurve curve;
    int32_t trackType = 0;
    HostVector<SQnbColourKey> colourKeys;
    HostVector<int32_t> ints;
    HostBytes raw;
    HostVector<SQnbBone> bones;
    int32_t param[4] = {0, 0, 0, 0};  // spare, source, attribute, use-effect-age
    HostVector<HostString> names;
};

struct SQnbVariable {
    uint32_t type = 0;
    HostVector<SQnbField> fields;
};

struct SQnbFrame {
    uint32_t type = 3;  // 3 effect, 4 child, 5 orientation
    int32_t positionParent = 0, orientParent = 0;  // the orientation frame's parent is orientParent
    int32_t offsetRef = kQnbNoVariable, orientRef = kQnbNoVariable;
    uint32_t flag = 0;
};

struct SQnbModuleBase {
    int32_t frame = kQnbNoFrame;
    int32_t shape = kQnbNoShape;
    HostVector<SQnbField> shapeFields;  // the shape's record when it has one
    int32_t linked = kQnbNoModule;
    uint32_t enabled = 1;
    int32_t order = 1;
    HostVector<int32_t> children;
};

struct SQnbModule {
    uint32_t type = 0;
    SQnbModuleBase base;
    HostVector<SQnbField> fields;  // the class's record after the base
};

struct SQnbEffect {
    uint32_t version = kQnbVersion;
    float duration = 0, sortBias = 0, startDelay = 0, prerun = 0;
    HostVector<SQnbVariable> variables;
    HostVector<SQnbFrame> frames;
    HostVector<SQnbModule> modules;
    SQnbModuleBase root;
};

// The text lines of a source (comments removed) into an effect; the error
// follows a file name: ":LINE: message" or ": message".
bool parseQnbSource(const HostVector<HostString>& lines, SQnbEffect& effect, HostString& error);
// References, limits and the module tree; false with ": message".
bool checkQnbEffect(const SQnbEffect& effect, HostString& error);
HostBytes writeQnbEffect(const SQnbEffect& effect);
// Reads a version 35 effect file; false with a message naming the fault.
bool readQnbEffect(const HostBytes& bytes, SQnbEffect& effect, HostString& error);
// The effect as source text, in the form parseQnbSource reads.
HostString qnbEffectText(const SQnbEffect& effect);
// The one-line summary create prints.
HostString qnbEffectSummary(const SQnbEffect& effect);
