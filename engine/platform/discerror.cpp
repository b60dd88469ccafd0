// Disc status check, checked disc reads and the disc-retry screen.
#include "engine/platform/discerror.h"

#include "engine/core/strlist.h"
#include "engine/platform/consolescreen_draw.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/controller.h"
#include "engine/platform/deterministic.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gcutil.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/homebutton.h"
#include "engine/platform/resetbutton.h"
#include "engine/platform/romfont.h"
#include "sdk/os/os.h"
#include "sdk/vi/vi.h"

#include <atomic>
#include <cstdio>
#include <new>

// Reads from the disc and holds the caller while the drive is in trouble. errorCheckDVDRead starts
// an asynchronous read and passes its state to checkDVDStatusCode on every pass; that pauses sound
// and video, shows wiiDVDRetry screens until the error clears, then resumes. The completion
// callback reports through bytesRead and sReadCompleted, which all checked reads share, so only
// one may be under way at a time.
volatile int bytesRead = 0;

namespace {

// Set by the completion callback. The disc marks a request finished just
// before it runs the callback, so a read waits for both.
std::atomic<bool> sReadCompleted{false};

// After a disc error, video input is ignored this long so that the press
// that put the disc back does not skip a video.
const double kVideoExitInputDelayAfterError = 2.0;

// The result indexes the message tables, so a language outside them falls back to English.
ELanguage textLanguage()
{
    int language = getCurrentLanguage();
    return language >= 0 && language < kDiscTextLanguages ? (ELanguage)language : eLanguage_English;
}

// A pass of a checked read that waits for the drive: real time lets the
// disc's worker run; the deterministic mode counts it as a frame of a wait.
void readWaitPass(int& pass)
{
    // The fake clock moves on retraces, so waiting for one lets time pass; `pass` counts only in
    // this mode.
    if (isDeterministicMode()) {
        VIWaitForRetrace();
        consoleScreenScriptFrame(pass++, true);
    }
    else
        OSYieldThread();
}

}  // namespace

// While a loading thread exists, only that thread may show the error screens. Without one, or
// without the hook, whichever thread asks handles them.
bool discErrorsHandledHere()
{
    void* loading = gConsoleScreenHooks.loadingThread ? gConsoleScreenHooks.loadingThread() : nullptr;
    return !loading || loading == OSGetCurrentThread();
}

bool isDiscErrorState(int state)
{
    // These must stay the same states that the loop in checkDVDStatusCode acts on, or a screen
    // could appear without sound and video being paused.
    return state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK || state == DVD_STATE_RETRY ||
           state == DVD_STATE_FATAL_ERROR;
}

void formatDiscOutMessage(ELanguage language, char* out, int size)
{
    if ((int)language < 0 || (int)language >= kDiscTextLanguages)
        language = eLanguage_English;
    // The message is itself the format string and takes the program's name; snprintf cuts the
    // result to `size`.
    snprintf(out, size, wiiDiscOutMessage[language], aszAPP_NAME[language]);
}

int wiiEndThreadedLoadIndicator()
{
    OSReport("No thread running, why try to end???\n");
    return -1;
}

// Returns 1 if a wrong disc was seen at any point. No disc, then a wrong disc, then the right one
// gives 1, while no disc followed directly by the right one gives 0.
int checkDVDStatusCode(int state)
{
    if (!discErrorsHandledHere())
        return 0;

    // Remembered separately because the loop overwrites `state`, and the clean-up below must run
    // only if the pausing did.
    bool handled = false;
    bool soundWasPaused = false;
    if (isDiscErrorState(state)) {
        if (gConsoleScreenHooks.reInit)
            gConsoleScreenHooks.reInit(false);
        // Asked before pausing, so that sound which was already paused stays paused afterwards.
        soundWasPaused = gConsoleScreenHooks.soundIsPaused && gConsoleScreenHooks.soundIsPaused();
        if (gConsoleScreenHooks.soundPause)
            gConsoleScreenHooks.soundPause(true);
        if (gConsoleScreenHooks.pauseBink)
            gConsoleScreenHooks.pauseBink(true);
        handled = true;
    }

    bool wrongDisc = false;
    ELanguage language = textLanguage();
    char text[sizeof wiiDiscOutMessage[0] + sizeof aszAPP_NAME[0]];
    // Each retry screen returns the drive's next state, which may be a different error and gets
    // its own screen. A state that is no error still makes one pass, so a waiting read keeps the
    // reset button and sound serviced.
    for (;;) {
        checkTheDamnResetButton2();
        if (gConsoleScreenHooks.soundProcess)
            gConsoleScreenHooks.soundProcess();
        if (state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK) {
            if (state == DVD_STATE_WRONG_DISK)
                wrongDisc = true;
            formatDiscOutMessage(language, text, sizeof text);
            state = wiiDVDRetry(text, state);
        }
        else if (state == DVD_STATE_RETRY)
            state = wiiDVDRetry(wiiDiscRetryMessage[language], state);
        else if (state == DVD_STATE_FATAL_ERROR)
            reportError(wiiDiscFatalMessage[language]);
        else
            break;
    }

    if (handled) {
        if (!soundWasPaused && gConsoleScreenHooks.soundPause)
            gConsoleScreenHooks.soundPause(false);
        if (gConsoleScreenHooks.reopenVideos)
            gConsoleScreenHooks.reopenVideos();
        if (gConsoleScreenHooks.setVideoExitInputDelay)
            gConsoleScreenHooks.setVideoExitInputDelay((float)kVideoExitInputDelayAfterError);
        if (gConsoleScreenHooks.pauseBink)
            gConsoleScreenHooks.pauseBink(false);
        if (gConsoleScreenHooks.postDiskErrorFunction)
            gConsoleScreenHooks.postDiskErrorFunction();
    }
    return wrongDisc ? 1 : 0;
}

void errorCheckCallback(s32 result, DVDFileInfo* file)
{
    (void)file;
    // The result must be stored before the flag is raised, because the reader takes bytesRead as
    // soon as it sees the flag.
    bytesRead = result;
    sReadCompleted = true;
}

int errorCheckDVDRead(DVDFileInfo* file, void* buffer, int length, int offset)
{
    bytesRead = 0;
    // Disc reads work in 32-byte units, so the length is rounded down: 100 becomes 96, and
    // anything under 32 becomes 0 and fails. Callers must compare the result with the rounded
    // length.
    length &= ~31;
    if (!file || length <= 0)
        return bytesRead = -1;

    // Disc trouble settled before the request starts does not count against this read, so the
    // return values are ignored.
    s32 drive = DVDGetDriveStatus();
    if (drive == DVD_STATE_WRONG_DISK)
        checkDVDStatusCode(DVD_STATE_WRONG_DISK);
    else if (drive == DVD_STATE_NO_DISK)
        checkDVDStatusCode(DVD_STATE_NO_DISK);

    // Cleared before the request is made, since the callback may run before DVDReadAsyncPrio
    // returns.
    sReadCompleted = false;
    if (!DVDReadAsyncPrio(file, buffer, length, offset, errorCheckCallback, kDiscReadPriority))
        return bytesRead = -1;

    bool failed = false;
    int pass = 0;
    for (;;) {
        s32 state = DVDGetCommandBlockStatus(&file->cb);
        if (state == DVD_STATE_END) {
            while (!sReadCompleted)
                OSYieldThread();
            break;
        }
        // A queued request only says that it is waiting, so the drive is asked for the cause. If
        // it reports no disc, that state replaces WAITING and brings up the screen.
        if (state == DVD_STATE_WAITING) {
            drive = DVDGetDriveStatus();
            if (drive != DVD_STATE_END && drive != DVD_STATE_BUSY && drive != state)
                state = drive;
        }
        if (checkDVDStatusCode(state))
            failed = true;
        // `state` still holds the value from before any screen. A read that met a missing or wrong
        // disc therefore returns -1 even if its data arrived later, while a plain retry can still
        // succeed.
        if (state == DVD_STATE_NO_DISK || state == DVD_STATE_WRONG_DISK)
            failed = true;
        // A cancelled request never finishes: waiting on it would hang.
        if (state == DVD_STATE_CANCELED) {
            failed = true;
            break;
        }
        // Also after an error another thread handles: its screen ends it.
        if (DVDGetCommandBlockStatus(&file->cb) != DVD_STATE_END)
            readWaitPass(pass);
    }
    if (bytesRead != length)
        failed = true;
    if (failed)
        bytesRead = -1;
    return bytesRead;
}

// After an error state the result is the 0 or 1 of checkDVDStatusCode; otherwise it is the drive
// state itself.
int pollDVDStatus()
{
    int state = DVDGetDriveStatus();
    if (isDiscErrorState(state))
        return checkDVDStatusCode(state);
    return state;
}

// Draws the message until the drive reports something other than `state`, and returns that for the
// caller to judge.
int wiiDVDRetry(const char* message, int state)
{
    if (gConsoleScreenHooks.prepareValidStates)
        gConsoleScreenHooks.prepareValidStates();
    CROMFont& font = *gROMFont;
    font.scale = 1.0f;
    font.color = 0xFFFFFFFFu;
    font.shadowColor = 0;
    font.alphaScale = 1.0f;

    CStrList lines;
    wrapText(message, lines, kRetryTextWidth * (float)PIXX);
    if (lines.count <= 0)
        GTFO("Empty message passed to wiiDVDRetry");
    CMessage* messages = new (std::nothrow) CMessage[lines.count];
    if (!messages)
        GTFO("Out of memory!");
    for (int i = 0; i < lines.count; ++i)
        messages[i].setText(lines[i]);

    wiiEndThreadedLoadIndicator();

    // Saved so that the caller's setting can be put back once the screen closes.
    bool quickClear = gConsoleScreenHooks.getQuickClear && gConsoleScreenHooks.getQuickClear();
    if (gConsoleScreenHooks.setQuickClear)
        gConsoleScreenHooks.setQuickClear(true);
    CScreenFontRenderer fontRenderer;

    int current = state;
    // BUSY is not an answer yet, so the screen stays up through it: no disc, busy, end returns
    // END. The first pass always runs because `current` starts equal to `state`.
    for (int frame = 0; current == state || current == DVD_STATE_BUSY; ++frame) {
        checkTheDamnResetButton2();
        if (current == DVD_STATE_FATAL_ERROR)
            checkDVDStatusCode(DVD_STATE_FATAL_ERROR);
        screenBeginFrame();
        // The text is held back for the first frames, so an error that clears sooner shows no
        // message.
        if (frame >= kRetryTextFirstFrame) {
            float lineHeight = font.fontData ? (float)font.fontData->leading * font.scale : 0.0f;
            // Centres the block as if it had four more lines, which lifts the text. With a screen
            // height of 480, a line height of 20 and three lines, top is (480 - 140) / 2 = 170.
            float top = ((float)PIXY - lineHeight * (float)(lines.count + 4)) * 0.5f;
            for (int i = 0; i < lines.count; ++i)
                font.drawStringC((float)PIXX * 0.5f, top + (float)i * lineHeight, messages[i].text);
        }
        // This loop replaces the normal frame loop while it runs, so it has to poll the remotes
        // itself for HOME to respond.
        pollControls();
        for (int remote = 0; remote < kHomeButtonRemotes; ++remote) {
            // The edge is read but not cleared, so it can stay set over several frames; the
            // homeDisableAlpha test limits when it starts the icon.
            homeButtonLast[remote] = gController[remote].pressed[eButton_Home];
            if (homeButtonLast[remote] && homeDisableAlpha < 0)
                startHomeIcon();
        }
        drawHomeIconFrame();
        screenPresentFrame();
        consoleScreenScriptFrame(frame, true);
        current = DVDGetDriveStatus();
    }

    if (gConsoleScreenHooks.setQuickClear)
        gConsoleScreenHooks.setQuickClear(quickClear);
    delete[] messages;
    return current;
}
