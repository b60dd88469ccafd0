// Dialog databases: the input is the database "world\en\d.txt", a zero
// byte, and "world\en\inc.txt", which #include lines may take in. The
// database is loaded, searched and its entries' durations estimated.
#include "engine/core/newmsg.h"
#include "engine/core/textdb.h"
#include "engine/file/dosio.h"
#include "fuzz/support/fuzz_support.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    const char* text = reinterpret_cast<const char*>(data);
    const char* zero = static_cast<const char*>(std::memchr(text, 0, size));
    const size_t mainLength = zero ? size_t(zero - text) : size;
    const HostString disc = fuzzScratchFolder() + "/dialog";
    fuzzResetFolder(disc);
    fuzzWriteFile(disc + "/world/en/d.txt", text, mainLength);
    if (zero)
        fuzzWriteFile(disc + "/world/en/inc.txt", zero + 1, size - mainLength - 1);
    if (!fuzzMountDisc(disc, true))
        return 0;
    setCurrentLanguage(eLanguage_English);
    fuzzGuard([] {
        CDialogDatabase database;
        DynamicString error;
        if (!database.load("d", error))
            return;
        for (int i = 0; i < database.getCount(); ++i) {
            const CDialogDatabaseEntry& entry = database.getEntry(i);
            entry.estimateDurationBasedOnText();
            if (database.find(entry.tag) == nullptr)
                std::abort();  // every loaded tag is found again
        }
        database.find("MISSING");
    });
    resetGetFileInfoHooks();
    return 0;
}
