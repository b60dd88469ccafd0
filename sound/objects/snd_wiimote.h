// CSndWiimoteMgr: the four Wii Remotes' speaker records (gain and the count
// of playing objects routed to each), and turning the speaker output on and
// off. Activation answers 77 while the speakers are busy; the caller retries.
#pragma once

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
    static SInfo m_info[kRemotes];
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
