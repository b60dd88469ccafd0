// Counts the events the program's sound layer posts. Playing IDs count up
// by one per posted event, so a probe event started before and after some
// frames tells how many sounds they posted.
#pragma once

#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"

#include <gtest/gtest.h>

class CPostedSounds {
public:
    // The sound layer on the manual clock, with a bank of two-second tones
    // named `events` and "Probe".
    void start(uint32_t bankId, const char* bankName, HostVector<HostString> events)
    {
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        events.push_back("Probe");
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(bankId, events, 96000));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank(bankName, stream));
        ASSERT_TRUE(probe.find("Probe"));
    }
    void stop()
    {
        gSoundBase->kill();
        AXControlSetClock(AX_CLOCK_DEFAULT);
    }
    // Sounds posted since the last call.
    int since()
    {
        const uint32_t id = probe.start(CVector(0, 0, 0), nullptr).getPlayingID();
        EXPECT_NE(id, 0u);
        const int posted = last ? int(id - last) - 1 : 0;
        last = id;
        return posted;
    }

private:
    HSound probe;
    uint32_t last = 0;
};
