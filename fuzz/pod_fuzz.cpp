// Disc archives: the input is an archive file on the disc; it is mounted
// (with the chain its header names), every entry is listed through the
// wildcard search and read back through the file layer, decompressing as
// the entry says.
#include "engine/file/dosio.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream_file.h"
#include "fuzz/support/fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    const HostString disc = fuzzScratchFolder() + "/pod";
    fuzzResetFolder(disc);
    fuzzWriteFile(disc + "/TEST.POD", data, size);
    if (!fuzzMountDisc(disc, false))
        return 0;
    // The stream lives outside the guarded body, so that after a fatal
    // report while it reads (a codec failure), which jumps past the body's
    // destructors, the harness still closes it and gives back its pipe,
    // codec and raw file for the next input.
    CInStreamFile file;
    fuzzGuard([&file] {
        ourPodSystem.kill();
        char error[kPodErrorTextSize] = {};
        if (!ourPodSystem.mountPodSet("TEST.POD", error, false))
            return;
        addGetFileInfoHook(getFileInfoPod);
        SPodFileSearch search;
        int listed = 0;
        for (bool found = ourPodSystem.findFirstFile("*", &search); found && listed < 64;
             found = ourPodSystem.findNextFile(&search), ++listed) {
            if (!file.open(search.info.name, eFileMode_Binary))
                continue;
            char chunk[4096];
            int total = 0;
            for (int n; total < (1 << 20) && (n = file.read(chunk, sizeof chunk)) > 0;)
                total += n;
        }
    });
    file.close();
    ourPodSystem.kill();
    resetGetFileInfoHooks();
    return 0;
}
