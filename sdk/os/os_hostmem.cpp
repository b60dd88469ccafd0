// Host memory: the C heap, with a one-line end when it runs out.
#include "sdk/os/hostmem.h"

#include "sdk/os/os.h"

#include <cstdio>
#include <cstdlib>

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
