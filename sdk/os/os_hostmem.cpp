// Host memory: the C heap, with a one-line end when it runs out.
#include "sdk/os/hostmem.h"

#include "sdk/os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void* OSHostAlloc(std::size_t size)
{
    void* memory = std::malloc(size ? size : 1);
    if (!memory) {
        std::fprintf(stderr, "Out of host memory allocating %zu bytes\n", size);
        std::fflush(stderr);
        std::exit(OS_EXIT_CODE_FATAL);
    }
    return memory;
}

void OSHostFree(void* memory)
{
    std::free(memory);
}

HostString hostNumber(long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    return HostString(text);
}

void hostAppend(HostBytes& bytes, const void* data, std::size_t size)
{
    if (size == 0)
        return;
    // A source inside bytes moves when the room grows: keep its offset.
    const uint8_t* source = static_cast<const uint8_t*>(data);
    const bool inside = source >= bytes.data() && source < bytes.data() + bytes.size();
    const std::size_t offset = inside ? std::size_t(source - bytes.data()) : 0;
    const std::size_t at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, inside ? bytes.data() + offset : source, size);
}
