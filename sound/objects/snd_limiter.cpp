// CSndLimiter (see snd_limiter.h).
#include "sound/objects/snd_limiter.h"

#include "sound/objects/snd_urenderer.h"

SNDRESULT CSndLimiter::Add(CSndPBI*, SNDVoiceLimiterType)
{
    return SND_Success;
}

void CSndLimiter::Remove(CSndPBI*, SNDVoiceLimiterType) {}

void CSndLimiter::Update(float, CSndPBI*) {}

void CSndLimiter::UpdateFlags() {}

void CSndLimiter::SwapOrdering()
{
    m_bKillNewest = !m_bKillNewest;
}

void CSndLimiter::Term()
{
    m_pbis.Term();
}
