// Movie files (".bik") of the video kit: the input is parsed as a container
// and, when it parses, every frame (at most 64) is decoded and every sound
// sample read.
#include "fuzz/support/fuzz_support.h"
#include "sdk/os/hostmem.h"
#include "sdk/video/bink_movie.h"
#include "sdk/video/control.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > (1u << 20))
        return 0;
    BinkMovie* movie = VideoControlParseMovie(data, uint32_t(size), nullptr);
    if (!movie)
        return 0;
    // Planes no larger than the input can fill keep a run short.
    const size_t luma = size_t(movie->width) * movie->height;
    const size_t chroma = size_t(binkChromaSize(movie->width)) * binkChromaSize(movie->height);
    if (luma <= (1u << 22)) {
        HostBytes y(luma), cr(chroma), cb(chroma);
        for (uint32_t f = 0; f < movie->frameCount && f < 64; ++f)
            VideoControlDecodeFrame(movie, f, y.data(), cr.data(), cb.data());
    }
    // Every sound track's samples lie inside the file.
    uint32_t sum = 0;
    for (uint32_t t = 0; t < movie->trackCount; ++t)
        for (uint32_t n = 0; n < movie->soundCount[t] * 2; ++n)
            sum += movie->bytes[movie->soundOffset[t] + n];
    volatile uint32_t sink = sum;
    (void)sink;
    VideoControlFreeMovie(movie);
    return 0;
}
