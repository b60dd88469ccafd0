// CSndVPLSrcNode: creation, transport, the per-frame update and the voices
// (see snd_vpl_src.h).
#include "sound/objects/snd_vpl_src.h"

#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_vpl_src_cbx.h"

#include <cstring>

void* CSndVPLSrcNode::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndVPLSrcNode::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

void SndAudioBufferCbx::Clear()
{
    memset(this, 0, sizeof *this);
}

CSndVPLSrcNode::CSndVPLSrcNode(CSndPBI* ctx, CSndVPLSrcCbxNode* node) : m_pCtx(ctx), m_pNode(node)
{
    memset(&m_storedDry, 0, sizeof m_storedDry);
    memset(&m_storedEnv, 0, sizeof m_storedEnv);
    memset(&m_params, 0, sizeof m_params);
    memset(m_lastEnv, 0, sizeof m_lastEnv);
}

CSndVPLSrcNode* CSndVPLSrcNode::Create(CSndPBI*, CSndVPLSrcCbxNode*)
{
    return nullptr;
}

void CSndVPLSrcNode::Term(SndCtxDestroyReason) {}
void CSndVPLSrcNode::Start() {}
void CSndVPLSrcNode::Stop() {}
void CSndVPLSrcNode::Pause() {}
void CSndVPLSrcNode::Resume() {}
SNDRESULT CSndVPLSrcNode::Seek() { return SND_Success; }
void CSndVPLSrcNode::NotifyCtxStart() {}
void CSndVPLSrcNode::NotifyCtxPause() {}
void CSndVPLSrcNode::NotifyCtxResume() {}
SNDRESULT CSndVPLSrcNode::Update(SndAudioBufferCbx&, uint32_t&, bool&) { return SND_Fail; }
SNDRESULT CSndVPLSrcNode::TryEnsureStreamStarted() { return SND_Fail; }
SNDRESULT CSndVPLSrcNode::GetHardwareVoices() { return SND_Fail; }
void CSndVPLSrcNode::FreeVoices(bool) {}
bool CSndVPLSrcNode::IsInitiallyUnderThreshold() { return false; }
void CSndVPLSrcNode::OnVoiceKicked(AXVPB*) {}
void CSndVPLSrcNode::ReleaseVoices() {}
void CSndVPLSrcNode::ReleaseVoice(uint32_t, bool) {}
void CSndVPLSrcNode::Virtualize(bool) {}
