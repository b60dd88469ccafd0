// The start-up check of the low-address model.
#include "engine/platform/ptrword.h"

#include "sdk/os/control.h"

#include <cstdio>

namespace {
// Only its address matters: it stands for the program's statics in checkAddressModel.
int sStaticProbe;
}

bool checkAddressModel(char* error, int errorSize)
{
    struct Range {
        const char* name;
        const void* lo;
        uint64_t size;
    };
    void* lo1;
    void* hi1;
    void* lo2;
    void* hi2;
    OSControlGetArenaRange(0, &lo1, &hi1);
    OSControlGetArenaRange(1, &lo2, &hi2);
    // The arenas are checked over their whole extent, but code and statics only by one sample
    // address each.
    const Range ranges[] = {
        {"MEM1 arena", lo1, uint64_t(static_cast<char*>(hi1) - static_cast<char*>(lo1))},
        {"MEM2 arena", lo2, uint64_t(static_cast<char*>(hi2) - static_cast<char*>(lo2))},
        {"code", reinterpret_cast<const void*>(&checkAddressModel), 1},
        {"statics", &sStaticProbe, sizeof(sStaticProbe)},
    };
    for (const Range& r : ranges) {
        // The size counts too: a range starting at 0xFFFFFFF0 with size 0x20 fails, as only 0x10
        // bytes remain below 4 GB.
        if (!isLowAddressRange(r.lo, r.size)) {
            // Only the message depends on the buffer; a null error still gives false.
            if (error && errorSize > 0)
                snprintf(error, size_t(errorSize), "checkAddressModel - the %s at %p lies above 4 GB", r.name,
                         r.lo);
            return false;
        }
    }
    return true;
}
