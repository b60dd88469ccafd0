#include "fuzz/support/fuzz_support.h"

#include "engine/core/codec/codec.h"
#include "engine/file/dosio.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/gtfo.h"
#include "sdk/dvd/control.h"
#include "sdk/os/control.h"
#include "tests/support/scratch_folder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Every allocation in the process, the fuzzer's own corpus and tables among
// them, comes from the engine's MEM2 heap: the largest arena leaves the
// fuzzer's growth room, so that only an input's own needs can exhaust it.
extern "C" const unsigned OSControlMEM2ArenaSize = OS_CONTROL_MAX_ARENA_SIZE;

namespace {

std::jmp_buf* sGuardJump = nullptr;

void fatalToGuard(const char* fmt, ...)
{
    (void)fmt;
    if (!sGuardJump)
        return;  // no guard: the report goes on to the fatal screen
    gtfoCalled = 0;
    std::longjmp(*sGuardJump, 1);
}

void makeFolders(const HostString& path)
{
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

}  // namespace

void fuzzInit()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setDeterministicMode(true);
}

bool fuzzGuardCall(void (*body)(void*), void* context)
{
    std::jmp_buf jump;
    std::jmp_buf* outer = sGuardJump;
    FatalErrorSink outerSink = gFatalErrorSink;
    sGuardJump = &jump;
    gFatalErrorSink = fatalToGuard;
    bool clean = true;
    if (setjmp(jump) == 0)
        body(context);
    else
        clean = false;
    sGuardJump = outer;
    gFatalErrorSink = outerSink;
    // The jump skipped the destructors of the files the body had open: close
    // them, or their disc records and windows would stay taken for every
    // later input (after three, each read ends in "Too many files open").
    if (!clean && !outer)
        closeEveryRawFile();
    return clean;
}

const HostString& fuzzScratchFolder()
{
    static HostString folder;
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        HostString pattern = HostString(tmp && *tmp ? tmp : "/tmp") + "/vadivfuzzXXXXXX";
        if (!mkdtemp(&pattern[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder = pattern;
        // The folder goes when the process ends normally.
        static struct SRemover {
            ~SRemover() { removeFolderTree(folder.c_str()); }
        } remover;
    }
    return folder;
}

void fuzzResetFolder(const HostString& dir)
{
    // Only folders of our own scratch folder are ever emptied.
    const HostString& scratch = fuzzScratchFolder();
    if (dir.compare(0, scratch.size(), scratch) != 0 || dir.find("..") != HostString::npos)
        std::abort();
    if (dir != scratch)
        removeFolderTree(dir.c_str());
    makeFolders(dir);
}

void fuzzWriteFile(const HostString& path, const void* data, size_t size)
{
    size_t slash = path.rfind('/');
    if (slash != HostString::npos)
        makeFolders(path.substr(0, slash));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

bool fuzzMountDisc(const HostString& dir, bool localLookup)
{
    resetGetFileInfoHooks();
    if (!DVDControlSetRoot(dir.c_str()))
        return false;
    if (localLookup)
        addGetFileInfoHook(getLocalFileInfo);
    return true;
}

namespace {

CCodec* makeDecoder(bool codecKind, int type)
{
    return codecKind ? getCodec((ECodec)type, false) : getCompressor((ECompressionType)type, false);
}

}  // namespace

void fuzzDecode(bool codecKind, int type, const uint8_t* data, size_t size)
{
    static uint8_t out[65536];
    CCodec* codec = makeDecoder(codecKind, type);
    if (!codec)
        return;
    codec->start();
    const uint8_t* in = data;
    int inLeft = (int)size;
    for (int round = 0; round < 64; ++round) {
        int inSize = inLeft;
        int outSize = (int)sizeof out;
        int result = codec->convertBufferToBuffer(in, inSize, out, outSize, true);
        if (inSize < 0 || inSize > inLeft || outSize < 0 || outSize > (int)sizeof out)
            std::abort();  // the codec claims more than it was given
        in += inLeft - inSize;
        inLeft = inSize;
        if (result != 2)
            break;
    }
    releaseCodec(codec);
    // The stream path: bounded output, so a decoder that would write more
    // stops with "output full".
    codec = makeDecoder(codecKind, type);
    if (!codec)
        return;
    codec->start();
    CInStreamMemory input(data, (int)size);
    COutStreamMemory output(out, (int)sizeof out);
    if (codec->convertData(input, output) == 1)
        codec->end(output);
    releaseCodec(codec);
}
