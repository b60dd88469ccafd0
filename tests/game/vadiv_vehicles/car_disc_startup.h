// The game on a scratch copy of the demo disc (ScratchDiscStartup) with
// player 1's remote scripted, for the tests that drive the hero car: the
// remote script is unloaded after each test.
#pragma once

#include <string>

#include "sdk/wpad/control.h"
#include "tests/game/scratch_disc_startup.h"

class CarDiscStartup : public ScratchDiscStartup {
protected:
    void TearDown() override
    {
        WPADControlUnloadScript();
        ScratchDiscStartup::TearDown();
    }
    // Loads a remote script: remote 1 with a Nunchuk, one sample (its stick
    // held as the sample says).
    static void holdRemote(const char* sample)
    {
        const std::string script = std::string("WPADSCRIPT 1\n0 0 connect core\n0 0 extension nunchuk\n0 0 sample ") +
                                   sample + "\n";
        char scriptError[256] = {};
        ASSERT_TRUE(WPADControlLoadScriptText(script.data(), u32(script.size()), scriptError, sizeof scriptError))
            << scriptError;
    }
};
