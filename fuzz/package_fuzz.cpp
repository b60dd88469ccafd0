// Packages of tagged chunks: the input is a package read from memory, with
// a handler for one tag that reads part of its chunk as an asset loader
// would.
#include "engine/file/package.h"
#include "engine/file/qmstream_memory.h"
#include "fuzz/support/fuzz_support.h"

namespace {

void readSomeOfChunk(int tag, const char* name, CInStream& stream)
{
    char buffer[64];
    stream.read(buffer, sizeof buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static bool registered = false;
    if (!registered) {
        registered = true;
        addPackageLoadHandler("Fuzz", readSomeOfChunk);
    }
    fuzzGuard([&] {
        CInStreamMemory stream(data, (int)size);
        char message[kPackageMessageSize];
        loadPackage(stream, message);
    });
    return 0;
}
