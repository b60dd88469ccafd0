// ".qmz" files: the input is a compressed file on the disc, looked up
// through the ".qmz" hook and read back whole through the file layer.
#include "engine/file/dosio.h"
#include "engine/file/qmstream_file.h"
#include "fuzz/support/fuzz_support.h"

#include <string>

namespace {

bool qmzOnDisc(SFileInfo* info)
{
    return getQMZFileInfo(info, getLocalFileInfo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    const HostString disc = fuzzScratchFolder() + "/qmz";
    fuzzResetFolder(disc);
    fuzzWriteFile(disc + "/data.bin.qmz", data, size);
    if (!fuzzMountDisc(disc, false))
        return 0;
    addGetFileInfoHook(qmzOnDisc);
    fuzzGuard([] {
        CInStreamFile file;
        if (!file.open("data.bin", eFileMode_Binary))
            return;
        char chunk[4096];
        int total = 0;
        for (int n; total < (1 << 20) && (n = file.read(chunk, sizeof chunk)) > 0;)
            total += n;
    });
    resetGetFileInfoHooks();
    return 0;
}
