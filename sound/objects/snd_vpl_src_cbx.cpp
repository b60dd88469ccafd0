// CSndVPLSrcCbxNode: a voice pipeline (see snd_vpl_src_cbx.h).
#include "sound/objects/snd_vpl_src_cbx.h"

#include "sound/objects/snd_lengine.h"

void* CSndVPLSrcCbxNode::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndVPLSrcCbxNode::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

SNDRESULT CSndVPLSrcCbxNode::Init(bool hasMixingBus)
{
    m_eState = eState_Created;
    m_pSrc[0] = m_pSrc[1] = nullptr;
    m_uFlags = hasMixingBus ? kNode_MixingBus : 0;
    return SND_Success;
}

SNDRESULT CSndVPLSrcCbxNode::AddSrc(CSndPBI*, bool) { return SND_Fail; }
SNDRESULT CSndVPLSrcCbxNode::AddPipelineDeferred(CSndPBI*) { return SND_Fail; }
void CSndVPLSrcCbxNode::Term() {}
void CSndVPLSrcCbxNode::Start() {}
void CSndVPLSrcCbxNode::Stop() {}
void CSndVPLSrcCbxNode::Pause() {}
void CSndVPLSrcCbxNode::Resume() {}
void CSndVPLSrcCbxNode::StopLooping(CSndPBI*) {}
void CSndVPLSrcCbxNode::SeekSource() {}
SNDRESULT CSndVPLSrcCbxNode::Update(SndAudioBufferCbx&, uint32_t&, bool&) { return SND_Fail; }
bool CSndVPLSrcCbxNode::IsVirtualVoice() { return false; }
void CSndVPLSrcCbxNode::OnVoiceKicked(AXVPB*) {}
void CSndVPLSrcCbxNode::NotifyVoiceKilled() {}
bool CSndVPLSrcCbxNode::CheckVoiceKilled() { return false; }
void CSndVPLSrcCbxNode::StopNode() {}
void CSndVPLSrcCbxNode::DestroySrc(CSndVPLSrcNode*, SndCtxDestroyReason) {}
