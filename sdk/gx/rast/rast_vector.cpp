// The span functions' vector path: the best the processor has, unless the
// environment asks for the SSE2 one.
#include "sdk/gx/rast/rast.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Settles the span functions' vector path on the first request and keeps it in one atomic, which a
// caller may overwrite; a path the processor lacks becomes SSE2.
ERastVectorPath startPath()
{
    const char* asked = std::getenv("VADIV_RAST_VECTOR");
    if (asked && std::strcmp(asked, "sse2") == 0)
        return eRastVectorSse2;
    return rastVectorPathSupported(eRastVectorAvx2) ? eRastVectorAvx2 : eRastVectorSse2;
}

// -1 marks a path not chosen yet. Relaxed order is enough, since no other data is published
// through this value.
std::atomic<int> sPath{-1};

}  // namespace

bool rastVectorPathSupported(ERastVectorPath path)
{
    if (path == eRastVectorAvx2) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }
    return path == eRastVectorSse2;
}

ERastVectorPath rastVectorPath()
{
    int path = sPath.load(std::memory_order_relaxed);
    if (path < 0) {
        path = (int)startPath();
        sPath.store(path, std::memory_order_relaxed);
    }
    return (ERastVectorPath)path;
}

ERastVectorPath rastSetVectorPath(ERastVectorPath path)
{
    // The result can differ from the request, so callers should go by the returned path.
    const ERastVectorPath used = rastVectorPathSupported(path) ? path : eRastVectorSse2;
    sPath.store((int)used, std::memory_order_relaxed);
    return used;
}
