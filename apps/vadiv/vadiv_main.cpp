// The game program: reads the command line, points the disc at its folder
// and runs the platform's start-up with the game.
//
//   vadiv --disc DIR [--disc-fault KIND] [--nand DIR] [--nand-fault KIND] [--remotes FILE] [--wav FILE]
//         [--png DIR [--png-pictures LIST]] [--deterministic] [--frames N] [--progress]
//
// A bad command line prints the usage and exits with 2; a disc or flash
// folder that does not exist is reported and exits with 1. SIGINT or SIGTERM
// ends the run with 128 + the signal's number, once the WAV file is closed
// and the pictures taken so far are written.
#include "engine/platform/deterministic.h"
#include "engine/platform/rezuv.h"
#include "engine/render/wiirend.h"
#include "game/ui/run_progress.h"
#include "game/vadiv/game.h"
#include "sdk/gx/control.h"
#include "sdk/gx/rast/rast_output.h"
#include "sdk/ax/control.h"
#include "sdk/dvd/control.h"
#include "sdk/nand/control.h"
#include "sdk/wpad/control.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kExitUsage = 2;
const int kExitNoFolder = 1;
// A run stopped by a signal exits with 128 + its number, as the shell
// reports a program the signal ended.
const int kExitSignalBase = 128;
// How long a stop waits for a save being written, as a reset does.
const useconds_t kSaveWaitStep = 10000;
const int kSaveWaitSteps = 500;

struct SOptions {
    const char* disc = nullptr;
    const char* nand = nullptr;
    const char* remotes = nullptr;
    const char* wav = nullptr;
    const char* png = nullptr;
    const char* nandFault = nullptr;
    const char* discFault = nullptr;
    HostVector<SRastPictureRange> pictures;  // --png-pictures; empty: all
    bool deterministic = false;
    bool progress = false;
    int frames = -1;
};

void printUsage(FILE* out)
{
    fprintf(out,
            "usage: vadiv --disc DIR [--disc-fault KIND] [--nand DIR] [--nand-fault KIND] [--remotes FILE]\n"
            "             [--wav FILE]\n"
            "             [--png DIR [--png-pictures LIST]] [--deterministic] [--frames N] [--progress]\n"
            "  --disc DIR       folder that holds the game disc's files (required)\n"
            "  --disc-fault KIND\n"
            "                   the drive reports KIND from power-on: no-disc (the disc is out)\n"
            "                   or read (the disc cannot be read); with --deterministic the\n"
            "                   disc answers again after the error screen's 600 frames\n"
            "  --nand DIR       folder that stands for the console's flash memory\n"
            "  --nand-fault KIND\n"
            "                   the flash fails as KIND says: full (no room for the save's\n"
            "                   blocks), files (no room for its files) or write (every\n"
            "                   write fails, as damaged flash does)\n"
            "  --remotes FILE   script of Wii Remote samples, frame by frame\n"
            "  --wav FILE       write what the sound mixes to a WAV file\n"
            "  --png DIR        write each shown frame to DIR/frame_NNNNN.png (made when missing)\n"
            "  --png-pictures LIST\n"
            "                   write only these pictures (numbers and ranges from 0: 12,40-45),\n"
            "                   drawing only what leads in to them\n"
            "  --deterministic  fake clock, immediate disc completions, no waits\n"
            "  --frames N       run N frames, then end (N >= 0)\n"
            "  --progress       print a line on stdout as each phase of the run begins\n"
            "                   (\"vadiv: progress: TEXT (frame F, picture P)\"), P being the\n"
            "                   number of the phase's first picture, and the results' score\n"
            "                   and stars; with --wav also \"vadiv: mix: TEXT (sample S)\", S\n"
            "                   being the number of the WAV's next sample\n"
            "SIGINT or SIGTERM stops the run, with the WAV file closed and the pictures\n"
            "taken written, and exits with 128 + the signal's number.\n");
}

bool parseCount(const char* text, int* out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    if (errno || *end || value < 0 || value > 0x7FFFFFFF)
        return false;
    *out = int(value);
    return true;
}

// Picture numbers and ranges, "12,40-45": false when the list is bad.
bool parsePictureList(const char* text, HostVector<SRastPictureRange>* out)
{
    const int kMaxRanges = 64;
    out->clear();
    const char* p = text ? text : "";
    while (*p && int(out->size()) < kMaxRanges) {
        const char* end = strchr(p, ',');
        const HostString item(p, end ? size_t(end - p) : strlen(p));
        const size_t dash = item.find('-');
        int first = 0, last = 0;
        if (!parseCount(item.substr(0, dash).c_str(), &first))
            return false;
        last = first;
        if (dash != HostString::npos && !parseCount(item.substr(dash + 1).c_str(), &last))
            return false;
        if (last < first)
            return false;
        out->push_back({u32(first), u32(last)});
        if (!end)
            return true;
        p = end + 1;
    }
    return false;
}

// The drive state of a disc fault, DVD_STATE_END for none.
s32 discFaultState(const char* kind)
{
    if (!strcmp(kind, "no-disc"))
        return DVD_STATE_NO_DISK;
    if (!strcmp(kind, "read"))
        return DVD_STATE_RETRY;
    return DVD_STATE_END;
}

bool isNandFault(const char* kind)
{
    return !strcmp(kind, "full") || !strcmp(kind, "files") || !strcmp(kind, "write");
}

// The flash's fault for the whole run: its quota leaves no room for the
// save's blocks or files, or every write answers the damaged-flash result.
void applyNandFault(const char* kind)
{
    const u32 kNoRoom = 1;  // the new save needs 3 blocks and 2 files
    const s32 kEveryCall = 0x7FFFFFFF;
    if (!strcmp(kind, "full"))
        NANDControlSetCapacity(kNoRoom, NAND_CONTROL_DEFAULT_HOME_FILES, NAND_CONTROL_DEFAULT_SYS_BLOCKS,
                               NAND_CONTROL_DEFAULT_SYS_FILES);
    else if (!strcmp(kind, "files"))
        NANDControlSetCapacity(NAND_CONTROL_DEFAULT_HOME_BLOCKS, kNoRoom, NAND_CONTROL_DEFAULT_SYS_BLOCKS,
                               NAND_CONTROL_DEFAULT_SYS_FILES);
    else if (!strcmp(kind, "write"))
        NANDControlInjectError(NAND_CONTROL_OP_WRITE, NAND_RESULT_ECC_CRASH, kEveryCall);
}

// Returns false (after printing why) when the command line is bad.
bool parseOptions(int count, char** args, SOptions* options)
{
    for (int i = 1; i < count; ++i) {
        const char* a = args[i];
        if (!strcmp(a, "--disc") || !strcmp(a, "--nand") || !strcmp(a, "--png")) {
            if (i + 1 >= count) {
                fprintf(stderr, "vadiv: %s needs a folder\n", a);
                return false;
            }
            (!strcmp(a, "--disc") ? options->disc : !strcmp(a, "--nand") ? options->nand : options->png) = args[++i];
        } else if (!strcmp(a, "--remotes") || !strcmp(a, "--wav")) {
            if (i + 1 >= count) {
                fprintf(stderr, "vadiv: %s needs a file\n", a);
                return false;
            }
            (!strcmp(a, "--remotes") ? options->remotes : options->wav) = args[++i];
        } else if (!strcmp(a, "--disc-fault")) {
            if (i + 1 >= count || discFaultState(args[i + 1]) == DVD_STATE_END) {
                fprintf(stderr, "vadiv: --disc-fault needs no-disc or read\n");
                return false;
            }
            options->discFault = args[++i];
        } else if (!strcmp(a, "--nand-fault")) {
            if (i + 1 >= count || !isNandFault(args[i + 1])) {
                fprintf(stderr, "vadiv: --nand-fault needs full, files or write\n");
                return false;
            }
            options->nandFault = args[++i];
        } else if (!strcmp(a, "--png-pictures")) {
            if (i + 1 >= count || !parsePictureList(args[i + 1], &options->pictures)) {
                fprintf(stderr, "vadiv: --png-pictures needs picture numbers and ranges (12,40-45), at most 64\n");
                return false;
            }
            ++i;
        } else if (!strcmp(a, "--deterministic")) {
            options->deterministic = true;
        } else if (!strcmp(a, "--progress")) {
            options->progress = true;
        } else if (!strcmp(a, "--frames")) {
            if (i + 1 >= count || !parseCount(args[i + 1], &options->frames)) {
                fprintf(stderr, "vadiv: --frames needs a whole number of frames, 0 or more\n");
                return false;
            }
            ++i;
        } else {
            fprintf(stderr, "vadiv: unknown argument '%s'\n", a);
            return false;
        }
    }
    if (!options->disc) {
        fprintf(stderr, "vadiv: --disc is required\n");
        return false;
    }
    if (options->discFault && !options->deterministic) {
        // Only the deterministic mode's disc wait puts the disc back.
        fprintf(stderr, "vadiv: --disc-fault needs --deterministic\n");
        return false;
    }
    if (!options->pictures.empty() && !options->png) {
        fprintf(stderr, "vadiv: --png-pictures needs --png\n");
        return false;
    }
    return true;
}


// Whether the mix goes to a WAV file: the progress lines then say where.
bool sMixToWav = false;

// A progress line with the game frames run and the number of the next
// picture the screen shows (the display copies so far); with --wav a
// second line with the number of the WAV's next sample (per channel), so
// that what the mix holds can be matched with the phases.
void printProgress(const char* line)
{
    const GXControlState* gx = GXControlGetState();
    printf("vadiv: progress: %s (frame %d, picture %u)\n", line, gGame.getFramesRun(), gx ? gx->copyCount : 0u);
    if (sMixToWav)
        printf("vadiv: mix: %s (sample %llu)\n", line,
               static_cast<unsigned long long>(AXControlGetFrameCount() * AX_FRAME_SAMPLES));
    fflush(stdout);
}

// Whether --png output runs (its queued pictures are written at a stop).
std::atomic<bool> sPngOutput{false};

// The stop signals are taken by one thread of their own (every other thread
// has them blocked): it waits for a save being written, closes the WAV file
// (after the audio frame being mixed), writes the pictures queued so far and
// ends the process. Killed by the signal itself, the program would leave a
// WAV header that never counted its data, a half-written picture and a save
// cut short. A second signal during the stop ends the program at once.
void* stopSignalThread(void* data)
{
    sigset_t* signals = static_cast<sigset_t*>(data);
    int signal = 0;
    if (sigwait(signals, &signal) != 0)
        return nullptr;
    for (int s : {SIGINT, SIGTERM}) {
        struct sigaction now;
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN)
            ::signal(s, SIG_DFL);
    }
    pthread_sigmask(SIG_UNBLOCK, signals, nullptr);
    fprintf(stderr, "vadiv: stopped by %s\n", signal == SIGINT ? "SIGINT" : "SIGTERM");
    for (int i = 0; i < kSaveWaitSteps && !gGame.canReset(); ++i)
        usleep(kSaveWaitStep);
    AXControlCloseOutput();
    if (sPngOutput.load() && *rastPngOutputFault())
        fprintf(stderr, "vadiv: %s\n", rastPngOutputFault());
    fflush(stdout);
    fflush(stderr);
    _exit(kExitSignalBase + signal);
}

// Blocks SIGINT and SIGTERM in this thread and so in every thread made after
// it, and starts the thread that takes them. Signals the program was started
// ignoring stay ignored.
void takeStopSignals()
{
    static sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, stopSignalThread, &signals) == 0)
        pthread_detach(thread);
    else
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

bool isFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int count, char** args)
{
    // Every frame frees and takes again the same large buffers: freed memory
    // stays with the process instead of going back to the kernel and faulting
    // in anew.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    for (int i = 1; i < count; ++i) {
        if (!strcmp(args[i], "--help") || !strcmp(args[i], "-h")) {
            printUsage(stdout);
            return 0;
        }
    }
    SOptions options;
    if (!parseOptions(count, args, &options)) {
        printUsage(stderr);
        return kExitUsage;
    }
    takeStopSignals();
    if (!isFolder(options.disc) || !DVDControlSetRoot(options.disc)) {
        fprintf(stderr, "vadiv: the disc folder '%s' does not exist or is not a folder\n", options.disc);
        return kExitNoFolder;
    }
    if (options.nand && (!isFolder(options.nand) || !NANDControlSetRoot(options.nand))) {
        fprintf(stderr, "vadiv: the flash folder '%s' does not exist or is not a folder\n", options.nand);
        return kExitNoFolder;
    }
    if (options.nandFault)
        applyNandFault(options.nandFault);
    if (options.discFault)
        DVDControlSetDriveStatus(discFaultState(options.discFault));
    setDeterministicMode(options.deterministic);
    if (options.remotes) {
        char error[256];
        if (!WPADControlLoadScript(options.remotes, error, sizeof error)) {
            fprintf(stderr, "vadiv: %s\n", error);
            return kExitUsage;
        }
    }
    if (options.wav && !AXControlOutputWav(options.wav)) {
        fprintf(stderr, "vadiv: cannot write the WAV file '%s'\n", options.wav);
        return kExitNoFolder;
    }
    sMixToWav = options.wav != nullptr;
    if (options.png) {
        HostString error;
        if (!rastStartPngOutput(options.png, options.pictures, error)) {
            fprintf(stderr, "vadiv: the picture folder '%s': %s\n", options.png, error.c_str());
            return kExitNoFolder;
        }
        sPngOutput.store(true);
    }
    gGame.setFrameLimit(options.frames);
    if (options.progress)
        setRunProgressHook(printProgress);

    SPlatformStartup startup;
    startup.setupScreen = setupScreen;
    startup.mainProgram = mainProgram;
    int result = platformMain(startup);
    setRunProgressHook(nullptr);
    AXControlCloseOutput();
    if (options.png && *rastPngOutputFault()) {
        fprintf(stderr, "vadiv: %s\n", rastPngOutputFault());
        return kExitNoFolder;
    }
    return result;
}
