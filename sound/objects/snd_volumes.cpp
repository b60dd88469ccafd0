// CSndVPLSrcNode: volumes, pitch, low-pass filter, remote outputs and the
// AX priority of a source's voices.
#include "sound/objects/snd_vpl_src.h"

uint32_t CSndVPLSrcNode::GetVolumes(CSndPBI*, SndAudioBufferCbx*, bool&) { return 0; }
void CSndVPLSrcNode::ApplyVolumes(CSndPBI*, SndAudioBufferCbx*) {}
float CSndVPLSrcNode::GetPitchSRRatio() { return m_fRateRatio; }
void CSndVPLSrcNode::SetPitch() {}
void CSndVPLSrcNode::UpdateLPF() {}
void CSndVPLSrcNode::UpdateRemoteControllers(AXVPB*) {}
void CSndVPLSrcNode::UpdateAllSourceParams() {}
uint8_t CSndVPLSrcNode::AXPriorityOf(float) { return 2; }
uint16_t CSndVPLSrcNode::LPFCoefficient(float) { return 0; }
