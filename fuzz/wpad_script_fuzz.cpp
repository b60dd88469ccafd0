// Wii Remote sample scripts: the input is script text, parsed and played
// through KPADRead on every channel until all its events are due.
#include "fuzz/support/fuzz_support.h"
#include "sdk/os/control.h"
#include "sdk/wpad/control.h"
#include "sdk/wpad/kpad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        WPADControlReset();
        char error[256];
        if (!WPADControlLoadScriptText(reinterpret_cast<const char*>(data), (u32)size, error, sizeof error))
            return;
        KPADStatus samples[16];
        for (int round = 0; round < 4; ++round) {
            // A large step makes every later frame due at once.
            OSControlAdvanceFakeTime(OSTime(WPAD_SCRIPT_FRAME_TICKS) << (8 * round));
            for (s32 chan = 0; chan < 4; ++chan)
                KPADRead(chan, samples, 16);
        }
        WPADControlUnloadScript();
        WPADControlReset();
    });
    return 0;
}
