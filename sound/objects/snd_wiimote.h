// CSndWiimoteMgr: the four Wii Remotes' speakers. AX mixes what voices send
// to each remote into its 6 kHz ring; a periodic OS alarm (150 a second)
// takes 40 samples per remote, encodes them with WENC into a 20-byte packet
// and sends it over WPAD to each ready remote. The manager switches the
// speakers on when activated or when a remote connects, keeps a speaker
// muted while no sound plays on it (20 periods after the last one stops)
// and unmutes it when one starts.
//
// Static members only. UpdateSpeaker and the WPAD callbacks run with
// interrupts disabled (the alarm's context); the activity counts change on
// the audio thread and the API is called from the game thread, each under
// disabled interrupts where it touches what the alarm reads. Every
// operation except Init does nothing (or fails) unless WPAD was set up at
// Init.
#pragma once

#include "sdk/ax/ax.h"
#include "sdk/os/os.h"
#include "sdk/wenc/wenc.h"
#include "sound/snd_types.h"

class CSndWiimoteMgr {
public:
    static const int kRemotes = 4;
    // 6,666,667 ns: 150 periods a second.
    static constexpr OSTime kPeriodTicks = OSNanosecondsToTicks(OSTime(6666667));
    static const uint32_t kSamplesPerPeriod = 40;  // 6000 a second per remote
    static const uint32_t kPacketBytes = 20;
    static const uint32_t kMuteDelay = 20;  // periods after the last sound

    struct SInfo {
        float gain = 1.0f;  // linear speaker volume (the remote-volume message)
        WENCInfo encoder = {};
        bool ready = false;        // speaker on and its stream playing
        bool firstPacket = false;  // the next packet starts a stream
        uint32_t muteCountdown = kMuteDelay;  // periods to the mute; 0 none
        int activity = 0;          // playing sounds routed to this remote
    };

    // 1; takes WPAD's state (set up or not) once, until Term.
    static SNDRESULT Init();
    static void Term();
    // 1, or 2 when not initiated, or 77 when a remote was busy (nothing is
    // left active; the caller tries again).
    static SNDRESULT ActivateRemoteSpeakers();
    static void DeactivateRemoteSpeakers(bool turnOff);
    // From the game's WPAD connection callback: reason >= 0 connected.
    static void ConnectCallback(int channel, int reason);
    static void IncrementSpeakerActivityCount(int remote);
    static void DecrementSpeakerActivityCount(int remote);
    // Gives a voice with remote outputs the remote filter, when the filter
    // is on or changed since the last frame (and the remotes were set up).
    static void SetupRmtIIR(AXVPB* voice);
    // The end of a low-level frame: a change of the filter has reached
    // every voice updated in it.
    static void ClearIIRDirty() { m_bIIRDirty = false; }
    // The alarm handler and the WPAD completion callbacks.
    static void UpdateSpeaker(OSAlarm* alarm, OSContext* context);
    static void SpeakerOnCallback(s32 channel, s32 result);
    static void SpeakerCallback(s32 channel, s32 result);

    static bool m_bWasInitiated;  // WPAD was set up at Init
    static bool m_bAreSpeakersActivated;
    static SInfo m_info[kRemotes];
    static OSAlarm m_speakerAlarm;
    // The remote filter; Init switches it off and nothing in the engine
    // switches it on, so remotes play unfiltered unless these are set.
    static AXPBRMTIIR m_rmtIIR;
    static bool m_bRmtIIRActivated;
    static bool m_bIIRDirty;
};
