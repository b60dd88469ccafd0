// songtool: writes a song's chart, marker file, move recordings and remote
// scripts from a readable song description (tests/support/song_description.h).
#include "tests/support/host_file.h"
#include "tests/support/song_description.h"
#include "tests/support/tool_cli.h"
#include "sdk/wpad/control.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Converts one song description into several kinds of output, with a command for each kind and
// build for the whole set. Each command checks its arguments, has readDescription parse the text
// into an SSongDescription, and writes what the songDesc functions generate from it. remote does
// more: it collects options, tests button names with the remote script reader itself and can add a
// closing press before the script is made. The file helpers return false with the reason in
// `error`, which the command hands to toolFailure.
const char* const kTool = "songtool";

// The option ranges and defaults given here repeat those in runRemote, and the commands repeat
// kCommands, so a change in one place needs the other.
const char* kUsage =
    "usage: songtool build DESC DATADIR\n"
    "       songtool chart DESC OUT.xml\n"
    "       songtool markers DESC OUT.txt\n"
    "       songtool recordings DESC OUTDIR\n"
    "       songtool remote DESC well|wrong|still OUT.txt [--players N] [--start FRAME] [--step G]\n"
    "                      [--press FRAME BUTTONS]... [--leave SECONDS]\n"
    "       songtool --help\n"
    "\n"
    "DESC is a song description:\n"
    "    SONGDESC 1\n"
    "    name Demo                  # chart Demo.xml, markers Demo.txt\n"
    "    tempo 120                  # beats a minute, 20..400\n"
    "    measures 16                # 1..2000\n"
    "    beats 4                    # beats a measure: 2, 3 or 4\n"
    "    animspeed 1.0  movie movies\\Demo.bik  camera 2 3 14 15   (one a line)\n"
    "    animation NAME             # repeatable\n"
    "    icon KEY ASSET             # repeatable\n"
    "    move KEY ASSET DIFFICULTY DIRS...   # a direction per beat: L R U D F B or -\n"
    "    measure N anim=A move=KEY vo=V event=E face=F icon1=KEY ... icon4half=KEY\n"
    "              lyrics1=T ... lyrics4=T flipbook=N bpm=F blend=F speed=F\n"
    "\n"
    "build: DATADIR/songs/NAME.xml, DATADIR/songs/NAME.txt and each move's\n"
    "  recording DATADIR/inputmoves/ASSET (folders made when missing).\n"
    "chart, markers: the chart XML or the marker file alone.\n"
    "recordings: each move's recording as OUTDIR/ASSET, danced at the tempo,\n"
    "  60 samples a second, one lead beat before the move's beats.\n"
    "remote: a Wii Remote script (sdk/wpad) whose remotes dance the song:\n"
    "  well (each beat's direction), wrong (against it) or still. --players\n"
    "  1..4 (default 1), --start the script frame of song time 0 (default 0),\n"
    "  --step the acceleration change a frame in g (default 1; the grading\n"
    "  takes a change below 0.6 g for no motion).\n"
    "  --press FRAME BUTTONS (repeatable): remote 1 holds BUTTONS (A B 1 2 PLUS\n"
    "  MINUS HOME UP DOWN LEFT RIGHT Z C, joined by '+') for 6 frames from\n"
    "  script frame FRAME, then lets go: the menu presses that lead into the\n"
    "  song. --leave SECONDS: remote 1 presses A that many seconds after the\n"
    "  song's end (its results screen's OK).\n"
    "  Script frames are 1/60 s from the moment the game loads the script\n"
    "  (`vadiv --remotes` loads it before start-up).\n"
    "\n"
    "The demo run's scripts (build/data/remotes/Demo_run_well.txt and\n"
    "Demo_run_still.txt) walk title, main menu, difficulty, song select and\n"
    "player select with --press, dance (or keep still) from --start and leave\n"
    "the results with --leave:\n"
    "    vadiv --disc build/data/demo_disc --nand DIR --deterministic \\\n"
    "          --remotes build/data/remotes/Demo_run_well.txt --frames N\n";

// A read error is passed on as it comes. A parse error gets the path put in front, which is why
// the parser writes to a separate `reason`.
bool readDescription(const char* path, SSongDescription& song, HostString& error)
{
    HostBytes bytes;
    if (!readHostFile(path, bytes, error))
        return false;
    HostString reason;
    if (!parseSongDescription(reinterpret_cast<const char*>(bytes.data()), bytes.size(), song, reason)) {
        error = HostString(path) + ": " + reason;
        return false;
    }
    return true;
}

bool writeText(const HostString& path, const HostString& text, HostString& error)
{
    return writeHostFile(path.c_str(), text.data(), text.size(), error);
}

// Makes a single folder level, so the parent must exist already. EEXIST counts as success, which
// lets a command run again into the same folders.
bool makeFolder(const HostString& path, HostString& error)
{
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
        return true;
    error = "cannot make folder " + toolQuoted(path.c_str()) + ": " + std::strerror(errno);
    return false;
}

// The folder must exist before the call. Each recording is generated from the whole song and the
// move's index; the first failed write ends the loop and leaves the files written before it.
bool writeRecordings(const SSongDescription& song, const HostString& folder, HostString& error)
{
    for (size_t i = 0; i < song.moves.size(); ++i)
        if (!writeText(folder + "/" + song.moves[i].asset, songDescRecording(song, int(i)), error))
            return false;
    return true;
}

int runBuild(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "build takes DESC DATADIR");
    SSongDescription song;
    HostString error;
    if (!readDescription(argv[0], song, error))
        return toolFailure(kTool, error);
    HostString data = argv[1];
    HostString songs = data + "/songs";
    HostString moves = data + "/inputmoves";
    // The order matters: mkdir makes no parents, so `data` comes before its subfolders, and the
    // folders come before the files. The first step to fail stops the chain, so `error` holds its
    // reason, and output already written stays on disk.
    if (!makeFolder(data, error) || !makeFolder(songs, error) || !makeFolder(moves, error) ||
        !writeText(songs + "/" + song.name + ".xml", songDescChartXml(song), error) ||
        !writeText(songs + "/" + song.name + ".txt", songDescMarkers(song), error) ||
        !writeRecordings(song, moves, error))
        return toolFailure(kTool, error);
    return 0;
}

int runChart(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "chart takes DESC OUT.xml");
    SSongDescription song;
    HostString error;
    // Nothing is written unless the description parses, so a faulty one leaves an existing chart
    // as it was.
    if (!readDescription(argv[0], song, error) || !writeText(argv[1], songDescChartXml(song), error))
        return toolFailure(kTool, error);
    return 0;
}

int runMarkers(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "markers takes DESC OUT.txt");
    SSongDescription song;
    HostString error;
    if (!readDescription(argv[0], song, error) || !writeText(argv[1], songDescMarkers(song), error))
        return toolFailure(kTool, error);
    return 0;
}

int runRecordings(int argc, char** argv)
{
    if (argc != 2)
        return toolUsageError(kTool, "recordings takes DESC OUTDIR");
    SSongDescription song;
    HostString error;
    // OUTDIR itself is made when missing, but not the folders above it.
    if (!readDescription(argv[0], song, error) || !makeFolder(argv[1], error) ||
        !writeRecordings(song, argv[1], error))
        return toolFailure(kTool, error);
    return 0;
}

// Takes the text only if all of it is one number within low..high, both ends included. `out` is
// written even when the result is false.
bool parseOption(const char* text, double low, double high, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    // Empty text and trailing characters such as "2x" are refused. strtod also reads "nan" and
    // "inf", but NaN fails both comparisons and an infinity lies outside the finite bounds the
    // callers pass.
    return *text && !*end && out >= low && out <= high;
}

// True when the sdk's remote script reader takes BUTTONS as a sample's
// buttons.
bool validButtons(const char* buttons)
{
    // These characters are refused first because the text is pasted into a script line: a space or
    // line break could add further words or lines, and the reader's verdict would no longer be
    // about a single buttons value.
    if (!*buttons || std::strchr(buttons, ' ') || std::strchr(buttons, '\t') || std::strchr(buttons, '\n') ||
        std::strchr(buttons, '\r') || std::strchr(buttons, '#'))
        return false;
    // A minimal script that connects one remote and gives it one sample with these buttons. Asking
    // the reader itself avoids a second list of button names here.
    const HostString text = HostString("WPADSCRIPT 1\n0 0 connect core\n0 0 sample buttons=") + buttons + "\n";
    char error[256] = {};
    const bool ok = WPADControlLoadScriptText(text.c_str(), u32(text.size()), error, sizeof error);
    // Unloaded whether or not the load worked, so the trial script doesn't stay behind.
    WPADControlUnloadScript();
    return ok;
}

// Checks the whole command line before the description is opened, so a wrong option is reported
// without reading or writing a song file.
int runRemote(int argc, char** argv)
{
    if (argc < 3)
        return toolUsageError(kTool, "remote takes DESC well|wrong|still OUT.txt");
    ESongDescDance dance;
    if (std::strcmp(argv[1], "well") == 0)
        dance = eSongDescDance_Well;
    else if (std::strcmp(argv[1], "wrong") == 0)
        dance = eSongDescDance_Wrong;
    else if (std::strcmp(argv[1], "still") == 0)
        dance = eSongDescDance_Still;
    else
        return toolUsageError(kTool, HostString("unknown dance ") + toolQuoted(argv[1]) + " (well, wrong or still)");
    // A negative `leave` means the option was not given; 0 is a real value and asks for a press
    // right at the song's end.
    double players = 1, start = 0, step = 1.0, leave = -1.0;
    HostVector<SSongDescPress> presses;
    // Options start after the three fixed arguments and come as name and value, hence the step of
    // 2.
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return toolUsageError(kTool, HostString(argv[i]) + " needs a value");
        bool ok;
        if (std::strcmp(argv[i], "--players") == 0) {
            // The range test comes first, so the conversion to int is always of a value that fits.
            // The comparison then refuses fractions: 2.5 becomes 2, which differs.
            ok = parseOption(argv[i + 1], 1, 4, players) && players == double(int(players));
        } else if (std::strcmp(argv[i], "--start") == 0) {
            ok = parseOption(argv[i + 1], 0, 1000000, start) && start == double(int(start));
        } else if (std::strcmp(argv[i], "--step") == 0) {
            ok = parseOption(argv[i + 1], 0.01, 4.0, step);
        } else if (std::strcmp(argv[i], "--leave") == 0) {
            ok = parseOption(argv[i + 1], 0.0, 3600.0, leave);
        } else if (std::strcmp(argv[i], "--press") == 0) {
            if (i + 2 >= argc)
                return toolUsageError(kTool, "--press needs a frame and buttons");
            double frame = 0;
            if (!parseOption(argv[i + 1], 0, 1000000, frame) || frame != double(int(frame)))
                return toolUsageError(kTool, HostString("bad frame of --press: ") + toolQuoted(argv[i + 1]));
            if (!validButtons(argv[i + 2]))
                return toolUsageError(kTool, HostString("bad buttons of --press: ") + toolQuoted(argv[i + 2]));
            SSongDescPress press;
            press.frame = int(frame);
            press.buttons = argv[i + 2];
            presses.push_back(press);
            // --press takes two values, one more than the loop's step covers: from i = 3 this
            // gives 4 and the step gives 6, the next option. The continue also passes by the test
            // of `ok`, which this branch doesn't set.
            ++i;
            continue;
        } else {
            return toolUsageError(kTool, HostString("unknown option ") + argv[i]);
        }
        if (!ok)
            return toolUsageError(kTool, HostString("bad value of ") + argv[i] + ": " + toolQuoted(argv[i + 1]));
    }
    SSongDescription song;
    HostString error;
    if (!readDescription(argv[0], song, error))
        return toolFailure(kTool, error);
    if (leave >= 0.0) {
        // The end marker comes where the next measure would begin.
        SSongDescPress ok;
        // Measures are numbered from 0, so the index song.measures is one past the last.
        const double end = songDescMeasureTime(song, song.measures) + leave;
        // Rounded up so that the press doesn't come before the time asked for: 34.51 s at 60
        // frames a second is 2070.6, which gives frame 2071, plus the script frame where the song
        // starts.
        ok.frame = int(start) + int(std::ceil(end * kSongDescFramesPerSecond));
        ok.buttons = "A";
        presses.push_back(ok);
    }
    // Players and start were checked to be whole numbers above, so these casts lose nothing.
    if (!writeText(argv[2], songDescRemoteScript(song, dance, int(players), int(start), float(step), presses), error))
        return toolFailure(kTool, error);
    return 0;
}

// Each handler receives the arguments after its command word, so argv[0] is DESC in all five.
const SToolCommand kCommands[] = {
    {"build", runBuild}, {"chart", runChart}, {"markers", runMarkers}, {"recordings", runRecordings},
    {"remote", runRemote},
};

}  // namespace

int main(int argc, char** argv)
{
    // The count is worked out from the table, so a new command needs only its row there and its
    // lines in kUsage.
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, int(sizeof kCommands / sizeof kCommands[0]));
}
