// CSndEnvironmentsMgr: environments (effect share sets, through which
// sounds go to environmental effects such as reverbs) with their volume and
// bypass, and the four obstruction and occlusion curves that turn a game
// object's obstruction and occlusion (percent) into a volume and a low-pass
// filter for its sounds.
//
// Volume, bypass and curve evaluation run on the audio thread inside its
// frame. The curves come from the initialisation bank's ENVS chunk and are
// replaced only under g_csMain, which the audio thread holds per frame.
// Share sets are found in their index under its mutex, with a reference
// held while in use.
#pragma once

#include "sound/snd_hirc.h"
#include "sound/snd_interpolation.h"

// An effect set of a bank (item types 18 and 19) as the core sees it. The
// sound objects library makes and reads them (CSndFxBase and its share set
// and custom effect); a share set also serves as an environment, and the
// environments manager keeps that environment's volume and bypass here
// (custom effects leave both unused).
class CSndFxObject : public CSndHircObject {
public:
    explicit CSndFxObject(uint32_t id) : CSndHircObject(id) {}
    virtual bool IsShareSet() const = 0;
    float m_fEnvVolume = 1.0f;
    uint8_t m_bBypass = 0;
};

class CSndEnvironmentsMgr {
public:
    enum eCurveXType { eCurveX_Obstruction = 0, eCurveX_Occlusion = 1, eCurveX_Count = 2 };
    enum eCurveYType { eCurveY_Volume = 0, eCurveY_LPF = 1, eCurveY_Count = 2 };

    SNDRESULT Init();
    SNDRESULT Term();

    SNDRESULT SetEnvironmentVolume(uint32_t env, float volume);
    float GetEnvironmentVolume(uint32_t env) const;
    // Also tells the voice engine; 2 (and nothing told) for an unknown environment.
    SNDRESULT BypassEnvironment(uint32_t env, bool bypass);
    bool IsBypassed(uint32_t env) const;
    // Bypasses every environment (an environmental bus's bypass bits).
    void SetBypassAllEnvironments(bool bypass) { m_bGlobalBypass = bypass; }
    bool BypassesAllEnvironments() const { return m_bGlobalBypass; }

    // Replaces a curve with a copy of the points: 31 for no points, 52 when
    // the copy cannot be had (the curve is then empty). The enabled flag is
    // the bank reader's.
    SNDRESULT SetObsOccCurve(eCurveXType x, eCurveYType y, uint32_t count, const SndRTPCGraphPoint* points,
                             SndCurveScaling scaling);
    void SetCurveEnabled(eCurveXType x, eCurveYType y, bool enabled) { m_curveEnabled[x * 2 + y] = enabled; }
    // 0.0 for a disabled curve.
    float GetCurveValue(eCurveXType x, eCurveYType y, float value) const;

private:
    struct SCurve {
        SndRTPCGraphPoint* points;
        uint32_t count;
        SndCurveScaling scaling;
    };
    bool m_bGlobalBypass = false;
    bool m_curveEnabled[eCurveX_Count * eCurveY_Count] = {};
    SCurve m_curves[eCurveX_Count][eCurveY_Count] = {};
};

namespace SND {
namespace SoundEngine {
extern CSndEnvironmentsMgr* g_pEnvironmentMgr;
}
}  // namespace SND
