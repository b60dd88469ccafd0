// Save files and the banner in flash: the input is planted as a save file
// and as "banner.bin" in the title's home directory; the save file is
// listed and read by the plain read, the checked read and the save logic,
// and the banner is kept or rewritten.
#include "engine/platform/savefile.h"
#include "engine/platform/storagedevice.h"
#include "fuzz/support/fuzz_support.h"
#include "sdk/nand/control.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    const HostString flash = fuzzScratchFolder() + "/flash";
    fuzzResetFolder(flash);
    const HostString home = flash + NAND_CONTROL_HOME_DIR;
    fuzzWriteFile(home + "/GAME9.SAV", data, size);
    fuzzWriteFile(home + "/banner.bin", data, size);
    if (!NANDControlSetRoot(flash.c_str()))
        return 0;
    NANDControlResetCapacity();
    NANDControlClearErrors();
    fuzzGuard([] {
        static HostBytes back(4096);
        SConsoleFileInfo listed[4];
        nand.listFiles("GAME*", listed, 4);
        nand.readFile("GAME9.SAV", back.data(), 644);
        // Flash completions are immediate in the deterministic mode.
        nand.readFileAsync("GAME9.SAV", back.data(), 8, 64);
        if (loadStorageDeviceFileBegin(0, "GAME9.SAV", back.data(), 0, 644, -1) == 0)
            for (int i = 0; i < 1000 && storageDeviceFileProcess(nullptr) == 0; ++i) {
            }
        nand.createBanner(false);
    });
    return 0;
}
