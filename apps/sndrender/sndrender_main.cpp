// sndrender: plays one event of a disc folder's sound banks through the
// game's sound layer and the AX stand-in, audio frame by audio frame, and
// writes what was mixed (a WAV file) and the event's callbacks (a text log)
// with the index of the mixed sample at which each one arrived.
//
//   sndrender --disc DIR --bank NAME [--bank NAME]... --event NAME
//             [--flags LIST] [--state GROUP=STATE@FRAME]... [--trigger NAME@FRAME]...
//             --frames N [--wav OUT] [--log OUT]
//
// LIST names the callbacks to ask for, separated by commas: marker, end,
// duration, and the music's entry, bar, beat, grid, cue (user cues) and
// exit. A state change or a trigger is posted just before the frame of that
// index (0: with the event) is mixed.
//
// The sound layer starts as the game starts it (with its start-up banks:
// Init.bnk and the project's banks), in deterministic mode with the audio
// clock stepped here: one frame is one AX frame of 96 samples (3 ms). A bad
// command line prints the usage and exits with 2; a disc folder, bank or
// event that cannot be had is reported on one line and exits with 1.
#include "engine/platform/deterministic.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sdk/dvd/control.h"
#include "sdk/os/hostmem.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_playing_mgr.h"
#include "sound/sound_engine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kExitUsage = 2;
const int kExitFailure = 1;
const uint32_t kMaxFrames = 100000000;
// The game object the event plays on.
const SndGameObjectID kObject = 0x5EED;

const char* kUsage =
    "usage: sndrender --disc DIR --bank NAME [--bank NAME]... --event NAME\n"
    "                 [--flags LIST] [--state GROUP=STATE@FRAME]... [--trigger NAME@FRAME]...\n"
    "                 --frames N [--wav OUT] [--log OUT]\n"
    "       sndrender --help\n"
    "\n"
    "Loads the banks (after the game's start-up banks) from DIR's sound folder,\n"
    "posts the event with the callbacks the flags ask for, mixes N audio frames\n"
    "of 96 samples at 32 kHz and writes the mix as a 16-bit stereo WAV and the\n"
    "callbacks as lines of \"SAMPLE KIND fields\", SAMPLE being the index in the\n"
    "mix of the first sample of the frame being mixed when the callback came.\n"
    "LIST: marker, end, duration, entry, bar, beat, grid, cue, exit, separated by\n"
    "commas. --state sets a state group and --trigger posts a trigger on the\n"
    "event's object just before frame FRAME is mixed (0: with the event).\n";

// A state change or trigger posted before a frame.
struct SPosting {
    HostString group;  // empty for a trigger
    HostString name;   // the state or the trigger
    uint32_t frame;
};

struct SOptions {
    const char* disc = nullptr;
    HostVector<const char*> banks;
    const char* event = nullptr;
    uint32_t flags = 0;
    uint32_t frames = 0;
    bool haveFrames = false;
    const char* wav = nullptr;
    const char* log = nullptr;
    HostVector<SPosting> postings;
};

// The music callbacks by name.
struct SMusicKind {
    const char* name;
    uint32_t flag;
};
const SMusicKind kMusicKinds[] = {
    {"entry", SndCallback_MusicSyncEntry}, {"bar", SndCallback_MusicSyncBar},   {"beat", SndCallback_MusicSyncBeat},
    {"grid", SndCallback_MusicSyncGrid},   {"cue", SndCallback_MusicSyncUserCue}, {"exit", SndCallback_MusicSyncExit},
};

int usageError(const char* message)
{
    fprintf(stderr, "sndrender: %s (see --help)\n", message);
    return kExitUsage;
}

int failure(const HostString& message)
{
    fprintf(stderr, "sndrender: %s\n", message.c_str());
    return kExitFailure;
}

bool parseFlags(const char* text, uint32_t& flags)
{
    HostString word;
    for (const char* p = text;; ++p) {
        if (*p && *p != ',') {
            word.push_back(*p);
            continue;
        }
        if (word == "marker")
            flags |= SndCallback_Marker;
        else if (word == "end")
            flags |= SndCallback_EndOfEvent;
        else if (word == "duration")
            flags |= SndCallback_Duration;
        else {
            uint32_t flag = 0;
            for (const SMusicKind& kind : kMusicKinds)
                if (word == kind.name)
                    flag = kind.flag;
            if (!flag)
                return false;
            flags |= flag;
        }
        word.clear();
        if (!*p)
            return true;
    }
}

bool parseFrames(const char* text, uint32_t& frames)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    if (!*text || *end || errno || text[0] == '-' || v == 0 || v > kMaxFrames)
        return false;
    frames = uint32_t(v);
    return true;
}

// NAME@FRAME, or GROUP=STATE@FRAME when withGroup; names are not empty.
bool parsePosting(const char* text, bool withGroup, SPosting& out)
{
    const char* at = strrchr(text, '@');
    if (!at || !at[1])
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long frame = strtoul(at + 1, &end, 10);
    if (*end || errno || at[1] == '-' || frame > kMaxFrames)
        return false;
    HostString head(text, size_t(at - text));
    out.frame = uint32_t(frame);
    if (!withGroup) {
        out.name = head;
        return !head.empty() && head.find('=') == HostString::npos;
    }
    const size_t eq = head.find('=');
    if (eq == HostString::npos || eq == 0 || eq + 1 == head.size())
        return false;
    out.group = head.substr(0, eq);
    out.name = head.substr(eq + 1);
    return true;
}

// 0, or the exit code of a bad command line (-1: --help).
int parseOptions(int argc, char** argv, SOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!strcmp(a, "--help") || !strcmp(a, "-h"))
            return -1;
        if (i + 1 >= argc)
            return usageError("an option lacks its value");
        const char* v = argv[++i];
        if (!strcmp(a, "--disc"))
            o.disc = v;
        else if (!strcmp(a, "--bank"))
            o.banks.push_back(v);
        else if (!strcmp(a, "--event"))
            o.event = v;
        else if (!strcmp(a, "--flags")) {
            if (!parseFlags(v, o.flags))
                return usageError(
                    "--flags takes marker, end, duration, entry, bar, beat, grid, cue and exit, separated by commas");
        } else if (!strcmp(a, "--frames")) {
            if (!parseFrames(v, o.frames))
                return usageError("--frames takes a count of 1 or more");
            o.haveFrames = true;
        } else if (!strcmp(a, "--state") || !strcmp(a, "--trigger")) {
            SPosting posting;
            const bool state = !strcmp(a, "--state");
            if (!parsePosting(v, state, posting))
                return usageError(state ? "--state takes GROUP=STATE@FRAME" : "--trigger takes NAME@FRAME");
            o.postings.push_back(posting);
        } else if (!strcmp(a, "--wav"))
            o.wav = v;
        else if (!strcmp(a, "--log"))
            o.log = v;
        else
            return usageError("unknown option");
    }
    if (!o.disc || o.banks.empty() || !o.event || !o.haveFrames)
        return usageError("--disc, --bank, --event and --frames are needed");
    return 0;
}

// The callbacks as they arrive (on the audio thread, inside a frame).
struct SLog {
    FILE* file = nullptr;
    uint64_t firstFrame = 0;
    bool ended = false;
};

void callback(uint32_t type, void* data)
{
    SndCallbackInfo* info = static_cast<SndCallbackInfo*>(data);
    SLog* log = static_cast<SLog*>(info->pCookie);
    // The frame being mixed is the one after those mixed so far.
    const unsigned long long sample = (AXControlGetFrameCount() - log->firstFrame) * AX_FRAME_SAMPLES;
    if (type == SndCallback_EndOfEvent)
        log->ended = true;
    if (!log->file)
        return;
    if (type == SndCallback_Marker) {
        const SndMarkerCallbackInfo* m = static_cast<const SndMarkerCallbackInfo*>(info);
        fprintf(log->file, "%llu marker id=%u position=%u label=%s\n", sample, unsigned(m->uIdentifier),
                unsigned(m->uPosition), m->strLabel ? m->strLabel : "");
    } else if (type == SndCallback_Duration) {
        const SndDurationCallbackInfo* d = static_cast<const SndDurationCallbackInfo*>(info);
        fprintf(log->file, "%llu duration ms=%.3f estimated=%.3f node=%u\n", sample, double(d->fDuration),
                double(d->fEstimatedDuration), unsigned(d->audioNodeID));
    } else if (type == SndCallback_EndOfEvent) {
        fprintf(log->file, "%llu end\n", sample);
    } else if (type & 0x3F00) {
        const SndMusicSyncCallbackInfo* m = static_cast<const SndMusicSyncCallbackInfo*>(info);
        const char* name = "music";
        for (const SMusicKind& kind : kMusicKinds)
            if (kind.flag == type)
                name = kind.name;
        fprintf(log->file, "%llu %s beat=%.6f bar=%.6f\n", sample, name, double(m->fBeatDuration),
                double(m->fBarDuration));
    } else {
        fprintf(log->file, "%llu callback type=%u\n", sample, unsigned(type));
    }
}

// One frame as the game runs it: its render call hands the queued work to
// the audio thread, and the hardware mixes one AX frame.
void step()
{
    SND::SoundEngine::RenderAudio();
    AXControlTick(1);
}

int render(const SOptions& o)
{
    struct stat st;
    if (stat(o.disc, &st) != 0 || !S_ISDIR(st.st_mode))
        return failure(HostString("no disc folder '") + o.disc + "'");
    setDeterministicMode(true);
    if (!DVDControlSetRoot(o.disc))
        return failure(HostString("cannot use '") + o.disc + "' as the disc");
    installGameSoundServices();
    AXControlSetClock(AX_CLOCK_MANUAL);
    CSoundEngine& engine = *gSound;
    if (!engine.init("sndrender", false))
        return failure("the sound engine did not start");
    int code = 0;
    SLog log;
    for (const char* bank : o.banks)
        if (!engine.loadBank(bank)) {
            code = failure(HostString("cannot load the bank '") + bank + "'");
            break;
        }
    if (code == 0 && o.log && !(log.file = fopen(o.log, "w")))
        code = failure(HostString("cannot write '") + o.log + "'");
    if (code == 0 && o.wav && !AXControlOutputWav(o.wav))
        code = failure(HostString("cannot write '") + o.wav + "'");
    if (code == 0) {
        SND::SoundEngine::RegisterGameObj(kObject, "sndrender");
        log.firstFrame = AXControlGetFrameCount();
        const SndPlayingID playing = SND::SoundEngine::PostEvent(SND::SoundEngine::GetIDFromString(o.event), kObject,
                                                                 o.flags, callback, &log, nullptr);
        if (playing == 0)
            code = failure(HostString("cannot post the event '") + o.event + "'");
        else
            for (uint32_t i = 0; i < o.frames; ++i) {
                for (const SPosting& p : o.postings) {
                    if (p.frame != i)
                        continue;
                    if (p.group.empty())
                        SND::SoundEngine::PostTrigger(p.name.c_str(), kObject);
                    else
                        SND::SoundEngine::SetState(p.group.c_str(), p.name.c_str());
                }
                step();
            }
        SND::SoundEngine::StopAll(kObject);
        step();
        SND::SoundEngine::UnregisterGameObj(kObject);
    }
    AXControlCloseOutput();
    // Callbacks may still come while the engine ends its instances: the
    // log closes after it.
    engine.kill();
    if (log.file && fclose(log.file) != 0 && code == 0)
        code = failure(HostString("cannot write '") + o.log + "'");
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    SOptions options;
    const int parsed = parseOptions(argc, argv, options);
    if (parsed < 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (parsed > 0)
        return parsed;
    return render(options);
}
