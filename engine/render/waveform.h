// Waveform controllers and texture-coordinate transforms.
//
// CWaveformControl is a periodic scalar: bias + amplitude x w(f), where f is
// the fraction of phaseShift + t x frequency and w the wave shape.
// C2DTransform combines six controllers (animation frame, rotation in
// degrees, U and V scale, U and V translation) and an optional sprite-sheet
// grid into a 2 x 4 texture matrix; every material carries one.
// SWaveformControl is the script's view of a controller (same 20 bytes).
// Plain value types, one thread at a time.
#pragma once

#include <cstdint>

class CInStream;

enum EWaveType {
    eWaveType_Constant = 0,
    eWaveType_Saw = 1,
    eWaveType_Square = 2,
    eWaveType_Sine = 3,
    eWaveType_Triangle = 4,
    eWaveType_OnOnOff = 5,
    eWaveType_OffOffOn = 6,
};

enum E2DTransformControllerSlot {
    e2DTransformController_Animation = 0,
    e2DTransformController_Rotation = 1,
    e2DTransformController_UScale = 2,
    e2DTransformController_VScale = 3,
    e2DTransformController_UTrans = 4,
    e2DTransformController_VTrans = 5,
    e2DTransformController_Count = 6,
};

struct SWaveformControl;

class CWaveformControl
{
public:
    static constexpr int kVersion = 1;

    int32_t type;
    float bias;
    float amplitude;
    float frequency;
    float phaseShift;

    void reset();
    // A wrong version is fatal; a short record returns false.
    bool loadBinary(CInStream& in);
    float compute(float t) const;
    // Constant: the value never changes with time.
    bool isConstant() const { return type == eWaveType_Constant || amplitude == 0.0f || frequency == 0.0f; }
    CWaveformControl& operator=(const SWaveformControl& s);
};

// The script class: the same five fields in the same order.
struct SWaveformControl
{
    int32_t type;
    float bias;
    float amplitude;
    float frequency;
    float phaseShift;

    SWaveformControl& operator=(const CWaveformControl& c);
    // Script class "SWaveformControl" with its fields.
    static void initClass();
};

// The enumerations "EWaveType" and "E2DTransformControllerSlot".
struct WaveformControlGlobals
{
    static void initClass();
};

class C2DTransform
{
public:
    static constexpr int kVersion = 1;
    // Frame list entries a transform holds; a record with more is refused.
    static constexpr int kMaxFrames = 16;

    enum {
        kFlagRotation = 0x1,
        kFlagTranslation = 0x2,
        kFlagAnimationFrames = 0x4,
        kFlagScale = 0x8,
        kFlagTimeVarying = 0x10,
    };

    struct SFrame
    {
        int32_t index;
        float time;
    };

    int32_t flags;
    CWaveformControl controllers[e2DTransformController_Count];
    int32_t frameColumns;
    int32_t frameRows;
    int32_t frameListCount;
    SFrame frameList[kMaxFrames];

    C2DTransform() { reset(); }
    void reset();
    // A wrong version is fatal ("Invalid C2DTransform version %d"); a short
    // record, or a frame list longer than 16 or grid sizes below 1, return
    // false with the transform reset.
    bool loadBinary(CInStream& in);
    // Two rows of four floats: (m00, m01, 0, tu), (m10, m11, 0, tv).
    void computeTransform(float t, float* matrix) const;
    // Recomputes the flags from the controllers and the grid.
    void slam();
    bool operator==(const C2DTransform& other) const;

    bool hasRotation() const { return (flags & kFlagRotation) != 0; }
    bool hasTranslation() const { return (flags & kFlagTranslation) != 0; }
    bool hasAnimationFrames() const { return (flags & kFlagAnimationFrames) != 0; }
    bool hasScale() const { return (flags & kFlagScale) != 0; }
    int frameCount() const { return (int)((int64_t)frameColumns * frameRows); }

private:
    int currentFrame(float t) const;
};
