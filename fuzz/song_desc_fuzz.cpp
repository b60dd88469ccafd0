// Song descriptions (songtool's input): the input is a description's text.
// A description that parses is turned into its chart XML, marker file and
// each move's recording, and, for songs up to two minutes, a remote script
// that the remote stand-in must accept.
#include "fuzz/support/fuzz_support.h"
#include "sdk/wpad/control.h"
#include "tests/support/song_description.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    fuzzGuard([&] {
        SSongDescription song;
        HostString error;
        if (!parseSongDescription(reinterpret_cast<const char*>(data), size, song, error))
            return;
        if (songDescChartXml(song).empty() || songDescMarkers(song).empty())
            std::abort();
        for (size_t i = 0; i < song.moves.size(); ++i)
            if (songDescRecording(song, int(i)).empty())
                std::abort();
        if (songDescMeasureTime(song, song.measures) > 120.0)
            return;
        const HostString script = songDescRemoteScript(song, eSongDescDance_Well, 2, 0, 0.5f);
        char message[256];
        if (!WPADControlLoadScriptText(script.data(), u32(script.size()), message, sizeof message))
            std::abort();  // what the tool writes, the stand-in reads
        WPADControlUnloadScript();
    });
    return 0;
}
