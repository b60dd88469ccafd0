// rifxtool: makes and reads the sound engine's in-memory media, RIFX WAVE
// (big-endian chunks) of 16-bit PCM or DSP-ADPCM with cue points, labels
// and a loop.
//
//   rifxtool create [--adpcm] [--stream] OUT IN.wav [MARKERS.txt]
//   rifxtool dump FILE
//
// dump reads the media with the engine's own parser and prints its format
// as comments and its markers in the marker text's form, so that what
// create was given comes back.
#include "sound/objects/snd_file_parser.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_markers.h"
#include "sound/snd_memory.h"
#include "sound/sound_engine.h"
#include "tests/support/host_file.h"
#include "tests/support/rifx_source.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstring>

namespace {

// Converts WAV audio and an optional marker text into RIFX WAVE media, and prints such media back
// as a description with its markers. create gathers everything in one SRifxMedia: samples first,
// then markers, then the checks that need both, then codec and layout, and only then are the bytes
// written. dump works through dumpMedia, which needs startPools to succeed before it builds its
// marker list.
const char* kUsage =
    "usage: rifxtool create [--adpcm] [--stream] OUT IN.wav [MARKERS.txt]\n"
    "       rifxtool dump FILE\n"
    "       rifxtool --help\n"
    "\n"
    "create: RIFX WAVE media from a WAV file (any format libsndfile reads, 1 or\n"
    "2 channels, as 16-bit), stored as 16-bit PCM or, with --adpcm, DSP-ADPCM,\n"
    "each channel's data after the other's; with --stream, as a streamed file:\n"
    "the channels interleaved (DSP-ADPCM: one 8-byte frame of each), the data\n"
    "on a 32-byte boundary. The marker text, one item a line\n"
    "('#' starts a comment; numbers decimal or 0x hex):\n"
    "  cue ID POSITION      a cue point, in sample frames from the data start\n"
    "  label ID TEXT...     the label of cue ID: the rest of the line\n"
    "  loop START END       the loop, in sample frames, END inclusive\n"
    "dump: the media's format (as comments) and its markers as marker text.\n";

const char* kTool = "rifxtool";

int fail(const HostString& message)
{
    return toolFailure(kTool, message);
}

int create(int argc, char** argv)
{
    bool adpcm = false, streamed = false;
    // Options are taken only from the front, in either order: '--stream --adpcm OUT IN.wav'
    // shrinks from four words to two, leaving OUT in argv[0]. The conditional yields the variable
    // itself, so the assignment sets the chosen flag. After OUT, an option word counts as a file
    // name.
    for (; argc > 0 && (strcmp(argv[0], "--adpcm") == 0 || strcmp(argv[0], "--stream") == 0); ++argv, --argc)
        (strcmp(argv[0], "--adpcm") == 0 ? adpcm : streamed) = true;
    if (argc != 2 && argc != 3)
        return toolUsageError(kTool, "create takes [--adpcm] [--stream] OUT IN.wav [MARKERS.txt]");
    SRifxMedia media;
    HostString error;
    if (!rifxReadWav(argv[1], media, error))
        return fail(error);
    if (argc == 3) {
        HostVector<HostString> lines;
        if (!readSourceLines(argv[2], lines, error))
            return fail(error);
        if (!rifxParseMarkers(lines, media, error))
            return fail(toolQuoted(argv[2]) + ":" + error);
    }
    // A sample frame is one sample of each channel: 2,000 samples in 2 channels make 1,000 frames.
    // Marker positions count frames, not samples.
    const uint32_t frames = uint32_t(media.samples.size() / media.channels);
    // A cue may stand right behind the last frame, while the loop end is inclusive and has to name
    // an existing one. With 1,000 frames, cue position 1,000 passes and 1,001 fails; 999 is the
    // last loop end accepted.
    for (const SRifxCue& cue : media.cues)
        if (cue.position > frames)
            return fail(toolQuoted(argv[2]) + ": cue " + hostNumber(cue.id) + " lies past the media's " +
                        hostNumber(frames) + " sample frames");
    if (media.loop && media.loopEnd >= frames)
        return fail(toolQuoted(argv[2]) + ": the loop ends past the media's " + hostNumber(frames) +
                    " sample frames");
    media.codec = adpcm ? SRifxMedia::eCodec_ADPCM : SRifxMedia::eCodec_PCM;
    media.streamed = streamed;
    const HostBytes bytes = writeRifx(media);
    if (!writeHostFile(argv[0], bytes.data(), bytes.size(), error))
        return fail(error);
    printf("%s: %s%s, %u channel(s), %u Hz, %u sample frames, %u cue(s)%s\n", argv[0], adpcm ? "DSP-ADPCM" : "PCM",
           streamed ? " streamed" : "", unsigned(media.channels), unsigned(media.sampleRate), unsigned(frames),
           unsigned(media.cues.size()), media.loop ? ", looping" : "");
    return 0;
}

// The marker list lives in the low-level engine's pool, as in the engine.
bool startPools()
{
    static bool started = false;
    if (started)
        return true;
    sndInitHeap();
    SndMemSettings mem = {2};
    // The && keeps the order: the pools are created only after the memory manager has started. If
    // either fails, started stays false and the caller reports it.
    started = SND::MemoryMgr::Init(&mem) == SND_Success && CSndLEngine::CreateLEnginePools() == SND_Success;
    return started;
}

// Returns 0, or 1 with the reason in error; the comma in each return sets the message and then
// yields the 1. Printing starts only after the last check, so refused media leaves no partial
// description.
int dumpMedia(const HostBytes& bytes, HostString& error)
{
    if (!startPools())
        return error = "no memory for the marker list", 1;
    SndFileParser::FormatInfo format;
    SndFileParser::SeekInfo seek;
    CSndMarkers markers;
    uint32_t loopStart = 0, loopEnd = 0, dataSize = 0, dataOffset = 0;
    const SNDRESULT result = SndFileParser::Parse(bytes.data(), uint32_t(bytes.size()), format, &markers, &loopStart,
                                                  &loopEnd, &dataSize, &dataOffset, &seek);
    if (result != SND_Success)
        return error = "not RIFX WAVE media (result " + hostNumber(result) + ")", 1;
    SndFileParser::MediaFormat media;
    const bool adpcm = SndFileParser::ReadFormat(format, SndFileParser::kFormatTagADPCM, media);
    if (!adpcm && !SndFileParser::ReadFormat(format, SndFileParser::kFormatTagPCM, media))
        return error = "a format chunk the sources cannot play", 1;
    // Added in 64 bits because a 32-bit sum could wrap: offset 4,294,967,280 plus size 32 would
    // come out as 16 and pass.
    if (uint64_t(dataOffset) + dataSize > bytes.size())
        return error = "the data chunk runs past the file", 1;
    // PCM frames follow from the data size: 4,000 bytes of 16-bit stereo, with a block of 4 bytes,
    // give 4,000 / 2 / (4 / 2) = 1,000. For ADPCM the count comes from the format instead.
    const uint32_t frames =
        adpcm ? media.sampleCount : dataSize / media.channels / (media.blockAlign / media.channels);
    printf("# RIFX WAVE, %s, %u channel(s), %u Hz, %u sample frames\n", adpcm ? "DSP-ADPCM" : "PCM",
           unsigned(media.channels), unsigned(media.sampleRate), unsigned(frames));
    printf("# data: %u bytes at %u\n", unsigned(dataSize), unsigned(dataOffset));
    HostVector<SRifxCue> cues;
    HostVector<SRifxLabel> labels;
    for (uint32_t i = 0; i < markers.Count(); ++i) {
        const SndAudioMarker* marker = markers.Marker(i);
        cues.push_back({marker->dwIdentifier, marker->dwPosition});
        // The identifier is stored in both lists, which is what ties a label to its cue; a marker
        // without text stays a cue alone.
        if (marker->strLabel)
            labels.push_back({marker->dwIdentifier, marker->strLabel});
    }
    const HostString text = rifxMarkerText(cues, labels, loopStart != 0 || loopEnd != 0, loopStart, loopEnd);
    fputs(text.c_str(), stdout);
    return 0;
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    const int code = readDumpInput(kTool, argc, argv, bytes);
    if (code != 0)
        return code;
    HostString error;
    if (dumpMedia(bytes, error) != 0)
        return fail(toolQuoted(argv[0]) + ": " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
