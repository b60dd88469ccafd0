/*
 * Runs a tool's toolMain inside the fuzzing process, in a scratch folder that is reset on each
 * call and named after the tool. Input for the command line is split into arguments first, so a
 * rejected one costs no file work; then the fixtures are written and the tool runs among them.
 * Input as source text is written to disk once, and each fixed command is split and run against
 * it. Both paths meet in runInside, which changes the process's current folder for the run and
 * then changes it back.
 */
#include "fuzz/support/tool_fuzz.h"

#include "fuzz/support/fuzz_support.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/png_image.h"
#include "tests/support/pod_builder.h"
#include "tests/support/qmz_builder.h"
#include "tests/support/font_builder.h"
#include "tests/support/tex_builder.h"
#include "tests/support/video_builder.h"
#include "tests/support/wav_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void writeFixtures(const HostString& dir)
{
    CPodBuilder pod;
    pod.addEntry("a.txt", "alpha");
    pod.addEntry("dir\\b.txt", "bravo bravo");
    HostBytes bytes = pod.build();
    fuzzWriteFile(dir + "/a.pod", bytes.data(), bytes.size());
    CPkgBuilder package;
    package.addChunk("Test", "one", "chunk data");
    bytes = package.build();
    fuzzWriteFile(dir + "/a.pkg", bytes.data(), bytes.size());
    const HostString text = "some text some text some text\n";
    HostBytes plain(text.begin(), text.end());
    if (buildQmz(1, plain, bytes))
        fuzzWriteFile(dir + "/a.qmz", bytes.data(), bytes.size());
    fuzzWriteFile(dir + "/a.txt", text.data(), text.size());
    fuzzWriteFile(dir + "/d/c.txt", text.data(), text.size());
    STexImage picture;
    picture.width = picture.height = 8;
    // The low byte of each product is zero, so the OR fills it with 0xFF and leaves the other
    // three alone: pixel 1 is 0x030507FF, pixel 2 is 0x060A0EFF.
    for (uint32_t i = 0; i < 64; ++i)
        picture.rgba.push_back(i * 0x03050700u | 0xFF);
    HostString error;
    writePngImage((dir + "/a.png").c_str(), picture, error);
    CFontBuilder font;
    font.add(fontCode("A"), 0, 0, 4, 8);
    const HostString fnt = font.buildFnt();
    fuzzWriteFile(dir + "/a.fnt", fnt.data(), fnt.size());
    CTexBuilder texture;
    if (encodeConsoleTexture(picture, 42, 0, texture, error)) {
        bytes = texture.build();
        fuzzWriteFile(dir + "/a.tex", bytes.data(), bytes.size());
    }
    CVideoBuilder movie;
    movie.width = movie.height = 8;
    movie.addRgbaFrame(picture.rgba, true);
    bytes = movie.build();
    fuzzWriteFile(dir + "/a.bik", bytes.data(), bytes.size());
    HostVector<int16_t> samples;
    // The ramp runs from -10000 to 9950, inside the range of int16_t.
    for (int i = 0; i < 400; ++i)
        samples.push_back(int16_t(i * 50 - 10000));
    bytes = wavFileBytes(samples, 32000, 2);
    fuzzWriteFile(dir + "/a.wav", bytes.data(), bytes.size());
}

bool staysInside(const HostString& arg)
{
    if (!arg.empty() && arg[0] == '/')
        return false;
    // Option values such as --next NAME are paths too; "x=NAME" names
    // entries, which never leave the folder.
    return arg.find("..") == HostString::npos;
}

// Splits text at zero bytes and line feeds after argv[0] = tool; false
// for more than kMaxToolArguments arguments or one that could leave the
// folder.
bool splitArguments(const char* tool, const uint8_t* data, size_t size, HostVector<HostString>& args)
{
    args.clear();
    args.push_back(tool);
    HostString current;
    // The loop takes one step past the data so that the last argument needs no separator; i ==
    // size is tested first, which keeps data[size] unread. Empty input gives one empty argument,
    // and so does a trailing separator.
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0 || data[i] == '\n') {
            // The count includes argv[0], so fifteen pieces fit and a sixteenth rejects the whole
            // input.
            if ((int)args.size() >= kMaxToolArguments)
                return false;
            if (!staysInside(current))
                return false;
            args.push_back(current);
            current.clear();
        } else {
            current += (char)data[i];
        }
    }
    return true;
}

// Runs toolMain with args inside dir, under the fatal report guard.
void runInside(const HostString& dir, HostVector<HostString>& args)
{
    char previous[4096];
    if (!getcwd(previous, sizeof previous) || chdir(dir.c_str()) != 0)
        return;
    // The pointers lead into the strings of args, which must stay unchanged while the tool runs.
    // The null pointer ends the array as for a real main and is not counted in argc.
    HostVector<char*> argv;
    for (HostString& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    fuzzGuard([&] { toolMain((int)args.size(), argv.data()); });
    std::fflush(stdout);
    if (chdir(previous) != 0)
        return;
}

}  // namespace

int fuzzToolCommandLine(const char* tool, const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 4096)
        return 0;
    HostVector<HostString> args;
    if (!splitArguments(tool, data, size, args))
        return 0;
    const HostString dir = fuzzScratchFolder() + "/" + tool;
    fuzzResetFolder(dir);
    writeFixtures(dir);
    runInside(dir, args);
    return 0;
}

int fuzzToolSource(const char* tool, const char* const* commands, int commandCount, const uint8_t* data,
                   size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    const HostString dir = fuzzScratchFolder() + "/" + tool;
    fuzzResetFolder(dir);
    fuzzWriteFile(dir + "/source.txt", data, size);
    HostVector<HostString> args;
    // The folder is not reset between commands, so a later command can read what an earlier one
    // wrote. splitArguments clears args, which is why one vector serves them all.
    for (int i = 0; i < commandCount; ++i)
        if (splitArguments(tool, reinterpret_cast<const uint8_t*>(commands[i]), std::strlen(commands[i]), args))
            runInside(dir, args);
    return 0;
}

