// Saved graphics command streams: the input is a stream file; it is loaded
// through the file reader with a subscriber that formats every replayed
// call, then every kept call, draw vertex and region byte is read back.
#include "fuzz/support/fuzz_support.h"
#include "sdk/gx/control.h"

namespace {

void formatRecord(const GXStreamRecord* record, void*)
{
    char text[512];
    if (record->kind == GX_RECORD_CALL && record->call)
        GXControlFormatCall(record->call, text, sizeof text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    const HostString path = fuzzScratchFolder() + "/stream.gxs";
    fuzzWriteFile(path, data, size);
    GXControlReset();
    GXControlSubscribe(formatRecord, nullptr);
    const BOOL loaded = GXControlLoadStream(path.c_str());
    GXControlUnsubscribe(formatRecord, nullptr);
    if (loaded) {
        char text[512];
        for (u32 i = 0; i < GXControlGetCallCount(); ++i)
            GXControlFormatCall(GXControlGetCall(i), text, sizeof text);
        volatile u32 sum = 0;
        for (u32 i = 0; i < GXControlGetDrawCount(); ++i) {
            const GXControlDraw* d = GXControlGetDraw(i);
            for (u32 v = 0; v < d->storedVertices; ++v)
                sum = sum + d->vertices[v].color;
        }
        for (u32 i = 0; i < GXControlGetRegionCount(); ++i) {
            const GXControlRegion* r = GXControlGetRegion(i);
            for (u32 b = 0; b < r->stored; ++b)
                sum = sum + r->bytes[b];
        }
    }
    GXControlReset();
    return 0;
}
