// Counts the sound events a test posts: a posted event stays a playing event
// until the audio runs, so the count since the last drain is what was posted.
// The audio clock is the test's to step (AX_CLOCK_MANUAL).
#pragma once

#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"

class CPostedEvents {
protected:
    // Events posted since the last drain.
    int posts() const { return int(SND::SoundEngine::g_pPlayingMgr->GetCount()) - postedBase; }
    // Runs the audio so that the posted events end.
    void drain()
    {
        for (int i = 0; i < 2; ++i) {
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
        postedBase = int(SND::SoundEngine::g_pPlayingMgr->GetCount());
    }

private:
    int postedBase = 0;
};
