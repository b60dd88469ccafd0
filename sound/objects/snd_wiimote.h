// CSndWiimoteMgr: the four Wii Remotes' speaker records (gain and the count
// of playing objects routed to each), and turning the speaker output on and
// off. Activation answers 77 while the speakers are busy; the caller retries.
#pragma once

#include "sdk/ax/ax.h"
#include "sound/snd_types.h"

class CSndWiimoteMgr {
public:
    static const int kRemotes = 4;
    struct SInfo {
        float gain = 1.0f;
        int activity = 0;
        bool speakerOn = false;
    };
    static SNDRESULT Init();
    static void Term();
    static void IncrementSpeakerActivityCount(int remote);
    static void DecrementSpeakerActivityCount(int remote);
    // Gives a voice with remote outputs the remote filter, when the filter
    // is on or changed since the last frame (and the remotes were set up).
    static void SetupRmtIIR(AXVPB* voice);
    // The end of a low-level frame: a change of the filter has reached
    // every voice updated in it.
    static void ClearIIRDirty() { m_bIIRDirty = false; }
    static SInfo m_info[kRemotes];
    // The remote filter; Init switches it off and nothing in the engine
    // switches it on, so remotes play unfiltered unless these are set.
    static AXPBRMTIIR m_rmtIIR;
    static bool m_bRmtIIRActivated;
    static bool m_bIIRDirty;
    static bool m_bWasInitiated;  // WPAD was set up at Init
};

namespace SND {
namespace SoundEngine {
namespace Wii {
// The remote speakers' output on; 77 while they are busy.
SNDRESULT ActivateRemoteSpeakerOutput();
void DeactivateRemoteSpeakerOutput(bool switchOff);
bool AreRemoteSpeakersActive();
}  // namespace Wii
}  // namespace SoundEngine
}  // namespace SND

// Tests: the next `count` activations find the speakers busy.
void sndWiimoteScriptBusy(int count);
