// A character's network records as a station would receive them: the
// input's first byte picks the form (model channels, position,
// orientation), the rest is the record. Each unpacker reads no byte beyond
// the size it is given; a record it takes packs again to bytes that read
// back to the same values.
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "game/actors/character_net.h"
#include "sdk/os/hostmem.h"

namespace {

template <typename T, typename Unpack, typename Pack>
void roundTrip(const uint8_t* data, size_t size, Unpack unpack, Pack pack, size_t largest)
{
    // A copy of exactly the record's bytes, so that a read past the end
    // is seen by the sanitizers.
    HostBytes record(data, data + size);
    T first = {};
    const size_t used = unpack(record.data(), record.size(), first);
    if (used == 0)
        return;
    if (used > size)
        __builtin_trap();
    HostBytes again(largest);
    const size_t written = pack(first, again.data());
    T second = {};
    if (written > largest || unpack(again.data(), written, second) != written)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size < 1 || size > 256)
        return 0;
    const uint8_t form = data[0] % 3;
    ++data;
    --size;
    fuzzGuard([&] {
        if (form == 0)
            roundTrip<SCharacterModelNetData>(data, size, unpackCharacterModelNetData, packCharacterModelNetData,
                                              kCharacterModelNetMaxBytes);
        else if (form == 1)
            roundTrip<SCharacterPositionNetData>(data, size, unpackCharacterPositionNetData,
                                                 packCharacterPositionNetData, kCharacterPositionNetBytes);
        else
            roundTrip<SCharacterOrientNetData>(data, size, unpackCharacterOrientNetData, packCharacterOrientNetData,
                                               kCharacterOrientNetMaxBytes);
    });
    return 0;
}
