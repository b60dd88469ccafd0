// RIFX WAVE media headers: the input is parsed as media with a marker list
// (the parser's own copy of the bytes, so that a read past them shows), its
// format chunk read for both codecs, and the nearest marker looked up.
#include "fuzz/support/fuzz_support.h"
#include "sound/objects/snd_file_parser.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_markers.h"
#include "sound/snd_memory.h"
#include "sound/sound_engine.h"

#include <cstdlib>
#include <cstring>

namespace {

const size_t kMaxMedia = 1 << 16;

bool startPools()
{
    sndInitHeap();
    SndMemSettings mem = {2};
    return SND::MemoryMgr::Init(&mem) == SND_Success && CSndLEngine::CreateLEnginePools() == SND_Success;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static bool started = startPools();
    if (!started || size > kMaxMedia)
        return 0;
    uint8_t* copy = static_cast<uint8_t*>(malloc(size ? size : 1));
    memcpy(copy, data, size);
    SndFileParser::FormatInfo format;
    SndFileParser::SeekInfo seek;
    CSndMarkers markers;
    uint32_t loopStart = 0, loopEnd = 0, dataSize = 0, dataOffset = 0;
    if (SndFileParser::Parse(copy, uint32_t(size), format, &markers, &loopStart, &loopEnd, &dataSize, &dataOffset,
                             &seek) == SND_Success) {
        SndFileParser::MediaFormat media;
        SndFileParser::ReadFormat(format, SndFileParser::kFormatTagPCM, media);
        SndFileParser::ReadFormat(format, SndFileParser::kFormatTagADPCM, media);
        for (uint32_t i = 0; i < markers.Count(); ++i)
            if (const char* label = markers.Marker(i)->strLabel)
                (void)strlen(label);
        markers.GetClosestMarker(loopStart);
    }
    markers.Free();
    free(copy);
    return 0;
}
