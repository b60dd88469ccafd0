// CSndAttenuation: how a 3D sound changes with distance and direction (bank
// item type 14): up to five distance curves (dry volume, wet volume, an
// unused slot, low-pass, spread), a cone, and game-parameter curves for the
// positioning values of the instances that use it. Shared and
// reference-counted in the attenuation index; the bank thread fills it, the
// audio thread reads the curves without a lock.
#pragma once

#include "sound/snd_hirc.h"
#include "sound/snd_interpolation.h"

// The curve kinds, in slot order.
enum : uint8_t {
    eSndAttenuationCurve_DryVolume = 0,
    eSndAttenuationCurve_WetVolume = 1,
    eSndAttenuationCurve_Unused = 2,
    eSndAttenuationCurve_LPF = 3,
    eSndAttenuationCurve_Spread = 4,
    eSndAttenuationCurve_Count = 5,
};

// A point curve with its output scaling.
struct CSndConversionTable {
    SndRTPCGraphPoint* points = nullptr;  // default pool
    uint32_t count = 0;
    SndCurveScaling scaling = eSndCurveScaling_None;

    float Convert(float x) const { return sndConvertCurve(points, count, scaling, x); }
    void Free();
};

// One game-parameter curve driving a positioning value.
struct SndAttenuationRTPC {
    uint32_t rtpcID;
    uint32_t paramID;
    uint32_t curveID;
    CSndConversionTable curve;
};

class CSndAttenuation : public CSndHircObject {
public:
    static const uint8_t kNoCurve = 0xFF;

    // A set with reference count 1 in the attenuation index; null when
    // memory runs out.
    static CSndAttenuation* Create(uint32_t id);
    // Reads the body (its ID first). 1; 31 for a curve without points, 52
    // when a copy cannot be made, 2 for more than five curves, a list that
    // cannot grow or a body with neither curves nor RTPCs, 7 when the body
    // ends early.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool) override;

    // The curve of a kind, or null when the set has none.
    const CSndConversionTable* GetCurve(uint8_t kind) const;
    // The "from" of the dry volume curve's last point; false without one.
    bool GetMaxDistance(float& distance) const;

    float m_coneInsideHalfAngle = 0.0f;   // radians
    float m_coneOutsideHalfAngle = 0.0f;  // radians
    float m_coneOutsideVolume = 0.0f;     // dB
    float m_coneLPF = 0.0f;
    CSndConversionTable m_curves[eSndAttenuationCurve_Count];
    uint8_t m_curveSlots[eSndAttenuationCurve_Count];
    bool m_bConeEnabled = false;
    SndAttenuationRTPC* m_rtpcs = nullptr;  // default pool
    uint32_t m_rtpcCount = 0;
    uint32_t m_rtpcCapacity = 0;

private:
    explicit CSndAttenuation(uint32_t id);
    ~CSndAttenuation() override;
    void RemoveRTPC(uint32_t index);
};
