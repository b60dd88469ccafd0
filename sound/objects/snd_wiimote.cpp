// CSndWiimoteMgr (see snd_wiimote.h).
#include "sound/objects/snd_wiimote.h"

#include "sdk/wpad/wpad.h"

// Shared by the API calls, the periodic alarm and the WPAD callbacks, which is why activation,
// shutdown and the activity counts change it with interrupts off.
CSndWiimoteMgr::SInfo CSndWiimoteMgr::m_info[CSndWiimoteMgr::kRemotes];
OSAlarm CSndWiimoteMgr::m_speakerAlarm;
AXPBRMTIIR CSndWiimoteMgr::m_rmtIIR = {};
bool CSndWiimoteMgr::m_bRmtIIRActivated = false;
bool CSndWiimoteMgr::m_bIIRDirty = false;
bool CSndWiimoteMgr::m_bWasInitiated = false;
bool CSndWiimoteMgr::m_bAreSpeakersActivated = false;

namespace {

// Channels arrive as signed numbers from callbacks and callers, so both ends are checked before
// one indexes the table.
bool validRemote(int remote)
{
    return remote >= 0 && remote < CSndWiimoteMgr::kRemotes;
}

}  // namespace

SNDRESULT CSndWiimoteMgr::Init()
{
    if (!m_bWasInitiated) {
        for (SInfo& info : m_info)
            info = SInfo();
        m_rmtIIR = AXPBRMTIIR();
        m_bRmtIIRActivated = false;
        m_bIIRDirty = false;
        // When WPAD is not set up yet the flag stays false, so a later Init tries again. The
        // result is success either way.
        m_bWasInitiated = WPADGetStatus() == WPAD_STATE_SETUP;
    }
    return SND_Success;
}

void CSndWiimoteMgr::Term()
{
    if (!m_bWasInitiated)
        return;
    // Keeps the alarm from firing while the state is being taken down. Term sends no switch-off to
    // the remotes; DeactivateRemoteSpeakers(true) does that.
    OSInterruptsOff off;
    if (m_bAreSpeakersActivated) {
        OSCancelAlarm(&m_speakerAlarm);
        m_bAreSpeakersActivated = false;
        for (SInfo& info : m_info)
            info.ready = false;
    }
    m_bWasInitiated = false;
}

SNDRESULT CSndWiimoteMgr::ActivateRemoteSpeakers()
{
    if (!m_bWasInitiated)
        return SND_Fail;
    OSInterruptsOff off;
    if (m_bAreSpeakersActivated)
        return SND_Success;
    // SpeakerCallback drops its completion while this flag is clear, so it is set before any
    // request goes out.
    m_bAreSpeakersActivated = true;
    for (int remote = 0; remote < kRemotes; ++remote) {
        u32 type = 0;
        // A remote that is not connected gives an error other than busy and is passed over.
        // ConnectCallback switches its speaker on later.
        s32 result = WPADProbe(remote, &type);
        if (result == WPAD_ERR_NONE) {
            m_info[remote].ready = false;
            result = WPADControlSpeaker(remote, WPAD_SPEAKER_ON, SpeakerOnCallback);
        }
        // One busy remote undoes the whole activation. Requests already sent may still complete,
        // but with the flag clear they no longer make a remote ready.
        if (result == WPAD_ERR_BUSY) {
            m_bAreSpeakersActivated = false;
            for (SInfo& info : m_info)
                info.ready = false;
            return SND_DeviceNotReady;
        }
        if (m_info[remote].activity == 0)
            m_info[remote].muteCountdown = 1;  // muted at the next period
    }
    OSCreateAlarm(&m_speakerAlarm);
    // The alarm starts last, so the busy return above has none to cancel.
    OSSetPeriodicAlarm(&m_speakerAlarm, OSGetTime(), kPeriodTicks, UpdateSpeaker);
    return SND_Success;
}

void CSndWiimoteMgr::DeactivateRemoteSpeakers(bool turnOff)
{
    if (!m_bWasInitiated)
        return;
    OSInterruptsOff off;
    if (!m_bAreSpeakersActivated)
        return;
    OSCancelAlarm(&m_speakerAlarm);
    m_bAreSpeakersActivated = false;
    for (int remote = 0; remote < kRemotes; ++remote) {
        // Without turnOff the speakers stay on at the remotes and merely get no more packets.
        if (turnOff)
            WPADControlSpeaker(remote, WPAD_SPEAKER_OFF, nullptr);
        m_info[remote].ready = false;
    }
}

// Second step of the chain: speaker on, then play, then SpeakerCallback marks the remote ready.
// Packets wait for the last step.
void CSndWiimoteMgr::SpeakerOnCallback(s32 channel, s32 result)
{
    if (result == WPAD_ERR_NONE && validRemote(channel))
        WPADControlSpeaker(channel, WPAD_SPEAKER_PLAY, SpeakerCallback);
}

void CSndWiimoteMgr::SpeakerCallback(s32 channel, s32 result)
{
    if (result != WPAD_ERR_NONE || !validRemote(channel) || !m_bAreSpeakersActivated)
        return;
    SInfo& info = m_info[channel];
    info.ready = true;
    // The first-packet mark and the empty encoder state go together: a new stream must not
    // continue from the old one's encoding.
    info.firstPacket = true;
    info.encoder = WENCInfo();
    if (info.activity == 0)
        info.muteCountdown = 1;
}

void CSndWiimoteMgr::ConnectCallback(int channel, int reason)
{
    if (!m_bWasInitiated || !validRemote(channel))
        return;
    OSInterruptsOff off;
    // Cleared on connection as well as disconnection, since a newly connected remote must pass
    // through the speaker chain before it can take packets.
    m_info[channel].ready = false;
    if (m_bAreSpeakersActivated && reason >= 0)
        WPADControlSpeaker(channel, WPAD_SPEAKER_ON, SpeakerOnCallback);
}

void CSndWiimoteMgr::IncrementSpeakerActivityCount(int remote)
{
    if (!m_bWasInitiated || !validRemote(remote))
        return;
    OSInterruptsOff off;
    // Only the step from 0 to 1 unmutes, and it cancels a pending mute. Each increment needs its
    // own decrement.
    if (++m_info[remote].activity == 1) {
        m_info[remote].muteCountdown = 0;
        WPADControlSpeaker(remote, WPAD_SPEAKER_UNMUTE, nullptr);
    }
}

void CSndWiimoteMgr::DecrementSpeakerActivityCount(int remote)
{
    if (!m_bWasInitiated || !validRemote(remote))
        return;
    OSInterruptsOff off;
    // A count that is already 0 stays there: a stray decrement must not
    // leave the remote counted as busy for ever.
    if (m_info[remote].activity > 0 && --m_info[remote].activity == 0)
        m_info[remote].muteCountdown = kMuteDelay;
}

void CSndWiimoteMgr::UpdateSpeaker(OSAlarm*, OSContext*)
{
    static s16 samples[kSamplesPerPeriod];
    static u8 packet[kPacketBytes];
    bool taken = false;
    for (int remote = 0; remote < kRemotes; ++remote) {
        SInfo& info = m_info[remote];
        // Samples are taken even for a remote that is not ready, so its old audio does not pile
        // up. Fewer than 40 are not used.
        if (AXRmtGetSamples(remote, samples, kSamplesPerPeriod) == kSamplesPerPeriod) {
            taken = true;
            OSInterruptsOff off;
            if (info.ready && WPADCanSendStreamData(remote)) {
                const u32 flag = info.firstPacket ? WENC_FLAG_FIRST : WENC_FLAG_CONT;
                info.firstPacket = false;
                // The 40 samples become 20 bytes, 4 bits each. The first-packet mark is spent only
                // when a packet really goes out.
                WENCGetEncodeData(&info.encoder, flag, samples, s32(kSamplesPerPeriod), packet);
                WPADSendStreamData(remote, packet, kPacketBytes);
            }
        }
        // Zero means no mute is pending, so a countdown of 1 reaches 0 and mutes in this period.
        if (info.muteCountdown != 0 && --info.muteCountdown == 0) {
            // Busy: try again next period while the remote stays idle.
            if (WPADControlSpeaker(remote, WPAD_SPEAKER_MUTE, nullptr) == WPAD_ERR_BUSY && info.activity == 0)
                info.muteCountdown = 1;
        }
    }
    // The advance takes no channel, so it is done once, after all four remotes have been read.
    if (taken)
        AXRmtAdvancePtr(kSamplesPerPeriod);
}

void CSndWiimoteMgr::SetupRmtIIR(AXVPB* voice)
{
    // The dirty flag also lets a filter that was just switched off reach the voices.
    if (m_bWasInitiated && (m_bRmtIIRActivated || m_bIIRDirty))
        AXSetVoiceRmtIIR(voice, &m_rmtIIR);
}
