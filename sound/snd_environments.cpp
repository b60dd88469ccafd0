// CSndEnvironmentsMgr (see snd_environments.h).
#include "sound/snd_environments.h"

#include "sound/snd_engine_api.h"
#include "sound/snd_voice_systems.h"

#include <cstring>
#include <new>

namespace SND {
namespace SoundEngine {
// Keeps each environment's volume and bypass in its effect share set, and the obstruction and
// occlusion curves in the manager itself. The per-environment methods find the set by ID, touch
// one field while holding a reference, then release it. SetObsOccCurve stores its own copy of the
// points, GetCurveValue evaluates them and Term frees them.
CSndEnvironmentsMgr* g_pEnvironmentMgr = nullptr;
}
}  // namespace SND

namespace {

// The share set with a reference, or null (its table holds share sets only).
CSndFxObject* shareSetAndAddRef(uint32_t env)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    if (!index)
        return nullptr;
    return static_cast<CSndFxObject*>(index->tables[eSndIndex_FxShareSets].GetPtrAndAddRef(env));
}

}  // namespace

SNDRESULT CSndEnvironmentsMgr::Init()
{
    m_bGlobalBypass = false;
    // Only the flags are reset here; the curve points are left to SetObsOccCurve and Term.
    memset(m_curveEnabled, 0, sizeof m_curveEnabled);
    return SND_Success;
}

SNDRESULT CSndEnvironmentsMgr::Term()
{
    for (auto& row : m_curves)
        for (SCurve& curve : row) {
            ::operator delete(curve.points);
            // Emptying the entry keeps a second Term, or a later SetObsOccCurve, from freeing the
            // same points again.
            curve = {};
        }
    return SND_Success;
}

SNDRESULT CSndEnvironmentsMgr::SetEnvironmentVolume(uint32_t env, float volume)
{
    CSndFxObject* set = shareSetAndAddRef(env);
    if (!set)
        return SND_Fail;
    set->m_fEnvVolume = volume;
    set->Release();
    return SND_Success;
}

float CSndEnvironmentsMgr::GetEnvironmentVolume(uint32_t env) const
{
    CSndFxObject* set = shareSetAndAddRef(env);
    if (!set)
        return 0.0f;
    float volume = set->m_fEnvVolume;
    set->Release();
    return volume;
}

SNDRESULT CSndEnvironmentsMgr::BypassEnvironment(uint32_t env, bool bypass)
{
    CSndFxObject* set = shareSetAndAddRef(env);
    if (!set)
        return SND_Fail;
    set->m_bBypass = bypass ? 1 : 0;
    set->Release();
    // The hook is optional. It is told this environment's own setting, whatever the global bypass
    // says.
    if (gSndVoiceSystems.bypassEnvFx)
        gSndVoiceSystems.bypassEnvFx(env, bypass);
    return SND_Success;
}

bool CSndEnvironmentsMgr::IsBypassed(uint32_t env) const
{
    // The global bypass wins without a lookup. An unknown environment also counts as bypassed, in
    // line with the 0.0 volume GetEnvironmentVolume gives for it.
    if (m_bGlobalBypass)
        return true;
    CSndFxObject* set = shareSetAndAddRef(env);
    if (!set)
        return true;
    bool bypassed = set->m_bBypass != 0;
    set->Release();
    return bypassed;
}

SNDRESULT CSndEnvironmentsMgr::SetObsOccCurve(eCurveXType x, eCurveYType y, uint32_t count,
                                              const SndRTPCGraphPoint* points, SndCurveScaling scaling)
{
    SCurve& curve = m_curves[x][y];
    ::operator delete(curve.points);
    // The old points go before the new ones are checked, so a refused call also leaves the curve
    // empty. The caller must therefore not pass the curve's own array.
    curve = {};
    if (!points || !count)
        return SND_InvalidParameter;
    curve.points = static_cast<SndRTPCGraphPoint*>(::operator new(sizeof(SndRTPCGraphPoint) * count, std::nothrow));
    if (!curve.points)
        return SND_InsufficientMemory;
    memcpy(curve.points, points, sizeof(SndRTPCGraphPoint) * count);
    curve.count = count;
    curve.scaling = scaling;
    return SND_Success;
}

float CSndEnvironmentsMgr::GetCurveValue(eCurveXType x, eCurveYType y, float value) const
{
    // The flags are a flat array with two Y entries per X: occlusion with low-pass is 1 * 2 + 1 =
    // 3. SetCurveEnabled uses the same formula, so both must change together.
    if (!m_curveEnabled[x * 2 + y])
        return 0.0f;
    const SCurve& curve = m_curves[x][y];
    return sndConvertCurve(curve.points, curve.count, curve.scaling, value);
}
