// CSndURenderer (see snd_urenderer.h).
#include "sound/objects/snd_urenderer.h"

#include "sound/objects/snd_lengine.h"

CSndURenderer::SPBIList CSndURenderer::m_listCtxs = {nullptr, nullptr, 0};
uint32_t CSndURenderer::m_uNumVirtualizedSounds = 0;
CSndLimiter CSndURenderer::m_GlobalLimiter(CSndURenderer::kMaxPhysicalVoices, true, true);
CSndLimiter* CSndURenderer::m_pBusLimiters = nullptr;
CSndLimiter* CSndURenderer::m_pAMLimiters = nullptr;

SNDRESULT CSndURenderer::Init()
{
    m_GlobalLimiter.SetMaxInstances(kMaxPhysicalVoices);
    return CSndLEngine::CreateLEnginePools();
}

void CSndURenderer::Term()
{
    CSndLEngine::DestroyLEnginePools();
}
void CSndURenderer::ProcessLimiters() {}
void CSndURenderer::PerformContextNotif() {}
