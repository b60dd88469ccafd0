// CSndLimiter (see snd_limiter.h).
#include "sound/objects/snd_limiter.h"

#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_urenderer.h"

#include <cstring>

namespace {

bool comesBefore(const CSndPBI* a, float priority, uint32_t id, bool killNewest)
{
    return CSndLimiter::Before(a->CurrentPriority(), a->PipelineID(), priority, id, killNewest);
}

// Whether the instance holds one of the places the maximum allows: one
// virtual by its own volume, one kicked and one already being forced
// virtual do not.
bool occupiesPlace(const CSndPBI* pbi)
{
    if (pbi->IsVirtual() && !pbi->IsForcedVirtual())
        return false;
    return !pbi->IsKicked() && !pbi->IsForceVirtualRequested();
}

}  // namespace

uint32_t CSndLimiter::LowerBound(float priority, uint32_t id, uint32_t lo, uint32_t hi) const
{
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (comesBefore(m_pbis[mid], priority, id, m_bKillNewest))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

uint32_t CSndLimiter::Find(const CSndPBI* pbi) const
{
    const uint32_t at = LowerBound(pbi->CurrentPriority(), pbi->PipelineID(), 0, m_pbis.Count());
    if (at < m_pbis.Count() && m_pbis[at] == pbi)
        return at;
    // An instance whose priority changed behind the limiter's back would
    // be left behind as a dangling entry; look for it one by one instead.
    for (uint32_t i = 0; i < m_pbis.Count(); ++i)
        if (m_pbis[i] == pbi)
            return i;
    return m_pbis.Count();
}

SNDRESULT CSndLimiter::Add(CSndPBI* pbi, SNDVoiceLimiterType type)
{
    const bool wasEmpty = m_pbis.Count() == 0;
    if (!m_pbis.Insert(LowerBound(pbi->CurrentPriority(), pbi->PipelineID(), 0, m_pbis.Count()), pbi))
        return SND_Fail;
    if (wasEmpty && !m_listedAs) {
        if (type == eSndLimiter_ActorMixer)
            CSndURenderer::AddAMLimiter(this);
        else if (type == eSndLimiter_Bus)
            CSndURenderer::AddBusLimiter(this);
        if (type != eSndLimiter_Global)
            m_listedAs = uint8_t(type);
    }
    return SND_Success;
}

void CSndLimiter::Remove(CSndPBI* pbi, SNDVoiceLimiterType)
{
    const uint32_t at = Find(pbi);
    if (at == m_pbis.Count())
        return;
    m_pbis.Erase(at);
    if (m_pbis.Count() == 0)
        Unlist();
}

void CSndLimiter::Unlist()
{
    if (m_listedAs == eSndLimiter_ActorMixer)
        CSndURenderer::RemoveAMLimiter(this);
    else if (m_listedAs == eSndLimiter_Bus)
        CSndURenderer::RemoveBusLimiter(this);
    m_listedAs = 0;
}

void CSndLimiter::Update(float newPriority, CSndPBI* pbi)
{
    const uint32_t count = m_pbis.Count();
    const uint32_t at = Find(pbi);
    if (at == count)
        return;
    const uint32_t id = pbi->PipelineID();
    CSndPBI** items = m_pbis.Data();
    if (at > 0 && !comesBefore(items[at - 1], newPriority, id, m_bKillNewest)) {
        // Moves towards the front, before the first instance that does not
        // come before the new key.
        const uint32_t lo = LowerBound(newPriority, id, 0, at - 1);
        memmove(items + lo + 1, items + lo, sizeof(CSndPBI*) * (at - lo));
        items[lo] = pbi;
    } else if (at + 1 < count && comesBefore(items[at + 1], newPriority, id, m_bKillNewest)) {
        // Moves towards the back, past every instance after it that comes
        // before the new key.
        const uint32_t lo = LowerBound(newPriority, id, at + 2, count);
        memmove(items + at, items + at + 1, sizeof(CSndPBI*) * (lo - 1 - at));
        items[lo - 1] = pbi;
    }
}

void CSndLimiter::UpdateFlags()
{
    const uint32_t max = m_u16Max;
    if (max == 0 || m_pbis.Count() <= max)
        return;
    uint32_t at = 0;
    for (uint32_t placed = 0; at < m_pbis.Count() && placed < max; ++at)
        if (occupiesPlace(m_pbis[at]))
            ++placed;
    const KickFrom reason = this == &CSndURenderer::m_GlobalLimiter ? eSndKickFrom_OverGlobalLimit : eSndKickFrom_OverNodeLimit;
    // Stopping or virtualising flags the instance; none leaves the list here.
    for (; at < m_pbis.Count(); ++at) {
        CSndPBI* pbi = m_pbis[at];
        if (pbi->IsKicked())
            continue;
        if (m_bUseVirtualBehavior)
            pbi->ForceVirtualize(reason);
        else
            pbi->Kick(reason);
    }
}

void CSndLimiter::SwapOrdering()
{
    m_bKillNewest = !m_bKillNewest;
    CSndPBI** items = m_pbis.Data();
    for (uint32_t i = 1; i < m_pbis.Count(); ++i) {
        CSndPBI* pbi = items[i];
        const float priority = pbi->CurrentPriority();
        const uint32_t id = pbi->PipelineID();
        uint32_t j = i;
        for (; j > 0 && !comesBefore(items[j - 1], priority, id, m_bKillNewest); --j)
            items[j] = items[j - 1];
        items[j] = pbi;
    }
}

void CSndLimiter::Term()
{
    Unlist();
    m_pbis.Term();
}
