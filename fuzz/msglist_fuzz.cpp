// The message file: the input is the English message file on the disc,
// read into the message table and looked up.
#include "engine/core/newmsg.h"
#include "engine/file/dosio.h"
#include "fuzz/support/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    const HostString disc = fuzzScratchFolder() + "/msg";
    fuzzResetFolder(disc);
    fuzzWriteFile(disc + "/world/en/msglist.txt", data, size);
    if (!fuzzMountDisc(disc, true))
        return 0;
    setCurrentLanguage(eLanguage_English);
    fuzzGuard([] {
        if (!initMessage("world\\en\\msglist.txt"))
            return;
        for (const char* key : {"A", "NO_DISC", "", "zzz"})
            messageLookup(key);
        getDoubleByteFont();
    });
    fuzzGuard([] { initMessage(nullptr); });
    resetGetFileInfoHooks();
    return 0;
}
