// CSndWiimoteMgr and the remote speakers' output (see snd_wiimote.h).
#include "sound/objects/snd_wiimote.h"

#include "sdk/wpad/wpad.h"
#include "sound/wii_remote_connect.h"

#include <atomic>

CSndWiimoteMgr::SInfo CSndWiimoteMgr::m_info[CSndWiimoteMgr::kRemotes];
AXPBRMTIIR CSndWiimoteMgr::m_rmtIIR = {};
bool CSndWiimoteMgr::m_bRmtIIRActivated = false;
bool CSndWiimoteMgr::m_bIIRDirty = false;
bool CSndWiimoteMgr::m_bWasInitiated = false;

namespace {

std::atomic<int> sScriptedBusy{0};
bool sSpeakersActive = false;

}  // namespace

void sndWiimoteScriptBusy(int count)
{
    sScriptedBusy.store(count > 0 ? count : 0);
}

SNDRESULT CSndWiimoteMgr::Init()
{
    for (SInfo& info : m_info)
        info = SInfo();
    if (!m_bWasInitiated) {
        m_rmtIIR = AXPBRMTIIR();
        m_bRmtIIRActivated = false;
        m_bIIRDirty = false;
        m_bWasInitiated = WPADGetStatus() == WPAD_STATE_SETUP;
    }
    return SND_Success;
}

void CSndWiimoteMgr::Term()
{
    for (SInfo& info : m_info)
        info = SInfo();
    m_bWasInitiated = false;
}

void CSndWiimoteMgr::SetupRmtIIR(AXVPB* voice)
{
    if (m_bWasInitiated && (m_bRmtIIRActivated || m_bIIRDirty))
        AXSetVoiceRmtIIR(voice, &m_rmtIIR);
}

void CSndWiimoteMgr::IncrementSpeakerActivityCount(int remote)
{
    if (remote >= 0 && remote < kRemotes)
        ++m_info[remote].activity;
}

void CSndWiimoteMgr::DecrementSpeakerActivityCount(int remote)
{
    if (remote >= 0 && remote < kRemotes && m_info[remote].activity > 0)
        --m_info[remote].activity;
}

namespace SND {
namespace SoundEngine {
namespace Wii {

SNDRESULT ActivateRemoteSpeakerOutput()
{
    int busy = sScriptedBusy.load();
    while (busy > 0) {
        if (sScriptedBusy.compare_exchange_weak(busy, busy - 1))
            return SND_DeviceNotReady;
    }
    sSpeakersActive = true;
    for (int i = 0; i < CSndWiimoteMgr::kRemotes; ++i)
        CSndWiimoteMgr::m_info[i].speakerOn = IsRemoteConnected(i);
    return SND_Success;
}

void DeactivateRemoteSpeakerOutput(bool)
{
    sSpeakersActive = false;
    for (CSndWiimoteMgr::SInfo& info : CSndWiimoteMgr::m_info)
        info.speakerOn = false;
}

bool AreRemoteSpeakersActive()
{
    return sSpeakersActive;
}

}  // namespace Wii
}  // namespace SoundEngine
}  // namespace SND
