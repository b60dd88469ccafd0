// wdftool: builds and checks the water files (".wdf") of level sets.
//
//   wdftool waves OUT.wdf [KEY=VALUE ...]
//   wdftool images OUT.wdf SCALE FRAME.png ...
//   wdftool dump FILE.wdf
//
// Dumping reads the file with the engine's own reader.
#include "engine/file/qmstream_memory.h"
#include "engine/render/water.h"
#include "tests/support/host_file.h"
#include "tests/support/png_image.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"
#include "tests/support/wdf_builder.h"

#include <cstdio>
#include <string>

namespace {

// Two commands fill an SWdfBuild, waves from KEY=VALUE parameters and images from pictures, and
// both finish in writeWdf, which serializes it and writes the file. dump checks such a file by
// loading it into the engine's global gWater and reading the heights back through it. Since that
// object is shared state, dump calls kill on it on each path that follows a successful load.
const char* kUsage =
    "usage: wdftool waves OUT.wdf [KEY=VALUE ...]\n"
    "       wdftool images OUT.wdf SCALE FRAME.png ...\n"
    "       wdftool dump FILE.wdf\n"
    "       wdftool --help\n"
    "\n"
    "waves: frames of two crossing sine waves moving one period over the\n"
    "  frames. Keys: size=N (grid side, a power of two up to 128; 32),\n"
    "  frames=F (1-256; 4), scale=S (height of one unit; 0.05),\n"
    "  amplitude=A (units, 0-127; 60), wavelength-x=L and wavelength-z=L\n"
    "  (samples, dividing N; 16 and 8).\n"
    "images: one frame per picture, all N x N (a power of two up to 128);\n"
    "  the red channel minus 128 is the height, SCALE the height of one unit.\n"
    "dump: prints the header the engine reads and the frames' height range.\n";

int usageError(const HostString& message) { return toolUsageError("wdftool", message); }

int writeWdf(const char* path, const SWdfBuild& build)
{
    const HostBytes bytes = buildWdf(build);
    HostString error;
    if (!writeHostFile(path, bytes.data(), bytes.size(), error))
        return toolFailure("wdftool", toolQuoted(path) + ": " + error);
    return 0;
}

bool parseWaveKey(const HostString& key, const HostString& value, SWdfWaveParameters& p)
{
    int number = 0;
    // scale is handled before the integer parse because a value such as 0.05 is not a whole
    // number.
    if (key == "scale")
        return parseSourceFloat(value, &p.heightScale);
    if (!parseSourceInt(value, &number))
        return false;
    if (key == "size" || key == "frames") {
        // These two fields are unsigned, so -1 would turn into a huge size if it got past this
        // test.
        if (number < 0)
            return false;
        (key == "size" ? p.gridSize : p.frameCount) = (uint32_t)number;
        return true;
    }
    if (key == "amplitude")
        p.amplitude = number;
    else if (key == "wavelength-x")
        p.wavelengthX = number;
    else if (key == "wavelength-z")
        p.wavelengthZ = number;
    else
        return false;
    return true;
}

int waves(int argc, char** argv)
{
    if (argc < 1)
        return usageError("waves takes OUT.wdf [KEY=VALUE ...]");
    SWdfWaveParameters parameters;
    for (int i = 1; i < argc; ++i) {
        const HostString item = argv[i];
        // The text splits at the first '=': "size=32" gives the key "size" and the value "32". If
        // a key is repeated, the later value replaces the earlier one.
        const size_t equals = item.find('=');
        if (equals == HostString::npos ||
            !parseWaveKey(item.substr(0, equals), item.substr(equals + 1), parameters))
            return usageError("bad parameter " + toolQuoted(argv[i]));
    }
    SWdfBuild build;
    HostString error;
    // parseWaveKey rejects little beyond malformed numbers and unknown keys, so a failure here
    // also counts as a usage error.
    if (!buildWdfWaves(parameters, build, error))
        return usageError(error);
    return writeWdf(argv[0], build);
}

int images(int argc, char** argv)
{
    if (argc < 3)
        return usageError("images takes OUT.wdf SCALE FRAME.png ...");
    SWdfBuild build;
    if (!parseSourceFloat(argv[1], &build.heightScale))
        return usageError("bad scale " + toolQuoted(argv[1]));
    for (int i = 2; i < argc; ++i) {
        STexImage image;
        HostString error;
        // Reading and appending share one error string, and the || skips the append when the read
        // fails. Frames keep the order of the arguments, and the file is written after the last
        // one is accepted.
        if (!readPngImage(argv[i], image, error) || !appendWdfFrameFromImage(image, build, error))
            return toolFailure("wdftool", toolQuoted(argv[i]) + ": " + error);
    }
    return writeWdf(argv[0], build);
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    if (const int refused = readDumpInput("wdftool", argc, argv, bytes))
        return refused;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    FastString error;
    if (!gWater->loadBinary(stream, error)) {
        // Trailing newlines are cut from the engine's message before it goes into the tool's own
        // error line.
        HostString message = (const char*)error;
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return toolFailure("wdftool", toolQuoted(argv[0]) + ": " + message);
    }
    // The stream position after loading shows how much the reader consumed. A 1000-byte file read
    // up to 990 is refused with "10 bytes follow the height maps".
    if (stream.tell() != (int)bytes.size()) {
        const int extra = (int)bytes.size() - stream.tell();
        gWater->kill();
        return toolFailure("wdftool", toolQuoted(argv[0]) + ": " + std::to_string(extra).c_str() +
                                          " bytes follow the height maps");
    }
    std::printf("frames %d\nsize %d\nscale %.9g\n", gWater->frameCount, gWater->gridSize, CWater::pcMult);
    for (int f = 0; f < gWater->frameCount; ++f) {
        // The range starts inverted at the ends of a signed byte, so the first sample sets both
        // bounds: a height of 5 gives 5..5.
        int lo = 127, hi = -128;
        for (int z = 0; z < gWater->gridSize; ++z)
            for (int x = 0; x < gWater->gridSize; ++x) {
                const int s = gWater->sample(x, z);
                lo = s < lo ? s : lo;
                hi = s > hi ? s : hi;
            }
        std::printf("frame %d %d..%d\n", f, lo, hi);
        // sample takes no frame number, so the loop relies on this call to step the water to its
        // next frame. It must come after the frame's samples are read.
        gWater->process(0);
    }
    gWater->kill();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The 3 passed below is the number of entries in this table and must change with it.
    static const SToolCommand kCommands[] = {{"waves", waves}, {"images", images}, {"dump", dump}};
    return runToolCommands(argc, argv, "wdftool", kUsage, kCommands, 3);
}
