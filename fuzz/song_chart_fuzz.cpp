// Song charts: the input is a chart's XML text, read by the chart actor as
// the game reads "data\songs\" charts; every measure and lookup of what it
// read is then walked.
#include "fuzz/support/fuzz_support.h"
#include "game/vadiv/song_move_block.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    fuzzGuard([&] {
        CSongMoveBlockActor chart;
        chart.ReadXMLDataFromMemory("fuzz.xml", reinterpret_cast<const char*>(data), long(size));
        chart.m_bLoaded = true;
        size_t sum = 0;
        for (int i = -1; i <= chart.m_nNumMeasures; ++i) {
            if (const SSongMoveBlock* m = chart.measureAt(i)) {
                sum += std::strlen(m->szAnimation) + std::strlen(m->aszLyrics[3]);
                for (int icon : m->anBeatIcon)
                    if (const char* asset = chart.szGetIconAsset(icon))
                        sum += std::strlen(asset);
                if (const char* move = chart.szGetInputMove(m->nInputMove))
                    sum += std::strlen(move);
            }
        }
        for (int i = -1; i <= chart.m_nNumFacialAnimations; ++i)
            if (const SFacialAnimationAsset* f = chart.poGetFacialAnimationAssetIndex(i))
                sum += std::strlen(f->szBaseName);
        if (const char* movie = chart.szGetBackgroundVideo())
            sum += std::strlen(movie);
        (void)sum;
    });
    return 0;
}
