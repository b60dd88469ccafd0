// videotool: builds and lists movie (".bik") files of the video kit.
//
//   videotool create [--rate N] [--div N] [--tracks N] [--sound IN.wav]... [--rle] OUT.bik IN.png...
//   videotool dump FILE.bik
//
// create turns PNG pictures of one size into the frames of a movie, in
// order, and WAV files into its sound tracks; dump prints the header, the
// sound tracks and each frame, decoding every one.
#include "sdk/video/bink_movie.h"
#include "sdk/video/bink_textures.h"
#include "sdk/video/control.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/rifx_source.h"
#include "tests/support/tool_cli.h"
#include "tests/support/video_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Two subcommands share a process that main hands to runToolCommands, which gets the kCommands
// table. create gathers everything in one CVideoBuilder: options set its rates and, through
// addSound, its tracks, then the pictures become frames, and the built bytes go to disk in a
// single write at the end. dump goes the other way, parsing the file with the video kit's own
// functions and decoding frame by frame into reused plane buffers. Bad arguments leave through
// usageError and failing files through fail, so both carry the tool's name.
const char* kUsage =
    "usage: videotool create [--rate N] [--div N] [--tracks N] [--sound IN.wav]... [--rle]\n"
    "                        OUT.bik IN.png...\n"
    "       videotool dump FILE.bik\n"
    "       videotool --help\n"
    "\n"
    "create: one frame per PNG picture, in order; all pictures of one size\n"
    "  (at most 1024x1024, what the player's textures hold). --rate and --div\n"
    "  give the frame rate as rate/div (default 30/1, at most 1000 frames a\n"
    "  second), --tracks the sound track count (0..16, default 0),\n"
    "  --rle stores the planes run-length encoded. Each --sound adds the next\n"
    "  sound track (track 0 first) from a WAV file (16-bit, 8000..48000 Hz,\n"
    "  stereo mixed to mono); all sound files must share one rate.\n"
    "dump: prints the header, each sound track's length, and each frame's\n"
    "  encoding and size, and checks\n"
    "  that every frame decodes.\n";

int usageError(const HostString& message)
{
    return toolUsageError("videotool", message);
}

int fail(const HostString& message)
{
    return toolFailure("videotool", message);
}

bool parseNumber(const char* text, long low, long high, uint32_t* out)
{
    // strtol stops at the first character it can't use, so *end is nonzero for "30x". Empty text
    // leaves *end at zero as well, hence the separate *text test. A number too big for long comes
    // back clamped to the largest long, which is above the limits the callers pass. *out keeps its
    // old value on failure.
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        return false;
    *out = uint32_t(v);
    return true;
}

// Adds a WAV file as the builder's next sound track; false with the message.
bool addSound(CVideoBuilder& builder, const char* path, HostString& error)
{
    // The comma expression stores the message first and then returns false.
    if (builder.sound.size() >= BINK_MAX_TRACKS)
        return error = "more than 16 sound tracks", false;
    SRifxMedia media;
    if (!rifxReadWav(path, media, error))
        return false;
    if (media.sampleRate < BINK_MIN_SAMPLE_RATE || media.sampleRate > BINK_MAX_SAMPLE_RATE)
        return error = toolQuoted(path) + ": the sample rate must be 8000..48000 Hz", false;
    // The builder has one sampleRate for all its tracks, so the first sound fixes it and later
    // ones must match.
    if (!builder.sound.empty() && media.sampleRate != builder.sampleRate)
        return error = toolQuoted(path) + ": not the sample rate of the first sound", false;
    builder.sampleRate = media.sampleRate;
    // Samples are interleaved by channel, so dividing by the channel count gives the length in
    // time: 6 stereo samples make 3 mono ones.
    HostVector<int16_t> mono(media.samples.size() / media.channels);
    for (size_t n = 0; n < mono.size(); ++n) {
        // The sum is an int because two loud channels overflow 16 bits: 32767 + 32767 = 65534,
        // which halves back to 32767. The division rounds toward zero, so -3 over two channels
        // gives -1.
        int sum = 0;
        for (uint16_t c = 0; c < media.channels; ++c)
            sum += media.samples[n * media.channels + c];
        mono[n] = int16_t(sum / media.channels);
    }
    builder.sound.push_back(mono);
    return true;
}

int create(int argc, char** argv)
{
    CVideoBuilder builder;
    uint32_t tracks = 0;
    bool rle = false;
    int i = 0;
    // Options end at the first argument that doesn't start with "--", which becomes OUT.bik. An
    // option placed after it is taken as a picture path.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--rle") == 0) {
            rle = true;
            continue;
        }
        if (std::strcmp(argv[i], "--sound") == 0) {
            if (i + 1 >= argc)
                return usageError("--sound takes a WAV file");
            HostString error;
            // The increment steps over the path, and the loop's own ++i then moves to the next
            // option. A bad sound file is a failure rather than a usage error, since the command
            // line itself was well formed.
            if (!addSound(builder, argv[++i], error))
                return fail(error);
            continue;
        }
        // The pointer serves twice: it says where the number goes, and comparing it with &tracks
        // below picks the limits.
        uint32_t* target = std::strcmp(argv[i], "--rate") == 0   ? &builder.frameRate
                           : std::strcmp(argv[i], "--div") == 0  ? &builder.frameRateDiv
                           : std::strcmp(argv[i], "--tracks") == 0 ? &tracks
                                                                   : nullptr;
        if (!target)
            return usageError(HostString("unknown option ") + argv[i]);
        if (i + 1 >= argc)
            return usageError(HostString(argv[i]) + " takes a number");
        // Zero is allowed for the track count alone. A rate or divisor starts at 1, so the frame
        // rate never has a zero divisor.
        const long low = target == &tracks ? 0 : 1;
        const long high = target == &tracks ? BINK_MAX_TRACKS : 1000000;
        if (!parseNumber(argv[i + 1], low, high, target))
            return usageError(HostString(argv[i]) + " takes a number, not '" + argv[i + 1] + "'");
        ++i;
    }
    // The video kit refuses a movie of more frames a second than it plays.
    if (uint64_t(builder.frameRate) > uint64_t(builder.frameRateDiv) * BINK_MAX_FRAME_RATE) {
        // The test multiplies instead of dividing, so no fraction is lost: with a limit of 1000,
        // 2000/2 passes and 2001/2 ends up here.
        char text[96];
        std::snprintf(text, sizeof text, "--rate %u --div %u is more than %u frames a second", builder.frameRate,
                      builder.frameRateDiv, BINK_MAX_FRAME_RATE);
        return usageError(text);
    }
    // Here i is the index of OUT.bik, so at least two arguments must remain.
    if (argc - i < 2)
        return usageError("create takes OUT.bik and at least one IN.png");
    builder.trackCount = uint16_t(tracks);
    const char* out = argv[i];
    for (int f = i + 1; f < argc; ++f) {
        STexImage image;
        HostString error;
        if (!readPngImage(argv[f], image, error))
            return fail(toolQuoted(argv[f]) + ": " + error);
        // The container holds up to BINK_MAX_SIZE a side, but the player
        // decodes every frame into textures, which hold less: a larger
        // movie would never play.
        if (image.width <= 0 || image.height <= 0 || uint32_t(image.width) > BINK_MAX_TEXTURE_SIZE ||
            uint32_t(image.height) > BINK_MAX_TEXTURE_SIZE)
            return fail(toolQuoted(argv[f]) + ": larger than 1024x1024, the largest frame the player's textures hold");
        // The first picture sets the movie's size, and each later one is compared with it.
        if (f == i + 1) {
            builder.width = uint32_t(image.width);
            builder.height = uint32_t(image.height);
        } else if (uint32_t(image.width) != builder.width || uint32_t(image.height) != builder.height) {
            return fail(toolQuoted(argv[f]) + ": not the size of the first picture");
        }
        builder.addRgbaFrame(image.rgba, rle);
    }
    // The output is first touched after every picture has been accepted, so a bad picture leaves
    // an existing OUT.bik as it was.
    const HostBytes bytes = builder.build();
    HostString error;
    if (!writeHostFile(out, bytes.data(), bytes.size(), error))
        return fail(error);
    // The report takes the larger of the two counts: --tracks 4 with two sounds prints "4 tracks
    // (2 with sound)", and two sounds without --tracks print 2.
    const uint32_t written = builder.sound.size() > tracks ? uint32_t(builder.sound.size()) : tracks;
    std::printf("%s: %ux%u, %zu frames at %u/%u, %u tracks (%zu with sound), %zu bytes\n", out, builder.width,
                builder.height, builder.frames.size(), builder.frameRate, builder.frameRateDiv, written,
                builder.sound.size(), bytes.size());
    return 0;
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // A nonzero status is already the exit code, so it is passed on unchanged.
    const int status = readDumpInput("videotool", argc, argv, bytes);
    if (status != 0)
        return status;
    const char* why = "";
    BinkMovie* movie = VideoControlParseMovie(bytes.data(), uint32_t(bytes.size()), &why);
    if (!movie)
        return fail(toolQuoted(argv[0]) + ": " + why);
    // The Y plane has the full picture size, while the two chroma planes use the size
    // binkChromaSize gives for each side. They are allocated once, and each decoded frame
    // overwrites the last.
    const uint32_t cw = binkChromaSize(movie->width), ch = binkChromaSize(movie->height);
    HostBytes y(size_t(movie->width) * movie->height), cr(size_t(cw) * ch), cb(size_t(cw) * ch);
    // Lines are collected rather than printed, because the listing comes out after the last frame
    // has decoded. A broken frame therefore yields the error without a partial listing.
    HostString lines;
    int result = 0;
    for (uint32_t f = 0; f < movie->frameCount && result == 0; ++f) {
        char text[96];
        if (!VideoControlDecodeFrame(movie, f, y.data(), cr.data(), cb.data())) {
            std::snprintf(text, sizeof text, ": frame %u does not decode", f);
            result = fail(toolQuoted(argv[0]) + text);
            // Leaving the loop instead of returning lets control reach VideoControlFreeMovie
            // below.
            break;
        }
        // The byte at a frame's offset tells its encoding: nonzero is run-length, zero is raw. The
        // first Y value is taken from the plane just decoded.
        std::snprintf(text, sizeof text, "frame %u: %s, %u bytes, first Y %u\n", f,
                      movie->bytes[movie->frameOffset[f]] ? "run-length" : "raw", movie->frameSize[f],
                      unsigned(y[0]));
        lines += text;
    }
    HostString sound;
    for (uint32_t t = 0; t < movie->trackCount && result == 0; ++t) {
        char text[96];
        std::snprintf(text, sizeof text, "track %u: %u samples at %u Hz\n", t, movie->soundCount[t],
                      movie->sampleRate);
        sound += text;
    }
    if (result == 0)
        std::printf("%s: %ux%u, %u frames at %u/%u, %u tracks\n%s%s", argv[0], movie->width, movie->height,
                    movie->frameCount, movie->frameRate, movie->frameRateDiv, movie->trackCount, sound.c_str(),
                    lines.c_str());
    // Success and decode failure both pass through here, so the movie is freed once. The earlier
    // returns happen before a movie exists.
    VideoControlFreeMovie(movie);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    // The last argument of runToolCommands is the number of entries here, so a new subcommand must
    // raise it too.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, "videotool", kUsage, kCommands, 2);
}
